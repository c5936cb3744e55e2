/*
 * Supplies two Markdown inputs: synthetic text and the files found on the machine. The synthetic
 * text is built from the bottom up: sentence() strings words together with inline markup, block()
 * wraps sentences in one block construct, and generatedCorpus() joins blocks until the size is
 * reached. All choices come from one seeded generator, so an added or moved draw changes the text
 * that follows it.
 */
#include "corpus.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace {

// The last three entries are multi-byte UTF-8, which keeps the text from being pure ASCII.
// Changing the number or order of entries changes the corpus a seed produces.
const char* const kWords[] = {
    "the",
    "editor",
    "saves",
    "notes",
    "quickly",
    "and",
    "keeps",
    "every",
    "block",
    "in",
    "place",
    "while",
    "you",
    "type",
    "a",
    "table",
    "of",
    "contents",
    "with",
    "links",
    "to",
    "other",
    "pages",
    "works",
    "offline",
    "sync",
    "later",
    "data",
    "model",
    "parser",
    "writer",
    "undo",
    "steps",
    "merge",
    "window",
    "fast",
    "simple",
    "clear",
    "plain",
    "text",
    "files",
    "on",
    "disk",
    "is",
    "it",
    "\xe6\x97\xa5\xe6\x9c\xac",
    "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87",
    "caf\xc3\xa9"};

class Generator {
public:
    explicit Generator(quint32 seed) : _random(seed) {}

    QByteArray word() { return kWords[_random.bounded(int(std::size(kWords)))]; }

    QByteArray sentence(int minWords, int maxWords) {
        QByteArray s;
        // Both bounds are included: sentence(2, 6) draws 0..4 and gives 2 to 6 words. maxWords
        // must not be below minWords.
        const int n = minWords + int(_random.bounded(maxWords - minWords + 1));
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                s += ' ';
            // The limits are cumulative percentages: 0..3 is bold (4 %), 4..7 italic (4 %), 8..10
            // code (3 %), 11..12 a link (2 %), then 1 % for each of four rarer marks, and 17..99 a
            // plain word (83 %).
            const int pick = int(_random.bounded(100));
            const QByteArray w = word();
            if (pick < 4)
                s += "**" + w + "**";
            else if (pick < 8)
                s += "*" + w + "*";
            else if (pick < 11)
                s += "`" + w + "`";
            else if (pick < 13)
                s += "[" + w + "](https://example.org/" + w + ")";
            else if (pick < 14)
                s += "==" + w + "==";
            else if (pick < 15)
                s += "~~" + w + "~~";
            else if (pick < 16)
                s += "[[" + w + "]]";
            else if (pick < 17)
                s += "$x_" + QByteArray::number(i) + "$";
            else
                s += w;
        }
        return s + '.';
    }

    // Returns one block without a trailing newline; generatedCorpus() adds the blank line between
    // blocks. The limits on pick are cumulative here too: paragraphs take 40 %, and lists, at
    // 50..61, take 12 %.
    QByteArray block() {
        const int pick = int(_random.bounded(100));
        if (pick < 40) {
            QByteArray p = sentence(8, 30);
            if (_random.bounded(3) == 0)
                p += '\n' + sentence(5, 20);
            return p;
        }
        if (pick < 50)
            return QByteArray(1 + int(_random.bounded(3)), '#') + ' ' + sentence(2, 6);
        if (pick < 62) {
            QByteArray list;
            const bool ordered = _random.bounded(2);
            const int n = 2 + int(_random.bounded(5));
            for (int i = 0; i < n; ++i)
                list += (ordered ? QByteArray::number(i + 1) + ". " : QByteArray("- ")) +
                        sentence(3, 12) + '\n';
            // Drops the last item's newline, since the caller adds the separator.
            list.chop(1);
            return list;
        }
        if (pick < 67) {
            QByteArray tasks;
            for (int i = 0; i < 3; ++i)
                tasks +=
                    QByteArray(_random.bounded(2) ? "- [x] " : "- [ ] ") + sentence(2, 8) + '\n';
            tasks.chop(1);
            return tasks;
        }
        if (pick < 75) {
            QByteArray code = "```cpp\n";
            const int n = 3 + int(_random.bounded(10));
            for (int i = 0; i < n; ++i)
                code +=
                    "    auto " + word() + " = " + word() + "(" + QByteArray::number(i) + ");\n";
            return code + "```";
        }
        if (pick < 81) {
            QByteArray table = "| Name | Value | Notes |\n|:---|---:|:---:|\n";
            const int n = 2 + int(_random.bounded(6));
            for (int i = 0; i < n; ++i)
                table += "| " + word() + " | " + QByteArray::number(i * 7) + " | " +
                         sentence(1, 4) + " |\n";
            table.chop(1);
            return table;
        }
        if (pick < 87)
            return "> " + sentence(6, 20) + "\n> " + sentence(4, 12);
        if (pick < 91)
            return "> [!NOTE] " + word() + "\n> " + sentence(5, 15);
        if (pick < 93)
            return "$$\n\\int_0^1 x^2 \\, dx = \\frac{1}{3}\n$$";
        if (pick < 95)
            return "---";
        if (pick < 97)
            return "![" + word() + "](images/" + word() + ".png)";
        if (pick < 98)
            return "```mermaid\ngraph TD\n  A --> B\n```";
        return "> [!TOGGLE] Details\n> " + sentence(5, 15);
    }

private:
    QRandomGenerator _random;
};

} // namespace

QByteArray generatedCorpus(qsizetype targetBytes, quint32 seed) {
    Generator generator(seed);
    QByteArray corpus = "---\ntitle: Generated notes\ntags: [bench]\n---\n";
    // The loop stops after the block that reaches the target, so the result can run past it; the
    // extra 4096 bytes give that block room. A target below the front matter's length yields the
    // front matter alone.
    corpus.reserve(targetBytes + 4096);
    while (corpus.size() < targetBytes)
        corpus += generator.block() + "\n\n";
    return corpus;
}

QList<QByteArray> installedDocs() {
    QList<QByteArray> files;
    // A missing directory yields an empty list, and the files come in whatever order the directory
    // walk gives.
    QDirIterator it(QStringLiteral("/usr/share/doc"), {QStringLiteral("*.md")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        // Each file needs a fresh decoder, because a decoder keeps its error state. The decoded
        // text is dropped: only hasError() matters, and the raw bytes are what gets stored.
        QStringDecoder decoder(QStringDecoder::Utf8);
        (void)decoder.decode(bytes);
        if (!decoder.hasError() && !bytes.isEmpty())
            files.append(bytes);
    }
    return files;
}
