/*
 * Lets the user pick a format and runs one export at a time through ExportService. refreshFormats
 * builds the radio buttons from the offered formats and keeps _selected, a format id, in step with
 * them. _run looks that id up again, marks the dialog busy and hands the work to the service,
 * whose result comes back to a continuation that closes the dialog or makes it usable again. _busy
 * is the shared guard: while it is set, choices can't change and no second run starts.
 */
#include "export/export_dialog.h"

#include "platform/owned_future.h"

#include "export/built_in_formats.h"
#include "plugins/plugin_host.h"
#include "theme/application_fonts.h"
#include "theme/vestrel_colors.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

using VC = VestrelColors;

// ---- ExportDialog ----

ExportDialog::ExportDialog(const VestrelDocument& document, const ThemeDef& theme,
                           const QString& baseName, Hooks hooks, QWidget* parent)
    : QDialog(parent), _document(document), _theme(theme), _baseName(baseName),
      _hooks(std::move(hooks)) {
    setWindowTitle(tr("Export as"));
    setModal(true);
    setMaximumWidth(maxWidth);
    setMinimumWidth(280);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(12);

    _heading = new QLabel(tr("Export as"), this);
    QFont headingFont = bodyFont(20);
    headingFont.setWeight(QFont::DemiBold);
    _heading->setFont(headingFont);
    column->addWidget(_heading);

    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    _choiceLayout = new QVBoxLayout;
    _choiceLayout->setSpacing(6);
    column->addLayout(_choiceLayout);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel = new QPushButton(tr("Cancel"), this);
    // Without this, Cancel would become the default button when focused, and Enter would press it
    // instead of Export.
    _cancel->setAutoDefault(false);
    _cancel->setFlat(true);
    _export = new QPushButton(tr("Export"), this);
    _export->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_export);
    column->addSpacing(4);
    column->addLayout(buttons);

    // The look of the application's other questions: a filled accent button and a text one.
    const VestrelColors colors = VC::of(this);
    // Both buttons get this same sheet; the object names set below decide which rules apply to
    // which button.
    const QString buttonStyle = QStringLiteral(
        "QPushButton { border: none; border-radius: 10px; padding: 8px 18px; font-weight: 600; }"
        "QPushButton#exportButton { background: %1; color: %2; }"
        "QPushButton#exportButton:disabled { background: %3; }"
        "QPushButton#cancelButton { background: transparent; color: %1; }"
        "QPushButton#cancelButton:disabled { color: %4; }"
        "QPushButton#cancelButton:hover { background: %5; }");
    _export->setObjectName(QStringLiteral("exportButton"));
    _cancel->setObjectName(QStringLiteral("cancelButton"));
    // HexArgb writes the alpha channel too, which the half-transparent colours below need.
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    const QString style = buttonStyle.arg(
        css(colors.accent()), css(colors.onAccent()), css(VC::withOpacity(colors.accent(), 0.6)),
        css(colors.faint()), css(VC::withOpacity(colors.foreground(), 0.06)));
    _export->setStyleSheet(style);
    _cancel->setStyleSheet(style);
    // The minimum width keeps room for the ring when _setBusy empties the button's text.
    _export->setMinimumSize(96, 38);
    _cancel->setMinimumHeight(38);

    // As a child of the button, the ring is placed in the button's coordinates; _setBusy relies on
    // this.
    _ring = new ProgressRing(_export);
    QPalette ringPalette = _ring->palette();
    ringPalette.setColor(QPalette::ButtonText, colors.onAccent());
    _ring->setPalette(ringPalette);
    _ring->hide();

    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (!_busy)
            QDialog::reject();
    });
    connect(_export, &QPushButton::clicked, this, [this] {
        if (!_busy)
            _run();
    });
    if (_hooks.plugins)
        connect(_hooks.plugins->exportFormats(), &ExportFormatRegistry::changed, this,
                &ExportDialog::refreshFormats);
    // Must come after the group, the choice layout and the Export button exist, because it uses
    // all three.
    refreshFormats();
}

QList<ExportFormatPtr> ExportDialog::offeredFormats(const PluginHost* host) {
    return host ? host->exportFormats()->formats() : builtInExportFormats();
}

// The host is held by a QPointer, so if it is destroyed the dialog falls back to the built-in
// formats.
QList<ExportFormatPtr> ExportDialog::_availableFormats() const {
    return offeredFormats(_hooks.plugins.data());
}

// Can also run during an export, when the registry changes; the new buttons then start disabled.
void ExportDialog::refreshFormats() {
    const QList<ExportFormatPtr> formats = _availableFormats();
    const auto offered = [&](const QString& id) {
        return std::any_of(formats.begin(), formats.end(),
                           [&](const ExportFormatPtr& f) { return f->id() == id; });
    };
    // A selection that is still offered survives the rebuild. If "docx" was selected and only pdf,
    // html and plainText remain, in that order, "pdf" takes over.
    if (!offered(_selected))
        _selected = formats.isEmpty() ? QString() : formats.first()->id();
    // Deleting a button also takes it out of the layout and the button group, so only the list of
    // pointers has to be cleared.
    qDeleteAll(_choices);
    _choices.clear();
    for (const ExportFormatPtr& format : formats) {
        const QString id = format->id();
        auto* choice = new QRadioButton(format->label(), this);
        // The id is stored on the button so that select() can match buttons to _selected without
        // relying on labels or positions.
        choice->setProperty("exportFormat", id);
        choice->setChecked(id == _selected);
        choice->setEnabled(!_busy);
        _group->addButton(choice);
        connect(choice, &QRadioButton::clicked, this, [this, id] { select(id); });
        _choiceLayout->addWidget(choice);
        _choices.append(choice);
    }
    // Nothing to export to: "Export" has nothing to do.
    _export->setEnabled(!_busy && !formats.isEmpty());
    adjustSize();
}

// The click has already moved the mark when this runs, so the marks are set again from _selected
// even if the request is refused. In an exclusive group the checked button ignores
// setChecked(false); it is cleared when another button is checked.
void ExportDialog::select(const QString& formatId) {
    if (!_busy) {
        for (const ExportFormatPtr& format : _availableFormats()) {
            if (format->id() == formatId)
                _selected = formatId;
        }
    }
    // Busy or not offered: the marked choice stays where it was.
    for (QRadioButton* choice : std::as_const(_choices))
        choice->setChecked(choice->property("exportFormat").toString() == _selected);
}

// isVisibleTo ignores whether the dialog itself is on screen, so the answer is also right before
// it is shown.
bool ExportDialog::showsProgressRing() const {
    return _ring->isVisibleTo(this);
}

// Picks up formats that changed while the dialog was hidden, but leaves the choices alone during a
// run.
void ExportDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!_busy)
        refreshFormats();
}

void ExportDialog::_setBusy(bool busy) {
    _busy = busy;
    for (QRadioButton* choice : std::as_const(_choices))
        choice->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _export->setEnabled(!busy && !_choices.isEmpty());
    _export->setText(busy ? QString() : tr("Export"));
    // Centres the ring each time, as the button's size may have changed: a 20-pixel ring in a
    // 96-pixel button goes to x = (96 - 20) / 2 = 38.
    _ring->move((_export->width() - _ring->width()) / 2, (_export->height() - _ring->height()) / 2);
    _ring->setVisible(busy);
}

void ExportDialog::_notify(const QString& message, NotificationType type) const {
    if (_hooks.notify)
        _hooks.notify(message, type);
}

// Repeats the busy check of the button's handler because callers can also start a run directly.
QFuture<void> ExportDialog::_run() {
    if (_busy)
        return QtFuture::makeReadyFuture();
    ExportFormatPtr format;
    for (const ExportFormatPtr& offered : _availableFormats()) {
        if (offered->id() == _selected)
            format = offered;
    }
    // The selected format may no longer be offered; the run then ends at once without a notice.
    // Otherwise the shared pointer keeps the format alive even if it is unregistered during the
    // export.
    if (!format)
        return QtFuture::makeReadyFuture();
    _setBusy(true);
    // The service is a local that is gone when _run returns; the chain it starts holds its own
    // copy of the save dialog function.
    ExportService service(this, _hooks.saveDialog);
    return onOwner(this,
                   service.exportDocument(_document, format, _baseName, ExportOptions{_theme.name}))
        .then([this](QFuture<std::optional<QString>> done) {
            if (!isVisible())
                return; // closed meanwhile: no notice
            _setBusy(false);
            // The continuation takes the future itself, not its value, so that it also runs after
            // a failure; result() then rethrows the error here.
            try {
                const std::optional<QString> path = done.result();
                // Runs for a cancelled save as well, where path is empty. With WA_DeleteOnClose
                // the deletion waits for the event loop, so members can still be used for the
                // notice.
                accept();
                if (path)
                    _notify(QStringLiteral("Exported to ") + *path, NotificationType::success);
            } catch (...) {
                _notify(QStringLiteral("Export failed: ") +
                            ExportService::errorText(std::current_exception()),
                        NotificationType::error);
            }
        });
}

// The returned pointer is valid only until the dialog closes, so a caller that keeps it needs a
// QPointer.
ExportDialog* showExportDialog(QWidget* parent, const VestrelDocument& document,
                               const ThemeDef& theme, const QString& baseName,
                               ExportDialog::Hooks hooks) {
    // Uses the top-level window as parent, so the dialog belongs to the whole window even when a
    // nested widget asks for it.
    auto* dialog = new ExportDialog(document, theme, baseName, std::move(hooks),
                                    parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    return dialog;
}
