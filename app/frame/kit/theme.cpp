#include "frame/kit/theme.h"

namespace zarn::theme {

QPalette palette()
{
    const QColor seed = QColor::fromRgba(kSeed), surface = QColor::fromRgba(kSurface), background = QColor::fromRgba(kBackground),
                 text = QColor::fromRgba(kText), muted = QColor::fromRgba(kMutedText);
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, disabled ? muted : text);
        p.setColor(group, QPalette::Base, surface);
        p.setColor(group, QPalette::AlternateBase, background);
        p.setColor(group, QPalette::Text, disabled ? muted : text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, disabled ? muted : text);
        p.setColor(group, QPalette::Highlight, seed);
        p.setColor(group, QPalette::HighlightedText, background);
        p.setColor(group, QPalette::Link, seed);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
    }
    return p;
}

QString styleSheet()
{
    return QStringLiteral(
               "QWidget#zarn-x-app { background: #060E1B; color: #E6EDF5; }"
               "QToolBar, QMenuBar { background: #060E1B; border: none; }"
               "QFrame[zarnCard=\"true\"] { background: #0D1B2E; border: 1px solid #1E3350; border-radius: %1px; }"
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {"
               " background: #0D1B2E; border: 1px solid #1E3350; border-radius: %2px; padding: 6px 10px; color: #E6EDF5; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {"
               " border: 1px solid #22D3EE; }"
               "QTabBar::tab { color: #8CA0BF; font-size: %3pt; font-weight: 400; background: transparent; padding: 8px 14px; }"
               "QTabBar::tab:selected { color: #22D3EE; font-weight: 600; }")
        .arg(kCardRadius)
        .arg(kInputRadius)
        .arg(kNavigationLabelPoints);
}

} // namespace zarn::theme
