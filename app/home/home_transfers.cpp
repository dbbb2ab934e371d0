#include "home/home_transfers.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace zarn::home_transfers {

namespace {

const QString kSend = QStringLiteral("Gönder");
const QString kChainNetwork = QStringLiteral("zarn-testnet-lab-1");
const QString kUnknown = QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor");
// An earlier release's status and wording of the same record.
const QString kEarlierStatus = QStringLiteral("Beklemede (kesinleşmedi)");
const QString kEarlierWording = QStringLiteral("Blockchain · Beklemede · ");
// A receipt at most this much older than the record still is its transfer (clocks differ).
constexpr qint64 kClockSlackMs = 10 * 60 * 1000;

QString field(const QString &details, const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("(?:^| · )(Tx|Ref|Alıcı): (\\S+)"));
    for (auto it = pattern.globalMatch(details); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) == name)
            return m.captured(2);
    }
    return {};
}

bool ownIs(const QString &party, const QString &own) { return !own.isEmpty() && party.compare(own, Qt::CaseInsensitive) == 0; }

} // namespace

QString unsettledStatus() { return kUnknown; }

QString unsettledDetails(const QString &recipient, const QString &txId, const QString &reference)
{
    const QString tail = txId.isEmpty() ? QStringLiteral(" · Ref: ") + reference : QStringLiteral(" · Tx: ") + txId;
    return QStringLiteral("Blockchain · ") + kUnknown + QStringLiteral(" · Alıcı: ") + recipient + tail;
}

QString settledDetails(qint64 height, const QString &recipient, const QString &txId)
{
    return QStringLiteral("Blockchain · Blok #") + QString::number(height) + QStringLiteral(" · Alıcı: ") + recipient
        + QStringLiteral(" · Tx: ") + txId + QStringLiteral(" · Explorer: /v1/rpc/explorer/search?tx_id=") + txId;
}

QString refusedStatus() { return QStringLiteral("Zincirde reddedildi"); }

QString refusedDetails(const QString &recipient, const QString &txId)
{
    return QStringLiteral("Blockchain · ") + refusedStatus() + QStringLiteral(" · Alıcı: ") + recipient + QStringLiteral(" · Tx: ") + txId;
}

bool isUnsettledSend(const DemoActivity &activity)
{
    return activity.kind == kSend && activity.network == kChainNetwork && (activity.status == kUnknown || activity.status == kEarlierStatus);
}

bool reword(DemoActivity &activity)
{
    if (!isUnsettledSend(activity) || activity.status == kUnknown || !activity.details.startsWith(kEarlierWording))
        return false;
    const SendFields f = fieldsOf(activity);
    // The earlier wording named the transfer's id, or the submitted digest when none came,
    // both as "Ref": an id is tried as such, and as a reference when the chain has none.
    activity.details = unsettledDetails(f.recipient, QString(), f.reference);
    activity.status = kUnknown;
    return true;
}

SendFields fieldsOf(const DemoActivity &activity)
{
    return SendFields{field(activity.details, QStringLiteral("Tx")), field(activity.details, QStringLiteral("Ref")),
                      field(activity.details, QStringLiteral("Alıcı"))};
}

const ZarnTestnetTxReceipt *settlingReceipt(const DemoActivity &activity, const ZarnTestnetHistoryReport &report, const QString &ownAddress,
                                            QSet<QString> &claimed)
{
    const SendFields f = fieldsOf(activity);
    const QString id = f.txId.isEmpty() ? f.reference : f.txId;
    const auto outgoing = [&](const ZarnTestnetTxReceipt &r) { return ownIs(r.sender, ownAddress); };
    if (!id.isEmpty()) {
        for (const auto *list : {&report.completed, &report.failed})
            for (const ZarnTestnetTxReceipt &r : *list)
                if (r.txId == id && outgoing(r)) {
                    claimed.insert(r.txId);
                    return &r;
                }
    }
    // A record with the chain's id waits for that id; only one that never learnt it is
    // found by what it sent.
    if (!f.txId.isEmpty() || f.recipient.isEmpty())
        return nullptr;
    const qint64 units = std::llround(activity.quantity * 1e8);
    const qint64 recordedMs = activity.time.msSinceEpoch();
    const ZarnTestnetTxReceipt *best = nullptr;
    for (const ZarnTestnetTxReceipt &r : report.completed) {
        if (!outgoing(r) || !ownIs(r.recipient, f.recipient) || r.amountUnits != units || r.txId.isEmpty() || claimed.contains(r.txId))
            continue;
        if (r.time && r.time->toMSecsSinceEpoch() < recordedMs - kClockSlackMs)
            continue;
        // The oldest that fits: a later one of the same amount is a later send's.
        if (!best || (r.time && best->time && *r.time < *best->time))
            best = &r;
    }
    if (best)
        claimed.insert(best->txId);
    return best;
}

} // namespace zarn::home_transfers
