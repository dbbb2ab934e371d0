#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace zarn::theme {

inline constexpr QRgb kSeed = 0xFF22D3EE;        // also the primary colour
inline constexpr QRgb kSurface = 0xFF0D1B2E;     // dark navy surface
inline constexpr QRgb kBackground = 0xFF060E1B;  // screen background
inline constexpr QRgb kText = 0xFFE6EDF5;
inline constexpr QRgb kMutedText = 0xFF8CA0BF;   // unselected navigation items
inline constexpr QRgb kOutline = 0xFF1E3350;
inline constexpr int kCardRadius = 18;
inline constexpr int kInputRadius = 12;
inline constexpr int kNavigationLabelPoints = 12;
inline constexpr int kThemeAnimationMs = 200;

// The dark palette built from the seed colour.
QPalette palette();
// Shapes the palette cannot express: flat app bars, flat outlined cards
// (QFrame with property zarnCard=true), filled outlined inputs, navigation labels.
QString styleSheet();

// The style sheet on the application. Start-up may hold it back while its first
// screen, which draws the same without it, is built and drawn: parsing the sheet and
// polishing every widget under it is most of that screen's cost. The first screen
// that needs the sheet releases it before it is built; so does the first frame.
void applyStyleSheet();   // sets it now
void holdStyleSheet();    // until the next release (or apply)
void releaseStyleSheet(); // sets a held sheet; nothing when none is held
bool styleSheetHeld();

} // namespace zarn::theme
