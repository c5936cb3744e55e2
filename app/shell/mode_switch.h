#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// One segment of the mode switch: filled with the accent and glowing while its mode is on.
class ModeSegment : public QAbstractButton {
    Q_OBJECT
public:
    ModeSegment(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _selected = false;
    qreal _amount = 0;
    QVariantAnimation* _animation = nullptr;
};

// The four independent view modes of the top bar: Read, Source, Focus, Typewriter.
class ModeSwitch : public QWidget {
    Q_OBJECT
public:
    struct Mode {
        QString label;
        std::function<bool()> isOn;
        std::function<void()> toggle;
    };

    explicit ModeSwitch(QList<Mode> modes, QWidget* parent = nullptr);

    QList<ModeSegment*> segments() const { return _segments; }
    // Re-reads every mode's flag.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Mode> _modes;
    QList<ModeSegment*> _segments;
};
