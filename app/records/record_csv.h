#pragma once

#include "records/demo_records.h"

#include <QString>

namespace zarn::record_csv {

// A double quote, the text with every double quote doubled, a double quote.
QString csvCell(const QString &text);

// The address book: "Ad","Ağ","Adres", then one row per contact; CR LF between rows,
// none after the last.
QString contactsCsv(const QList<DemoContact> &contacts);

// The local records of the history page, all of them, in list order.
QString activitiesCsv(const QList<DemoActivity> &activities);

// The shortest decimal text that reads back to the same number, in exponent form
// below 1e-6 and from 1e21 on ("1e-7", "1e+21"), ".0" after a whole number written
// without exponent ("5.0", "100000000000000000000.0").
QString shortestReal(double value);

} // namespace zarn::record_csv
