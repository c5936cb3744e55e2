#include "editor/source_mode_view.h"

#include "editor/markdown_highlighting_controller.h"
#include "editor/window_shortcuts_first.h"

#include "state/open_document.h"
#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The plain text field with room around its text. Before each paint it has the lines it is
// about to show coloured, so a long document is coloured as far as it is seen. Its caret is
// 2 px wide in the accent colour (the text widget would draw it in the text colour), blinking
// at the platform's rate and shown steadily while the caret moves.
class SourceField : public QPlainTextEdit {
public:
    explicit SourceField(QWidget* parent) : QPlainTextEdit(parent) {
        setCursorWidth(0);
        _blink.setSingleShot(false);
        connect(&_blink, &QTimer::timeout, this, [this] {
            _caretShown = !_caretShown;
            viewport()->update(_caretRect);
        });
        connect(this, &QPlainTextEdit::cursorPositionChanged, this, &SourceField::restartBlink);
    }
    using QPlainTextEdit::setViewportMargins;
    MarkdownHighlightingController* highlighter = nullptr;
    QColor caretColor;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (highlighter) {
            // Every block takes at least one line: this many lines cover the viewport.
            const int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing());
            const int first = firstVisibleBlock().blockNumber();
            highlighter->highlightVisible(first - kMargin, first + lines + kMargin);
        }
        QPlainTextEdit::paintEvent(event);
        const QRect caret = cursorRect();
        _caretRect = QRect(caret.left(), caret.top(), kCaretWidth, caret.height());
        if (hasFocus() && _caretShown && !isReadOnly())
            QPainter(viewport()).fillRect(_caretRect, caretColor);
    }
    void focusInEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusInEvent(event);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QPlainTextEdit::focusOutEvent(event);
        _blink.stop();
        viewport()->update(_caretRect);
    }

private:
    void restartBlink() {
        _caretShown = true;
        const int flash = QApplication::cursorFlashTime();
        if (hasFocus() && flash > 0)
            _blink.start(flash / 2);
        else
            _blink.stop();
        viewport()->update(_caretRect);
        const QRect caret = cursorRect();
        viewport()->update(QRect(caret.left(), caret.top(), kCaretWidth, caret.height()));
    }

    // Lines coloured beyond either edge, so a short scroll shows coloured text at once.
    static constexpr int kMargin = 40;
    static constexpr int kCaretWidth = 2;
    QTimer _blink;
    bool _caretShown = true;
    QRect _caretRect;
};

class TimerScheduler : public CommitScheduler {
public:
    TimerScheduler() {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (auto callback = std::exchange(_callback, {}))
                callback();
        });
    }
    void start(int delayMs, std::function<void()> callback) override {
        _callback = std::move(callback);
        _timer.start(delayMs);
    }
    void cancel() override {
        _timer.stop();
        _callback = {};
    }
    bool isPending() const override { return _timer.isActive(); }

private:
    QTimer _timer;
    std::function<void()> _callback;
};

} // namespace

SourceModeView::SourceModeView(std::shared_ptr<OpenDocument> tab,
                               std::unique_ptr<CommitScheduler> scheduler, QWidget* parent)
    : QWidget(parent), _tab(std::move(tab)),
      _scheduler(scheduler ? std::move(scheduler) : std::make_unique<TimerScheduler>()) {
    setObjectName(QStringLiteral("sourceModeView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* field = new SourceField(this);
    _field = field;
    _field->setObjectName(QStringLiteral("sourceField"));
    _field->setFrameShape(QFrame::NoFrame);
    _field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    _field->setTabChangesFocus(false);
    _field->document()->setDocumentMargin(0);
    field->setViewportMargins(24, 16, 24, 16);
    // The window's keys (Ctrl+K for the palette) win over the field's own bindings, except the
    // keys that edit text.
    WindowShortcutsFirst::install(_field);
    QFont font = monoFont(14);
    // Source shows the characters as typed: the monospace face's contextual forms would draw
    // "<!--" and "-->" as arrows. Scripts that need shaping (Devanagari, Urdu) are still shaped.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    _field->setFont(font);
    layout->addWidget(_field);
    _highlighter =
        new MarkdownHighlightingController(_field->document(), VestrelColors::of(this),
                                           MarkdownHighlightingController::Scope::Document);
    field->highlighter = _highlighter;
    applyLook();

    _settingText = true;
    // The text a save writes: untouched blocks as the file has them.
    _field->setPlainText(_tab->savedText());
    _settingText = false;
    _shownRevision = _tab->controller().revision();
    _field->moveCursor(QTextCursor::Start);

    connect(_field, &QPlainTextEdit::textChanged, this, &SourceModeView::onTextChanged);
    connect(&_tab->controller(), &DocumentController::changed, this,
            &SourceModeView::onDocumentChanged);
    connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this,
            &SourceModeView::applyLook);
}

SourceModeView::~SourceModeView() {
    // Leaving source mode (or the tab) keeps what was typed.
    _scheduler->cancel();
    commit();
}

void SourceModeView::applyLook() {
    const VestrelColors colors = VestrelColors::of(this);
    QPalette palette = _field->palette();
    palette.setColor(QPalette::Base, colors.background());
    palette.setColor(QPalette::Window, colors.background());
    palette.setColor(QPalette::Text, colors.foreground());
    palette.setColor(QPalette::Highlight, VestrelColors::withOpacity(colors.accent(), 0.25));
    palette.setColor(QPalette::HighlightedText, colors.foreground());
    _field->setPalette(palette);
    _field->viewport()->setPalette(palette);
    static_cast<SourceField*>(_field)->caretColor = colors.accent();
    if (_highlighter)
        _highlighter->setColors(colors);
    _field->setAutoFillBackground(true);
    setAutoFillBackground(true);
    QPalette own = this->palette();
    own.setColor(QPalette::Window, colors.background());
    setPalette(own);
}

void SourceModeView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && !_settingText) {
        _settingText = true;
        applyLook();
        _settingText = false;
    }
    QWidget::changeEvent(event);
}

void SourceModeView::onTextChanged() {
    if (_settingText)
        return;
    _edited = true;
    _scheduler->start(kCommitDelayMs, [this] { commit(); });
}

void SourceModeView::commit() {
    if (!_tab || _tab->isClosed())
        return;
    _scheduler->cancel();
    // Untouched text is not written back: its re-reading could differ from the document in
    // form only (an empty last paragraph) and mark an unchanged tab as modified.
    if (!_edited)
        return;
    _edited = false;
    _committing = true;
    // Saved as typed.
    _tab->loadTypedText(_field->toPlainText());
    _committing = false;
    _shownRevision = _tab->controller().revision();
}

void SourceModeView::onDocumentChanged() {
    // Changes made elsewhere (undo from the toolbar, a reload after an outside edit) show here
    // unless the user is in the middle of typing.
    if (_committing || _scheduler->isPending() || _tab->isClosed() ||
        _tab->controller().revision() == _shownRevision)
        return;
    _shownRevision = _tab->controller().revision();
    const QString markdown = _tab->savedText();
    if (markdown == _field->toPlainText())
        return;
    const int position = _field->textCursor().position();
    const int scroll = _field->verticalScrollBar()->value();
    _settingText = true;
    _field->setPlainText(markdown);
    _settingText = false;
    _edited = false;
    QTextCursor cursor = _field->textCursor();
    cursor.setPosition(std::min(position, static_cast<int>(markdown.size())));
    _field->setTextCursor(cursor);
    _field->verticalScrollBar()->setValue(scroll);
}
