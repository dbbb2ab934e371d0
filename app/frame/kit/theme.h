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

} // namespace zarn::theme
