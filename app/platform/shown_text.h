#pragma once

#include <QString>
#include <QStringView>

namespace zarn {

// Why outside text (from a QR code, a server, a file) is not fit to show as a name or
// an id: a character that can hide text or change how the text around it reads (a C0
// or C1 control, a line or paragraph separator, a format character: bidirectional
// embeddings, overrides, isolates and marks, zero-width spaces, invisible operators,
// tags, interlinear annotations, the byte-order mark), one that draws nothing (a
// default-ignorable letter or filler: U+3164, U+FFA0, U+115F), a private-use character
// (drawn as whatever a font puts there), more than four marks in a row (piled over the
// neighbours), more than three spaces in a row (a wide space or the braille blank
// counts) or nothing but spaces. The zero-width joiner and non-joiner and the variation
// selectors stay allowed: scripts and emoji need them.
enum class ShownTextFault { none, control, invisible, privateUse, stackedMarks, spaceRun, blank };
ShownTextFault shownTextFault(QStringView text);

// No fault at all; the empty text is fit.
bool isFitToShow(QStringView text);

// The text as a screen may draw it beside other text: each character that is not fit
// to show replaced by U+FFFD, marks and spaces past their run left out, the whole set
// apart by a first-strong isolate, so its own direction cannot reorder what stands
// next to it.
QString shownOutsideText(QStringView text);

} // namespace zarn
