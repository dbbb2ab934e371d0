#include "devnet/services/devnet_ledger.h"

#include <QCryptographicHash>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zarn::test {
namespace {

using Json = DevnetLedger::Json;

std::string ss(const QString &s) { return s.toStdString(); }

QString textOf(const Json &o, const char *k)
{
    const auto it = o.find(k);
    if (it == o.end() || !it->is_string())
        throw std::runtime_error(std::string("ledger record without text ") + k);
    return QString::fromStdString(it->get<std::string>());
}

qint64 integerOf(const Json &o, const char *k)
{
    const auto it = o.find(k);
    if (it == o.end() || !it->is_number_integer())
        throw std::runtime_error(std::string("ledger record without integer ") + k);
    return it->get<qint64>();
}

QString blockHash(const QString &previous, qint64 height, const QStringList &txIds)
{
    const QByteArray text = (previous + QLatin1Char('|') + QString::number(height) + QLatin1Char('|') + txIds.join(QLatin1Char(','))).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

Json bookRecord(const DevnetLedger::Transfer &t)
{
    Json j;
    j["op"] = "book";
    j["tx_id"] = ss(t.txId);
    j["kind"] = ss(t.kind);
    j["sender"] = ss(t.sender);
    j["recipient"] = ss(t.recipient);
    j["asset"] = ss(t.asset);
    j["amount"] = t.amount;
    j["nonce"] = t.nonce;
    j["at"] = t.bookedAtMs;
    return j;
}

DevnetLedger::Transfer transferFrom(const Json &j)
{
    DevnetLedger::Transfer t;
    t.txId = textOf(j, "tx_id");
    t.kind = textOf(j, "kind");
    t.sender = textOf(j, "sender");
    t.recipient = textOf(j, "recipient");
    t.asset = textOf(j, "asset");
    t.amount = integerOf(j, "amount");
    t.nonce = integerOf(j, "nonce");
    t.bookedAtMs = integerOf(j, "at");
    return t;
}

} // namespace

DevnetLedger::DevnetLedger(QString genesisHash) : m_genesisHash(std::move(genesisHash)) {}

void DevnetLedger::commit(const Json &record)
{
    if (m_journal)
        m_journal(record); // durable first; a refusal throws and nothing changes
    apply(record);
}

void DevnetLedger::mint(const QString &address, const QString &asset, qint64 units, const QString &txId)
{
    Json r;
    r["op"] = "mint";
    r["tx_id"] = ss(txId);
    r["address"] = ss(key(address));
    r["asset"] = ss(asset);
    r["amount"] = units;
    commit(r);
}

DevnetLedger::Booking DevnetLedger::book(const QString &sender, const QString &recipient, const QString &asset, qint64 amount,
                                         qint64 nonce, const QString &kind, const QString &txId, qint64 nowMs)
{
    const QString from = key(sender);
    const QString to = key(recipient);
    if (amount <= 0)
        return {false, QStringLiteral("INVALID_AMOUNT"), nullptr};
    if (from == to)
        return {false, QStringLiteral("SELF_TRANSFER_FORBIDDEN"), nullptr};
    if (m_transfers.count(txId))
        return {false, QStringLiteral("DUPLICATE_TX_ID"), nullptr};
    const qint64 next = outgoingCount(from) + 1;
    if (nonce != 0 && nonce != next)
        return {false, QStringLiteral("REPLAY_OR_STALE_NONCE_REJECTED"), nullptr};
    if (balance(from, asset) < amount)
        return {false, QStringLiteral("INSUFFICIENT_ONCHAIN_BALANCE"), nullptr};
    if (balance(to, asset) > std::numeric_limits<qint64>::max() - amount)
        return {false, QStringLiteral("INVALID_AMOUNT"), nullptr};
    Transfer t;
    t.txId = txId;
    t.kind = kind;
    t.sender = from;
    t.recipient = to;
    t.asset = asset;
    t.amount = amount;
    t.nonce = next;
    t.bookedAtMs = nowMs;
    commit(bookRecord(t));
    return {true, {}, &m_transfers.at(txId)};
}

std::optional<DevnetLedger::Block> DevnetLedger::sealBlock(qint64 nowMs)
{
    if (m_pending.empty())
        return std::nullopt;
    QStringList ids;
    for (const QString &id : m_pending)
        ids << id;
    Json r;
    r["op"] = "block";
    r["height"] = height() + 1;
    r["previous_hash"] = ss(headHash());
    r["hash"] = ss(blockHash(headHash(), height() + 1, ids));
    Json list = Json::array();
    for (const QString &id : ids)
        list.push_back(ss(id));
    r["tx_ids"] = list;
    r["at"] = nowMs;
    commit(r);
    return m_blocks.back();
}

DevnetLedger::Transfer &DevnetLedger::insertTransfer(Transfer t)
{
    const QString id = t.txId;
    auto [it, fresh] = m_transfers.emplace(id, std::move(t));
    if (!fresh)
        throw std::runtime_error("ledger record repeats transaction " + ss(id));
    Transfer &stored = it->second;
    if (stored.kind != QLatin1String("genesis"))
        m_history[stored.sender].push_back(id);
    m_history[stored.recipient].push_back(id);
    return stored;
}

void DevnetLedger::apply(const Json &record)
{
    // Records come back from the disk: each is checked as a booking would have been, so
    // a damaged one is refused whole instead of leaving a state no booking can make.
    if (!record.is_object())
        throw std::runtime_error("ledger record is no object");
    const QString op = textOf(record, "op");
    if (op == QLatin1String("mint")) {
        Transfer t;
        t.txId = textOf(record, "tx_id");
        t.kind = QStringLiteral("genesis");
        t.recipient = textOf(record, "address");
        t.asset = textOf(record, "asset");
        t.amount = integerOf(record, "amount");
        // Only the genesis supply is minted, before anything else is booked.
        if (!m_transfers.empty())
            throw std::runtime_error("ledger mints after the genesis");
        if (t.txId.isEmpty() || t.recipient.isEmpty() || t.recipient != key(t.recipient) || t.asset.isEmpty())
            throw std::runtime_error("ledger mint without its names");
        if (t.amount <= 0)
            throw std::runtime_error("ledger mint of nothing or less");
        qint64 total = 0;
        if (__builtin_add_overflow(m_totals[t.asset], t.amount, &total))
            throw std::runtime_error("ledger mint overflows the supply");
        Transfer &stored = insertTransfer(t);
        m_balances[stored.recipient][stored.asset] += stored.amount; // <= the total
        m_totals[stored.asset] = total;
        // Genesis is final from the start: block 0 holds it.
        return;
    }
    if (op == QLatin1String("book")) {
        Transfer t = transferFrom(record);
        if (t.kind != QLatin1String("transfer") && t.kind != QLatin1String("faucet"))
            throw std::runtime_error("ledger books a kind no request makes: " + ss(t.kind));
        if (t.txId.isEmpty() || t.asset.isEmpty() || t.sender.isEmpty() || t.recipient.isEmpty() || t.sender != key(t.sender)
            || t.recipient != key(t.recipient))
            throw std::runtime_error("ledger booking without its names");
        if (t.sender == t.recipient)
            throw std::runtime_error("ledger books a transfer to its sender");
        if (t.amount <= 0)
            throw std::runtime_error("ledger books nothing or less");
        if (t.nonce != outgoingCount(t.sender) + 1)
            throw std::runtime_error("ledger booking out of its sender's order");
        if (balance(t.sender, t.asset) < t.amount)
            throw std::runtime_error("ledger books more than its sender holds");
        if (balance(t.recipient, t.asset) > std::numeric_limits<qint64>::max() - t.amount)
            throw std::runtime_error("ledger booking overflows its recipient");
        Transfer &stored = insertTransfer(std::move(t));
        m_balances[stored.sender][stored.asset] -= stored.amount;
        m_balances[stored.recipient][stored.asset] += stored.amount;
        m_outgoing[stored.sender] = stored.nonce;
        m_pending.push_back(stored.txId);
        return;
    }
    if (op == QLatin1String("block")) {
        Block b;
        b.height = integerOf(record, "height");
        b.hash = textOf(record, "hash");
        b.previousHash = textOf(record, "previous_hash");
        b.sealedAtMs = integerOf(record, "at");
        if (b.height != height() + 1 || b.previousHash != headHash())
            throw std::runtime_error("ledger block does not follow the head");
        const auto ids = record.find("tx_ids");
        if (ids == record.end() || !ids->is_array())
            throw std::runtime_error("ledger block without transactions");
        // A block seals every pending transfer, in booking order.
        if (ids->size() != m_pending.size() || m_pending.empty())
            throw std::runtime_error("ledger block does not hold what was pending");
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            const Json &id = (*ids)[i];
            if (!id.is_string() || QString::fromStdString(id.get<std::string>()) != m_pending[i])
                throw std::runtime_error("ledger block holds a transaction that is not pending next: " + (id.is_string() ? id.get<std::string>() : id.dump()));
            b.txIds << m_pending[i];
        }
        if (b.hash != blockHash(b.previousHash, b.height, b.txIds))
            throw std::runtime_error("ledger block hash does not match its content");
        for (const QString &txId : m_pending)
            m_transfers.at(txId).height = b.height;
        m_pending.clear();
        m_blocks.push_back(b);
        return;
    }
    throw std::runtime_error("unknown ledger record " + ss(op));
}

qint64 DevnetLedger::balance(const QString &address, const QString &asset) const
{
    const auto a = m_balances.find(key(address));
    if (a == m_balances.end())
        return 0;
    const auto u = a->second.find(asset);
    return u == a->second.end() ? 0 : u->second;
}

QMap<QString, qint64> DevnetLedger::assets(const QString &address) const
{
    QMap<QString, qint64> out;
    if (const auto a = m_balances.find(key(address)); a != m_balances.end())
        for (const auto &[asset, units] : a->second)
            out.insert(asset, units);
    return out;
}

qint64 DevnetLedger::outgoingCount(const QString &address) const
{
    const auto it = m_outgoing.find(key(address));
    return it == m_outgoing.end() ? 0 : it->second;
}

bool DevnetLedger::hasHistory(const QString &address) const { return m_history.count(key(address)) != 0; }

const DevnetLedger::Transfer *DevnetLedger::transfer(const QString &txId) const
{
    const auto it = m_transfers.find(txId);
    return it == m_transfers.end() ? nullptr : &it->second;
}

std::vector<const DevnetLedger::Transfer *> DevnetLedger::history(const QString &address) const
{
    std::vector<const Transfer *> out;
    if (const auto h = m_history.find(key(address)); h != m_history.end())
        for (const QString &id : h->second)
            out.push_back(&m_transfers.at(id));
    return out;
}

qint64 DevnetLedger::totalUnits(const QString &asset) const
{
    const auto it = m_totals.find(asset);
    return it == m_totals.end() ? 0 : it->second;
}

const DevnetLedger::Block *DevnetLedger::block(qint64 h) const
{
    if (h < 1 || h > height())
        return nullptr;
    return &m_blocks[std::size_t(h - 1)];
}

Json DevnetLedger::snapshot() const
{
    // The records that rebuild this state: the genesis mints, then every block's
    // bookings before the block itself, then what is still pending, in booking order.
    Json out;
    out["genesis_hash"] = ss(m_genesisHash);
    Json records = Json::array();
    for (const auto &[id, t] : m_transfers)
        if (t.kind == QLatin1String("genesis"))
            records.push_back(Json{{"op", "mint"}, {"tx_id", ss(t.txId)}, {"address", ss(t.recipient)}, {"asset", ss(t.asset)},
                                   {"amount", t.amount}});
    for (const Block &b : m_blocks) {
        for (const QString &id : b.txIds) {
            records.push_back(bookRecord(m_transfers.at(id)));
        }
        Json list = Json::array();
        for (const QString &id : b.txIds)
            list.push_back(ss(id));
        records.push_back(Json{{"op", "block"}, {"height", b.height}, {"previous_hash", ss(b.previousHash)}, {"hash", ss(b.hash)},
                               {"tx_ids", list}, {"at", b.sealedAtMs}});
    }
    for (const QString &id : m_pending) {
        records.push_back(bookRecord(m_transfers.at(id)));
    }
    out["records"] = records;
    return out;
}

void DevnetLedger::restore(const Json &snapshot)
{
    if (!snapshot.is_object())
        throw std::runtime_error("ledger snapshot is no object");
    m_balances.clear();
    m_totals.clear();
    m_outgoing.clear();
    m_transfers.clear();
    m_history.clear();
    m_pending.clear();
    m_blocks.clear();
    m_genesisHash = textOf(snapshot, "genesis_hash");
    const auto records = snapshot.find("records");
    if (records == snapshot.end() || !records->is_array())
        throw std::runtime_error("ledger snapshot without records");
    for (const Json &r : *records)
        apply(r);
}

} // namespace zarn::test
