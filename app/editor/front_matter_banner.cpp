/*
 * Summarises a document's front matter in a rounded box. Data runs one way: the block's raw text
 * is split into key and value pairs, _refresh copies these into the labels and chips and decides
 * what is visible, and _restyle then colours the result. The block pointer and the collapsed flag
 * are the whole input, so setBlock and setCollapsed just store a new value and run _refresh again.
 * The child widgets are built once, in the constructor, and are later only refilled, shown or
 * hidden.
 */
#include "editor/front_matter_banner.h"

#include "theme/application_fonts.h"
#include "theme/line_icons.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFont fontOf(qreal pixels, int weight = 400) {
    QFont font = bodyFont(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// QLabel draws its text with the WindowText role, so changing that one role on a copy of the
// palette recolours it and leaves the others as they were.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The order here is the order on screen, and an index into this list is also an index into _lines.
// The constructor and _refresh both loop over it, so a key added here gets its label without
// further changes.
const QStringList& detailKeys() {
    static const QStringList keys{QStringLiteral("author"), QStringLiteral("date"),
                                  QStringLiteral("description")};
    return keys;
}

// Gives an empty string both for a missing key and for a key without a value; hasField tells the
// two apart. The comparison is case-sensitive, so "Title" is not found as "title".
QString fieldValue(const FrontMatterBanner::Fields& fields, const QString& key) {
    for (const auto& [k, v] : fields) {
        if (k == key)
            return v;
    }
    return {};
}

bool hasField(const FrontMatterBanner::Fields& fields, const QString& key) {
    for (const auto& field : fields) {
        if (field.first == key)
            return true;
    }
    return false;
}

} // namespace

// The tags as small rounded chips in rows that wrap, 6 pixels apart.
class FrontMatterTagChips : public QWidget {
public:
    static constexpr int kGap = 6;

    explicit FrontMatterTagChips(QWidget* parent) : QWidget(parent) {
        setFont(fontOf(11, 500));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The height depends on how the tags wrap, so the layout has to ask for it again; a repaint
    // alone would leave the old height.
    void setTags(const QStringList& tags) {
        _tags = tags;
        updateGeometry();
        update();
    }
    const QStringList& tags() const { return _tags; }
    bool hasHeightForWidth() const override { return true; }
    // Uses the same _layout as paintEvent, so the height reserved always fits the rows painted.
    int heightForWidth(int width) const override { return _layout(width).second; }
    QSize sizeHint() const override {
        // Without a width, 400 is assumed: at width 0 every chip would wrap onto a row of its own
        // and the hint would be far too tall.
        return QSize(200, heightForWidth(width() > 0 ? width() : 400));
    }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VestrelColors colors = VestrelColors::of(this);
        p.setFont(font());
        const auto boxes = _layout(width()).first;
        for (int i = 0; i < boxes.size(); ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(VestrelColors::withOpacity(colors.accent(), 0.14));
            p.drawRoundedRect(QRectF(boxes[i]), boxes[i].height() / 2.0, boxes[i].height() / 2.0);
            p.setPen(colors.accent());
            p.drawText(boxes[i], Qt::AlignCenter, _tags[i]);
        }
    }

private:
    // Places the chips from left to right and returns their boxes, in the order of _tags, with the
    // total height. With width 100, chip height 20 and chips 50, 40 and 30 wide, the first two
    // start at x 0 and 56; the third would start at 102, so it wraps to y 26 and the height is 46.
    std::pair<QList<QRect>, int> _layout(int width) const {
        const QFontMetrics metrics(font());
        const int chipHeight = metrics.height() + 6;
        QList<QRect> boxes;
        int x = 0;
        int y = 0;
        for (const QString& tag : _tags) {
            // The 18 extra pixels leave 9 on each side of the centred text. A long tag is limited
            // to the row's width, but the limit itself never drops below 40.
            const int w = std::min(metrics.horizontalAdvance(tag) + 18, std::max(40, width));
            // The test for x > 0 keeps the first chip of a row in place even if it is too wide;
            // otherwise a widget narrower than the chip would start with an empty row.
            if (x > 0 && x + w > width) {
                x = 0;
                y += chipHeight + kGap;
            }
            boxes.append(QRect(x, y, w, chipHeight));
            x += w + kGap;
        }
        return {boxes, _tags.isEmpty() ? 0 : y + chipHeight};
    }

    QStringList _tags;
};

FrontMatterBanner::FrontMatterBanner(std::shared_ptr<const FrontMatterBlock> block, bool collapsed,
                                     QWidget* parent)
    : QWidget(parent), _block(std::move(block)), _collapsed(collapsed) {
    setObjectName(QStringLiteral("frontMatterBanner"));
    auto* column = new QVBoxLayout(this);
    // The outer space, then the box's own inner space.
    column->setContentsMargins(kSideInset + 12, kTopInset + 8, kSideInset + 8, 10);
    column->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _icon = new QLabel(this);
    _icon->setFixedSize(16, 16);
    row->addWidget(_icon);
    _title = new QLabel(this);
    _title->setFont(fontOf(14, 600));
    // The title comes from the document. As plain text, anything in it that resembles HTML is
    // shown as written, where QLabel's automatic detection could format it.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    row->addWidget(_title, 1);
    _toggle = new QToolButton(this);
    _toggle->setObjectName(QStringLiteral("frontMatterToggle"));
    _toggle->setAutoRaise(true);
    _toggle->setCursor(Qt::PointingHandCursor);
    _toggle->setIconSize(QSize(16, 16));
    connect(_toggle, &QToolButton::clicked, this, &FrontMatterBanner::toggleCollapsed);
    row->addWidget(_toggle);
    column->addLayout(row);

    _details = new QWidget(this);
    auto* details = new QVBoxLayout(_details);
    // The 24 pixels are the icon's 16 plus the row's spacing of 8, so the details line up with the
    // title.
    details->setContentsMargins(24, 0, 0, 0);
    details->setSpacing(4);
    _chips = new FrontMatterTagChips(_details);
    details->addWidget(_chips);
    for (int i = 0; i < detailKeys().size(); ++i) {
        auto* line = new QLabel(_details);
        line->setFont(fontOf(12));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        details->addWidget(line);
        _lines.append(line);
    }
    column->addWidget(_details);

    // The pixmaps have their colours painted in and the labels keep their own palettes, so a theme
    // change must set them anew. With this as the context object, the connection ends with the
    // banner.
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            &FrontMatterBanner::_restyle);
    _restyle();
    _refresh();
}

// Null entries are passed over, and the kind test is what justifies the static cast. The result
// shares ownership with the list, so it outlives it.
std::shared_ptr<const FrontMatterBlock>
FrontMatterBanner::firstFrontMatter(const BlockList& blocks) {
    for (const BlockPtr& block : blocks) {
        if (block && block->kind() == BlockKind::FrontMatter)
            return std::static_pointer_cast<const FrontMatterBlock>(block);
    }
    return nullptr;
}

// Reads line by line and does not parse YAML. Indentation is trimmed away, so a nested "title:"
// counts like a top-level one. "description: a: b" gives the value "a: b", and "tags:" followed by
// lines such as "- a" gives an empty value.
FrontMatterBanner::Fields FrontMatterBanner::_fields(const QString& raw) {
    Fields fields;
    const QStringList lines = raw.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        bool replaced = false;
        for (auto& field : fields) {
            if (field.first == key) {
                field.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            fields.append({key, value});
    }
    return fields;
}

// For ["a", b] the brackets go first, then the comma and space together act as one separator, and
// removing the quotes leaves a and b. A bracket without its partner stays in the tag's text.
QStringList FrontMatterBanner::_parseTags(const QString& text) {
    QString body = text.trimmed();
    if (body.size() >= 2 && body.startsWith(QLatin1Char('[')) && body.endsWith(QLatin1Char(']')))
        body = body.mid(1, body.size() - 2);
    // Commas and white space, the script's white space included (no-break and wide spaces).
    static const QRegularExpression separators(
        QStringLiteral("[,\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
                       "\\x{205F}\\x{3000}\\x{FEFF}]+"));
    QStringList tags;
    for (QString piece : body.split(separators)) {
        piece.remove(QLatin1Char('"'));
        piece.remove(QLatin1Char('\''));
        piece = piece.trimmed();
        // A separator at either end, as in "a,", or a piece made only of quotes leaves an empty
        // string here.
        if (!piece.isEmpty())
            tags.append(piece);
    }
    return tags;
}

void FrontMatterBanner::setBlock(std::shared_ptr<const FrontMatterBlock> block) {
    _block = std::move(block);
    _refresh();
}

// Setting the same value emits nothing, so two views may mirror each other's flag without looping.
// The signal comes after _refresh, so a listener already sees the new state.
void FrontMatterBanner::setCollapsed(bool collapsed) {
    if (_collapsed == collapsed)
        return;
    _collapsed = collapsed;
    _refresh();
    emit collapsedChanged(collapsed);
}

QString FrontMatterBanner::titleText() const {
    return _title->text();
}

QStringList FrontMatterBanner::tagChips() const {
    return _chips->tags();
}

// Hiding _details does not set the hidden flag of the labels inside it, hence the separate test of
// _collapsed.
QStringList FrontMatterBanner::fieldLines() const {
    QStringList out;
    for (QLabel* line : _lines) {
        if (!line->isHidden() && !_collapsed)
            out.append(line->text());
    }
    return out;
}

// isHidden reads the widget's own flag, so the answer also holds before the banner is on screen,
// when isVisible would be false.
bool FrontMatterBanner::showsDetails() const {
    return !_details->isHidden();
}

void FrontMatterBanner::_refresh() {
    // TOML metadata is "key = value": the banner reads only "key: value" lines, so TOML shows
    // the plain heading.
    const Fields fields =
        _block && _block->format() == FrontMatterFormat::yaml ? _fields(_block->raw()) : Fields();
    const QString title = fieldValue(fields, QStringLiteral("title"));
    _title->setText(title.isEmpty() ? QStringLiteral("Metadata") : title);

    const QString tagsValue = fieldValue(fields, QStringLiteral("tags"));
    const QStringList tags = hasField(fields, QStringLiteral("tags")) && !tagsValue.isEmpty()
                                 ? _parseTags(tagsValue)
                                 : QStringList();
    _chips->setTags(tags);
    // A hidden widget takes no part in the layout, so without tags no spacing is left above the
    // first line.
    _chips->setVisible(!tags.isEmpty());
    bool anyLine = false;
    for (int i = 0; i < detailKeys().size(); ++i) {
        const QString key = detailKeys().at(i);
        const QString value = fieldValue(fields, key);
        _lines[i]->setText(key + QStringLiteral(": ") + value);
        _lines[i]->setVisible(!value.isEmpty());
        anyLine = anyLine || !value.isEmpty();
    }
    // Also hidden when expanded with nothing to show; an empty container would still add the
    // column's spacing below the title.
    _details->setVisible(!_collapsed && (anyLine || !tags.isEmpty()));
    _toggle->setToolTip(_collapsed ? QStringLiteral("Show metadata")
                                   : QStringLiteral("Hide metadata"));
    // The button shows only an icon, so a screen reader needs this name.
    _toggle->setAccessibleName(_toggle->toolTip());
    // The chevron's direction follows _collapsed, and _restyle is where it is chosen.
    _restyle();
}

void FrontMatterBanner::_restyle() {
    const VestrelColors colors = VestrelColors::of(this);
    const qreal dpr = devicePixelRatioF();
    _icon->setPixmap(lineIcon(LineIcon::dataObject, colors.faint(), 16, dpr));
    _toggle->setIcon(QIcon(lineIcon(_collapsed ? LineIcon::chevronDown : LineIcon::chevronUp,
                                    colors.faint(), 16, dpr)));
    setTextColor(_title, colors.foreground());
    for (QLabel* line : _lines)
        setTextColor(line, colors.faint());
    update();
}

// A repaint is enough for the box, as paintEvent looks its colours up each time; the labels and
// icons are left to _restyle.
void FrontMatterBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

void FrontMatterBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VestrelColors colors = VestrelColors::of(this);
    // The insets match the constructor's margins. The half pixel centres the 1 pixel outline on
    // whole pixels: a left edge at 24.5 covers exactly 24 to 25.
    const QRectF box =
        QRectF(rect()).adjusted(kSideInset + 0.5, kTopInset + 0.5, -kSideInset - 0.5, -0.5);
    p.setPen(QPen(colors.hairline(), 1));
    p.setBrush(VestrelColors::withOpacity(colors.foreground(), 0.05));
    p.drawRoundedRect(box, 8, 8);
}
