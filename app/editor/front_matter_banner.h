#pragma once

#include "editor_core/document/blocks.h"

#include <QList>
#include <QPair>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class FrontMatterTagChips;

// The compact, read-only summary of a document's metadata shown above the block list: the
// "title" field (or "Metadata"), then, while expanded, the tags as chips and the "author", "date"
// and "description" fields. The toggle at the right collapses it to its title row. Metadata is
// edited in the front-matter block itself; give the banner the new block with setBlock and it
// redraws, keeping its collapsed flag.
//
// The widget includes its own outer space (24 pixels left and right, 12 above), so a view
// places it at the top of its column as it is.
class FrontMatterBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideInset = 24;
    static constexpr int kTopInset = 12;

    using Fields = QList<QPair<QString, QString>>;

    explicit FrontMatterBanner(std::shared_ptr<const FrontMatterBlock> block,
                               bool collapsed = false, QWidget* parent = nullptr);

    // The first top-level front-matter block of a document, or null.
    static std::shared_ptr<const FrontMatterBlock> firstFrontMatter(const BlockList& blocks);

    // Key and value of every "key: value" line of raw, split at the first colon and trimmed,
    // in order of first appearance; a later line with the same key replaces the value. Lines
    // without a colon, or starting with one, are skipped. Quotes stay as written.
    static Fields _fields(const QString& raw);
    // The tags of a tags value: an optional surrounding [ ], split at commas and white space,
    // quotes removed, empty pieces dropped.
    static QStringList _parseTags(const QString& text);

    const std::shared_ptr<const FrontMatterBlock>& block() const { return _block; }
    // Shows another version of the block (the same one after an edit, or a new one).
    void setBlock(std::shared_ptr<const FrontMatterBlock> block);

    bool isCollapsed() const { return _collapsed; }
    void setCollapsed(bool collapsed);
    void toggleCollapsed() { setCollapsed(!_collapsed); }

    // What is shown, for tests and accessibility.
    QString titleText() const;
    QStringList tagChips() const;
    // "author: …", "date: …", "description: …" as shown (hidden while collapsed).
    QStringList fieldLines() const;
    bool showsDetails() const;
    QToolButton* toggleButton() const { return _toggle; }

signals:
    void collapsedChanged(bool collapsed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _refresh();
    void _restyle();

    std::shared_ptr<const FrontMatterBlock> _block;
    bool _collapsed = false;
    QLabel* _icon = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _toggle = nullptr;
    QWidget* _details = nullptr;
    FrontMatterTagChips* _chips = nullptr;
    QList<QLabel*> _lines;
};
