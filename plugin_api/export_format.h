#pragma once

#include <QByteArray>
#include <QString>

class VestrelDocument;

// What the user chose besides the document and the format.
struct ExportOptions {
    // The name of the theme whose colours a styled format (HTML) uses; empty for the default.
    QString themeName;
};

// One file format a document exports to. The application and plugins register formats with
// the plugin host; the export dialog and "yorv export" offer exactly what is registered, so a
// plugin that is switched off takes its formats with it.
//
// A format holds no state that changes: write() runs on a worker thread, possibly for several
// documents at once, and may be called after the plugin that registered it was switched off
// (an export already under way finishes).
class ExportFormat {
public:
    virtual ~ExportFormat();

    // The format's key, unique among the registered formats: "docx", "latex", "plainText".
    // The command line accepts it, as well as the extension.
    virtual QString id() const = 0;
    // The name the export dialog and the save dialog show: "Word (.docx)".
    virtual QString label() const = 0;
    // The file extension without the dot: "docx".
    virtual QString extension() const = 0;

    // Set-up that must happen on the application's thread before write() (loading fonts, for
    // example). Throws a std::exception whose what() tells the user what went wrong.
    virtual void prepare() const {}
    // Whether write() lays out text and so needs a GUI application (on any platform, the
    // offscreen one included); a command line that exports starts the lighter core
    // application otherwise.
    virtual bool needsGuiApplication() const { return false; }
    // Whether write() takes its colours from ExportOptions::themeName; the command line looks
    // up the user's theme only for such a format.
    virtual bool usesTheme() const { return false; }

    // The document in this format; text is encoded as UTF-8 without a byte-order mark. Throws a
    // std::exception whose what() tells the user what went wrong.
    virtual QByteArray write(const VestrelDocument& document,
                             const ExportOptions& options) const = 0;
};
