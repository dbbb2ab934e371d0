/*
 * Turns the home's state into the texts, flags and rows that the wallet tab draws, and holds what
 * the user does to that view. inputs() copies the state into one plain value, and the functions
 * for the summary, the coin list, the cards and the expert panels take that copy instead of the
 * home, so one pass works on one picture. Recent activity goes another way: stored history lines
 * and the chain's receipts both become a RecentEvent, are worded by the same function and are then
 * merged by time. The search text, the balance filter and the added coins live here, and changing
 * them emits changed().
 */
#include "home/wallet_controller.h"

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/search_fold.h"
#include "frame/l10n/zarn_tr.h"
#include "security/runtime/live_security_runtime.h"
#include "wallet/keys/address_engine.h"
#include "home/home_state.h"
#include "home/home_transfers.h"
#include "home/send_flow.h"
#include "home/swap_controller.h"
#include "markets/engine_errors.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <tuple>

namespace zarn {

namespace {

const QString kUsdt = QStringLiteral("USDT");
const QString kZarn = QStringLiteral("ZARN");
const QString kLabChain = QString::fromLatin1(kKw6ChainId);

// The comparison is exact, so callers pass an upper-case symbol, as addChosenCoins does.
bool isBuiltIn(const QString &symbol)
{
    for (const Coin &c : builtInCoins())
        if (c.symbol == symbol)
            return true;
    return false;
}

// Shown amounts follow the active language (decimal separator) with the coin's own places.
QString withSymbol(double value, int decimals, const QString &symbol) { return zarnNumber(value, decimals) + QLatin1Char(' ') + symbol; }

QString coinText(double value, const QString &symbol) { return zarnCoinAmount(value, symbol); }

} // namespace

// ---- inputs ----------------------------------------------------------------

double ZarnWalletInputs::balance(const QString &symbol) const
{
    // The first entry with the symbol wins. A coin without an entry reads as 0, the same as one
    // held at zero.
    for (const auto &e : balances)
        if (e.first == symbol)
            return e.second;
    return 0;
}

// The whole on-chain amount, with the vault's share still in it. A figure left from an earlier
// connection is not used: disconnected gives 0.
double ZarnWalletInputs::chainZarn() const { return chainConnected ? onChainBalance.value_or(0.0) : 0.0; }

// What is left on the chain once the vault's share is taken off: 100 on the chain with 30 in the
// vault gives 70. With 20 and 30 it gives 0, as the clamp stops a negative amount from reaching
// the cards and the total.
double ZarnWalletInputs::zarnChainAmount() const
{
    return chainConnected ? std::max(0.0, onChainBalance.value_or(0.0) - vaultZarn) : 0.0;
}

// Only ZARN is read from the chain. Its entry in the local balances can differ, and summary()
// shows that one separately as the synced balance.
double ZarnWalletInputs::amountOf(const QString &symbol) const { return symbol == kZarn ? zarnChainAmount() : balance(symbol); }

// ---- controller ------------------------------------------------------------

ZarnWalletController::ZarnWalletController(ZarnHomeState &home, QObject *parent) : QObject(parent), m_home(home) {}

// Splits a line into a short text for display and the full id. The id is taken from the line as
// given, before long words are cut, because the shortened text can no longer supply it.
ZarnWalletController::HistoryRow ZarnWalletController::historyRow(const QString &line)
{
    // Ids and addresses are one long word; no word of a sentence is this long.
    static const QRegularExpression longWord(QStringLiteral("[A-Za-z0-9_]{24,}"));
    // Anchored to the end of the line, so a bracketed address in the middle is not taken for the
    // id. This form is tried before the "Tx: " field.
    static const QRegularExpression lastBrackets(QStringLiteral("\\(([A-Za-z0-9_]{24,})\\)\\s*$"));
    // A record's own line names its transfer as "Tx: <id>".
    static const QRegularExpression txField(QStringLiteral("(?:^| )Tx: ([A-Za-z0-9_]{8,})"));
    HistoryRow row;
    if (const auto m = lastBrackets.match(line); m.hasMatch())
        row.id = m.captured(1);
    else if (const auto tx = txField.match(line); tx.hasMatch())
        row.id = tx.captured(1);
    row.text = line;
    row.text.replace(QStringLiteral(" -> "), QStringLiteral(" \u2192 "));
    row.text.replace(QStringLiteral(" <- "), QStringLiteral(" \u2190 "));
    // The iterator walks the text as it was when matching began, so replacing inside row.text does
    // not disturb it. A 40-character id becomes its first 10 characters, an ellipsis and its last
    // 6, 17 in all.
    for (auto it = longWord.globalMatch(row.text); it.hasNext();) {
        const QString word = it.next().captured(0);
        row.text.replace(word, word.left(10) + QStringLiteral("\u2026") + word.right(6));
    }
    return row;
}

// Reads a stored Turkish line back into its parts. The patterns cover the whole line, and nullopt
// means the line is not fully understood; recentRows then shows the translated sentence instead of
// a partial reading.
std::optional<ZarnWalletController::RecentEvent> ZarnWalletController::recentEvent(const QString &line)
{
    using Kind = RecentEvent::Kind;
    using State = RecentEvent::State;
    // The stored forms: a chain line (a send's answer, or a receipt as earlier releases
    // kept it), a relay send, and a send's record with its details.
    static const QRegularExpression chainLine(QStringLiteral(
        "^ZİNCİR (GÖNDER|AL) · (?:(BEKLEMEDE|BAŞARISIZ) · )?(\\d+(?:\\.\\d+)?) (\\S+) (->|<-) (\\S+) \\(([^()\\s]+)\\)$"));
    static const QRegularExpression relayLine(QStringLiteral("^GÖNDER · (\\d+(?:\\.\\d+)?) (\\S+) -> (.+) \\(([^()\\s]+)\\)$"));
    // The bracket must follow the coin directly, while a relay line has an arrow there, so no line
    // can match both patterns.
    static const QRegularExpression recordLine(QStringLiteral("^GÖNDER · (\\d+(?:\\.\\d+)?) (\\S+) \\((.*)\\)$"));
    RecentEvent e;
    // "ZİNCİR GÖNDER · BEKLEMEDE · 2.5 ZARN -> abc (tx1)" gives sent, pending, 2.5, ZARN, party
    // abc and id tx1.
    if (const auto m = chainLine.match(line); m.hasMatch()) {
        const bool out = m.captured(1) == QStringLiteral("GÖNDER");
        // The verb and the arrow must agree: GÖNDER goes with "->" and AL with "<-". A line that
        // mixes them has no clear direction and is left to be shown as written.
        if (out != (m.captured(5) == QLatin1String("->")))
            return std::nullopt;
        e.id = m.captured(7);
        // The faucet prefix is looked at only for incoming lines; an outgoing one is a send
        // whatever its id.
        e.kind = out ? Kind::sent : e.id.startsWith(QLatin1String("faucet_")) ? Kind::grant : Kind::received;
        e.state = m.captured(2).isEmpty() ? State::final : m.captured(2) == QLatin1String("BEKLEMEDE") ? State::pending : State::refused;
        e.amount = m.captured(3);
        e.coin = m.captured(4);
        // A grant keeps its party empty, and recentEventTexts then leaves out the arrow and the
        // name.
        if (e.kind != Kind::grant)
            e.party = m.captured(6);
        return e;
    }
    if (const auto m = relayLine.match(line); m.hasMatch()) {
        e.amount = m.captured(1);
        e.coin = m.captured(2);
        e.party = m.captured(3);
        e.id = m.captured(4);
        return e;
    }
    const auto m = recordLine.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    e.amount = m.captured(1);
    e.coin = m.captured(2);
    std::optional<State> state;
    bool booked = false;
    // The bracket holds fields joined by " · ", in no required order. Each must be known: some are
    // skipped, some fill in the event, and one unknown field rejects the whole line. A new field
    // in the stored records therefore has to be added here, or those records fall back to plain
    // sentences.
    for (const QString &field : m.captured(3).split(QStringLiteral(" · "))) {
        if (field == QLatin1String("Blockchain") || field.startsWith(QLatin1String("Ref: ")) || field.startsWith(QLatin1String("Komisyon: ")))
            continue;
        if (field.startsWith(QLatin1String("Blok #")))
            booked = true;
        else if (field.startsWith(QStringLiteral("Alıcı: ")))
            e.party = field.mid(7);
        else if (field.startsWith(QLatin1String("Tx: ")))
            e.id = field.mid(4);
        else if (field == home_transfers::unsettledStatus() || field == QLatin1String("Beklemede"))
            state = State::unknown;
        else if (field == home_transfers::notSentStatus())
            state = State::notSent;
        else if (field == home_transfers::refusedStatus())
            state = State::refused;
        else
            return std::nullopt; // a shape this list does not know: shown as written
    }
    // An amount with only a reference or a fee says nothing about the outcome, so a status, a
    // block or an id is required before the line counts as a transfer.
    if (!state && !booked && e.id.isEmpty())
        return std::nullopt;
    // A written status outranks the block and the id: "Blok #12 · Tx: ab" alone is final, but with
    // "Beklemede" added it is unknown.
    e.state = state.value_or(State::final);
    return e;
}

// Reads a receipt from the side of one address. It returns nullopt when that address is no party
// to the transfer, and for a failed incoming one.
std::optional<ZarnWalletController::RecentEvent> ZarnWalletController::recentEvent(const ZarnTestnetTxReceipt &r, const QString &ownAddress)
{
    using Kind = RecentEvent::Kind;
    using State = RecentEvent::State;
    // Without an own address there is no side to take, and an empty one would equal an empty
    // sender or recipient in the comparisons below.
    const QString own = ownAddress.trimmed();
    if (own.isEmpty())
        return std::nullopt;
    RecentEvent e;
    e.amount = ZarnSendFlow::exactAmountText(r.amountUnits, 4);
    e.coin = kZarn;
    e.id = r.txId;
    // Both statuses short of completion are shown as pending; the row does not tell them apart.
    const bool pending = r.status == ZarnTestnetTxStatus::pending || r.status == ZarnTestnetTxStatus::unfinalized;
    e.state = pending ? State::pending : State::final;
    // The sender is tested first, so a transfer to oneself appears once, as sent. A failed send
    // stays visible as refused, since the user started it.
    if (r.sender.compare(own, Qt::CaseInsensitive) == 0) {
        e.kind = Kind::sent;
        e.party = ZarnAddressEngine::shownForm(r.recipient);
        if (r.status == ZarnTestnetTxStatus::failed)
            e.state = State::refused;
        return e;
    }
    // A failed incoming transfer is dropped: it brought nothing, and a row would read as money
    // received.
    if (r.recipient.compare(own, Qt::CaseInsensitive) != 0 || r.status == ZarnTestnetTxStatus::failed)
        return std::nullopt;
    // The test network's faucet names its grants so; the sender is its own genesis account.
    e.kind = r.txId.startsWith(QLatin1String("faucet_")) ? Kind::grant : Kind::received;
    if (e.kind == Kind::received)
        e.party = ZarnAddressEngine::shownForm(r.sender);
    return e;
}

// Returns the short text for the row and the whole text behind it, with the id on a line of its
// own when there is one. A pending send reads like "Gönderildi · 2.5 ZARN → abc · Beklemede".
std::pair<QString, QString> ZarnWalletController::recentEventTexts(const RecentEvent &e)
{
    using Kind = RecentEvent::Kind;
    using State = RecentEvent::State;
    const QString kind = e.kind == Kind::sent       ? zarnTr(QStringLiteral("Gönderildi"))
                         : e.kind == Kind::received ? zarnTr(QStringLiteral("Alındı"))
                                                    : zarnTr(QStringLiteral("Test ağı dağıtımı"));
    QString whole = kind + QStringLiteral(" · ") + zarnDecimal(e.amount) + QLatin1Char(' ') + e.coin;
    if (!e.party.isEmpty())
        whole += (e.kind == Kind::sent ? QStringLiteral(" \u2192 ") : QStringLiteral(" \u2190 ")) + e.party;
    // The state in the words the record and the history page use for it.
    QString state;
    // A final event gets no word, so a missing state at the end of a row means the transfer is
    // done.
    switch (e.state) {
    case State::final:
        break;
    case State::pending:
        state = zarnTr(QStringLiteral("Beklemede"));
        break;
    case State::unknown:
        state = zarnTr(home_transfers::unsettledStatus());
        break;
    case State::notSent:
        state = zarnTr(home_transfers::notSentStatus());
        break;
    case State::refused:
        state = zarnTr(home_transfers::refusedStatus());
        break;
    }
    if (!state.isEmpty())
        whole += QStringLiteral(" · ") + state;
    // The arrows are already in place, so this call only shortens long words such as the party's
    // address. The whole text keeps them in full.
    const QString shown = historyRow(whole).text;
    // The id as the history page's card names it.
    return {shown, e.id.isEmpty() ? whole : whole + QLatin1Char('\n') + zarnTrf(QStringLiteral("Zincir işlemi · {0}"), QStringList{e.id})};
}

// Merges two lists, each running from newest to oldest, into at most `limit` rows. The local lines
// are not sorted here, so `history` must arrive newest first.
std::vector<ZarnWalletController::RecentRow> ZarnWalletController::recentRows(const QStringList &history, const LineTime &timeOf,
                                                                              const std::optional<ZarnTestnetHistoryReport> &chain,
                                                                              const QString &ownAddress, int limit,
                                                                              const QSet<QString> &ownedByRecords,
                                                                              const LineAtomic &atomicOf)
{
    struct Timed {
        RecentRow row;
        qint64 sortMs;
    };
    // Local lines keep their order; one without a time (from another device) sorts as the
    // line before it.
    std::vector<Timed> local;
    // Untimed lines at the top get the maximum and so stay above every dated row. For the times
    // none, 500, none, 300 the sort keys are maximum, 500, 500, 300.
    qint64 previous = std::numeric_limits<qint64>::max();
    // No more than `limit` of them can be shown, whatever the chain adds.
    for (const QString &line : history.mid(0, limit)) {
        RecentRow row;
        // The lines are kept as the Turkish sentences they were written in, figures with
        // '.'. A transfer's line is shown by what it tells of; any other through the
        // language's patterns, its figures written the language's way. The id comes from
        // the stored line.
        if (std::optional<RecentEvent> event = recentEvent(line)) {
            // A stored atomic amount replaces the figure parsed from the text, so the row shows
            // the exact value.
            if (atomicOf)
                if (const std::optional<qint64> atomic = atomicOf(line))
                    event->amount = ZarnSendFlow::exactAmountText(*atomic, 4);
            std::tie(row.text, row.whole) = recentEventTexts(*event);
        } else {
            row.whole = zarnDecimalsInLine(zarnTr(line));
            row.text = historyRow(row.whole).text;
        }
        row.id = historyRow(line).id;
        // chainTx and id can differ: "Tx: ab12" is accepted as a chain transaction, but it is too
        // short for historyRow, which then leaves id empty.
        row.chainTx = chainTxId(line);
        if (timeOf)
            if (const auto t = timeOf(line)) {
                // Only a line's own time is shown. The borrowed one serves as sort key alone, so
                // an undated row stays undated on screen.
                row.time = t->toDateTime();
                previous = t->msSinceEpoch();
            }
        local.push_back({row, previous});
    }
    // The chain's receipts that no local line names already, nor stands for.
    std::vector<Timed> fromChain;
    if (chain) {
        // Receipts that are not completed share the maximum sort key, and the stable sort keeps
        // this order of the lists among them: unfinalized, pending, failed.
        for (const auto *list : {&chain->unfinalized, &chain->pending, &chain->failed, &chain->completed}) {
            for (const ZarnTestnetTxReceipt &r : *list) {
                // The whole history is searched, not just the lines taken above. A receipt whose
                // line lies beyond the limit would otherwise come back as a second account of the
                // same transfer.
                if (r.txId.isEmpty() || ownedByRecords.contains(r.txId)
                    || std::any_of(history.begin(), history.end(), [&](const QString &l) { return l.contains(r.txId); }))
                    continue;
                const std::optional<RecentEvent> event = recentEvent(r, ownAddress);
                if (!event)
                    continue;
                RecentRow row;
                std::tie(row.text, row.whole) = recentEventTexts(*event);
                row.id = r.txId;
                row.chainTx = r.txId;
                if (r.time)
                    row.time = r.time->toLocalTime();
                // Not final yet, or without a time: newest.
                const bool open = r.status != ZarnTestnetTxStatus::completed;
                fromChain.push_back({row, r.time && !open ? r.time->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max()});
            }
        }
        std::stable_sort(fromChain.begin(), fromChain.end(), [](const Timed &a, const Timed &b) { return a.sortMs > b.sortMs; });
    }
    std::vector<RecentRow> rows;
    auto l = local.begin();
    auto c = fromChain.begin();
    while (int(rows.size()) < limit && (l != local.end() || c != fromChain.end())) {
        // On equal times the local line goes first. Local 500, 300 and chain 400, 300 come out as
        // 500 local, 400 chain, 300 local, 300 chain.
        const bool takeLocal = c == fromChain.end() || (l != local.end() && l->sortMs >= c->sortMs);
        rows.push_back(takeLocal ? (l++)->row : (c++)->row);
    }
    return rows;
}

// Feeds the home's data to the merge above. The owned ids are receipts that stand for sends still
// open in the activities; without a chain report there is nothing to match, so the set is empty.
std::vector<ZarnWalletController::RecentRow> ZarnWalletController::recentRows() const
{
    const ZarnHomeState &home = m_home;
    const std::optional<ZarnTestnetHistoryReport> &chain = home.accountTransfers();
    const QSet<QString> owned =
        chain ? home_transfers::receiptsOfOpenSends(home.activities(), *chain, home.walletAddress().trimmed()) : QSet<QString>();
    return recentRows(home.history(), [&home](const QString &line) { return home.historyTime(line); }, chain, home.walletAddress(),
                      kRecentHistoryRows, owned, [&home](const QString &line) { return home.historyAtomic(line); });
}

std::optional<QString> ZarnWalletController::chainTxId(const QString &line)
{
    // The id must end at " ·", a closing bracket or the end of the line. One with a foreign
    // character or more than 128 characters gives no match rather than a cut id. "(Tx: ab12 · Blok
    // #5)" gives ab12.
    static const QRegularExpression tx(QStringLiteral("(?:^|· |\\()Tx: ([A-Za-z0-9_:.-]{1,128})(?= ·|\\)|$)"));
    if (const auto m = tx.match(line); m.hasMatch())
        return m.captured(1);
    // Chain lines carry the id in their last brackets without "Tx:". Other lines with a bracketed
    // id, such as relay sends, get no chain transaction from it.
    if (line.startsWith(QStringLiteral("ZİNCİR ")))
        if (const QString id = historyRow(line).id; !id.isEmpty())
            return id;
    return std::nullopt;
}

// Tells a suspended openAddCoinCatalog that the controller is gone. Leave m_home alone here: when
// the home deletes this object as its child, the home's own part has already been destroyed.
ZarnWalletController::~ZarnWalletController() { *m_alive = false; }

void ZarnWalletController::setSearch(const QString &text)
{
    // An unchanged text emits nothing, which spares the listeners a needless update.
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT changed();
}

void ZarnWalletController::setOnlyWithBalance(bool on)
{
    if (on == m_onlyWithBalance)
        return;
    m_onlyWithBalance = on;
    Q_EMIT changed();
}

// Copies the state at one moment. The result does not follow later changes, so take a new one for
// each update instead of keeping it.
ZarnWalletInputs ZarnWalletController::inputs() const
{
    ZarnWalletInputs in;
    in.balances = m_home.balances().entries();
    in.lockedUsdt = m_home.lockedBalances().value(kUsdt, 0.0);
    // The home's own vault state, the one the vault page moves and the relay syncs.
    in.vaultZarn = m_home.vaultHeld(kZarn);
    in.vaultValue = m_home.vaultValueUsd();
    in.showBalances = m_home.showBalances();
    in.easyMode = m_home.easyMode();
    in.chainConnected = m_home.chainConnected();
    in.onChainBalance = m_home.onChainBalance();
    in.chainHeight = m_home.chainHeight();
    in.genesisVerified = m_home.genesisVerified();
    in.addressRegistered = m_home.addressRegistered();
    in.relayUnreachable = m_home.relayUnreachable();
    in.pendingUnlockCount = m_home.pendingUnlockCount();
    in.legacyZarnBalance = m_home.legacyZarnBalance();
    in.legacyUsdtBalance = m_home.legacyUsdtBalance();
    in.legacyAddress = m_home.legacyAddress();
    in.pinnedGenesis = Kw6Config::current().pinnedGenesis;
    in.history = m_home.history();
    return in;
}

// Sums the built-in coins only; added coins and those known just by a balance have cards but do
// not enter the total. ZARN comes in without its vault share, which summary() adds through the
// vault's value.
double ZarnWalletController::portfolio(const ZarnWalletInputs &in)
{
    double total = 0;
    for (const Coin &c : builtInCoins())
        total += in.amountOf(c.symbol) * c.price;
    return total;
}

// Stands in for a coin known only by a balance entry. The symbol doubles as its name, and at price
// 1.0 its card shows 5 units as about $5.
Coin ZarnWalletController::balanceOnlyCoin(const QString &symbol)
{
    return Coin{symbol, symbol, symbol + QStringLiteral(" (Testnet)"), 1.0, 4};
}

// The symbol is put in upper case to match the balance entry that addChosenCoins makes. A coin
// without a price gets 0, so its dollar value reads as zero.
Coin ZarnWalletController::catalogueCoin(const ZarnUniversalCoin &coin)
{
    return Coin{coin.symbol.toUpper(), coin.name, coin.selectedNetwork, coin.priceUsd.value_or(0.0), 4};
}

// Built-in coins come first, then the added ones, then any other coin with a positive balance. The
// first two groups are joined unchecked, so addChosenCoins has to keep built-in symbols out of the
// custom list.
std::vector<Coin> ZarnWalletController::coinList(const ZarnWalletInputs &in, const std::vector<Coin> &custom)
{
    std::vector<Coin> coins = builtInCoins();
    coins.insert(coins.end(), custom.begin(), custom.end());
    // Looks at the growing list by reference, so a coin pushed in the loop below counts as listed
    // at once and cannot appear twice.
    const auto listed = [&](const QString &symbol) {
        for (const Coin &c : coins)
            if (c.symbol == symbol)
                return true;
        return false;
    };
    for (const auto &e : in.balances)
        if (e.second > 0 && !listed(e.first))
            coins.push_back(balanceOnlyCoin(e.first));
    return coins;
}

// Decides what the balance filter keeps. An added coin passes even at zero, so a coin just picked
// does not vanish at once.
bool ZarnWalletController::isPositive(const ZarnWalletInputs &in, const QSet<QString> &added, const QString &symbol)
{
    // ZARN counts also by what the chain holds: a funded chain account whose local
    // entry was never filled must not vanish under "Bakiyeli".
    return in.balance(symbol) > 0 || in.amountOf(symbol) > 0 || added.contains(symbol);
}

std::vector<Coin> ZarnWalletController::filterCoins(const std::vector<Coin> &coins, const ZarnWalletInputs &in, const QSet<QString> &added,
                                                    bool onlyWithBalance, const QString &search)
{
    // Folded once for all coins. A search of spaces alone trims to nothing and filters nothing
    // out.
    const QString needle = zarnSearchFold(search.trimmed());
    std::vector<Coin> out;
    for (const Coin &c : coins) {
        if (onlyWithBalance && !isPositive(in, added, c.symbol))
            continue;
        if (!needle.isEmpty() && !zarnSearchContains(c.symbol, needle) && !zarnSearchContains(c.name, needle))
            continue;
        out.push_back(c);
    }
    return out;
}

std::vector<Coin> ZarnWalletController::shownCoins() const
{
    // The list and the filter share one copy of the state, so a coin cannot be listed by one
    // balance and judged by another.
    const ZarnWalletInputs in = inputs();
    return filterCoins(coinList(in, m_customCoins), in, m_addedSymbols, m_onlyWithBalance, m_search);
}

// ---- texts -----------------------------------------------------------------

QString ZarnWalletController::genesisCaption(const QString &pinnedGenesis, bool connected, qint64 height)
{
    // The prefix is removed before cutting, so all eight places show digits of the hash:
    // "0xab12cd34ef" gives "ab12cd34".
    QString digits = pinnedGenesis.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (connected)
        return zarnTrf(QStringLiteral("{0} · Genesis {1}... (#{2})"), {kLabChain, digits.left(8), QString::number(height)});
    return zarnTrf(QStringLiteral("{0} · Genesis {1}... (Genesis Bekleniyor)"), {kLabChain, digits.left(8)});
}

// Hiding balances masks the amounts but not the chain's state, the block height or the
// registration.
ZarnWalletSummary ZarnWalletController::summary(const ZarnWalletInputs &in)
{
    const bool show = in.showBalances;
    ZarnWalletSummary s;
    // Everything the account holds: the wallet's coins and what it put in its vault.
    s.total = show ? QStringLiteral("$ ") + zarnNumber(portfolio(in) + in.vaultValue, 2) : maskedTotal();
    s.usable = show ? coinText(in.balance(kUsdt), kUsdt) : masked();
    s.locked = show ? coinText(in.lockedUsdt, kUsdt) : masked();
    // The vault page's total: every coin in the vault at its price, not its USDT alone.
    s.vault = show ? QStringLiteral("≈ $") + zarnNumber(in.vaultValue, 2) : masked();
    // The frame and the state have separate colours: the frame asks for a verified genesis and a
    // reachable relay, the state only for a chain connection. One can be green without the other.
    s.chainFrameGreen = in.genesisVerified && !in.relayUnreachable;
    // One sentence with the state in it ("{0}"): the view colours the state.
    s.chainLabel = zarnTr(QStringLiteral("Yetkili Testnet: {0}"));
    s.chainState = in.chainConnected ? zarnTr(QStringLiteral("Bağlı")) : zarnTr(QStringLiteral("Bağlı Değil"));
    s.chainLine = zarnTrf(QStringLiteral("Yetkili Testnet: {0}"), {s.chainState});
    s.chainStateGreen = in.chainConnected;
    s.genesisCaption = genesisCaption(in.pinnedGenesis, in.chainConnected, in.chainHeight);
    s.registration = in.addressRegistered ? zarnTr(QStringLiteral("Adres Kayıtlı")) : zarnTr(QStringLiteral("Adres Kayıt Bekliyor"));
    s.registrationAmber = !in.addressRegistered;
    s.syncedBalance = zarnTrf(QStringLiteral("Senkron defterdeki bakiye: {0}"), {show ? coinText(in.balance(kZarn), kZarn) : masked()});
    // This is the full on-chain amount, vault share included, so it can exceed the figure on the
    // ZARN card.
    if (in.chainConnected)
        s.chainBalance = zarnTrf(QStringLiteral("Zincirdeki bakiye: {0} (blok #{1})"),
                                 {show ? coinText(in.chainZarn(), kZarn) : masked(), QString::number(in.chainHeight)});
    else
        s.chainBalance = zarnTr(QStringLiteral("Zincirdeki bakiye: bağlı değil"));
    // Explains that gap, for example 100 on the chain with 30 of it in the vault. The sentence
    // names both amounts, so it is left out while balances are hidden.
    if (show && in.chainConnected && in.vaultZarn > 0)
        s.balanceDifference = zarnTrf(QStringLiteral("Zincirde {0} ZARN; kasadaki {1} ZARN gönderilemez."),
                                      {zarnCoinNumber(in.chainZarn(), kZarn), zarnCoinNumber(in.vaultZarn, kZarn)});
    if (in.relayUnreachable)
        s.offlineBanner = zarnTr(QStringLiteral("Çevrimdışı Mod · Yerel Kayıtlar Korunuyor"));
    return s;
}

ZarnWalletCoinCard ZarnWalletController::card(const ZarnWalletInputs &in, const Coin &coin)
{
    ZarnWalletCoinCard c;
    c.coin = coin;
    c.title = coin.symbol == kZarn ? kZarn : coin.name;
    if (coin.symbol == kZarn)
        c.subtitle = in.chainConnected
                         ? zarnTrf(QStringLiteral("Yetkili Testnet ({0} · #{1})"), QStringList{kLabChain, QString::number(in.chainHeight)})
                         : zarnTr(QStringLiteral("Yetkili Testnet · Bağlı Değil"));
    else if (coin.symbol == kUsdt)
        c.subtitle = zarnTr(QStringLiteral("Tether · Toplu örnek bakiye"));
    else
        c.subtitle = coin.network;
    // For ZARN this is the on-chain amount less the vault, so its card reads 0 while the chain is
    // disconnected. 70 coins at a price of 0.5 show as about $35.
    const double value = in.amountOf(coin.symbol);
    c.amount = in.showBalances ? withSymbol(value, coin.decimals, coin.symbol) : masked();
    c.usd = in.showBalances ? QStringLiteral("≈ $") + zarnNumber(value * coin.price, 2) : masked();
    return c;
}

std::vector<ZarnWalletNetworkRow> ZarnWalletController::networkRows(const ZarnWalletInputs &in, const QSet<QString> &added)
{
    std::vector<ZarnWalletNetworkRow> rows;
    // Balances are kept per symbol, not per network, so assets that share a symbol would each show
    // the same sum. USDT rows say so in words instead of giving a figure.
    for (const DemoAsset &a : demoAssets()) {
        if (!isPositive(in, added, a.symbol))
            continue;
        // Figures for the expert's view: shown also while balances are masked.
        rows.push_back({a, a.symbol + QStringLiteral(" · ") + a.networkLabel,
                        a.symbol == kUsdt ? zarnTr(QStringLiteral("Ayrıştırılmadı")) : coinText(in.balance(a.symbol), a.symbol)});
    }
    return rows;
}

ZarnWalletGovernance ZarnWalletController::governance(const ZarnWalletInputs &in)
{
    // Shown even while balances are hidden, like the figures in the network rows.
    const QString chain = coinText(in.chainZarn(), kZarn);
    ZarnWalletGovernance g;
    g.chainLine = zarnTrf(QStringLiteral("V5 Testnet: zarn-testnet-v5-private-4host · Yetkili Testnet: {0} · Mainnet: KAPALI · Gerçek "
                                         "zincir bakiyesi: {1}"),
                          {kLabChain, chain});
    // The balance is not an earning: rewards have their own, chain-confirmed figures.
    g.rewardLine = zarnTr(QStringLiteral("PoW/PoS ödülleri katılım sekmesinde, zincirin doğruladığı tutarlarıyla gösterilir; cüzdan bakiyesi ödül "
                                         "sayılmaz."));
    // With nothing on the old address legacyLine stays empty.
    if (in.legacyZarnBalance > 0 || in.legacyUsdtBalance > 0) {
        // Both amounts are named even if one is zero. This text is argument {0} in both sentences;
        // the address is {1}, although it is printed first.
        const QString held = coinText(in.legacyZarnBalance, kZarn) + QStringLiteral(" · ") + coinText(in.legacyUsdtBalance, kUsdt);
        // What it is and how its coins get to the wallet's own address.
        g.legacyLine = in.legacyAddress.isEmpty()
            ? zarnTrf(QStringLiteral("Eski adresinizde {0} var. Bu adres hesabınıza kayıtlıdır ama bu cüzdan ondan harcayamaz; fonları taşımak "
                                     "için o adresin anahtarını tutan cüzdandan alma adresinize gönderin."),
                      {held})
            : zarnTrf(QStringLiteral("Eski adresinizde ({1}) {0} var. Bu adres hesabınıza kayıtlıdır ama bu cüzdan ondan harcayamaz; fonları "
                                     "taşımak için o adresin anahtarını tutan cüzdandan alma adresinize gönderin."),
                      {held, in.legacyAddress});
    }
    return g;
}

// An empty result means the balance is not stale. The reason is read from the shared runtime at
// each call, not from the inputs.
QString ZarnWalletController::staleBannerText()
{
    const ZarnV24LiveSecurityRuntime &runtime = ZarnV24LiveSecurityRuntime::shared();
    if (!runtime.balanceStale())
        return {};
    // A missing reason and an empty one end alike, so the brackets in the banner are never blank.
    QString reason = runtime.staleReason().value_or(QString());
    if (reason.isEmpty())
        reason = QStringLiteral("OFFLINE");
    return zarnTrf(QStringLiteral("Bayat bakiye uyarısı: RPC bağlantısı kesildi ({0})"), QStringList{reason});
}

// ---- sheet -----------------------------------------------------------------

std::optional<DemoAsset> ZarnWalletController::sheetAsset(const QString &symbol, const std::optional<DemoAsset> &given)
{
    // An asset chosen by the caller wins over the symbol's default. A symbol the lookup rejects
    // becomes nullopt, which means there is no sheet to open; other exceptions pass through.
    if (given)
        return given;
    try {
        return defaultAsset(symbol);
    } catch (const EngineFormatError &) {
        return std::nullopt;
    }
}

void ZarnWalletController::sell(const DemoAsset &asset)
{
    // The swap tab finds the asset as its source; the exchange tab is what opens.
    swapControllerFor(m_home).setFromAssetId(asset.id);
    m_home.go(1);
}

// ---- adding coins ----------------------------------------------------------

QStringList ZarnWalletController::heldKeys() const
{
    // Collects the symbols already in the wallet, in upper case and without repeats, for the
    // picker. An added coin is often in both collections below, so the check in add() is needed.
    QStringList keys;
    const auto add = [&](const QString &symbol) {
        const QString upper = symbol.toUpper();
        if (!keys.contains(upper))
            keys << upper;
    };
    for (const Coin &c : builtInCoins())
        add(c.symbol);
    for (const QString &s : m_addedSymbols)
        add(s);
    for (const Coin &c : m_customCoins)
        add(c.symbol);
    return keys;
}

QCoro::Task<void> ZarnWalletController::openAddCoinCatalog()
{
    if (!m_picker)
        co_return;
    // Both copies live in the coroutine's frame and stay readable after the controller or the home
    // is destroyed while the picker is open.
    const auto alive = m_alive;
    const QPointer<ZarnHomeState> home(&m_home);
    auto picking = m_picker(heldKeys());
    const std::vector<ZarnUniversalCoin> chosen = co_await std::move(picking);
    // This test must come before any use of a member, since after the wait `this` may no longer
    // exist.
    if (!*alive || !home)
        co_return;
    addChosenCoins(chosen);
}

void ZarnWalletController::addChosenCoins(const std::vector<ZarnUniversalCoin> &chosen)
{
    // An empty choice changes nothing, so there is no signal, no rebuild and no message.
    if (chosen.empty())
        return;
    ZarnBalanceMap &balances = m_home.balances();
    for (const ZarnUniversalCoin &coin : chosen) {
        const QString symbol = coin.symbol.toUpper();
        m_addedSymbols.insert(symbol);
        // Only a missing entry is set to zero. Adding a coin that already has a balance must not
        // wipe it.
        if (!balances.contains(symbol))
            balances.set(symbol, 0.0);
        // A built-in coin needs no custom entry, and one would list it twice. Its symbol was still
        // marked as added above, so it passes the balance filter even at zero.
        if (isBuiltIn(symbol))
            continue;
        bool present = false;
        // Checked against the list as it grows, so the same symbol picked twice in one go, perhaps
        // on two networks, gives one coin: the first.
        for (const Coin &c : m_customCoins)
            present = present || c.symbol.compare(symbol, Qt::CaseInsensitive) == 0;
        if (!present)
            m_customCoins.push_back(catalogueCoin(coin));
    }
    Q_EMIT changed();
    m_home.rebuild();
    m_home.notify(zarnTrf(QStringLiteral("{0} coin cüzdan görünümünüze eklendi."), QStringList{QString::number(chosen.size())}));
}

// Gives each home one controller, found again by its object name among the home's direct children.
// The home owns it, so the search, the filter and the added coins outlast a rebuilt tab. Changing
// the name or the parent would make the lookup miss and start a second, empty controller.
ZarnWalletController &walletControllerFor(ZarnHomeState &home)
{
    const QString name = QStringLiteral("home-wallet-controller");
    if (auto *found = home.findChild<ZarnWalletController *>(name, Qt::FindDirectChildrenOnly))
        return *found;
    auto *created = new ZarnWalletController(home, &home);
    created->setObjectName(name);
    return *created;
}

} // namespace zarn
