#pragma once

#include <QString>
#include <QStringView>

namespace zarn {

// Outside text (from a QR code, a server, a file) that a screen draws as a name or an
// id. It is fit to show when none of its characters can hide text or change how the
// text around it reads: no C0 or C1 control, no line or paragraph separator, and no
// format character (bidirectional embeddings, overrides, isolates and marks, zero-width
// spaces, invisible operators, tags, interlinear annotations, the byte-order mark). The
// zero-width joiner and non-joiner stay allowed: scripts and emoji need them.
bool isFitToShow(QStringView text);

// The text as a screen may draw it beside other text: each character that is not fit
// to show replaced by U+FFFD, the whole set apart by a first-strong isolate, so its own
// direction cannot reorder what stands next to it.
QString shownOutsideText(QStringView text);

} // namespace zarn
