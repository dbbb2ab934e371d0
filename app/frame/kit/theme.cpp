/*
 * Builds the dark look of the application as a palette and a style sheet, and decides when the
 * sheet is set. holdStyleSheet raises a flag, releaseStyleSheet applies the sheet if the flag is
 * still up, and applyStyleSheet applies it regardless and lowers the flag. The flag is one
 * process-wide value without locking, so these calls belong on the GUI thread.
 */
#include "frame/kit/theme.h"

#include "platform/module_assets.h"

#include <QApplication>

namespace zarn::theme {

QPalette palette()
{
    const QColor seed = QColor::fromRgba(kSeed), surface = QColor::fromRgba(kSurface), background = QColor::fromRgba(kBackground),
                 text = QColor::fromRgba(kText), muted = QColor::fromRgba(kMutedText);
    QPalette p;
    // A palette keeps separate colours for each group, so all three are filled; a group left out
    // would keep default colours and stand out against the dark background.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled widgets differ only in their text roles, which turn to the muted colour; their
        // surfaces and highlight stay the same.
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
        // Selected text takes the dark background colour because the highlight behind it is the
        // bright seed colour.
        p.setColor(group, QPalette::HighlightedText, background);
        p.setColor(group, QPalette::Link, seed);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, text);
    }
    return p;
}

// Chained arg() calls fill the lowest-numbered marker left, so their order must follow %1 to %3; a
// marker used twice, such as %2 for inputs and buttons, is replaced in both places. The two image
// paths go in together, so a percent sign in the first is not taken for a marker. Many hex colours
// repeat constants of the header, such as #22D3EE for kSeed and #0D1B2E for kSurface, and must be
// changed along with them. Among rules of equal weight the later one wins, so :disabled stands
// after :checked.
QString styleSheet()
{
    // One look for the native widgets that screens use between the kit's own views:
    // buttons and chips (a checkable button is a chip), the combo box with its arrow
    // inside the rounded field, scroll bars, sliders, progress bars and tooltips.
    return QStringLiteral(
               "QWidget#zarn-x-app { background: #060E1B; color: #E6EDF5; }"
               "QToolBar, QMenuBar { background: #060E1B; border: none; }"
               "QFrame[zarnCard=\"true\"] { background: #0D1B2E; border: 1px solid #1E3350; border-radius: %1px; }"
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {"
               " background: #0D1B2E; border: 1px solid #1E3350; border-radius: %2px; padding: 6px 10px; color: #E6EDF5; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QComboBox:focus {"
               " border: 1px solid #22D3EE; }"
               "QComboBox { padding-right: 30px; }"
               "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 26px;"
               " border: none; background: transparent; }"
               "QComboBox::down-arrow { image: url(\"%4\"); width: 12px; height: 8px; }"
               "QComboBox::down-arrow:on { image: url(\"%5\"); }"
               "QComboBox QAbstractItemView { background: #0D1B2E; color: #E6EDF5; border: 1px solid #2A4670;"
               " selection-background-color: #15294A; selection-color: #22D3EE; outline: none; }"
               "QPushButton { color: #E6F1FF; background: #15294A; border: 1px solid #2A4670; border-radius: %2px;"
               " padding: 7px 14px; }"
               "QPushButton:hover, QPushButton:focus { border-color: #22D3EE; }"
               "QPushButton:pressed { background: #0D1B2E; }"
               "QPushButton:checked { color: #04111F; background: #22D3EE; border-color: #22D3EE; }"
               "QPushButton:disabled { color: #5B6F8C; background: #0D1B2E; border-color: #1E3350; }"
               "QPushButton:flat { background: transparent; border: none; padding: 4px 6px; }"
               "QPushButton[checkable=\"true\"] { border-radius: 12px; padding: 5px 14px; }"
               "QPushButton[zarnListEntry=\"true\"] { text-align: left; padding: 10px 14px; }"
               "QToolButton { color: #E6F1FF; background: transparent; border: 1px solid transparent; border-radius: 10px;"
               " padding: 3px; }"
               "QToolButton:hover, QToolButton:focus { border-color: #2A4670; }"
               "QToolButton:pressed { background: #0D1B2E; }"
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; border: none; }"
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; border: none; }"
               "QScrollBar::handle { background: #2A4670; border-radius: 3px; border: none; }"
               "QScrollBar::handle:vertical { min-height: 32px; }"
               "QScrollBar::handle:horizontal { min-width: 32px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: #3D6496; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
               "QSlider::groove:horizontal { height: 6px; background: #15294A; border-radius: 3px; }"
               "QSlider::sub-page:horizontal { background: #22D3EE; border-radius: 3px; }"
               "QSlider::handle:horizontal { background: #E6F1FF; width: 16px; margin: -6px 0; border-radius: 8px; }"
               "QProgressBar { background: #15294A; border: none; border-radius: 3px; color: #E6EDF5; text-align: center; }"
               "QProgressBar::chunk { background: #22D3EE; border-radius: 3px; }"
               "QToolTip { color: #E6EDF5; background: #0D1B2E; border: 1px solid #2A4670; padding: 4px; }"
               "QTabBar::tab { color: #8CA0BF; font-size: %3pt; font-weight: 400; background: transparent; padding: 8px 14px; }"
               "QTabBar::tab:selected { color: #22D3EE; font-weight: 600; }")
        .arg(kCardRadius)
        .arg(kInputRadius)
        .arg(kNavigationLabelPoints)
        // The chevron of every combo box, grey and (while its list is open) cyan, drawn
        // at twice the size it is shown.
        .arg(ModuleAssets::path(QStringLiteral("images/combo_arrow.png")),
             ModuleAssets::path(QStringLiteral("images/combo_arrow_open.png")));
}

namespace {

// Returns a reference so that the functions below can both read and set the one flag. It starts as
// false, so a release without an earlier hold does nothing.
bool &held()
{
    static bool sheetHeld = false;
    return sheetHeld;
}

} // namespace

void applyStyleSheet()
{
    // Lowered before the sheet is set, and even when there is no application to set it on, so a
    // later release does not apply it a second time.
    held() = false;
    // The cast gives null when no application object exists or when it is a plain QCoreApplication
    // without widgets; nothing is set then.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        application->setStyleSheet(styleSheet());
}

// Only raises the flag: a sheet already set on the application stays in force. To save any work
// the hold has to come before the first apply.
void holdStyleSheet() { held() = true; }

void releaseStyleSheet()
{
    // Several places may call this without coordinating. The first call after a hold sets the
    // sheet and lowers the flag, and the later ones return without the cost of polishing every
    // widget again.
    if (held())
        applyStyleSheet();
}

bool styleSheetHeld() { return held(); }

} // namespace zarn::theme
