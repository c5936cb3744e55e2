/*
 * Checks the fonts embedded in the program: that the resources exist under the right families,
 * that registration makes them available, that text falls back to the right family for its script,
 * and that renaming a font keeps it intact. initTestCase() registers the fonts once, and the tests
 * that look up families or lay out text depend on it. The resource and renaming tests read the
 * font bytes directly, through QFile, QResource and QRawFont.
 */
#include "common/test_main.h"
#include "theme/application_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QResource>
#include <QTest>
#include <QTextLayout>

namespace {
// The family that actually draws the first glyphs of text in font.
QString familyDrawing(const QString& text, const QFont& font) {
    // Glyph runs exist only once a line has been created, so the text goes through a complete
    // one-line layout. Text without glyphs gives an empty name, and of several runs only the first
    // counts.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}
} // namespace

class FontsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(registerApplicationFonts()); }

    void assetsAreEmbedded() {
        QCOMPARE(bodyFontAsset(), QStringLiteral(":/assets/fonts/Inter/Inter-Variable.ttf"));
        QCOMPARE(monoFontAsset(),
                 QStringLiteral(":/assets/fonts/JetBrainsMono/JetBrainsMono-Variable.ttf"));
        // Assets and families are parallel lists: index 9 is the Urdu font here and in
        // fallbackOrder() alike.
        const QStringList fallbacks = fallbackFontAssets();
        QCOMPARE(fallbacks.size(), 12);
        QCOMPARE(
            fallbacks.first(),
            QStringLiteral(":/assets/fonts/NotoSansDevanagari/NotoSansDevanagari-Regular.ttf"));
        QCOMPARE(fallbacks[9],
                 QStringLiteral(":/assets/fonts/NotoNastaliqUrdu/NotoNastaliqUrdu-Regular.ttf"));
        for (const FontAsset& asset : applicationFontAssets()) {
            QFile file(asset.resourcePath);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(asset.resourcePath));
            // Catches a resource that opens but holds no real font, such as an empty one.
            QVERIFY(file.size() > 10000);
        }
    }

    void fallbackOrder() {
        // The order is part of the contract, since Qt tries the families of a font from front to
        // back.
        const QStringList expected{"NotoSansDevanagari", "NotoSansBengali", "NotoSansGujarati",
                                   "NotoSansGurmukhi",   "NotoSansKannada", "NotoSansMalayalam",
                                   "NotoSansOriya",      "NotoSansTamil",   "NotoSansTelugu",
                                   "NotoNastaliqUrdu",   "NotoSansOlChiki", "NotoSansMeeteiMayek"};
        QCOMPARE(fallbackFontFamilies(), expected);
        QCOMPARE(bodyFontFamilies(), QStringList{"VestrelBody"} + expected);
        QCOMPARE(monoFontFamilies(), QStringList{"VestrelMono"} + expected);
        QCOMPARE(bodyFont().families(), bodyFontFamilies());
    }

    // The build embeds each font uncompressed and already under its family, so the program
    // registers the embedded bytes without copying them.
    void assetsAreEmbeddedUnderTheirFamilies() {
        for (const FontAsset& asset : applicationFontAssets()) {
            const QResource resource(asset.resourcePath);
            QVERIFY2(resource.isValid(), qPrintable(asset.resourcePath));
            // data() returns the stored bytes as they are. For a compressed resource these would
            // not be a font, and the QRawFont below could not read them.
            QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
            // fromRawData() refers to the embedded bytes without copying them.
            const QRawFont font(
                QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                        resource.size()),
                20);
            QVERIFY2(font.isValid(), qPrintable(asset.resourcePath));
            QCOMPARE(font.familyName(), asset.family);
        }
    }

    void familiesAreRegistered() {
        const QStringList families = QFontDatabase::families();
        QVERIFY(families.contains(QStringLiteral("VestrelBody")));
        QVERIFY(families.contains(QStringLiteral("VestrelMono")));
        for (const QString& family : fallbackFontFamilies())
            QVERIFY2(families.contains(family), qPrintable(family));
        QVERIFY(QFontDatabase::isFixedPitch(QStringLiteral("VestrelMono")));
        QVERIFY(registerApplicationFonts()); // a second call changes nothing
    }

    void familiesResolve() {
        // QFontInfo describes the font that was matched, whereas QFont only repeats the request,
        // so a missing family would show up here.
        QCOMPARE(QFontInfo(bodyFont(14)).family(), QStringLiteral("VestrelBody"));
        QCOMPARE(QFontInfo(monoFont(14)).family(), QStringLiteral("VestrelMono"));
        QVERIFY(QFontInfo(monoFont(14)).fixedPitch());
        QFont bold = monoFont(14);
        bold.setBold(true);
        QCOMPARE(QFontInfo(bold).family(), QStringLiteral("VestrelMono"));
        // The style name comes from the matched font as well, so it shows that the bold request
        // reached a face named Bold.
        QCOMPARE(QFontInfo(bold).styleName(), QStringLiteral("Bold"));
        QFont italic = bodyFont(14);
        italic.setItalic(true);
        QCOMPARE(QFontInfo(italic).family(), QStringLiteral("VestrelBody"));
        QVERIFY(QFontInfo(italic).italic());
    }

    // Text in scripts the main families lack is drawn by the fallback family for it.
    void scriptsFallBack_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");
        QTest::newRow("latin") << "Hello"
                               << "VestrelBody";
        QTest::newRow("devanagari") << QString::fromUtf8("नमस्ते") << "NotoSansDevanagari";
        QTest::newRow("bengali") << QString::fromUtf8("বাংলা") << "NotoSansBengali";
        QTest::newRow("tamil") << QString::fromUtf8("தமிழ்") << "NotoSansTamil";
        QTest::newRow("telugu") << QString::fromUtf8("తెలుగు") << "NotoSansTelugu";
        QTest::newRow("urdu") << QString::fromUtf8("اردو") << "NotoNastaliqUrdu";
        QTest::newRow("ol chiki") << QString::fromUtf8("ᱚᱞᱪᱤᱠᱤ") << "NotoSansOlChiki";
        QTest::newRow("meetei mayek") << QString::fromUtf8("ꯃꯤꯇꯩ") << "NotoSansMeeteiMayek";
    }
    void scriptsFallBack() {
        QFETCH(QString, text);
        QFETCH(QString, family);
        QCOMPARE(familyDrawing(text, bodyFont(16)), family);
        // Latin text is the exception because the monospaced family has its own Latin glyphs; the
        // other scripts must reach the same fallback from either main family.
        if (family != QLatin1String("VestrelBody"))
            QCOMPARE(familyDrawing(text, monoFont(16)), family);
    }

    void renamingKeepsTheGlyphs() {
        QFile file(bodyFontAsset());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        // Returns a new font file with another family name; an empty result means that the data
        // could not be renamed.
        const QByteArray renamed = fontDataWithFamily(original, QStringLiteral("YorvTestFamily"));
        QVERIFY(!renamed.isEmpty());
        const QRawFont before(original, 20);
        const QRawFont after(renamed, 20);
        QVERIFY(after.isValid());
        QCOMPARE(after.familyName(), QStringLiteral("YorvTestFamily"));
        // The glyph numbers of the original are used for both fonts, so a shifted glyph table or
        // changed widths would make the comparisons fail.
        const QList<quint32> glyphs = before.glyphIndexesForString(QStringLiteral("Yorv"));
        QCOMPARE(after.glyphIndexesForString(QStringLiteral("Yorv")), glyphs);
        QCOMPARE(after.advancesForGlyphIndexes(glyphs), before.advancesForGlyphIndexes(glyphs));
        // The whole-file checksum of a well-formed font sums to the fixed magic number.
        quint32 sum = 0;
        // Adds up the file as big-endian 32-bit words, with missing bytes at the end counted as
        // zero: a last pair 12 34 counts as 0x12340000. The unsigned sum wraps modulo 2^32, as the
        // font checksum is defined.
        for (qsizetype i = 0; i < renamed.size(); i += 4) {
            quint32 word = 0;
            for (int b = 0; b < 4; ++b)
                word = (word << 8) | (i + b < renamed.size() ? quint8(renamed[i + b]) : 0);
            sum += word;
        }
        // The head table holds an adjustment that brings the sum to this value, so renaming has to
        // recompute it after changing the name.
        QCOMPARE(sum, 0xB1B0AFBAu);
    }

    void renamingRejectsOtherData() {
        QVERIFY(fontDataWithFamily(QByteArray(), QStringLiteral("X")).isEmpty());
        QVERIFY(fontDataWithFamily(QByteArray("not a font at all, just text"), "X").isEmpty());
        // The length is given because the literal contains zero bytes. The header announces 0x0020
        // = 32 tables, whose directory would need 12 + 32 * 16 = 524 bytes, but only 26 are there,
        // so reading has to stop at the end of the data.
        QByteArray truncated("\x00\x01\x00\x00\x00\x20", 6);
        truncated.append(QByteArray(20, '\0'));
        QVERIFY(fontDataWithFamily(truncated, QStringLiteral("X")).isEmpty());
    }
};

YORV_TEST(FontsTest)
#include "tst_fonts.moc"
