#include "home/home_transfers.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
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
// The node's balance answer names at most this many of the newest final transfers.
constexpr int kRecentFinalTransfers = 25;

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

bool migrate(DemoActivity &activity)
{
    if (activity.kind != kSend || activity.network != kChainNetwork)
        return false;
    const DemoActivity before = activity;
    // The only place the shown text is read for its references: records written before
    // they were kept as data.
    if (activity.txId.isEmpty() && activity.reference.isEmpty() && activity.recipient.isEmpty()) {
        activity.txId = field(activity.details, QStringLiteral("Tx"));
        activity.reference = field(activity.details, QStringLiteral("Ref"));
        activity.recipient = field(activity.details, QStringLiteral("Alıcı"));
    }
    if (isUnsettledSend(activity) && activity.status != kUnknown && activity.details.startsWith(kEarlierWording)) {
        // The earlier wording named the transfer's id, or the submitted digest when none
        // came, both as "Ref": it stays the reference, and is asked about as an id.
        activity.details = unsettledDetails(activity.recipient, QString(), activity.reference);
        activity.status = kUnknown;
    }
    return !(activity == before);
}

QString lookupId(const DemoActivity &activity)
{
    if (!activity.txId.isEmpty())
        return activity.txId;
    // "local-…" names what this device was submitting, never a transfer; any other
    // reference (an earlier release's id, a digest) is worth asking about.
    if (activity.reference.startsWith(QLatin1String("local-")))
        return {};
    return activity.reference;
}

QString notSentStatus() { return QStringLiteral("Gönderilmedi (zincir kaydetmedi)"); }

QString notSentDetails(const QString &recipient, const QString &reference)
{
    return QStringLiteral("Blockchain · ") + notSentStatus() + QStringLiteral(" · Alıcı: ") + recipient + QStringLiteral(" · Ref: ") + reference;
}

bool chainCannotHaveIt(const DemoActivity &activity, const ZarnTestnetHistoryReport &report, const QString &ownAddress, qint64 nowMs)
{
    if (!isUnsettledSend(activity) || !activity.txId.isEmpty() || activity.recipient.isEmpty())
        return false;
    const qint64 recordedMs = activity.time.msSinceEpoch();
    if (nowMs - recordedMs < kNotSentAfterMs)
        return false;
    const qint64 units = std::llround(activity.quantity * 1e8);
    const auto same = [&](const ZarnTestnetTxReceipt &r) {
        return ownIs(r.sender, ownAddress) && ownIs(r.recipient, activity.recipient) && r.amountUnits == units;
    };
    // Anything of its shape still on its way: wait for it.
    for (const auto *list : {&report.unfinalized, &report.pending})
        if (std::any_of(list->begin(), list->end(), same))
            return false;
    // The answer holds the newest final transfers only: it speaks for the time since the
    // record when it is the whole history or reaches back past the record.
    if (report.completed.size() >= std::size_t(kRecentFinalTransfers)) {
        bool reachesBack = false;
        for (const ZarnTestnetTxReceipt &r : report.completed)
            if (r.time && r.time->toMSecsSinceEpoch() < recordedMs - kClockSlackMs)
                reachesBack = true;
        if (!reachesBack)
            return false;
    }
    return true;
}

const ZarnTestnetTxReceipt *settlingReceipt(const DemoActivity &activity, const ZarnTestnetHistoryReport &report, const QString &ownAddress,
                                            QSet<QString> &claimed)
{
    const QString id = lookupId(activity);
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
    if (!activity.txId.isEmpty() || activity.recipient.isEmpty())
        return nullptr;
    const qint64 units = std::llround(activity.quantity * 1e8);
    const qint64 recordedMs = activity.time.msSinceEpoch();
    const ZarnTestnetTxReceipt *best = nullptr;
    for (const ZarnTestnetTxReceipt &r : report.completed) {
        if (!outgoing(r) || !ownIs(r.recipient, activity.recipient) || r.amountUnits != units || r.txId.isEmpty() || claimed.contains(r.txId))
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

QSet<QString> receiptsOfOpenSends(const std::vector<DemoActivity> &activities, const ZarnTestnetHistoryReport &report,
                                  const QString &ownAddress)
{
    QSet<QString> claimed;
    for (const DemoActivity &a : activities) {
        if (!a.txId.isEmpty())
            claimed.insert(a.txId);
        if (!a.reference.isEmpty() && !isUnsettledSend(a))
            claimed.insert(a.reference);
    }
    QSet<QString> owned;
    for (const DemoActivity &a : activities) {
        if (!isUnsettledSend(a) || !a.txId.isEmpty() || a.recipient.isEmpty())
            continue;
        const qint64 units = std::llround(a.quantity * 1e8);
        const qint64 recordedMs = a.time.msSinceEpoch();
        const ZarnTestnetTxReceipt *best = nullptr;
        for (const auto *list : {&report.completed, &report.unfinalized, &report.pending}) {
            for (const ZarnTestnetTxReceipt &r : *list) {
                if (!ownIs(r.sender, ownAddress) || !ownIs(r.recipient, a.recipient) || r.amountUnits != units || r.txId.isEmpty()
                    || claimed.contains(r.txId))
                    continue;
                if (r.time && r.time->toMSecsSinceEpoch() < recordedMs - kClockSlackMs)
                    continue;
                if (!best || (r.time && best->time && *r.time < *best->time))
                    best = &r;
            }
        }
        if (best) {
            claimed.insert(best->txId);
            owned.insert(best->txId);
        }
    }
    return owned;
}

} // namespace zarn::home_transfers
