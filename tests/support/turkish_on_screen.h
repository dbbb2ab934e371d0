#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace zarn::test {

// Texts on a shown window that read Turkish while another language is active, one
// finding per text ("turkish: <widget> <where>: "<text>""). What is read: what every
// visible widget paints (custom-painted rows and delegates included) and the whole
// texts behind it: labels, buttons, field hints, combo items, tab and list rows,
// tooltips, group and window titles. A text is Turkish when the language service
// would still translate it (a Turkish source sentence, filled or not, whose
// translation differs) or when it holds a letter only Turkish writes (ğ ş ı İ: the
// scans run in languages that never use them). Names, the texts of
// assets/l10n/same-in-every-language.txt and `data` (what the test typed in) are let
// through. Nothing is found while Turkish is active.
QStringList turkishOnScreen(QWidget *window, const QSet<QString> &data = {});

// Whether one text reads Turkish by the rules above, the active language given.
bool readsTurkish(const QString &text, const QSet<QString> &data = {});

} // namespace zarn::test
