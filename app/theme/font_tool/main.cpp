// yorv_font_rename SOURCE TARGET FAMILY: writes SOURCE's font under the family name FAMILY.
// The build renames the application's fonts with it, so that the program registers them
// straight from its resources instead of renaming a copy of each at every start.

#include "theme/sfnt_rename.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: yorv_font_rename SOURCE TARGET FAMILY\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "yorv_font_rename: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray renamed = fontDataWithFamily(source.readAll(), QString::fromUtf8(argv[3]));
    if (renamed.isEmpty()) {
        std::fprintf(stderr, "yorv_font_rename: %s is not a font file\n", argv[1]);
        return 1;
    }
    QFile target(QString::fromLocal8Bit(argv[2]));
    if (!target.open(QIODevice::WriteOnly) || target.write(renamed) != renamed.size() ||
        !target.flush()) {
        std::fprintf(stderr, "yorv_font_rename: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
