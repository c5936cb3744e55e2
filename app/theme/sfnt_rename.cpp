/*
 * Rebuilds a font file around a new name table. fontDataWithFamily() checks the header and table
 * directory, readNames() decodes the old names, the family names among them are replaced, and
 * writeNames() encodes the result. The file is then laid out afresh with new offsets and
 * checksums. The read helpers leave range checks to their callers, so sizes are tested before
 * anything is read through them. A failed check ends in an empty array.
 */
#include "theme/sfnt_rename.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// --- Minimal reading and writing of the sfnt container (big-endian tables). ---

quint16 readU16(const QByteArray& data, qsizetype at) {
    // The casts matter where char is signed: a byte such as 0xFF would otherwise widen to a
    // negative number and spoil the high bits.
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

quint32 readU32(const QByteArray& data, qsizetype at) {
    return (quint32(readU16(data, at)) << 16) | readU16(data, at + 2);
}

void appendU16(QByteArray& out, quint16 value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void appendU32(QByteArray& out, quint32 value) {
    appendU16(out, quint16(value >> 16));
    appendU16(out, quint16(value & 0xFFFF));
}

// Overwrites four bytes that must already exist; it does not grow the array.
void writeU32(QByteArray& out, qsizetype at, quint32 value) {
    out[at] = char(value >> 24);
    out[at + 1] = char((value >> 16) & 0xFF);
    out[at + 2] = char((value >> 8) & 0xFF);
    out[at + 3] = char(value & 0xFF);
}

// Adds up big-endian 32-bit words, wrapping on overflow, and treats bytes missing from the last
// word as zero. The five bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
quint32 checksum(const QByteArray& data, qsizetype from, qsizetype length) {
    quint32 sum = 0;
    for (qsizetype i = 0; i < length; i += 4) {
        quint32 word = 0;
        for (int b = 0; b < 4; ++b)
            word = (word << 8) | (i + b < length ? quint8(data[from + i + b]) : 0);
        sum += word;
    }
    return sum;
}

struct TableRecord {
    quint32 tag;
    qsizetype offset;
    qsizetype length;
};

// The array parameter accepts only literals of four characters plus the terminator; "OTTO" becomes
// 0x4F54544F.
constexpr quint32 makeTag(const char (&t)[5]) {
    return (quint32(quint8(t[0])) << 24) | (quint32(quint8(t[1])) << 16) |
           (quint32(quint8(t[2])) << 8) | quint32(quint8(t[3]));
}

struct NameRecord {
    quint16 platform, encoding, language, nameId;
    QByteArray text; // as stored
};

QByteArray utf16be(const QString& text) {
    QByteArray out;
    for (QChar c : text)
        appendU16(out, c.unicode());
    return out;
}

// Reads whole pairs only, so an odd byte at the end is ignored.
QString fromUtf16be(const QByteArray& bytes) {
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(readU16(bytes, i)));
    return out;
}

// Decodes the records with their raw text, or gives nothing if a part would lie outside the table.
// The caller has already made sure that the table itself lies within data.
std::optional<std::vector<NameRecord>> readNames(const QByteArray& data, const TableRecord& table) {
    if (table.length < 6)
        return std::nullopt;
    const qsizetype base = table.offset;
    const int count = readU16(data, base + 2);
    const qsizetype storage = base + readU16(data, base + 4);
    // Six header bytes and 12 per record: three records need at least 42 bytes.
    if (6 + qsizetype(count) * 12 > table.length)
        return std::nullopt;
    std::vector<NameRecord> records;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = base + 6 + qsizetype(i) * 12;
        NameRecord record{readU16(data, at),
                          readU16(data, at + 2),
                          readU16(data, at + 4),
                          readU16(data, at + 6),
                          {}};
        const qsizetype length = readU16(data, at + 8);
        const qsizetype offset = storage + readU16(data, at + 10);
        if (offset + length > base + table.length)
            return std::nullopt;
        record.text = data.mid(offset, length);
        records.push_back(std::move(record));
    }
    return records;
}

// Prefers the typographic subfamily (17) to the plain one (2), looking only at Windows records in
// US English.
QString subfamilyOf(const std::vector<NameRecord>& records) {
    for (quint16 id : {quint16(17), quint16(2)}) {
        for (const NameRecord& r : records) {
            if (r.nameId == id && r.platform == 3 && r.language == 0x409)
                return fromUtf16be(r.text);
        }
    }
    return QStringLiteral("Regular");
}

QByteArray writeNames(std::vector<NameRecord> records) {
    // The name table format requires its records in this order, so the added ones cannot simply
    // stay at the end.
    std::sort(records.begin(), records.end(), [](const NameRecord& a, const NameRecord& b) {
        return std::tie(a.platform, a.encoding, a.language, a.nameId) <
               std::tie(b.platform, b.encoding, b.language, b.nameId);
    });
    QByteArray table;
    QByteArray storage;
    appendU16(table, 0);
    appendU16(table, quint16(records.size()));
    appendU16(table, quint16(6 + records.size() * 12));
    for (const NameRecord& r : records) {
        appendU16(table, r.platform);
        appendU16(table, r.encoding);
        appendU16(table, r.language);
        appendU16(table, r.nameId);
        appendU16(table, quint16(r.text.size()));
        // Taken before the text is appended, so it is the offset at which this text starts.
        appendU16(table, quint16(storage.size()));
        storage += r.text;
    }
    return table + storage;
}

// The name IDs that carry the family: family, full name, PostScript name, typographic family,
// WWS family.
bool isFamilyName(quint16 nameId) {
    return nameId == 1 || nameId == 4 || nameId == 6 || nameId == 16 || nameId == 21;
}
} // namespace

QByteArray fontDataWithFamily(const QByteArray& data, const QString& family) {
    if (data.size() < 12)
        return {};
    const quint32 version = readU32(data, 0);
    // Other containers, font collections among them, are turned away here.
    if (version != 0x00010000 && version != makeTag("OTTO") && version != makeTag("true"))
        return {};
    const int numTables = readU16(data, 4);
    if (12 + qsizetype(numTables) * 16 > data.size())
        return {};

    std::vector<TableRecord> tables;
    std::optional<TableRecord> nameTable;
    for (int i = 0; i < numTables; ++i) {
        const qsizetype at = 12 + qsizetype(i) * 16;
        // The stored checksum at byte 4 of the entry is skipped because new ones are computed
        // below.
        TableRecord table{readU32(data, at), qsizetype(readU32(data, at + 8)),
                          qsizetype(readU32(data, at + 12))};
        if (table.offset < 0 || table.length < 0 || table.offset + table.length > data.size())
            return {};
        if (table.tag == makeTag("DSIG"))
            continue; // a signature no longer matches once the names change
        if (table.tag == makeTag("name"))
            nameTable = table;
        tables.push_back(table);
    }
    if (!nameTable)
        return {};
    auto names = readNames(data, *nameTable);
    if (!names)
        return {};

    // Must come before the loop, which moves records out of names and leaves their texts empty.
    const QString subfamily = subfamilyOf(*names);
    std::vector<NameRecord> records;
    for (NameRecord& r : *names) {
        // Language-tag records of format 1 tables are dropped with the tags themselves.
        if (!isFamilyName(r.nameId) && r.language < 0x8000)
            records.push_back(std::move(r));
    }
    // A regular style is left out of the full name. Family "Foo" with "Bold Italic" gives "Foo
    // Bold Italic" and the PostScript name "Foo-BoldItalic", while "Regular" gives "Foo" and
    // "Foo-Regular".
    const bool regular = subfamily.compare(QLatin1String("Regular"), Qt::CaseInsensitive) == 0;
    const QString fullName = regular ? family : family + u' ' + subfamily;
    QString postScript = family + u'-' + subfamily;
    postScript.remove(u' ');
    for (auto [id, text] : {std::pair{quint16(1), family}, std::pair{quint16(4), fullName},
                            std::pair{quint16(6), postScript}, std::pair{quint16(16), family}})
        records.push_back(NameRecord{3, 1, 0x409, id, utf16be(text)});
    const QByteArray newName = writeNames(std::move(records));

    // Header and table directory, then the tables in directory order, each padded to 4 bytes.
    const int count = int(tables.size());
    // Finds the largest power of two not above the table count for the directory's search fields.
    // Ten tables give an entrySelector of 3, a searchRange of 128 and a remainder of 160 − 128 =
    // 32.
    int entrySelector = 0;
    while ((2 << entrySelector) <= count)
        ++entrySelector;
    const int searchRange = 16 << entrySelector;
    // The font database keeps the result for the life of the program: allocated once, at its
    // size, rather than grown table by table.
    qsizetype size = 12 + qsizetype(count) * 16;
    for (const TableRecord& table : tables)
        size += ((table.tag == makeTag("name") ? newName.size() : table.length) + 3) / 4 * 4;
    QByteArray out;
    out.reserve(size);
    appendU32(out, version);
    appendU16(out, quint16(count));
    appendU16(out, quint16(searchRange));
    appendU16(out, quint16(entrySelector));
    appendU16(out, quint16(count * 16 - searchRange));
    const qsizetype directory = out.size();
    // Reserves the directory; each entry is filled in once the offset of its table is known.
    out.resize(directory + qsizetype(count) * 16);
    qsizetype headOffset = -1;
    for (int i = 0; i < count; ++i) {
        const TableRecord& table = tables[i];
        QByteArray body =
            table.tag == makeTag("name") ? newName : data.mid(table.offset, table.length);
        const qsizetype offset = out.size();
        if (table.tag == makeTag("head")) {
            if (body.size() < 12)
                return {};
            headOffset = offset;
            // The file-wide adjustment inside head has to be zero while sums are taken, both for
            // this table and for the whole file. body detaches on writing, so data stays as it
            // was.
            writeU32(body, 8, 0);
        }
        out += body;
        while (out.size() % 4)
            out.append('\0');
        const qsizetype entry = directory + qsizetype(i) * 16;
        writeU32(out, entry, table.tag);
        // The entry records the length without padding, and the zero padding does not alter the
        // sum.
        writeU32(out, entry + 4, checksum(out, offset, body.size()));
        writeU32(out, entry + 8, quint32(offset));
        writeU32(out, entry + 12, quint32(body.size()));
    }
    // Comes last because the sum covers the directory and all tables. With this value stored, the
    // words of the finished file add up to 0xB1B0AFBA.
    if (headOffset >= 0)
        writeU32(out, headOffset + 8, 0xB1B0AFBAu - checksum(out, 0, out.size()));
    return out;
}
