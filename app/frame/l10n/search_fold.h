#pragma once

#include <QString>
#include <QStringView>

namespace zarn {

// Case folding for searches typed by the user. Turkish capitals fold to the letters a
// Turkish reader expects ("İSTANBUL" to "istanbul"), and the dotted and dotless i are
// one letter for matching, so an English ticker ("MATIC") is found by "matic" and a
// Turkish name by either spelling. U+0307 (the dot of a decomposed "İ") is ignored.
QString zarnSearchFold(QStringView text);

// Whether the folded text holds the needle, which is already folded by zarnSearchFold;
// an empty needle is always held. Compares unit by unit, without a folded copy.
bool zarnSearchContains(QStringView text, QStringView foldedNeedle);

} // namespace zarn
