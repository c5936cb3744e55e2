#pragma once

#include "editor_core/document/document.h"
#include "export/export_service.h"
#include "plugins/plugin_host.h"
#include "theme/progress_ring.h"
#include "theme/theme_def.h"

#include <QDialog>
#include <QFuture>
#include <QPointer>

#include <functional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The modal "Export as" dialog: one choice per offered format, "Cancel" and "Export". While an
// export runs every control is disabled and "Export" shows a progress ring; success closes the
// dialog with the notice "Exported to <path>", a cancelled save dialog closes it silently, and
// a failure keeps it open with the notice "Export failed: <reason>".
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxWidth = 360;

    struct Hooks {
        // The formats offered are those registered with the host's export-format registry;
        // without a host, the application's own (PDF, HTML, plain text).
        QPointer<PluginHost> plugins;
        // Shows a transient notice at the bottom of the window, coloured by its type.
        std::function<void(const QString&, NotificationType)> notify;
        // The save dialog; the platform's own when not set.
        ExportSaveDialog saveDialog;
    };

    ExportDialog(const VestrelDocument& document, const ThemeDef& theme, const QString& baseName,
                 Hooks hooks, QWidget* parent = nullptr);

    // The formats offered now, in registration order.
    QList<ExportFormatPtr> _availableFormats() const;
    // Exports in the selected format; the future ends when the run is over.
    QFuture<void> _run();

    // The id of the selected format ("pdf" at first, when offered).
    QString selectedFormat() const { return _selected; }
    // Selects a format by id, as clicking its choice does (ignored while busy or when not
    // offered).
    void select(const QString& formatId);
    bool isBusy() const { return _busy; }
    const QString& baseName() const { return _baseName; }

    QList<QRadioButton*> choices() const { return _choices; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* exportButton() const { return _export; }
    bool showsProgressRing() const;

    // Rebuilds the choices, for when a plugin was switched on or off.
    void refreshFormats();

    // The formats a dialog over this host offers: the host's registered ones, or the
    // application's own without a host.
    static QList<ExportFormatPtr> offeredFormats(const PluginHost* host);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _setBusy(bool busy);
    void _notify(const QString& message, NotificationType type) const;

    const VestrelDocument _document;
    const ThemeDef _theme;
    const QString _baseName;
    Hooks _hooks;
    QString _selected;
    bool _busy = false;

    QLabel* _heading = nullptr;
    QVBoxLayout* _choiceLayout = nullptr;
    QButtonGroup* _group = nullptr;
    QList<QRadioButton*> _choices;
    QPushButton* _cancel = nullptr;
    QPushButton* _export = nullptr;
    ProgressRing* _ring = nullptr;
};

// Opens the dialog window-modally over parent's window without blocking; it deletes itself
// when closed.
ExportDialog* showExportDialog(QWidget* parent, const VestrelDocument& document,
                               const ThemeDef& theme, const QString& baseName,
                               ExportDialog::Hooks hooks);
