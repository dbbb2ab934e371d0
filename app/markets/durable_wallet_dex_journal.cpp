/*
 * Puts a write-ahead journal in front of the order ledger. Placing, filling and cancelling first
 * append a sealed line through commitWal and touch the ledger only when that append succeeded. The
 * first failed append halts the journal, and from then on these three methods refuse with the
 * stored reason, while previews and order pages do not look at the halt. Each line carries a
 * sequence number and a SHA-256 digest of its body, and successful actions also set the order's
 * version.
 */
#include "markets/durable_wallet_dex_journal.h"

#include <QCryptographicHash>

namespace zarn {

namespace {

void appendHex4(QString &out, char16_t unit)
{
    out += QStringLiteral("\\u") + QStringLiteral("%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
}

// A JSON string that escapes only the quote, the backslash, control characters and
// unpaired surrogates; every other character stands as itself.
void appendJsonString(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // The continue statements go on with the for loop, so a character with a short escape
        // never reaches the tests below the switch.
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        default:
            break;
        }
        // Catches the control characters that have no short escape; the ones handled above are
        // also below 0x20, so this test has to come after them.
        if (c < 0x20) {
            appendHex4(out, c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += QChar(c);
            // Takes the low half along with the high one. Otherwise the next round would see it
            // alone and escape it as unpaired.
            out += text[++i];
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form and toUtf8 would replace it, so the escape is
            // what keeps its value in the stored text and in the digest.
            appendHex4(out, c);
        } else {
            out += QChar(c);
        }
    }
    out += QLatin1Char('"');
}

QString decimal(const ExactInt &value)
{
    return exactText(value);
}

} // namespace

// Either the whole line is stored and all counters move, or an exception leaves lines and counters
// as they were.
void ZarnFaultInjectableJournalStorage::appendWalLine(const QString &line)
{
    if (m_nextFailure) {
        // The armed failure is moved out before it runs, so it strikes one append only. If the
        // callable returns instead of throwing, the line is written as usual.
        auto thrower = std::exchange(m_nextFailure, {});
        thrower();
    }
    const qint64 cost = costOf(line);
    // A line that fits exactly is accepted: with 120 bytes left, a cost of 120 passes and leaves
    // 0. The message matters, because commitWal searches it to choose the halt reason.
    if (m_remainingCapacityBytes < cost)
        throw JournalFileSystemError(QStringLiteral("DISK_SPACE_EXHAUSTED"));
    m_lines.append(line);
    m_remainingCapacityBytes -= cost;
    m_bytesWritten += cost;
    m_lineCount += 1;
}

const std::vector<ZarnVerifiedAssetDescriptor> &ZarnVerifiedAssetRegistry::assets()
{
    static const std::vector<ZarnVerifiedAssetDescriptor> table = {
        {ZarnDexCanonicalAssets::baseAssetId(), QStringLiteral("tZARN")},
        {ZarnDexCanonicalAssets::quoteAssetId(), QStringLiteral("tUSDT")},
    };
    return table;
}

bool ZarnVerifiedAssetRegistry::isVerifiedCanonicalAsset(const QString &assetId)
{
    // Surrounding white space is forgiven, but the rest must match a table row exactly, including
    // case.
    const QString id = assetId.trimmed();
    for (const auto &asset : assets()) {
        if (asset.assetId == id)
            return true;
    }
    return false;
}

// Builds the body by hand, without spaces and with keys in the payload's own order, so equal input
// gives equal bytes to hash. Sequence 3, op "cancel" and order id "A" give
// {"seq":3,"op":"cancel","payload":{"order_id":"A"}}.
QString ZarnDurableWalletDexJournal::walBody(qint64 seq, const QString &op, const WalPayload &payload)
{
    QString body = QStringLiteral("{\"seq\":") + QString::number(seq) + QStringLiteral(",\"op\":");
    appendJsonString(body, op);
    body += QStringLiteral(",\"payload\":{");
    bool first = true;
    for (const auto &[key, value] : payload) {
        if (!first)
            body += QLatin1Char(',');
        first = false;
        appendJsonString(body, key);
        body += QLatin1Char(':');
        // A value that is not text is taken to be a bool; with a third alternative in the variant,
        // std::get<bool> would throw for it.
        if (const auto *text = std::get_if<QString>(&value))
            appendJsonString(body, *text);
        else
            body += std::get<bool>(value) ? QLatin1String("true") : QLatin1String("false");
    }
    body += QStringLiteral("}}");
    return body;
}

// The digest covers the body before it is escaped into the line. A reader must first decode the
// "body" string and then hash its UTF-8 bytes; hashing the escaped form gives another value.
QString ZarnDurableWalletDexJournal::sealWalBody(const QString &body)
{
    const QByteArray digest = QCryptographicHash::hash(body.toUtf8(), QCryptographicHash::Sha256).toHex();
    QString line = QStringLiteral("{\"body\":");
    appendJsonString(line, body);
    line += QStringLiteral(",\"sha256\":\"") + QString::fromLatin1(digest) + QStringLiteral("\"}");
    return line;
}

// Returns nothing when the line was stored and the halt reason otherwise, so callers treat a value
// as a refusal.
std::optional<QString> ZarnDurableWalletDexJournal::commitWal(const QString &op, const WalPayload &payload)
{
    if (m_halted)
        return m_haltReason;
    // The number is only tried here and kept after the append, so a failed write uses up no
    // sequence number.
    const qint64 next = m_sequence + 1;
    try {
        m_storage.appendWalLine(sealWalBody(walBody(next, op, payload)));
    } catch (const JournalFileSystemError &error) {
        // Only JournalFileSystemError halts the journal. Any other exception passes through to the
        // caller, with the sequence and the halt state unchanged.
        m_halted = true;
        m_haltReason = error.message().contains(QLatin1String("DISK_SPACE_EXHAUSTED"))
                           ? QStringLiteral("DISK_SPACE_EXHAUSTED_SAFE_HALT")
                           : QStringLiteral("DB_WRITE_FAILURE_SAFE_HALT");
        return m_haltReason;
    }
    m_sequence = next;
    return std::nullopt;
}

ZarnDexOrderPreview ZarnDurableWalletDexJournal::previewVerifiedOrder(const ExactInt &limitPriceAtomic,
                                                                      const ExactInt &quantityBaseAtomic) const
{
    if (ZarnVerifiedAssetRegistry::isVerifiedCanonicalAsset(ZarnDexCanonicalAssets::baseAssetId())
        && ZarnVerifiedAssetRegistry::isVerifiedCanonicalAsset(ZarnDexCanonicalAssets::quoteAssetId()))
        return m_ledger.previewOrder(limitPriceAtomic, quantityBaseAtomic);
    // This preview keeps ok false, so durablePlaceOrder will not journal it. The requested
    // quantity and price are echoed back for display.
    ZarnDexOrderPreview p;
    p.errorCode = QStringLiteral("UNVERIFIED_EXTERNAL_ASSET_ID_BLOCKED");
    p.baseAssetId = ZarnDexCanonicalAssets::baseAssetId();
    p.quoteAssetId = ZarnDexCanonicalAssets::quoteAssetId();
    p.reserveAssetId = p.quoteAssetId;
    p.quantityBaseAtomic = quantityBaseAtomic;
    p.limitPriceAtomic = limitPriceAtomic;
    return p;
}

ZarnDexActionResult ZarnDurableWalletDexJournal::durablePlaceOrder(const QString &idempotencyKey,
                                                                   const ZarnDexOrderPreview &preview)
{
    if (m_halted)
        return ZarnDexActionResult::refused(*m_haltReason);
    // A refused preview goes straight to the ledger and writes no journal line.
    if (!preview.ok)
        return m_ledger.placeOrder(idempotencyKey, preview, true);
    const WalPayload payload = {
        {QStringLiteral("side"), sideName(preview.side)},
        {QStringLiteral("qty"), decimal(preview.quantityBaseAtomic)},
        {QStringLiteral("price"), decimal(preview.limitPriceAtomic)},
        {QStringLiteral("idem"), idempotencyKey.trimmed()},
        {QStringLiteral("vault"), preview.vault},
    };
    // The line must be stored before the ledger call below. If the append fails, the method
    // returns here and no order has been placed.
    if (auto refusal = commitWal(QStringLiteral("place"), payload))
        return ZarnDexActionResult::refused(*refusal);
    ZarnDexActionResult result = m_ledger.placeOrder(idempotencyKey, preview, true);
    if (result.ok && result.order)
        m_orderVersions[result.order->orderId] = 1;
    return result;
}

ZarnDexActionResult ZarnDurableWalletDexJournal::durableFillOrder(const QString &executionId,
                                                                  const ExactInt &fillBaseAtomic, const QString &orderId)
{
    if (m_halted)
        return ZarnDexActionResult::refused(*m_haltReason);
    const ZarnDexOrderRecord *order = m_ledger.orderById(orderId);
    // An unknown or finished order is left for the ledger to answer, so it takes up neither
    // journal space nor a sequence number.
    if (!order || order->isFinal())
        return m_ledger.fillOrder(executionId, fillBaseAtomic, orderId);
    const WalPayload payload = {
        {QStringLiteral("order_id"), orderId},
        {QStringLiteral("fill_qty"), decimal(fillBaseAtomic)},
        {QStringLiteral("exec_id"), executionId.trimmed()},
    };
    if (auto refusal = commitWal(QStringLiteral("fill"), payload))
        return ZarnDexActionResult::refused(*refusal);
    ZarnDexActionResult result = m_ledger.fillOrder(executionId, fillBaseAtomic, orderId);
    // The version moves only when the ledger accepted the fill; a refused one leaves it as it was.
    if (result.ok)
        m_orderVersions[orderId] = orderVersionOf(orderId) + 1;
    return result;
}

ZarnDexActionResult ZarnDurableWalletDexJournal::durableCancelOrder(const QString &orderId)
{
    if (m_halted)
        return ZarnDexActionResult::refused(*m_haltReason);
    const ZarnDexOrderRecord *order = m_ledger.orderById(orderId);
    if (!order || order->isFinal())
        return m_ledger.cancelOrder(orderId);
    // Same order as for a fill: the cancel line is stored first, and a failed append leaves the
    // order open.
    if (auto refusal = commitWal(QStringLiteral("cancel"), {{QStringLiteral("order_id"), orderId}}))
        return ZarnDexActionResult::refused(*refusal);
    ZarnDexActionResult result = m_ledger.cancelOrder(orderId);
    if (result.ok)
        m_orderVersions[orderId] = orderVersionOf(orderId) + 1;
    return result;
}


// Walks the ledger's orders from the back and stops at five. With eight orders and no filter the
// page holds the eighth down to the fourth.
ZarnPaginatedOrdersPage ZarnDurableWalletDexJournal::queryOrdersPage(std::optional<ZarnDexOrderStatus> status) const
{
    ZarnPaginatedOrdersPage page;
    const auto &orders = m_ledger.orders();
    for (auto it = orders.rbegin(); it != orders.rend() && page.orders.size() < 5; ++it) {
        // The filter comes before the count, so orders of another status take no place on the
        // page; without a status each order matches.
        if (!status || it->status == *status)
            page.orders.push_back(*it);
    }
    return page;
}

} // namespace zarn
