/*
 * Lays out a badge, a title, a subtitle, two action buttons and a line of key hints in a
 * vertically centred column, and switches the texts while a file is being opened. The labels get
 * their colours through palettes that applyColors rewrites at construction and on theme or palette
 * changes, whereas the badge and the buttons look theirs up on each paint. Badge and buttons are
 * larger than the boxes they draw, leaving room for a glow, and the vertical spacings next to them
 * take that room into account.
 */
#include "editor/empty_editor.h"

#include "editor/action_table.h"

#include "theme/application_fonts.h"
#include "theme/glass_painting.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kActionIcon = 17;
constexpr int kActionGap = 8;
constexpr qreal kActionRadius = 11;
constexpr QMargins kActionPadding(16, 11, 16, 11);
// Room around an action for its glow.
constexpr int kGlowRoom = 10;

// The 76-pixel badge with the note icon at the top of the empty editor.
class EmptyBadge : public QWidget {
public:
    static constexpr int kBox = 76;
    static constexpr int kRoom = 28;

    explicit EmptyBadge(QWidget* parent) : QWidget(parent) {
        // 76 + 2 * 28 = 132 pixels a side; the outer 28 are left for the glow, which would be cut
        // off at the widget's edge.
        setFixedSize(kBox + 2 * kRoom, kBox + 2 * kRoom);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VestrelColors colors = VestrelColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(kRoom, kRoom, kBox, kBox);
        // Painted first, so that the fill and the border land on top of it.
        paintShadow(painter, box, 22, GlassShadow{colors.glow(), QPointF(0, 0), 40, -6});
        painter.setPen(QPen(VestrelColors::withOpacity(colors.accent(), 0.3), 1));
        painter.setBrush(colors.accentSoft());
        // A one-pixel pen is centred on its path, so moving the path in by half a pixel keeps the
        // border sharp and inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
        const QPixmap icon =
            tintedIcon(IconName::editNote, colors.accent(), 38, devicePixelRatioF());
        // 19 is half of the 38-pixel icon, which centres it in the box.
        painter.drawPixmap(QPointF(box.center().x() - 19, box.center().y() - 19), icon);
    }
};

QFont weighted(QFont font, int weight) {
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

} // namespace

// The text set here is drawn by paintEvent and measured by sizeHint, both with the font set last.
EmptyEditorAction::EmptyEditorAction(IconName icon, const QString& label, bool primary,
                                     std::function<void()> onTap, QWidget* parent)
    : HoverButton(std::move(onTap), 150, parent), _icon(icon), _primary(primary) {
    setText(label);
    setAccessibleName(label);
    setFont(weighted(bodyFont(13.5), 600));
}

// Must add up the same paddings that paintEvent takes off. A label 60 pixels wide gives 16 + 17 +
// 8 + 60 + 16 = 117, and 137 with the glow room on both sides.
QSize EmptyEditorAction::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = kActionPadding.left() + kActionIcon + kActionGap +
                      metrics.horizontalAdvance(text()) + kActionPadding.right();
    const int height =
        kActionPadding.top() + std::max(kActionIcon, metrics.height()) + kActionPadding.bottom();
    return {width + 2 * kGlowRoom, height + 2 * kGlowRoom};
}

void EmptyEditorAction::paintEvent(QPaintEvent*) {
    const VestrelColors colors = VestrelColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kGlowRoom, kGlowRoom, -kGlowRoom, -kGlowRoom);
    const qreal hover = hoverAmount();
    QColor content;
    if (_primary) {
        if (hover > 0) {
            QColor glow = colors.glow();
            // Scales the theme's own alpha, so the glow fades in with the pointer and never jumps
            // to full strength.
            glow.setAlphaF(glow.alphaF() * hover);
            paintShadow(painter, box, kActionRadius, GlassShadow{glow, QPointF(0, 0), 18, -2});
        }
        painter.setPen(Qt::NoPen);
        // Opacity goes from 0.9 at rest to 1.0 under the pointer; a hover amount of 0.5 gives
        // 0.95.
        painter.setBrush(VestrelColors::withOpacity(colors.accent(), 0.9 + 0.1 * hover));
        painter.drawRoundedRect(box, kActionRadius, kActionRadius);
        content = colors.onAccent();
    } else {
        painter.setPen(QPen(colors.hairline(), 1));
        painter.setBrush(VestrelColors::lerpColor(colors.surface(), colors.surfaceHigh(), hover));
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kActionRadius, kActionRadius);
        content = colors.foreground();
    }
    const QRectF inner = box.marginsRemoved(kActionPadding.toMarginsF());
    painter.drawPixmap(QPointF(inner.left(), inner.center().y() - kActionIcon / 2.0),
                       tintedIcon(_icon, content, kActionIcon, devicePixelRatioF()));
    painter.setPen(content);
    painter.setFont(font());
    // The label starts 17 + 8 = 25 pixels in, past the icon and its gap.
    painter.drawText(inner.adjusted(kActionIcon + kActionGap, 0, 0, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

EmptyEditor::EmptyEditor(std::function<void()> onNewDocument, std::function<void()> onOpenFile,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyEditor"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addStretch(1);

    _badge = new EmptyBadge(this);
    // The badge's glow room counts towards the 24 pixels below it.
    column->addWidget(_badge, 0, Qt::AlignHCenter);
    // 24 - 28 is negative, so nothing is added: the badge's own 28 pixels of room make the whole
    // gap.
    column->addSpacing(24 - EmptyBadge::kRoom > 0 ? 24 - EmptyBadge::kRoom : 0);

    _title = new QLabel(QStringLiteral("Start writing"), this);
    QFont titleFont = weighted(bodyFont(22), 700);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    _title->setFont(titleFont);
    column->addWidget(_title, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    _subtitle = new QLabel(QStringLiteral("Create a new document or open an existing file."), this);
    _subtitle->setFont(bodyFont(14));
    column->addWidget(_subtitle, 0, Qt::AlignHCenter);
    // Adds 14 pixels; the buttons' glow room supplies the other 10, so the visible gap is 24.
    column->addSpacing(24 - kGlowRoom);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12 - 2 * kGlowRoom);
    _newDocument = new EmptyEditorAction(IconName::plus, QStringLiteral("New document"), true,
                                         std::move(onNewDocument), this);
    _openFile = new EmptyEditorAction(IconName::folderOpen, QStringLiteral("Open file"), false,
                                      std::move(onOpenFile), this);
    actions->addStretch(1);
    actions->addWidget(_newDocument);
    actions->addWidget(_openFile);
    actions->addStretch(1);
    column->addLayout(actions);
    // Same reckoning below the buttons: 8 + 10 = 18 visible pixels.
    column->addSpacing(18 - kGlowRoom);

    // Filled in once, so the hints show the shortcuts as they were when the widget was built.
    // Passing all three texts to a single arg() call keeps a "%" inside one of them from being
    // taken for a placeholder.
    _hint = new QLabel(QStringLiteral("%1  ·  %2  ·  %3 for commands")
                           .arg(shortcutText(EditorAction::newFile),
                                shortcutText(EditorAction::openFile),
                                shortcutText(EditorAction::commandPalette)),
                       this);
    QFont hintFont = monoFont(12);
    hintFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    _hint->setFont(hintFont);
    column->addWidget(_hint, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Has to come after the three labels exist, since applyColors writes to each of them.
    applyColors();
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            &EmptyEditor::applyColors);
}

// "notes.md" gives "Opening notes.md…" and hides the buttons and hints, while the badge stays. The
// invitation texts repeat those of the constructor, so change both places together.
void EmptyEditor::setOpening(const QString& fileName) {
    const bool opening = !fileName.isEmpty();
    _title->setText(opening ? QStringLiteral("Opening %1…").arg(fileName)
                            : QStringLiteral("Start writing"));
    _subtitle->setText(opening ? QStringLiteral("A large file takes a moment to read.")
                               : QStringLiteral("Create a new document or open an existing file."));
    _newDocument->setVisible(!opening);
    _openFile->setVisible(!opening);
    _hint->setVisible(!opening);
}

QString EmptyEditor::title() const {
    return _title->text();
}

void EmptyEditor::applyColors() {
    const VestrelColors colors = VestrelColors::of(this);
    const auto paint = [](QLabel* label, const QColor& color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    paint(_title, colors.foreground());
    paint(_subtitle, colors.faint());
    // Multiplies the faint colour's own alpha, so a colour that is already translucent gets
    // fainter still: 0.5 becomes 0.35.
    paint(_hint, VestrelColors::withOpacity(colors.faint(), colors.faint().alphaF() * 0.7));
    update();
}

// applyColors changes only the palettes of the child labels, which sends no palette change to this
// widget, so the call does not loop.
void EmptyEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}
