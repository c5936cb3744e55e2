#pragma once

class QLineEdit;
class QPushButton;

// Looks of plain buttons and fields in the settings and sync views, drawn from the current
// theme's colours. Each call styles the widget now and again whenever another theme is applied.
enum class ButtonKind {
    filled, // accent background, on-accent text
    tonal,  // accent at a low opacity behind foreground text
    text,   // accent text on no background
};

void styleButton(QPushButton* button, ButtonKind kind);
// A compact outlined text field: a thin border that turns to the accent while focused.
void styleField(QLineEdit* field);
