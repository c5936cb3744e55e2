#include "editor/source_mode_view.h"

#include "editor/markdown_highlighting_controller.h"
#include "editor/window_shortcuts_first.h"

#include "state/open_document.h"
#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The plain text field with room around its text. Before each paint it has the lines it is
// about to show coloured, so a long document is coloured as far as it is seen.
class SourceField : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;
    MarkdownHighlightingController* highlighter = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (highlighter) {
            // Every block takes at least one line: this many lines cover the viewport.
            const int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing());
            const int first = firstVisibleBlock().blockNumber();
            highlighter->highlightVisible(first - kMargin, first + lines + kMargin);
        }
        QPlainTextEdit::paintEvent(event);
    }

private:
    // Lines coloured beyond either edge, so a short scroll shows coloured text at once.
    static constexpr int kMargin = 40;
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
    _field->setCursorWidth(2);
    _field->setTabChangesFocus(false);
    _field->document()->setDocumentMargin(0);
    field->setViewportMargins(24, 16, 24, 16);
    // The window's keys (Ctrl+K for the palette) win over the field's own bindings, except the
    // keys that edit text.
    WindowShortcutsFirst::install(_field);
    QFont font = monoFont(14);
    _field->setFont(font);
    layout->addWidget(_field);
    _highlighter =
        new MarkdownHighlightingController(_field->document(), VestrelColors::of(this),
                                           MarkdownHighlightingController::Scope::Document);
    field->highlighter = _highlighter;
    applyLook();

    _settingText = true;
    _field->setPlainText(_tab->controller().document().toMarkdown());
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
    _tab->controller().loadMarkdown(_field->toPlainText());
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
    const QString markdown = _tab->controller().document().toMarkdown();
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
