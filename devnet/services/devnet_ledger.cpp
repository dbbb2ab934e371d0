/*
 * Keeps a test chain's ledger in memory as a growing list of mints, bookings and blocks, each
 * known by its place in that list. mint(), book() and sealBlock() build a JSON record for
 * commit(), which numbers it, gives it to the journal if one is set and then applies it. Records
 * read back as JSON or in the compact form end in the same applyParsed(), so a replay gives the
 * state the live calls gave. Addresses and assets become small numbers that index parallel
 * vectors, and each transfer is stored once and referred to by index. A checkpoint is a copy of
 * the resulting sums, which verify() compares with a replayed ledger.
 */
#include "devnet/services/devnet_ledger.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace zarn::test {
namespace {

using Json = DevnetLedger::Json;

std::string ss(const QString &s) { return s.toStdString(); }
std::string bs(const QByteArray &b) { return b.toStdString(); }

// Gives the raw UTF-8 bytes, so a transaction id is compared and hashed just as it was stored. A
// missing key or a value that is not a string throws; an empty string passes and is left to
// applyParsed().
QByteArray bytesOf(const Json &o, const char *k)
{
    const auto it = o.find(k);
    if (it == o.end() || !it->is_string())
        throw std::runtime_error(std::string("ledger record without text ") + k);
    return QByteArray::fromStdString(it->get<std::string>());
}

// Refuses an unsigned value above the qint64 range before get() could wrap it: 9223372036854775808
// would otherwise come back negative. A number with a fraction part, such as 1.0, is no integer
// here either.
qint64 integerOf(const Json &o, const char *k)
{
    const auto it = o.find(k);
    if (it == o.end() || !it->is_number_integer() || (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())))
        throw std::runtime_error(std::string("ledger record without integer ") + k);
    return it->get<qint64>();
}

// kind must be 0 to 3, and the names must stay in the order of DevnetLedger::Kind: the same
// numbers are written as a byte into the history segments.
const QString &kindName(int kind)
{
    static const QString names[] = {QStringLiteral("genesis"), QStringLiteral("transfer"), QStringLiteral("faucet"), QStringLiteral("reward")};
    return names[kind];
}

std::optional<int> kindOf(const QString &name)
{
    // The bound is the length of names[] above; a kind added there is not found until it is raised
    // too.
    for (int k = 0; k < 4; ++k)
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

// The compact form of a history segment: little-endian integers, strings with their length.
class Writer {
public:
    // Appends to the caller's buffer instead of one of its own, which lets encodeRecords() measure
    // the size after a record and cut the record off again.
    explicit Writer(QByteArray &out) : m_out(out) {}
    void u8(quint8 v) { m_out.append(char(v)); }
    // Shifting gives the same order on every host: 0x01020304 is written as 04 03 02 01.
    void u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_out.append(char((v >> (8 * i)) & 0xFF));
    }
    void i64(qint64 v)
    {
        // Goes through quint64 so that a negative value keeps its two's complement bits: -1 is
        // written as eight FF bytes, and Reader::i64() turns them back into -1.
        const auto u = quint64(v);
        for (int i = 0; i < 8; ++i)
            m_out.append(char((u >> (8 * i)) & 0xFF));
    }
    void text(const QByteArray &b)
    {
        // The same limit as in Reader::text(), so no text is written that could not be read back.
        // It is tested before the length goes out, so a refused text leaves none of its bytes
        // behind.
        if (b.size() > qsizetype(DevnetLedger::kMaxCompactText))
            throw std::length_error("ledger text longer than a history segment holds");
        u32(quint32(b.size()));
        m_out.append(b);
    }

private:
    QByteArray &m_out;
};

// A cursor over bytes it does not own; they must outlive it. Every read goes through take(), which
// holds the one check against running past the end.
class Reader {
public:
    Reader(const QByteArray &in, qint64 at) : m_in(in), m_at(at) {}
    qint64 at() const { return m_at; }
    bool done() const { return m_at >= m_in.size(); }
    quint8 u8() { return quint8(take(1)[0]); }
    quint32 u32()
    {
        const char *p = take(4);
        quint32 v = 0;
        // The cast to quint8 comes first because char may be signed: a byte of 0x80 would
        // otherwise be widened with its sign and set all the higher bits.
        for (int i = 0; i < 4; ++i)
            v |= quint32(quint8(p[i])) << (8 * i);
        return v;
    }
    qint64 i64()
    {
        const char *p = take(8);
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v |= quint64(quint8(p[i])) << (8 * i);
        return qint64(v);
    }
    QByteArray text()
    {
        const quint32 n = u32();
        if (n > DevnetLedger::kMaxCompactText)
            throw std::runtime_error("ledger record with a text longer than any");
        return QByteArray(take(qint64(n)), qsizetype(n));
    }

private:
    const char *take(qint64 n)
    {
        // Compares what is left with what is wanted, so no sum of position and length is formed
        // that could overflow. The position moves only after the check.
        if (m_in.size() - m_at < n)
            throw std::runtime_error("ledger record cut short");
        const char *p = m_in.constData() + m_at;
        m_at += n;
        return p;
    }
    const QByteArray &m_in;
    qint64 m_at;
};

// The bytes a text takes in a JSON record: quotes, and escapes where dump() writes them.
qint64 jsonTextBytes(const QByteArray &text)
{
    qint64 n = 2;
    for (const char c : text)
        n += c == '"' || c == '\\' ? 2 : (quint8(c) < 0x20 ? 6 : 1);
    return n;
}

} // namespace

DevnetLedger::DevnetLedger(QString genesisHash) : m_genesisHash(std::move(genesisHash)) {}

// Until a block is sealed the genesis hash is the head, and so the previous hash of block 1.
QString DevnetLedger::headHash() const
{
    return m_blocks.empty() ? m_genesisHash : QString::fromLatin1(m_blocks.back().hash);
}

// Looks up without adding, so questions about unknown addresses do not grow the ledger. The
// address is brought into its key() form first, the form in which the map holds it.
std::optional<quint32> DevnetLedger::addressId(const QString &address) const
{
    const auto it = m_addressIds.constFind(key(address).toUtf8());
    if (it == m_addressIds.constEnd())
        return std::nullopt;
    return *it;
}

// Expects k in key() form already. All vectors with one slot per address grow here together, so
// the id is a valid index into each of them; a new vector of that sort has to be extended here as
// well. The balance columns are the exception and grow in balanceSlot().
quint32 DevnetLedger::internAddress(const QByteArray &k)
{
    const auto it = m_addressIds.constFind(k);
    if (it != m_addressIds.constEnd())
        return *it;
    const auto id = quint32(m_addresses.size());
    m_addresses.push_back(k);
    m_addressIds.insert(k, id);
    m_assetsHeld.push_back(0);
    m_outgoing.push_back(0);
    m_history.emplace_back();
    m_rewardsPending.push_back(0);
    m_rewardsFinal.push_back(0);
    return id;
}

std::optional<quint16> DevnetLedger::assetId(const QString &asset) const
{
    for (std::size_t i = 0; i < m_assets.size(); ++i)
        if (m_assets[i] == asset)
            return quint16(i);
    return std::nullopt;
}

quint16 DevnetLedger::internAsset(const QString &asset)
{
    if (const auto id = assetId(asset))
        return *id;
    // An asset's number is also its bit in the 32-bit mask m_assetsHeld, so 31 is the highest that
    // can be given out.
    if (m_assets.size() >= 32)
        throw std::runtime_error("ledger holds no more assets");
    m_assets.push_back(asset);
    m_balances.emplace_back();
    m_totals.push_back(0);
    return quint16(m_assets.size() - 1);
}

// Both numbers must be interned already. The reference points into a vector that a later call may
// resize, so use it within the same statement. The held bit is set here and never cleared, so
// assets() goes on listing an asset whose balance fell to 0.
qint64 &DevnetLedger::balanceSlot(quint16 asset, quint32 address)
{
    auto &column = m_balances[asset];
    if (column.size() <= address)
        column.resize(std::size_t(address) + 1, 0);
    m_assetsHeld[address] |= 1u << asset;
    return column[address];
}

// A column reaches only as far as the highest address that was given a slot in it; an address
// beyond its end has never held the asset.
qint64 DevnetLedger::balanceAt(quint16 asset, quint32 address) const
{
    const auto &column = m_balances[asset];
    return address < column.size() ? column[address] : 0;
}

// Hashes the text "previous|height|id,id,..." with SHA-256 and returns it in hex. Block 2 over the
// transactions a and b hashes the previous hash followed by "|2|a,b". The range runs from first up
// to but not including end.
QString DevnetLedger::blockHashOver(qint64 h, const QByteArray &previous, quint32 first, quint32 end) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const auto add = [&](const QByteArray &b) { EVP_DigestUpdate(ctx.get(), b.constData(), std::size_t(b.size())); };
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    add(previous);
    add("|");
    add(QByteArray::number(h));
    add("|");
    for (quint32 i = first; i < end; ++i) {
        if (i != first)
            add(",");
        add(m_transfers[i].txId);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

void DevnetLedger::commit(Json record)
{
    // The next number in the list, which applyParsed() checks again. Applying the very record that
    // was journaled keeps the live state and the reloaded one from drifting apart.
    record["lseq"] = lastSequence() + 1;
    if (m_journal)
        m_journal(record); // durable first; a refusal throws and nothing changes
    apply(record);
}

// Has no refusals of its own: a bad amount, an empty name or a second mint throws from
// applyParsed(), unlike in book(), which returns a code.
void DevnetLedger::mint(const QString &address, const QString &asset, qint64 units, const QString &txId)
{
    Json r;
    r["op"] = "mint";
    r["tx_id"] = ss(txId);
    r["address"] = ss(key(address));
    r["asset"] = ss(asset);
    r["amount"] = units;
    commit(std::move(r));
}

// A request that cannot be booked comes back with a code, and nothing is journaled. applyParsed()
// makes the same checks again but throws, because there a failure means a bad record and not a bad
// request.
DevnetLedger::Booking DevnetLedger::book(const QString &sender, const QString &recipient, const QString &asset, qint64 amount,
                                         qint64 nonce, const QString &kind, const QString &txId, qint64 nowMs)
{
    const QString from = key(sender);
    const QString to = key(recipient);
    if (amount <= 0)
        return {false, QStringLiteral("INVALID_AMOUNT")};
    if (from == to)
        return {false, QStringLiteral("SELF_TRANSFER_FORBIDDEN")};
    if (m_byTxId.contains(txId.toUtf8()))
        return {false, QStringLiteral("DUPLICATE_TX_ID")};
    // Pending bookings count too. After three bookings by a sender next is 4: a nonce of 4 passes,
    // 3 and 5 are refused, and 0 lets the ledger choose.
    const qint64 next = outgoingCount(from) + 1;
    if (nonce != 0 && nonce != next)
        return {false, QStringLiteral("REPLAY_OR_STALE_NONCE_REJECTED")};
    // An unknown sender or asset has a balance of 0, and since amount is at least 1 here, both are
    // refused by this line.
    if (balance(from, asset) < amount)
        return {false, QStringLiteral("INSUFFICIENT_ONCHAIN_BALANCE")};
    // Subtracting from the limit keeps the test itself from overflowing, which balance + amount
    // could do.
    if (balance(to, asset) > std::numeric_limits<qint64>::max() - amount)
        return {false, QStringLiteral("INVALID_AMOUNT")};
    Json j;
    j["op"] = "book";
    j["tx_id"] = ss(txId);
    j["kind"] = ss(kind);
    j["sender"] = ss(from);
    j["recipient"] = ss(to);
    j["asset"] = ss(asset);
    j["amount"] = amount;
    j["nonce"] = next;
    j["at"] = nowMs;
    commit(std::move(j));
    return {true, {}};
}

// Makes no empty blocks: with nothing pending it returns nullopt. One call seals one block, and
// what did not fit stays pending for the next call.
std::optional<DevnetLedger::Block> DevnetLedger::sealBlock(qint64 nowMs)
{
    if (pendingCount() == 0)
        return std::nullopt;
    const qint64 h = height() + 1;
    const QByteArray previous = headHash().toLatin1();
    // The record lists what it seals: a backlog larger than one record holds is sealed
    // over several blocks, oldest first.
    std::size_t end = m_pendingFrom;
    // The extra byte is the comma between ids. The first id is taken whatever its size, so each
    // block holds at least one transaction and a backlog shrinks with every call.
    for (qint64 bytes = 0; end < m_transfers.size(); ++end) {
        bytes += jsonTextBytes(m_transfers[end].txId) + 1;
        if (end > m_pendingFrom && bytes > kMaxBlockIdBytes)
            break;
    }
    Json r;
    r["op"] = "block";
    r["height"] = h;
    r["previous_hash"] = bs(previous);
    // Computed before commit(), while the head is still the previous block. applyParsed() computes
    // it again from the same range and compares.
    r["hash"] = ss(blockHashOver(h, previous, quint32(m_pendingFrom), quint32(end)));
    Json list = Json::array();
    for (std::size_t i = m_pendingFrom; i < end; ++i)
        list.push_back(bs(m_transfers[i].txId));
    r["tx_ids"] = std::move(list);
    r["at"] = nowMs;
    commit(std::move(r));
    return block(h);
}

// Checks only the form: the keys of each operation and their types. Whether a record fits the
// ledger is decided in applyParsed(). A record without "lseq" is accepted and then skips the
// sequence check.
DevnetLedger::Parsed DevnetLedger::parseJson(const Json &record)
{
    if (!record.is_object())
        throw std::runtime_error("ledger record is no object");
    Parsed p;
    if (record.contains("lseq"))
        p.lseq = integerOf(record, "lseq");
    const QByteArray op = bytesOf(record, "op");
    if (op == "mint") {
        p.op = Op::Mint;
        p.txId = bytesOf(record, "tx_id");
        p.recipient = bytesOf(record, "address");
        p.asset = QString::fromUtf8(bytesOf(record, "asset"));
        p.amount = integerOf(record, "amount");
    } else if (op == "book") {
        p.op = Op::Book;
        p.txId = bytesOf(record, "tx_id");
        p.kind = QString::fromUtf8(bytesOf(record, "kind"));
        p.sender = bytesOf(record, "sender");
        p.recipient = bytesOf(record, "recipient");
        p.asset = QString::fromUtf8(bytesOf(record, "asset"));
        p.amount = integerOf(record, "amount");
        p.nonce = integerOf(record, "nonce");
        p.at = integerOf(record, "at");
    } else if (op == "block") {
        p.op = Op::Block;
        p.height = integerOf(record, "height");
        p.hash = bytesOf(record, "hash");
        p.previousHash = bytesOf(record, "previous_hash");
        p.at = integerOf(record, "at");
        const auto ids = record.find("tx_ids");
        if (ids == record.end() || !ids->is_array())
            throw std::runtime_error("ledger block without transactions");
        std::vector<QByteArray> list;
        list.reserve(ids->size());
        for (const Json &id : *ids) {
            if (!id.is_string())
                throw std::runtime_error("ledger block with a bad transaction id");
            list.push_back(QByteArray::fromStdString(id.get<std::string>()));
        }
        // Counted before the list is moved away on the next line, which would leave it empty.
        p.count = qint64(list.size());
        p.txIds = std::move(list);
    } else {
        // Only the first 40 bytes go into the message, so a damaged record cannot flood it.
        throw std::runtime_error("unknown ledger record " + bs(op.left(40)));
    }
    return p;
}

void DevnetLedger::apply(const Json &record) { applyParsed(parseJson(record)); }

// Mint and Book return from their own branches, and what follows them is the block case. Each case
// adds exactly one entry to m_log, the one recordJson() later finds at lseq - 1.
void DevnetLedger::applyParsed(const Parsed &p)
{
    // Records come back from the disk: each is checked as a booking would have been, so
    // a damaged one is refused whole instead of leaving a state no booking can make.
    if (p.lseq && *p.lseq != lastSequence() + 1)
        throw std::runtime_error("ledger record out of sequence");
    // An address as key() makes it: not empty, no space around it, no capital letter.
    const auto isKey = [](const QByteArray &a) {
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        if (a.isEmpty() || space(a.front()) || space(a.back()))
            return false;
        return std::none_of(a.begin(), a.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    // A mint adds a transfer itself, so the check below lets just one through. Transfer 0 is
    // therefore the genesis, and its recipient is the account that grants and rewards are paid
    // from.
    if (p.op == Op::Mint) {
        // Only the genesis supply is minted, before anything else is booked.
        if (!m_transfers.empty())
            throw std::runtime_error("ledger mints after the genesis");
        if (p.txId.isEmpty() || !isKey(p.recipient) || p.asset.isEmpty())
            throw std::runtime_error("ledger mint without its names");
        if (p.amount <= 0)
            throw std::runtime_error("ledger mint of nothing or less");
        const quint16 asset = internAsset(p.asset);
        qint64 total = 0;
        // Tested before anything is booked. The total then bounds what the address holds, which is
        // why the balance can be raised further down without a test of its own.
        if (__builtin_add_overflow(m_totals[asset], p.amount, &total))
            throw std::runtime_error("ledger mint overflows the supply");
        const quint32 to = internAddress(p.recipient);
        Stored s;
        s.txId = p.txId;
        s.recipient = to;
        s.asset = asset;
        s.kind = Kind::Genesis;
        s.amount = p.amount;
        const auto index = quint32(m_transfers.size());
        m_transfers.push_back(s);
        m_byTxId.insert(s.txId, index);
        m_history[to].push_back(index);
        balanceSlot(asset, to) += p.amount; // at most the total
        m_totals[asset] = total;
        m_log.push_back({Op::Mint, index});
        // Genesis is final from the start (block 0 holds it), never pending.
        m_pendingFrom = m_transfers.size();
        return;
    }
    if (p.op == Op::Book) {
        const std::optional<int> kind = kindOf(p.kind);
        if (!kind || *kind == int(Kind::Genesis))
            throw std::runtime_error("ledger books a kind no request makes: " + ss(p.kind.left(40)));
        if (p.txId.isEmpty() || p.asset.isEmpty() || !isKey(p.sender) || !isKey(p.recipient))
            throw std::runtime_error("ledger booking without its names");
        if (p.sender == p.recipient)
            throw std::runtime_error("ledger books a transfer to its sender");
        if (p.amount <= 0)
            throw std::runtime_error("ledger books nothing or less");
        if (m_byTxId.contains(p.txId))
            throw std::runtime_error("ledger record repeats transaction " + bs(p.txId.left(80)));
        const std::optional<quint16> asset = assetId(p.asset);
        const auto fromIt = m_addressIds.constFind(p.sender);
        // An unknown sender or asset counts as holding 0, and the amount is at least 1, so the
        // check below also guards the dereferences of fromIt and asset after it.
        const qint64 held = asset && fromIt != m_addressIds.constEnd() ? balanceAt(*asset, *fromIt) : 0;
        if (held < p.amount)
            throw std::runtime_error("ledger books more than its sender holds");
        // Copied out of the map now because internAddress() below may insert into it, which can
        // invalidate the iterator.
        const quint32 from = *fromIt;
        // Grants and rewards come out of the genesis supply only.
        if (*kind != int(Kind::Transfer) && (m_transfers.empty() || from != m_transfers.front().recipient))
            throw std::runtime_error("ledger grants from another account than the genesis");
        // Nonces run 1, 2, 3 without gaps for each sender, so a lost or repeated booking is
        // noticed at the next one.
        if (p.nonce != m_outgoing[from] + 1)
            throw std::runtime_error("ledger booking out of its sender's order");
        const quint32 to = internAddress(p.recipient);
        if (balanceAt(*asset, to) > std::numeric_limits<qint64>::max() - p.amount)
            throw std::runtime_error("ledger booking overflows its recipient");
        Stored s;
        s.txId = p.txId;
        s.sender = from;
        s.recipient = to;
        s.asset = *asset;
        s.kind = Kind(*kind);
        s.amount = p.amount;
        s.nonce = p.nonce;
        s.at = p.at;
        const auto index = quint32(m_transfers.size());
        m_transfers.push_back(s);
        m_byTxId.insert(s.txId, index);
        m_history[from].push_back(index);
        m_history[to].push_back(index);
        // Two statements on purpose: the second balanceSlot() call may resize the column and move
        // the slot the first one returned.
        balanceSlot(*asset, from) -= p.amount;
        balanceSlot(*asset, to) += p.amount;
        m_outgoing[from] = p.nonce;
        if (s.kind == Kind::Reward)
            m_rewardsPending[to] += p.amount; // within the supply, as the balance is
        m_log.push_back({Op::Book, index});
        return;
    }
    // A block seals pending transfers, the oldest first, in booking order.
    QByteArray previous = headHash().toLatin1();
    // Devnets made before the node took the test chain's one genesis chained their
    // first block to the node's earlier block 0: such a history keeps that start.
    const bool earlierStart = m_blocks.empty() && p.height == 1 && p.previousHash == QByteArray(kEarlierGenesisHash);
    if (earlierStart)
        previous = p.previousHash;
    // The compact history leaves the previous hash null. Such a block passes here, and its link is
    // proven further down, where the block hash is computed over the head.
    if (p.height != height() + 1 || (!p.previousHash.isNull() && p.previousHash != previous))
        throw std::runtime_error("ledger block does not follow the head");
    const auto first = quint32(m_pendingFrom);
    // Compared as 64-bit numbers before the count is narrowed to quint32 below, so a huge count is
    // refused and not cut down to a small one.
    if (p.count < 1 || p.count > qint64(m_transfers.size() - first))
        throw std::runtime_error("ledger block does not hold what was pending");
    const auto end = first + quint32(p.count);
    // Only JSON records list their ids. For the compact form the count picks the next pending
    // transfers, and the hash, which covers their ids, shows whether they are the right ones.
    if (p.txIds)
        for (quint32 i = first; i < end; ++i)
            if ((*p.txIds)[i - first] != m_transfers[i].txId)
                throw std::runtime_error("ledger block holds a transaction that is not pending next: " + bs((*p.txIds)[i - first].left(80)));
    const QString hash = QString::fromLatin1(p.hash);
    if (hash != blockHashOver(p.height, previous, first, end)) {
        // A first block without its previous hash (the compact history) may still
        // start from the earlier block 0.
        const QByteArray earlier(kEarlierGenesisHash);
        if (!(m_blocks.empty() && p.height == 1 && p.previousHash.isNull() && hash == blockHashOver(p.height, earlier, first, end)))
            throw std::runtime_error("ledger block hash does not match its content");
        previous = earlier;
    }
    // Adopts the start this history really has, so that block(1) reports the previous hash that
    // its own hash was made over.
    if (m_blocks.empty() && previous != m_genesisHash.toLatin1())
        m_genesisHash = QString::fromLatin1(previous);
    // Sealing stamps the height on the transfers and moves rewards from pending to final. Balances
    // do not change here; they moved when the transfer was booked.
    for (quint32 i = first; i < end; ++i) {
        Stored &t = m_transfers[i];
        t.height = quint32(p.height);
        if (t.kind == Kind::Reward) {
            m_rewardsPending[t.recipient] -= t.amount;
            m_rewardsFinal[t.recipient] += t.amount;
        }
    }
    // Blocks share no transfers and leave no gap: with the genesis at index 0, a first block of
    // three covers 1 up to 4, and the next one starts at 4.
    m_blocks.push_back({p.hash, p.at, first, end});
    m_pendingFrom = end;
    m_log.push_back({Op::Block, quint32(m_blocks.size() - 1)});
}

// Turns the stored numbers back into texts of its own, so the result stays valid while the ledger
// grows. The genesis has no sender, and the field is left empty.
DevnetLedger::Transfer DevnetLedger::view(quint32 index) const
{
    const Stored &s = m_transfers[index];
    Transfer t;
    t.txId = QString::fromUtf8(s.txId);
    t.kind = kindName(int(s.kind));
    if (s.kind != Kind::Genesis)
        t.sender = QString::fromUtf8(m_addresses[s.sender]);
    t.recipient = QString::fromUtf8(m_addresses[s.recipient]);
    t.asset = m_assets[s.asset];
    t.amount = s.amount;
    t.nonce = s.nonce;
    t.height = s.height;
    t.bookedAtMs = s.at;
    return t;
}

qint64 DevnetLedger::balance(const QString &address, const QString &asset) const
{
    const auto id = addressId(address);
    const auto a = assetId(asset);
    return id && a ? balanceAt(*a, *id) : 0;
}

// Includes assets whose balance has gone back to 0, since their held bit stays set.
QMap<QString, qint64> DevnetLedger::assets(const QString &address) const
{
    QMap<QString, qint64> out;
    if (const auto id = addressId(address))
        for (std::size_t a = 0; a < m_assets.size(); ++a)
            if (m_assetsHeld[*id] & (1u << a))
                out.insert(m_assets[a], balanceAt(quint16(a), *id));
    return out;
}

// This is also the last nonce the address has used; book() adds 1 to get the next.
qint64 DevnetLedger::outgoingCount(const QString &address) const
{
    const auto id = addressId(address);
    return id ? m_outgoing[*id] : 0;
}

bool DevnetLedger::hasHistory(const QString &address) const
{
    const auto id = addressId(address);
    return id && !m_history[*id].empty();
}

std::optional<DevnetLedger::Transfer> DevnetLedger::transfer(const QString &txId) const
{
    const auto it = m_byTxId.constFind(txId.toUtf8());
    if (it == m_byTxId.constEnd())
        return std::nullopt;
    return view(*it);
}

// Oldest first and without a limit, whereas historyPage() and forEachNewest() start at the newest.
std::vector<DevnetLedger::Transfer> DevnetLedger::history(const QString &address) const
{
    std::vector<Transfer> out;
    if (const auto id = addressId(address)) {
        out.reserve(m_history[*id].size());
        for (const quint32 index : m_history[*id])
            out.push_back(view(index));
    }
    return out;
}

// Newest first, going on below the transfer named by before. With five transfers and a limit of 2,
// the first page holds the 5th and 4th; before = 4th gives the 3rd and 2nd, with more still true;
// before = 2nd gives the 1st, and more is false.
std::optional<DevnetLedger::HistoryPage> DevnetLedger::historyPage(const QString &address, const QString &before, std::size_t limit) const
{
    HistoryPage page;
    const auto id = addressId(address);
    // An address the ledger does not know has an empty first page, but no place to go on from, so
    // with before set the answer is nullopt.
    if (!id)
        return before.isEmpty() ? std::optional<HistoryPage>(page) : std::nullopt;
    const auto &list = m_history[*id];
    std::size_t end = list.size();
    if (!before.isEmpty()) {
        // The list holds transfer indices in booking order, so the named one is found by halving.
        const auto it = m_byTxId.constFind(before.toUtf8());
        if (it == m_byTxId.constEnd())
            return std::nullopt;
        const auto at = std::lower_bound(list.begin(), list.end(), *it);
        // The transaction exists but is not in this address's list, so it cannot mark a place
        // there.
        if (at == list.end() || *at != *it)
            return std::nullopt;
        end = std::size_t(at - list.begin());
    }
    const std::size_t count = std::min(limit, end);
    page.transfers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        page.transfers.push_back(view(list[end - 1 - i]));
    page.more = end > count;
    return page;
}

std::size_t DevnetLedger::historySize(const QString &address) const
{
    const auto id = addressId(address);
    return id ? m_history[*id].size() : 0;
}

// Builds one view at a time and stops when visit returns false, so a short look at a long history
// stays cheap. visit must not book anything: a new entry could move the list being walked.
void DevnetLedger::forEachNewest(const QString &address, const std::function<bool(const Transfer &)> &visit) const
{
    if (const auto id = addressId(address)) {
        const auto &list = m_history[*id];
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (!visit(view(*it)))
                return;
    }
}

// What was minted. Bookings only move units between addresses, so they leave it alone.
qint64 DevnetLedger::totalUnits(const QString &asset) const
{
    const auto a = assetId(asset);
    return a ? m_totals[*a] : 0;
}

qint64 DevnetLedger::rewardUnits(const QString &address, bool final) const
{
    const auto id = addressId(address);
    return id ? (final ? m_rewardsFinal : m_rewardsPending)[*id] : 0;
}

std::optional<DevnetLedger::Block> DevnetLedger::block(qint64 h) const
{
    // Heights start at 1 but m_blocks at 0: block h is at h - 1, and the one before it at h - 2.
    // Block 0 is known only by its hash, so asking for it gives nullopt.
    if (h < 1 || h > height())
        return std::nullopt;
    const StoredBlock &b = m_blocks[std::size_t(h - 1)];
    return Block{h, QString::fromLatin1(b.hash), h == 1 ? m_genesisHash : QString::fromLatin1(m_blocks[std::size_t(h - 2)].hash), b.at};
}

// Rebuilds a record with the fields and the order in which mint(), book() or sealBlock() made it,
// "lseq" last. lseq must lie between 1 and lastSequence().
Json DevnetLedger::recordJson(qint64 lseq) const
{
    const LogEntry &e = m_log[std::size_t(lseq - 1)];
    Json j;
    if (e.op == Op::Block) {
        const StoredBlock &b = m_blocks[e.index];
        const qint64 h = qint64(e.index) + 1;
        j["op"] = "block";
        j["height"] = h;
        j["previous_hash"] = ss(block(h)->previousHash);
        j["hash"] = bs(b.hash);
        Json list = Json::array();
        for (quint32 i = b.first; i < b.end; ++i)
            list.push_back(bs(m_transfers[i].txId));
        j["tx_ids"] = std::move(list);
        j["at"] = b.at;
    } else {
        const Stored &s = m_transfers[e.index];
        if (e.op == Op::Mint) {
            j["op"] = "mint";
            j["tx_id"] = bs(s.txId);
            j["address"] = bs(m_addresses[s.recipient]);
            j["asset"] = ss(m_assets[s.asset]);
            j["amount"] = s.amount;
        } else {
            j["op"] = "book";
            j["tx_id"] = bs(s.txId);
            j["kind"] = ss(kindName(int(s.kind)));
            j["sender"] = bs(m_addresses[s.sender]);
            j["recipient"] = bs(m_addresses[s.recipient]);
            j["asset"] = ss(m_assets[s.asset]);
            j["amount"] = s.amount;
            j["nonce"] = s.nonce;
            j["at"] = s.at;
        }
    }
    j["lseq"] = lseq;
    return j;
}

Json DevnetLedger::snapshot() const
{
    Json out;
    out["genesis_hash"] = ss(m_genesisHash);
    Json records = Json::array();
    for (qint64 l = 1; l <= lastSequence(); ++l)
        records.push_back(recordJson(l));
    out["records"] = std::move(records);
    return out;
}

// Replaces the whole ledger and replays the records through apply(), which does not journal them
// again. The journal callback is saved first because the assignment would drop it. The old state
// is gone before the records are read, so a throw leaves a ledger filled only part of the way.
void DevnetLedger::restore(const Json &snapshot)
{
    if (!snapshot.is_object())
        throw std::runtime_error("ledger snapshot is no object");
    const Journal journal = m_journal;
    *this = DevnetLedger(QString::fromUtf8(bytesOf(snapshot, "genesis_hash")));
    m_journal = journal;
    const auto records = snapshot.find("records");
    if (records == snapshot.end() || !records->is_array())
        throw std::runtime_error("ledger snapshot without records");
    for (const Json &r : *records)
        apply(r);
}

QByteArray DevnetLedger::encodeRecords(qint64 afterLseq, qint64 uptoLseq) const
{
    qint64 last = 0;
    return encodeRecords(afterLseq, uptoLseq, std::numeric_limits<qint64>::max(), &last);
}

// Cuts only between records and sets *lastLseq to the last one written, so the caller goes on from
// there. When there is nothing to write the result is empty and *lastLseq equals afterLseq.
QByteArray DevnetLedger::encodeRecords(qint64 afterLseq, qint64 uptoLseq, qint64 maxBytes, qint64 *lastLseq) const
{
    QByteArray out;
    Writer w(out);
    *lastLseq = afterLseq;
    for (qint64 l = afterLseq + 1; l <= std::min(uptoLseq, lastSequence()); ++l) {
        const qsizetype before = out.size();
        const LogEntry &e = m_log[std::size_t(l - 1)];
        w.u8(quint8(e.op));
        if (e.op == Op::Block) {
            const StoredBlock &b = m_blocks[e.index];
            // Neither the ids nor the previous hash are written, as a replay knows both by the
            // time it gets here: the ids are the next pending ones and the previous hash is the
            // head.
            w.i64(qint64(e.index) + 1);
            w.i64(b.at);
            w.text(b.hash);
            w.u32(b.end - b.first);
        } else {
            const Stored &s = m_transfers[e.index];
            w.u8(quint8(s.kind));
            w.text(s.txId);
            // A mint has no sender; applyEncoded() insists on the empty text written here.
            w.text(e.op == Op::Mint ? QByteArray() : m_addresses[s.sender]);
            w.text(m_addresses[s.recipient]);
            w.text(m_assets[s.asset].toUtf8());
            w.i64(s.amount);
            w.i64(s.nonce);
            w.i64(s.at);
        }
        // The size is known only after writing, so a record that goes over is taken back. With a
        // limit of 100 and records of 60 bytes, the second makes 120 and is cut off, leaving 60.
        // The first record stays whatever its size, so the caller always moves on.
        if (out.size() > maxBytes && l > afterLseq + 1) {
            out.truncate(before);
            break;
        }
        *lastLseq = l;
    }
    return out;
}

void DevnetLedger::reserve(qint64 records)
{
    // Stops a negative count before the cast to std::size_t would make it enormous.
    if (records <= 0)
        return;
    m_transfers.reserve(std::size_t(records));
    m_log.reserve(std::size_t(records));
    m_byTxId.reserve(qsizetype(records));
}

// The bytes carry no sequence numbers: they are counted up from firstLseq, and applyParsed()
// refuses the first record if that does not follow what the ledger already holds.
void DevnetLedger::applyEncoded(const QByteArray &bytes, qint64 firstLseq)
{
    Reader r(bytes, 0);
    qint64 lseq = firstLseq;
    while (!r.done()) {
        // Kept from before the first read, so the RecordError below names where the record starts
        // and not where reading it failed.
        const qint64 at = r.at();
        try {
            Parsed p;
            p.lseq = lseq;
            const quint8 op = r.u8();
            if (op == quint8(Op::Block)) {
                p.op = Op::Block;
                p.height = r.i64();
                p.at = r.i64();
                p.hash = r.text();
                p.count = r.u32();
            } else if (op == quint8(Op::Mint) || op == quint8(Op::Book)) {
                p.op = Op(op);
                const quint8 kind = r.u8();
                // Has to come before kindName(), which uses the number as an index.
                if (kind > quint8(Kind::Reward))
                    throw std::runtime_error("ledger record of no kind");
                p.kind = kindName(kind);
                p.txId = r.text();
                p.sender = r.text();
                p.recipient = r.text();
                p.asset = QString::fromUtf8(r.text());
                p.amount = r.i64();
                p.nonce = r.i64();
                p.at = r.i64();
                // These fields mean nothing for a mint and are written empty or 0. Insisting on
                // that catches a damaged byte that would otherwise go unnoticed.
                if (p.op == Op::Mint && (kind != quint8(Kind::Genesis) || !p.sender.isEmpty() || p.nonce != 0 || p.at != 0))
                    throw std::runtime_error("ledger mint of another kind");
            } else {
                throw std::runtime_error("unknown ledger record");
            }
            applyParsed(p);
        } catch (const std::runtime_error &e) {
            throw RecordError(e.what(), at);
        }
        ++lseq;
    }
}

// Copies the sums instead of pointing at them, so the checkpoint can be written elsewhere while
// the ledger takes further bookings.
DevnetLedger::Checkpoint DevnetLedger::checkpoint() const
{
    Checkpoint c;
    c.lseq = lastSequence();
    c.height = height();
    c.headHash = headHash();
    c.addresses = m_addresses;
    c.assets = m_assets;
    c.balances = m_balances;
    c.outgoing = m_outgoing;
    c.totals = m_totals;
    return c;
}

Json DevnetLedger::Checkpoint::toJson() const
{
    Json j;
    j["lseq"] = lseq;
    j["height"] = height;
    j["head_hash"] = ss(headHash);
    Json totalsJson = Json::object();
    for (std::size_t a = 0; a < assets.size(); ++a)
        totalsJson[ss(assets[a])] = totals[a];
    j["totals"] = std::move(totalsJson);
    // [address, asset, units] for every balance that is not zero; [address, n] for nonces.
    Json held = Json::array();
    for (std::size_t a = 0; a < assets.size(); ++a)
        for (std::size_t i = 0; i < balances[a].size(); ++i)
            if (balances[a][i] != 0)
                held.push_back(Json::array({bs(addresses[i]), ss(assets[a]), balances[a][i]}));
    j["balances"] = std::move(held);
    Json nonces = Json::array();
    for (std::size_t i = 0; i < outgoing.size(); ++i)
        if (outgoing[i] != 0)
            nonces.push_back(Json::array({bs(addresses[i]), outgoing[i]}));
    j["nonces"] = std::move(nonces);
    return j;
}

// Splits toJson() into a head record without rows, followed by the balances and then the nonces in
// chunks. Ten balances at four per record give chunks of 4, 4 and 2. rowsPerRecord must be at
// least 1, or the loop would not advance.
std::vector<Json> DevnetLedger::Checkpoint::toRecords(std::size_t rowsPerRecord) const
{
    Json whole = toJson();
    std::vector<Json> out;
    Json head = whole;
    head.erase("balances");
    head.erase("nonces");
    out.push_back(Json{{"ledger", std::move(head)}});
    for (const char *part : {"balances", "nonces"}) {
        const Json &rows = whole[part];
        for (std::size_t i = 0; i < rows.size(); i += rowsPerRecord) {
            Json chunk = Json::array();
            for (std::size_t j = i; j < std::min(rows.size(), i + rowsPerRecord); ++j)
                chunk.push_back(rows[j]);
            out.push_back(Json{{part, std::move(chunk)}});
        }
    }
    return out;
}

// Compares a checkpoint in the form of toJson(), its rows in one piece again, with the ledger
// replayed from history. It changes nothing and throws at the first difference.
void DevnetLedger::verify(const Json &c) const
{
    const auto fail = [](const char *what) { throw std::runtime_error(std::string("the ledger's history does not give the snapshot's ") + what); };
    if (!c.is_object() || integerOf(c, "lseq") != lastSequence())
        fail("record count");
    if (integerOf(c, "height") != height() || QString::fromUtf8(bytesOf(c, "head_hash")) != headHash())
        fail("head");
    const auto totals = c.find("totals");
    if (totals == c.end() || !totals->is_object() || totals->size() != m_assets.size())
        fail("supply");
    for (const auto &[asset, units] : totals->items())
        if (!units.is_number_integer() || totalUnits(QString::fromStdString(asset)) != units.get<qint64>())
            fail("supply");
    // The rows below prove only the balances they name, so their number is compared as well. If
    // the ledger has three balances that are not zero and the checkpoint lists two of them
    // correctly, every row matches and only the count shows the gap.
    std::size_t nonZero = 0, nonZeroNonces = 0;
    for (std::size_t a = 0; a < m_assets.size(); ++a)
        nonZero += std::size_t(std::count_if(m_balances[a].begin(), m_balances[a].end(), [](qint64 v) { return v != 0; }));
    nonZeroNonces = std::size_t(std::count_if(m_outgoing.begin(), m_outgoing.end(), [](qint64 v) { return v != 0; }));
    const auto held = c.find("balances");
    const auto nonces = c.find("nonces");
    if (held == c.end() || !held->is_array() || held->size() != nonZero || nonces == c.end() || !nonces->is_array()
        || nonces->size() != nonZeroNonces)
        fail("balances");
    // The type checks stand before the get() calls, so a malformed row ends in the same message as
    // a wrong balance and not in a JSON type error.
    for (const Json &row : *held)
        if (!row.is_array() || row.size() != 3 || !row[0].is_string() || !row[1].is_string() || !row[2].is_number_integer()
            || balance(QString::fromStdString(row[0].get<std::string>()), QString::fromStdString(row[1].get<std::string>())) != row[2].get<qint64>())
            fail("balances");
    for (const Json &row : *nonces)
        if (!row.is_array() || row.size() != 2 || !row[0].is_string() || !row[1].is_number_integer()
            || outgoingCount(QString::fromStdString(row[0].get<std::string>())) != row[1].get<qint64>())
            fail("nonces");
}

} // namespace zarn::test
