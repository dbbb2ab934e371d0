#pragma once

#include "chain/node/live_testnet_snapshot.h"
#include "records/demo_records.h"

#include <QString>

#include <optional>

namespace zarn {

// The texts of a chain send's record. A send whose outcome this device did not learn is
// kept as "unknown, checking" until the chain's own account of the wallet's transfers
// names it; then it reads as final or as refused, like a send that was answered.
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
// An earlier release's wording of such a record, in this release's ("unknown,
// checking"); false when there was nothing to change.
bool reword(DemoActivity &activity);

// What a record names: "Tx: <id>", "Ref: <reference>" and "Alıcı: <recipient>".
struct SendFields {
    QString txId;
    QString reference;
    QString recipient;
};
SendFields fieldsOf(const DemoActivity &activity);

// The receipt that settles an unsettled record: the one of its transfer id, else (for a
// record that never learnt one) an outgoing final transfer of the same recipient and
// amount, not older than the record and not already another record's. `claimed` holds
// the ids other records name and grows by the one returned.
const ZarnTestnetTxReceipt *settlingReceipt(const DemoActivity &activity, const ZarnTestnetHistoryReport &report, const QString &ownAddress,
                                            QSet<QString> &claimed);

} // namespace home_transfers
} // namespace zarn
