#include "editor_core/document/block_id.h"

#include <QRandomGenerator>

#include <array>

// Ids are random, not secret: a per-thread generator seeded once from the system's random
// source is as good as asking the system for every id, and far cheaper when a large file is
// read.
QString newBlockId() {
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 8> seed;
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator64(seed.data(), seed.size());
    }();
    quint64 high = generator.generate64();
    quint64 low = generator.generate64();
    high = (high & ~quint64(0xF000)) | quint64(0x4000);         // version 4
    low = (low & ~(quint64(0xC) << 60)) | (quint64(0x8) << 60); // RFC 4122 variant
    static constexpr char16_t hex[] = u"0123456789abcdef";
    QString id(36, Qt::Uninitialized);
    QChar* out = id.data();
    int at = 0;
    auto put = [&](quint64 value, int digits) {
        for (int d = digits - 1; d >= 0; --d)
            out[at++] = QChar(hex[(value >> (4 * d)) & 0xF]);
    };
    put(high >> 32, 8);
    out[at++] = u'-';
    put((high >> 16) & 0xFFFF, 4);
    out[at++] = u'-';
    put(high & 0xFFFF, 4);
    out[at++] = u'-';
    put(low >> 48, 4);
    out[at++] = u'-';
    put(low & 0xFFFFFFFFFFFFull, 12);
    return id;
}
