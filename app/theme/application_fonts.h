#pragma once

#include "theme/sfnt_rename.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>

#include <vector>

// The application's own typefaces. The font files are copied at build time from the system's
// font packages and embedded as Qt resources under these paths (the PDF exporter reads the same
// files):
//
//   :/assets/fonts/Inter/Inter-Variable.ttf                  VestrelBody, upright, all weights
//   :/assets/fonts/Inter/Inter-Italic-Variable.ttf           VestrelBody, italic, all weights
//   :/assets/fonts/JetBrainsMono/JetBrainsMono-Variable.ttf  VestrelMono, regular
//   :/assets/fonts/JetBrainsMono/JetBrainsMono-Bold.ttf      VestrelMono, bold
//   :/assets/fonts/JetBrainsMono/JetBrainsMono-Italic.ttf    VestrelMono, italic
//   :/assets/fonts/JetBrainsMono/JetBrainsMono-BoldItalic.ttf VestrelMono, bold italic
//   :/assets/fonts/Inter/Inter-{SemiBold,Bold,ExtraBold,BoldItalic}.otf
//                                                            VestrelBody, static heavier faces
//   :/assets/fonts/<Family>/<Family>-Regular.ttf             the fallback families, one file each
//                                                            (NotoSansDevanagari …
//                                                            NotoSansMeeteiMayek)
//
// registerApplicationFonts() adds every file to QFontDatabase under the family named here
// (the files' own family names are replaced while loading), so "VestrelBody", "VestrelMono" and
// "NotoSansDevanagari" etc. always mean these files, whatever else is installed on the machine.

struct FontAsset {
    QString family;       // the family the file is registered under
    QString resourcePath; // ":/assets/fonts/…"
};

inline constexpr const char* kBodyFontFamily = "VestrelBody";
inline constexpr const char* kMonoFontFamily = "VestrelMono";

// The families tried, in this order, for characters the main family lacks: Indic scripts, Urdu
// (Nastaliq), Ol Chiki and Meetei Mayek.
const QStringList& fallbackFontFamilies();

// Every embedded font file, main families first, then the fallbacks in fallback order.
const std::vector<FontAsset>& applicationFontAssets();

// Resource paths of the regular upright faces: body, monospace, and the fallback families in
// fallback order.
QString bodyFontAsset();
QString monoFontAsset();
QStringList fallbackFontAssets();

// Adds the embedded fonts to QFontDatabase; needs a QGuiApplication. Safe to call any number of
// times (only the first call loads). Returns true when every file was registered under its family.
bool registerApplicationFonts();

// "VestrelBody" or "VestrelMono" followed by the fallback families, for QFont::setFamilies.
QStringList bodyFontFamilies();
QStringList monoFontFamilies();

// Fonts of those families at a pixel size; registers the fonts first if needed.
QFont bodyFont(qreal pixelSize = 14);
QFont monoFont(qreal pixelSize = 14);

