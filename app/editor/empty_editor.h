#pragma once

#include "editor/editor_icons.h"

#include "theme/hover_button.h"

#include <QWidget>

#include <functional>

class QLabel;

// One of the two large actions of the empty editor: icon and label in a rounded box, filled with
// the accent (primary) or the surface (secondary); the look follows the pointer over 150 ms.
class EmptyEditorAction : public HoverButton {
    Q_OBJECT
public:
    EmptyEditorAction(IconName icon, const QString& label, bool primary,
                      std::function<void()> onTap, QWidget* parent = nullptr);

    bool isPrimary() const { return _primary; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconName _icon;
    bool _primary;
};

// What the editor area shows when no tab is open: an invitation to write with two actions and a
// line of key hints, or, while a file is being read for its first tab, that it is being opened.
class EmptyEditor : public QWidget {
    Q_OBJECT
public:
    EmptyEditor(std::function<void()> onNewDocument, std::function<void()> onOpenFile,
                QWidget* parent = nullptr);

    // Says that the file `fileName` is being opened; an empty name brings the invitation back.
    void setOpening(const QString& fileName);
    QString title() const;

    EmptyEditorAction* newDocumentAction() const { return _newDocument; }
    EmptyEditorAction* openFileAction() const { return _openFile; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QWidget* _badge = nullptr;
    QLabel* _title = nullptr;
    QLabel* _subtitle = nullptr;
    QLabel* _hint = nullptr;
    EmptyEditorAction* _newDocument = nullptr;
    EmptyEditorAction* _openFile = nullptr;
};
