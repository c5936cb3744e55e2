#pragma once

#include "editor_core/document/document.h"
#include "shell/document_statistics.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AppState;
class VestrelSettings;
class QHBoxLayout;
class QLabel;
class QMenu;
class ElidedLabel;
class DocumentController;
class StatisticsLabel;

// The compact button that shows and changes the typing scheme: the active scheme's name in the
// accent colour, or "ABC" while transliteration is off. A click opens the menu of "Off" and
// every scheme.
class TransliterationSelector : public QAbstractButton {
    Q_OBJECT
public:
    explicit TransliterationSelector(AppState& state, QWidget* parent = nullptr);

    QString label() const;
    // The menu a click opens (null until the first click); tests choose entries from it.
    QMenu* menu() const { return _menu; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _openMenu();

    AppState& _state;
    QMenu* _menu = nullptr;
};

// The bar at the bottom of the window: the transliteration selector, the sync chip, the
// unsaved marker and the statistics of the active document.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 28;
    static inline const QString separator = QStringLiteral("   \u00B7   ");

    StatusBar(AppState& state, VestrelSettings& settings, QWidget* parent = nullptr);

    // The sync chip goes right after the selector; the bar takes ownership. It hides itself
    // (and so takes no space) while sync is off.
    void setSyncChip(QWidget* chip);

    // "N words", "N chars" and "N min read" as the settings ask, joined by the separator.
    static QString statisticsText(int words, int characters, int readingMinutes, bool showWordCount,
                                  bool showReadingTime);

    TransliterationSelector* selector() const { return _selector; }
    QString statistics() const;
    bool showsUnsaved() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();

    AppState& _state;
    VestrelSettings& _settings;
    QHBoxLayout* _layout = nullptr;
    TransliterationSelector* _selector = nullptr;
    QWidget* _chipSlot = nullptr;
    QWidget* _unsaved = nullptr;
    QLabel* _unsavedLabel = nullptr;
    StatisticsLabel* _stats = nullptr;
    // The active document's counts, kept up to date block by block.
    DocumentStatistics _counts;
};
