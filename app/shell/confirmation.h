#pragma once

#include <QAbstractButton>
#include <QFuture>
#include <QString>

class QWidget;

// A rounded button of the modal questions: filled with the accent, or plain text.
class DialogButton : public QAbstractButton {
    Q_OBJECT
public:
    DialogButton(const QString& text, bool filled, QWidget* parent = nullptr);
    bool isFilled() const { return _filled; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _filled;
    bool _hovered = false;
};

struct Confirmation {
    QString title;
    QString text;
    QString cancelLabel = QStringLiteral("Cancel");
    QString confirmLabel;
};

// A modal question over window with two buttons, cancel first. The future yields true only
// when the confirm button was pressed; Cancel, Escape and a click outside yield false. Without
// a visible window it yields false at once.
QFuture<bool> askConfirmation(QWidget* window, const Confirmation& question);

// "You have 1 document with unsaved changes." or "You have N documents with unsaved changes."
QString unsavedChangesMessage(int dirtyCount);

// The question before quitting: true means quit. With no dirty document, or without a visible
// window, it answers true at once; nothing is saved either way.
QFuture<bool> askToQuit(QWidget* window, int dirtyCount);
