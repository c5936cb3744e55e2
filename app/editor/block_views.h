#pragma once

#include "editor/block_renderer.h"
#include "editor/editor_icons.h"
#include "editor/math_image.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QGridLayout;
class BlockFocusController;
class QNetworkReply;

// The small views rendered blocks are made of. They paint with the colours they are given; a
// theme change builds them again.

// A container with a fill, a border (all round, or only on the left edge) and rounded corners;
// its children are laid out in a column (or a row) inside the given padding.
class BlockBox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QColor fill = Qt::transparent;
        QColor border = Qt::transparent;
        double borderWidth = 0; // all round
        QColor leftBorder = Qt::transparent;
        double leftBorderWidth = 0;
        // Top-left, top-right, bottom-right, bottom-left.
        double radii[4] = {0, 0, 0, 0};
    };

    BlockBox(const Look& look, const QMargins& padding, Qt::Orientation orientation = Qt::Vertical,
             QWidget* parent = nullptr);

    QBoxLayout* box() const { return _box; }
    const Look& look() const { return _look; }
    // The outline of the box, for painting and clipping.
    static QPainterPath shape(const QRectF& rect, const double radii[4]);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    QBoxLayout* _box;
};

// A horizontal line filled with a gradient across its width.
class GradientLine : public QWidget {
    Q_OBJECT
public:
    GradientLine(int height, const QGradientStops& stops, double radius = 0,
                 QWidget* parent = nullptr);
    const QGradientStops& stops() const { return _stops; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QGradientStops _stops;
    double _radius;
};

// One icon in one colour, in a square of the given size.
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(IconName icon, const QColor& color, int size, QWidget* parent = nullptr);
    IconName icon() const { return _icon; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconName _icon;
    QColor _color;
    int _size;
};

// The dot in front of a bullet list item: 5 pixels across, 14 from the left of its 28-pixel box,
// and level with the middle of the item's first line of lineHeight pixels.
class BulletDot : public QWidget {
    Q_OBJECT
public:
    // The marks of nested levels in turn: a disc, a circle, a square.
    enum class Shape { disc, circle, square };
    BulletDot(const QColor& color, int lineHeight, QWidget* parent = nullptr,
              Shape shape = Shape::disc);
    // The dot's top edge.
    double dotTop() const;
    QColor color() const { return _color; }
    Shape shape() const { return _shape; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    int _lineHeight;
    Shape _shape;
};

// A number label ("3.") right-aligned in its box, one line of the given height.
class NumberLabel : public QWidget {
    Q_OBJECT
public:
    NumberLabel(const QString& text, const QFont& font, const QColor& color, int lineHeight,
                QWidget* parent = nullptr);
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
    int _lineHeight;
};

// The copy button of code and math blocks: puts its text on the clipboard and, while still on
// screen, shows "Copied to clipboard" for a second.
class CopyButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kNoticeWidth = 220;
    static constexpr int kNoticeMs = 1000;

    // Shows a floating notice in a window, widthPx wide, for durationMs. The window's notices
    // belong to the shell, which sets this; without it nothing is shown.
    using NoticePresenter =
        std::function<void(QWidget* window, const QString& message, int widthPx, int durationMs)>;
    static void setNoticePresenter(NoticePresenter presenter);
    // Shows a notice through the presenter (nothing without one); a width of 0 fits the text.
    static void showNotice(QWidget* window, const QString& message, int widthPx, int durationMs);

    CopyButton(const QString& text, const QColor& color, QWidget* parent = nullptr);
    QString copiedText() const { return _text; }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void copy();

    QString _text;
    QColor _color;
    bool _hover = false;
};

// A display formula drawn in the text colour, centred, scaled down to the width when wider.
// Shows the TeX in plain text until the worker has rendered it. A failure known when the view
// is made shows in failed() and errorMessage(); one that arrives later calls onError with TeX's
// message.
class MathFormulaView : public QWidget {
    Q_OBJECT
public:
    MathFormulaView(const QString& tex, double pixelSize, const QColor& color,
                    std::function<void(const QString&)> onError, QWidget* parent = nullptr);

    bool hasImage() const { return !_image.isNull(); }
    bool failed() const { return _failed; }
    QString errorMessage() const { return _error; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fetch();

    QString _tex;
    double _pixelSize;
    QColor _color;
    std::function<void(const QString&)> _onError;
    MathImage _image;
    bool _failed = false;
    QString _error;
};

// A picture scaled down (never up) to the width, corners clipped to radius 8. Loading happens
// off the UI thread (files) or through the network ("http…"); until then the view holds a
// quiet box, and when loading fails onBroken is called once.
class ImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLoadingHeight = 120;
    static constexpr qint64 kMaxBytes = 64ll * 1024 * 1024;

    ImageView(const QString& url, const std::optional<QString>& documentPath,
              const QColor& placeholder, std::function<void()> onBroken, QWidget* parent = nullptr);

    bool isLoaded() const { return !_image.isNull(); }
    bool isBroken() const { return _broken; }
    QImage image() const { return _image; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

    // Forgets every picture loaded so far (tests).
    static void clearCache();

signals:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setImage(const QImage& image);
    void fail();
    QSizeF shownSize(int width) const;

    QImage _image;
    QColor _placeholder;
    std::function<void()> _onBroken;
    bool _broken = false;
};

// Calls onTap when the widget is clicked (pressed and released without moving away).
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
    bool _pressed = false;
};

// One row of the block list: the block's view inside the row's padding. It dims itself in focus
// mode when another block is focused, lies on the accent tint while the whole document is
// selected, and, outside read mode, focuses its block where it is tapped.
class BlockRow : public QWidget {
    Q_OBJECT
public:
    BlockRow(const BlockPtr& block, QWidget* content, const VestrelBlockRenderer& renderer,
             QWidget* parent = nullptr);

    const BlockPtr& block() const { return _block; }
    QWidget* content() const { return _content; }
    // The row now stands for block (changed in place); content, when given, replaces the view.
    void setBlock(const BlockPtr& block, QWidget* content = nullptr);
    // Whether the row shows the block's edit field.
    bool isEditing() const;
    // A tap at point (row coordinates): the block is focused where it was tapped.
    void tap(const QPoint& point);
    bool isDimmed() const { return _dimmed; }
    bool isTinted() const { return _tinted; }
    // Reads the focus controller again: dimming and the whole-document tint.
    void refreshFocusState();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BlockPtr _block;
    QWidget* _content;
    VestrelBlockRenderer _renderer;
    QPointer<BlockFocusController> _focus;
    bool _dimmed = false;
    bool _tinted = false;
    bool _pressed = false;
    std::optional<int> _tapOffset;
};

// A toggle: a header that folds and unfolds its children. It starts folded every time it is
// made; the children's views are made when it first opens.
class ToggleView : public QWidget {
    Q_OBJECT
public:
    ToggleView(const ToggleBlock& toggle, const VestrelBlockRenderer& renderer,
               QWidget* parent = nullptr);

    bool isCollapsed() const { return _collapsed; }
    void setCollapsed(bool collapsed);
    QWidget* header() const { return _header; }
    // The children's column (null until first opened).
    QWidget* body() const { return _body; }

private:
    BlockList _children;
    VestrelBlockRenderer _renderer;
    QWidget* _header = nullptr;
    IconView* _chevron = nullptr;
    QWidget* _body = nullptr;
    bool _collapsed = true;
};

// A table: a hairline frame with rounded corners, lines between rows and columns, and a tinted
// header row. Every row shows as many cells as the widest row; short rows end in empty cells.
class TableView : public QWidget {
    Q_OBJECT
public:
    TableView(int rows, int columns, const QColor& line, const QColor& headerFill,
              QWidget* parent = nullptr);

    int rowCount() const { return _rows; }
    int columnCount() const { return _columns; }
    void setCell(int row, int column, QWidget* cell);
    QWidget* cell(int row, int column) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QGridLayout* _grid;
    int _rows;
    int _columns;
    QColor _line;
    QColor _headerFill;
};
