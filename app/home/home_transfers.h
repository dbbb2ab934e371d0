#pragma once

#include "chain/node/live_testnet_snapshot.h"
#include "records/demo_records.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace zarn {

// The texts of a chain send's record. A send whose outcome this device did not learn is
// kept as "unknown, checking" until the chain names it (asked by its transfer id, or found
// in its account of the wallet's transfers by what it sent); then it reads as final or as
// refused, like a send that was answered, and one the chain cannot hold any more as not sent.
namespace home_transfers {

// The status a record keeps while its outcome is not known.
QString unsettledStatus();
// A chain send whose outcome is not known: the transfer's id when the chain gave one,
// else the local reference of what was submitted.
QString unsettledDetails(const QString &recipient, const QString &txId, const QString &reference);
// The record of a send the chain made final, as the send that was answered writes it.
QString settledDetails(qint64 height, const QString &recipient, const QString &txId);
QString refusedDetails(const QString &recipient, const QString &txId);
QString refusedStatus();

// A chain send of this device whose outcome is not known (this release's wording or
// an earlier one's).
bool isUnsettledSend(const DemoActivity &activity);
// A record stored before a send kept its references as data: an earlier wording reads as
// this release's ("unknown, checking") and a chain send's transfer id, reference and
// recipient are taken once from its text into the record. False when nothing changed.
bool migrate(DemoActivity &activity);

// The id the chain is asked about: the transfer id, else a reference that may be one
// (an earlier release's); empty for a send that never learnt it.
QString lookupId(const DemoActivity &activity);

// Past this age a send that never learnt its transfer id and that the chain's account
// does not name cannot be booked any more: the submit that could have carried it is over
// (answered, cut, or gone with the program), and the chain drops a prepared transfer long before.
constexpr qint64 kNotSentAfterMs = 15 * 60 * 1000;
QString notSentStatus();
QString notSentDetails(const QString &recipient, const QString &reference);
// True when the chain cannot hold the record's transfer: no transfer id, older than the bound, and
// the account's final transfers reach back past it (so a booked one would be among them)
// with none in flight of the same recipient and amount.
bool chainCannotHaveIt(const DemoActivity &activity, const ZarnTestnetHistoryReport &report, const QString &ownAddress, qint64 nowMs);

// The receipt that settles an unsettled record: the one of its transfer id, else (for a
// record that never learnt one) an outgoing final transfer of the same recipient and
// amount, not older than the record and not already another record's. `claimed` holds
// the ids other records name and grows by the one returned.
const ZarnTestnetTxReceipt *settlingReceipt(const DemoActivity &activity, const ZarnTestnetHistoryReport &report, const QString &ownAddress,
                                            QSet<QString> &claimed);

// The receipts that records still open without a transfer id stand for: per record the
// oldest outgoing transfer of its recipient and amount, final or still on its way, not
// older than the record and not another record's (the settling rule, before the chain
// has made it final). The recent list shows them as the record's own row.
QSet<QString> receiptsOfOpenSends(const std::vector<DemoActivity> &activities, const ZarnTestnetHistoryReport &report,
                                  const QString &ownAddress);

} // namespace home_transfers
} // namespace zarn
