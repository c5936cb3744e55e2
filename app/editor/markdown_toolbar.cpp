/*
 * Builds a fixed-height strip of icon buttons from one static table and paints the strip and its
 * buttons by hand. The toolbar's constructor walks the table, puts a line between groups and gives
 * each button a callback that passes its action to the function the toolbar was given. The buttons
 * sit in a row inside a scroll area whose backgrounds are switched off. Colours are looked up
 * during painting and not stored, so a theme change needs no more than a repaint.
 */
#include "editor/markdown_toolbar.h"

#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Logical pixels. The margin is applied left and right but not above or below, so with no layout
// spacing two neighbouring boxes stand 2 pixels apart.
constexpr int kToolIcon = 18;
constexpr int kToolPadding = 7;
constexpr int kToolMargin = 1;
constexpr qreal kToolRadius = 8;

// The vertical line between two groups.
class GroupSeparator : public QWidget {
public:
    explicit GroupSeparator(QWidget* parent) : QWidget(parent) {
        // Six pixels on each side of a one-pixel line make 13. paintEvent draws the line at x = 6,
        // so the two must change together.
        setFixedSize(1 + 2 * 6, 18);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(6, 0, 1, height()), VestrelColors::of(this).hairline());
    }
};

} // namespace

ToolButton::ToolButton(IconName icon, const QString& label, std::function<void()> onTap,
                       QWidget* parent)
    : HoverButton(std::move(onTap), 130, parent), _icon(icon) {
    setFocusPolicy(Qt::NoFocus);
    setToolTip(label);
    setAccessibleName(label);
    // paintEvent draws just the box and the icon, so this text does not appear on the button.
    setText(label);
    // QWidget has several update() functions; the empty overload picks the one without arguments,
    // which fits a slot that needs no data.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            qOverload<>(&QWidget::update));
}

QSize ToolButton::sizeHint() const {
    // 18 + 2 * 7 gives a 32-pixel box; the side margins make the button 34 wide and 32 high.
    const int box = kToolIcon + 2 * kToolPadding;
    return {box + 2 * kToolMargin, box};
}

void ToolButton::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kToolMargin, 0, -kToolMargin, 0);
    const qreal hover = hoverAmount();
    // At rest the amount is 0 and no box is painted. It scales the opacity as the box fades in: at
    // 0.5 the fill has 0.035 of the foreground.
    if (hover > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(VestrelColors::withOpacity(colors.foreground(), 0.07 * hover));
        painter.drawRoundedRect(box, kToolRadius, kToolRadius);
    }
    const QColor iconColor = VestrelColors::lerpColor(colors.faint(), colors.foreground(), hover);
    // The icon is tinted with the blended colour at the screen's pixel ratio, while its position
    // below is worked out from the logical size of 18, not from the pixmap's pixel count.
    const QPixmap pixmap = tintedIcon(_icon, iconColor, kToolIcon, devicePixelRatioF());
    painter.drawPixmap(
        QPointF(box.center().x() - kToolIcon / 2.0, box.center().y() - kToolIcon / 2.0), pixmap);
}

const QList<QList<MarkdownToolbar::Entry>>& MarkdownToolbar::groups() {
    using A = EditorAction;
    using I = IconName;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the order on screen.
    static const QList<QList<Entry>> all = {
        {{I::undo, QStringLiteral("Undo"), A::undo}, {I::redo, QStringLiteral("Redo"), A::redo}},
        {{I::bold, QStringLiteral("Bold"), A::bold},
         {I::italic, QStringLiteral("Italic"), A::italic},
         {I::underline, QStringLiteral("Underline"), A::underline},
         {I::strikethrough, QStringLiteral("Strikethrough"), A::strikethrough},
         {I::code, QStringLiteral("Inline code"), A::inlineCode},
         {I::highlighter, QStringLiteral("Highlight"), A::highlight}},
        {{I::titleLetter, QStringLiteral("Heading 1"), A::heading1},
         {I::textFields, QStringLiteral("Heading 2"), A::heading2},
         {I::quote, QStringLiteral("Quote"), A::quote}},
        {{I::bulletList, QStringLiteral("Bullet list"), A::unorderedList},
         {I::numberedList, QStringLiteral("Numbered list"), A::orderedList},
         {I::checklist, QStringLiteral("Task list"), A::taskList},
         {I::horizontalLine, QStringLiteral("Divider"), A::horizontalRule}},
        {{I::image, QStringLiteral("Insert image"), A::insertImage}},
    };
    return all;
}

MarkdownToolbar::MarkdownToolbar(std::function<void(EditorAction)> run, QWidget* parent)
    : QWidget(parent), _run(std::move(run)) {
    setObjectName(QStringLiteral("markdownToolbar"));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);

    // Has no parent yet: setWidget below hands it to the scroll area, which then owns it and,
    // through it, the buttons.
    auto* row = new QWidget;
    row->setFocusPolicy(Qt::NoFocus);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(6, 0, 6, 0);
    rowLayout->setSpacing(0);
    bool first = true;
    for (const QList<Entry>& group : groups()) {
        // The separator goes in front of a group, so five groups get four lines and none at either
        // end.
        if (!first)
            rowLayout->addWidget(new GroupSeparator(row), 0, Qt::AlignVCenter);
        first = false;
        for (const Entry& entry : group) {
            // The action is copied into the callback, so the button does not refer back to the
            // table entry. An empty run function makes a press do nothing.
            auto* button = new ToolButton(
                entry.icon, entry.label,
                [this, action = entry.action] {
                    if (_run)
                        _run(action);
                },
                row);
            _buttons.append(button);
            rowLayout->addWidget(button, 0, Qt::AlignVCenter);
        }
    }
    // Takes up the spare width, so the buttons stay packed at the left.
    rowLayout->addStretch(1);

    // The row scrolls sideways when the window is narrower than the buttons.
    auto* scroller = new QScrollArea(this);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the row grow to the viewport's width when there is room, which is what gives the
    // stretch above something to fill.
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidget(row);
    // The toolbar paints its own surface: neither the scroll area nor the row (which setWidget
    // makes opaque) may cover it with the palette's window colour.
    scroller->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    row->setAutoFillBackground(false);
    scroller->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    // The bottom pixel stays free of the scroll area, because paintEvent draws the hairline there.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->addWidget(scroller);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            qOverload<>(&QWidget::update));
}

void MarkdownToolbar::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), colors.surface());
    painter.fillRect(QRect(0, height() - 1, width(), 1), colors.hairline());
}
