#pragma once

#include <QFuture>
#include <QWidget>

#include <functional>
#include <memory>

class AppState;
class OpenDocument;
class QHBoxLayout;
class QScrollArea;

// Closes the tab at index, first asking "Close "title"?" over context's window when it has
// unsaved changes; answering anything but "Discard & close" keeps it (and without a visible
// window to ask in, the tab stays). The question does not block: the future ends with true
// when the tab was closed. An index out of range does nothing. The tab is closed by identity,
// so tabs closed or moved while the question is open never make it close another one.
QFuture<bool> confirmAndCloseTab(QWidget* context, AppState& state, int index);

// The row of open documents above the editor. It takes no space while fewer than two tabs are
// open. A tab shows its title, a dot while it has unsaved changes and a close mark that
// appears while the tab is active or under the pointer.
class DocumentTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 40;

    explicit DocumentTabBar(AppState& state, QWidget* parent = nullptr);
    ~DocumentTabBar() override;

    // The tab widgets in tab order.
    QList<QWidget*> tabs() const;
    // What tab i shows (for tests and accessibility).
    QString tabTitle(int i) const;
    bool tabShowsDirtyDot(int i) const;
    bool tabIsActive(int i) const;
    // The close mark's opacity as drawn now (0 hidden … 1 shown) and where it is.
    qreal closeMarkOpacity(int i) const;
    QRect closeMarkRect(int i) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _rebuild();

    AppState& _state;
    QScrollArea* _scroll = nullptr;
    QWidget* _row = nullptr;
    QHBoxLayout* _rowLayout = nullptr;
    class Tab;
    QList<Tab*> _tabs;
};
