#pragma once

#include "plugins/command_registry.h"

#include <QPointer>
#include <QWidget>

class GlassPanel;
class ModalOverlay;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class PaletteResultList;

// The command palette: a query field over the commands of the registry, grouped by category,
// filtered as the user types; Enter or a click runs the selected command after the palette has
// closed. It lives in a ModalOverlay over the window and deletes itself when closed.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr qreal kMaxHeightRatio = 0.7;
    static constexpr int kTileHeight = 52;
    static constexpr int kHeaderHeight = 26;

    CommandPalette(CommandRegistry* registry, QWidget* parent = nullptr);

    const QList<PaletteCommand>& results() const { return _results; }
    int selectedIndex() const { return _selected; }
    QLineEdit* queryField() const { return _query; }
    QScrollArea* resultScroller() const { return _scroller; }
    // True while "No matching commands" shows instead of the list.
    bool showsNoMatches() const;
    // The scroll offset the list is moving to (the offset itself when not moving).
    int targetScrollOffset() const { return _scrollTarget; }

    // The offset that brings results[index] to the top of the list: 52 per tile above it plus 26
    // per group header down to and including its own.
    static int scrollOffsetFor(const QList<PaletteCommand>& results, int index);

    void moveSelection(int delta);
    // Selects without scrolling (the pointer moved onto a tile).
    void hoverSelect(int index);
    // Closes the palette, then runs the command.
    void execute(const PaletteCommand& command);
    void close();

signals:
    void selectionChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onQuery(const QString& text);
    bool handleKey(QKeyEvent* event);
    void scrollToSelected();
    void refreshList();
    void applyColors();

    QPointer<CommandRegistry> _registry;
    QList<PaletteCommand> _results;
    int _selected = 0;
    QLineEdit* _query = nullptr;
    QLabel* _searchIcon = nullptr;
    QStackedWidget* _stack = nullptr;
    QScrollArea* _scroller = nullptr;
    PaletteResultList* _list = nullptr;
    QLabel* _noMatches = nullptr;
    QList<QWidget*> _dividers;
    QList<QLabel*> _hintWords;
    QList<QLabel*> _hintKeys;
    QVariantAnimation* _scrollAnimation = nullptr;
    int _scrollTarget = 0;
};

// Opens the palette over window with a fade-in; returns it (it deletes itself when closed).
CommandPalette* showCommandPalette(QWidget* window, CommandRegistry* registry);
