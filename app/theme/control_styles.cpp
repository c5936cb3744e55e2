/*
 * Turns theme colours into style sheet text for push buttons and line edits. The colours are baked
 * into the text, so another theme needs a new sheet: each styling function wraps the work in a
 * closure that reads the widget's colours afresh, runs it at once and connects it to the theme
 * notifier. The widget is the context of that connection, which therefore ends when the widget is
 * destroyed.
 */
#include "theme/control_styles.h"

#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

QString buttonSheet(ButtonKind kind, const VestrelColors& c) {
    const QColor disabledText = VestrelColors::withOpacity(c.foreground(), 0.38);
    switch (kind) {
    case ButtonKind::filled:
        // The disabled rule comes after the hover rule because, between equally specific rules,
        // the later one wins; a disabled button under the pointer thus keeps its disabled look.
        return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                              "padding:7px 16px;font-weight:600;}"
                              "QPushButton:hover{background:%3;}"
                              "QPushButton:disabled{background:%4;color:%5;}")
            .arg(VestrelColors::css(c.accent()), VestrelColors::css(c.onAccent()),
                 VestrelColors::css(c.accent().lighter(112)),
                 VestrelColors::css(VestrelColors::withOpacity(c.foreground(), 0.12)),
                 VestrelColors::css(disabledText));
    case ButtonKind::tonal:
        return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                              "padding:7px 14px;font-weight:600;}"
                              "QPushButton:hover{background:%3;}"
                              "QPushButton:disabled{background:%4;color:%5;}")
            .arg(VestrelColors::css(VestrelColors::withOpacity(c.accent(), 0.18)),
                 VestrelColors::css(c.foreground()),
                 VestrelColors::css(VestrelColors::withOpacity(c.accent(), 0.26)),
                 VestrelColors::css(VestrelColors::withOpacity(c.foreground(), 0.08)),
                 VestrelColors::css(disabledText));
    case ButtonKind::text:
        // The background is transparent in the normal state, so the disabled rule changes only the
        // text colour.
        return QStringLiteral(
                   "QPushButton{background:transparent;color:%1;border:none;border-radius:8px;"
                   "padding:5px 10px;font-weight:600;}"
                   "QPushButton:hover{background:%2;}"
                   "QPushButton:disabled{color:%3;}")
            .arg(VestrelColors::css(c.accent()),
                 VestrelColors::css(VestrelColors::withOpacity(c.accent(), 0.10)),
                 VestrelColors::css(disabledText));
    }
    // Reached only for a value outside the enumerators; an empty sheet leaves the button with its
    // native look.
    return {};
}

} // namespace

void styleButton(QPushButton* button, ButtonKind kind) {
    const auto apply = [button, kind] {
        button->setStyleSheet(buttonSheet(kind, VestrelColors::of(button)));
    };
    apply();
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, button, apply);
}

void styleField(QLineEdit* field) {
    const auto apply = [field] {
        const VestrelColors c = VestrelColors::of(field);
        // Arguments fill the markers by number, not by place in the text: the third, the accent,
        // is the focus border, and the fourth is the selection. Both borders are 1px wide, so
        // gaining focus does not shift the text.
        field->setStyleSheet(
            QStringLiteral("QLineEdit{background:transparent;color:%1;border:1px solid %2;"
                           "border-radius:6px;padding:6px 8px;selection-background-color:%4;}"
                           "QLineEdit:focus{border:1px solid %3;}")
                .arg(VestrelColors::css(c.foreground()),
                     VestrelColors::css(VestrelColors::withOpacity(c.foreground(), 0.28)),
                     VestrelColors::css(c.accent()),
                     VestrelColors::css(VestrelColors::withOpacity(c.accent(), 0.35))));
    };
    apply();
    QObject::connect(ThemeNotifier::instance(), &ThemeNotifier::themeChanged, field, apply);
}
