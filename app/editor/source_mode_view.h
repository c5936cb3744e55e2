#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class MarkdownHighlightingController;
class OpenDocument;
class QPlainTextEdit;
class QTimer;

// Runs one callback after a delay; start() replaces what was scheduled. Tests drive it by hand.
class CommitScheduler {
public:
    virtual ~CommitScheduler() = default;
    virtual void start(int delayMs, std::function<void()> callback) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// The whole document of a tab as Markdown in one plain text field. Typing is written back to the
// document (loadMarkdown) 400 ms after the last change, and at once when the view goes away.
class SourceModeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCommitDelayMs = 400;

    // scheduler defaults to a one-shot timer on the event loop.
    explicit SourceModeView(std::shared_ptr<OpenDocument> tab,
                            std::unique_ptr<CommitScheduler> scheduler = {},
                            QWidget* parent = nullptr);
    ~SourceModeView() override;

    QPlainTextEdit* field() const { return _field; }
    // Colours the Markdown markup of the field's text.
    MarkdownHighlightingController* highlighter() const { return _highlighter; }
    const std::shared_ptr<OpenDocument>& tab() const { return _tab; }
    bool commitPending() const { return _scheduler->isPending(); }
    // Writes the field's text to the document now.
    void commit();

protected:
    void changeEvent(QEvent* event) override;

private:
    void onTextChanged();
    void onDocumentChanged();
    void applyLook();

    std::shared_ptr<OpenDocument> _tab;
    std::unique_ptr<CommitScheduler> _scheduler;
    QPlainTextEdit* _field = nullptr;
    MarkdownHighlightingController* _highlighter = nullptr;
    bool _committing = false;
    bool _settingText = false;
    bool _edited = false; // typed into since the last commit
    // The document revision the field's text stands for.
    qint64 _shownRevision = 0;
};
