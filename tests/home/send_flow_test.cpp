/*
 * Drives the wallet's send flow from the typed form to what is booked, shown and stored, against a
 * fake chain and a fake relay. A shared fixture builds a home state with a flow on it; the tests
 * fill the form, run the send to its end and then read the notices, the recorded confirmations,
 * the reserved balances and the requests the fakes received. prepare() has to run before the other
 * helpers, since they use the state and flow it makes. Chain amounts are whole units, 100,000,000
 * to one ZARN, while the local balances are doubles in coins. The last part checks a stored asset
 * choice that is read after the user has already picked another.
 */
#include "home/home_test_support.h"

#include "fakes/fake_clipboard.h"

#include "security/runtime/live_security_runtime.h"
#include "home/send_flow.h"
#include "home/send_form_controller.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "home/home_transfers.h"
#include "support/l10n_support.h"
#include "markets/asset_preference_store.h"
#include "markets/demo_asset.h"
#include "home/ui/home.h"
#include "wallet/keys/address_engine.h"

#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <array>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// Used where a test has to take the relay path: bitcoin:native goes through the relay's ledger,
// zarn:native through the chain.
const QString kBtcRecipient = QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");

class SendFlowTest : public HomeFixture {
protected:
    // A home with its signing identity and a flow on it.
    ZarnSendFlow &prepare(const std::function<void(ZarnHomeServices &)> &tweak = {})
    {
        // The chain client waits between settlement reads.
        clock->setAutoAdvance(true);
        // The tweak changes the services the state gets, for instance a scripted accountTransfers,
        // so it has to be passed here and cannot be applied to a finished state.
        ZarnHomeState &s = bareState(tweak);
        // Connected before the identity is set up, so notices raised during that step are kept
        // too. The state is also the context object, which ends the connection when the state
        // goes.
        QObject::connect(&s, &ZarnHomeState::noticeRequested, &s, [this](const QString &text) { notices << text; });
        // A chain send is signed with this identity, so it must exist before a test sends. The
        // flow is made last, on a state that has come to rest.
        runTask(s.initBackgroundSigningIdentity());
        settle(s);
        // Replaces the flow of an earlier call, so a reference returned by that call must not be
        // used after this.
        flow = std::make_unique<ZarnSendFlow>(s);
        return *flow;
    }
    // No home reads it here: the flow asks the chain itself when it sends.
    void fundChain(qint64 units) { chain.balances[state->walletAddress().toLower()][QStringLiteral("ZARN")] = units; }
    // Writes straight into the form's fields and also ticks the confirmation box. A test that
    // needs the box unticked has to clear it after this call.
    void fill(const QString &recipient, const QString &amount)
    {
        flow->form().recipientText = recipient;
        flow->form().amountText = amount;
        flow->form().recipientConfirmed = true;
    }
    // Goes through the flow, which moves the state's selected asset with it; code that reads
    // selectedAssetSymbol() can do so right after.
    void choose(const QString &assetId) { flow->chooseWalletAsset(assetById(assetId)); }
    // Returns once the flow's own task is done, with its dialogs answered by the fixture. Tests
    // that look at later balance reads or at stored records call settle() after it.
    void send()
    {
        runTask(flow->send());
    }
    // Counts submits that reached the fake chain, booked or not. submitsBooked() counts the
    // accepted ones, so the two differ in meaning when an answer is lost.
    int submits() const { return int(chain.requestsTo(QStringLiteral("/v1/rpc/tx/submit")).size()); }
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last(); }

    std::unique_ptr<ZarnSendFlow> flow;
    // Keeps growing across several prepare() calls in one test, so loops that read the last notice
    // clear it before each case.
    QStringList notices;
};

// Covers the three conversions between text and units: typed text to units, units to display text,
// and units to the text that is authorised. None of them may round.
TEST(SendFlowAmounts, TypedAmountsAreExactOrRefused)
{
    struct Case {
        const char *text;
        // No value means the text is refused.
        std::optional<qint64> atomic;
    };
    // Comma and point are both decimal marks: "1,5" is 1.5 times 100,000,000, so 150,000,000
    // units. Nine places would need a tenth of a unit and is refused, as are zero, empty text and
    // exponents; a trailing space is ignored.
    const std::vector<Case> cases = {
        {"1,5", 150'000'000}, {"0.00004", 4000}, {"2.0", 200'000'000}, {"abc", std::nullopt}, {"1e3", std::nullopt},
        {"0.000000001", std::nullopt}, {"-1", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt}, {"1.5 ", 150'000'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZarnSendFlow::parseAmountAtomic(QString::fromUtf8(c.text)), c.atomic);
    }
    // Shown exactly: display places as a minimum, never rounded away.
    EXPECT_EQ(ZarnSendFlow::exactAmountText(4000, 4), QStringLiteral("0.00004"));
    // 150,000,000 units are 1.5, padded with zeros up to the four places asked for. The line above
    // goes the other way: 0.00004 needs five places and gets them.
    EXPECT_EQ(ZarnSendFlow::exactAmountText(150'000'000, 4), QStringLiteral("1.5000"));
    // Two places are asked for, yet the eight significant ones are kept.
    EXPECT_EQ(ZarnSendFlow::exactAmountText(123'456'789, 2), QStringLiteral("1.23456789"));
    // The authorisation gets the coin's own precision; finer amounts are not rounded to fit.
    const int usdt = ZarnCanonicalPrecisionAccountingBridge::tryDecimalsForSymbol(QStringLiteral("USDT"));
    // Both bounds carry the checks below: the padded text needs at least one decimal place, and a
    // single unit is too fine for the coin only if it has fewer than eight.
    ASSERT_GT(usdt, 0);
    ASSERT_LT(usdt, 8);
    // With a precision of 6, for example, the expected text would be "1.500000": exactly as many
    // places as the coin has, trailing zeros included.
    EXPECT_EQ(ZarnSendFlow::authorisationAmountText(150'000'000, QStringLiteral("USDT")),
              QStringLiteral("1.") + QStringLiteral("5").leftJustified(usdt, QLatin1Char('0')));
    // One unit is 0.00000001 and needs eight places. Cutting it to fewer would authorise zero, so
    // there is no text at all.
    EXPECT_EQ(ZarnSendFlow::authorisationAmountText(1, QStringLiteral("USDT")), std::nullopt);
}

// Each case breaks one rule and meets the others, so the notice tells which check spoke. A refusal
// here must come before the user is asked anything and before an amount is set aside.
TEST_F(SendFlowTest, ChecksBeforeAnyDialogRefuseInOrder)
{
    ZarnSendFlow &f = prepare();
    struct Case {
        const char *name;
        QString assetId;
        QString recipient;
        QString amount;
        bool confirmed;
        QString notice;
    };
    const QString zarnTo = chainAddressOf(0x22);
    // Ten ZARN leave "10,5" half a coin short while "1" is covered. The 100 USDT rule out a
    // shortage in the network mismatch case, so its notice can come from the address check alone.
    state->balances().set(QStringLiteral("ZARN"), 10);
    state->balances().set(QStringLiteral("USDT"), 100);
    const std::vector<Case> cases = {
        {"not a number", QStringLiteral("zarn:native"), zarnTo, QStringLiteral("abc"), true, QStringLiteral("Geçerli bir miktar girin.")},
        {"exponent form", QStringLiteral("zarn:native"), zarnTo, QStringLiteral("1e3"), true, QStringLiteral("Geçerli bir miktar girin.")},
        {"nine places", QStringLiteral("zarn:native"), zarnTo, QStringLiteral("0.000000001"), true, QStringLiteral("Geçerli bir miktar girin.")},
        {"negative", QStringLiteral("zarn:native"), zarnTo, QStringLiteral("-1"), true, QStringLiteral("Geçerli bir miktar girin.")},
        {"above the balance", QStringLiteral("zarn:native"), zarnTo, QStringLiteral("10,5"), true, QStringLiteral("Yetersiz bakiye")},
        {"box not ticked", QStringLiteral("zarn:native"), zarnTo, QStringLiteral("1"), false,
         QStringLiteral("Alıcı ve ağ doğrulama kutusunu işaretleyin.")},
        {"USDT to an EVM address", QStringLiteral("eip155:1/usdt"), QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F"),
         QStringLiteral("1"), true, QStringLiteral("Ağ/adres uyuşmazlığı engellendi (UNSUPPORTED_USDT_NETWORK).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Notices and confirmations are emptied for each case; otherwise a case that said nothing
        // would pass on the notice of the one before.
        notices.clear();
        confirms.clear();
        choose(c.assetId);
        fill(c.recipient, c.amount);
        // Has to follow fill(), which ticks the box.
        f.form().recipientConfirmed = c.confirmed;
        send();
        EXPECT_EQ(lastNotice(), c.notice);
        EXPECT_TRUE(confirms.isEmpty());
        EXPECT_TRUE(f.reservedBalances().isEmpty());
    }
    // Checked once after the loop: none of the cases may have reached the chain.
    EXPECT_EQ(submits(), 0);
}

// Follows one accepted send through the places it leaves a trace: the approval text, the signed
// request, the chain's balances, the security runtime's history, the home's records and the form.
TEST_F(SendFlowTest, ASignedZarnSendIsBookedRecordedAndClearsTheForm)
{
    ZarnSendFlow &f = prepare();
    // 5,000,000,000 units are 50 ZARN, the same as the local entry set next, so neither the
    // chain's check nor the local one stands in the way.
    fundChain(5'000'000'000);
    state->balances().set(QStringLiteral("ZARN"), 50);
    const QString to = chainAddressOf(0x33);
    // Typed with a comma; 0,00004 is 4000 units, the figure that the checks below look for.
    fill(to, QStringLiteral("0,00004"));
    send();
    ASSERT_EQ(confirms.size(), 1) << notices.join(QStringLiteral(" / ")).toStdString();
    // The line breaks on both sides make this a match on the whole line: five places, none rounded
    // away, with the comma the user typed.
    EXPECT_TRUE(confirms.first().contains(QStringLiteral("\nMiktar: 0,00004 ZARN\n"))) << confirms.first().toStdString();
    // The fake books only a signature over its digest by the submitted key; that key is the seed's own-chain key.
    ASSERT_EQ(chain.submitsBooked(), 1) << notices.join(QStringLiteral(" / ")).toStdString();
    // Looks at the requests as well as the bookings: a repeated submit that the chain did not book
    // would show up here.
    const auto submitted = chain.requestsTo(QStringLiteral("/v1/rpc/tx/submit"));
    ASSERT_EQ(submitted.size(), 1u);
    const Json body = Json::parse(submitted.front().body.toStdString());
    EXPECT_EQ(QString::fromStdString(body["signer_pub_hex"].get<std::string>()),
              ZarnAddressEngine::deriveIdentity(state->signingSeed().span()).publicKeyHex.toLower());
    ASSERT_FALSE(chain.preparedBodies().empty());
    // The payload carries the amount as whole units, so no decimal text or double comes between
    // the form and what is signed.
    EXPECT_EQ(chain.preparedBodies().back()["payload"]["amount"].get<qint64>(), 4000);
    EXPECT_EQ(chain.balanceOf(to), 4000);
    // The runtime comes from a static accessor and not from the fixture, so the test reads the
    // newest entry and makes no claim about how many there are.
    const auto &history = ZarnV24LiveSecurityRuntime::shared().history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().atomicAmount, ZarnAtomicAmount(4000));
    // The entry holds the amount twice, as units and as text. Reading the text back at eight
    // places must give the same 4000 units.
    EXPECT_EQ(ZarnCanonicalPrecisionAccountingBridge::toAtomicExact(history.back().amountText, 8), ZarnAtomicAmount(4000));

    EXPECT_EQ(lastNotice(), QStringLiteral("Transfer yetkili Testnet blockchain üzerinde kesinleşti (Explorer doğrulandı)."));
    ASSERT_FALSE(state->history().isEmpty());
    // The history line writes a point as decimal mark where the approval wrote a comma.
    EXPECT_TRUE(state->history().first().startsWith(QStringLiteral("ZİNCİR GÖNDER · 0.00004 ZARN -> ") + to));
    ASSERT_FALSE(state->activities().empty());
    EXPECT_EQ(state->activities().front().status, QStringLiteral("Zincirde kesinleşti"));
    EXPECT_TRUE(state->activities().front().details.startsWith(QStringLiteral("Blockchain · Blok #")));
    // A finished send leaves nothing in the form that could be sent again, and the tick has to be
    // given anew. The recipient moves to the front of the recent addresses.
    EXPECT_TRUE(f.form().recipientText.isEmpty());
    EXPECT_TRUE(f.form().amountText.isEmpty());
    EXPECT_FALSE(f.form().recipientConfirmed);
    EXPECT_EQ(f.form().recentTransferAddresses.value(0), to);
    EXPECT_TRUE(f.reservedBalances().isEmpty());
    // 5,000,000,000 less 4000 is 4,999,996,000 units, or 49.99996 ZARN. The local figure has
    // followed the chain, and nothing beyond the amount was taken.
    EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("ZARN")), double(5'000'000'000 - 4000) / 1e8);
    EXPECT_TRUE(state->chainConnected());
}

// Two sends as a user makes them: the approval says what happens, and the one fee it
// names is what the chain takes (the sender loses amount plus that fee, no more).
TEST_F(SendFlowTest, TheApprovalSaysASignedTestTransferAndItsFeeIsWhatIsBooked)
{
    ZarnSendFlow &f = prepare();
    const QString sender = state->walletAddress();
    // 100,000,000,000 units are 1000 ZARN, matching the local entry, which covers both sends.
    fundChain(100'000'000'000);
    state->balances().set(QStringLiteral("ZARN"), 1000);
    // Reads the same state and flow as the test, so its fee text follows what fill() puts into the
    // form.
    const ZarnSendFormController form(*state, f);
    const QString to = chainAddressOf(0x44);
    struct Case {
        const char *amount;
        qint64 atomic;
    };
    for (const Case c : {Case{"10", 1'000'000'000}, Case{"1", 100'000'000}}) {
        SCOPED_TRACE(c.amount);
        // Cleared for each send, so that the count of one below speaks of this send's dialog.
        confirms.clear();
        fill(to, QString::fromLatin1(c.amount));
        // Read before sending, because a successful send empties the form.
        const QString formFee = form.feeText();
        const qint64 before = chain.balanceOf(sender);
        send();
        ASSERT_EQ(confirms.size(), 1) << notices.join(QStringLiteral(" / ")).toStdString();
        const QString approval = confirms.first();
        // What left the sender beyond the amount. If 10 ZARN are sent and the balance falls by
        // exactly 1,000,000,000 units, this is 0 and the fee text below reads as zero with four
        // places.
        const qint64 charged = before - chain.balanceOf(sender) - c.atomic;
        // As the form and the approval write it, in the active language.
        const QString bookedFee = zarnNumber(double(charged) / 1e8, 4);
        EXPECT_EQ(formFee, bookedFee + QStringLiteral(" ZARN"));
        EXPECT_TRUE(approval.contains(zarnTrf(QStringLiteral("Ağ ücreti: {0} {1}"), QStringList{bookedFee, QStringLiteral("ZARN")})))
            << approval.toStdString();
        // The word for fee may occur once, so the approval cannot name a second charge next to the
        // network fee.
        EXPECT_EQ(approval.count(QStringLiteral("ücret"), Qt::CaseInsensitive), 1) << approval.toStdString();
        EXPECT_TRUE(approval.contains(zarnTr(QStringLiteral("Bu, test ağında imzalı bir transferdir ve zincire yazılır; gerçek para değildir."))));
        // Phrases that would deny the signature or the chain entry, or call the transfer a demo or
        // a simulation, contradict what the send does.
        for (const char *untrue : {"imza, blockchain yayını", "DEMO", "ÖRNEK", "Simülasyon"})
            EXPECT_FALSE(approval.contains(QString::fromUtf8(untrue))) << untrue;
    }
    // 10 and 1 ZARN together: the recipient gets both amounts in full.
    EXPECT_EQ(chain.balanceOf(to), 1'100'000'000);
}

TEST_F(SendFlowTest, AnUnknownChainOutcomeIsPendingNeverCancelledAndHoldsTheAmount)
{
    struct Case {
        const char *name;
        // Runs after the fakes have been reset and the home funded, so that its fault applies to
        // the send and not to the setup.
        std::function<void()> arrange;
    };
    // In the first case the submit reaches the chain but its answer is lost, so the flow cannot
    // tell whether it was booked. In the second the transfer is known, but it stays pending for
    // more reads than the flow waits for.
    const std::vector<Case> cases = {
        {"the connection drops after the submit",
         [this] { chain.injectFault({FakeFault::DropAfterRequest, {}, 0, {}, QStringLiteral("/v1/rpc/tx/submit"), 1}); }},
        {"the transfer stays in the mempool", [this] { chain.pendingReadsPerTransfer = 1000; }},
    };
    clock->setAutoAdvance(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fake chain and the stored records outlive an iteration. Faults, requests and pending
        // reads are set back here, or the case before would change this one and its count of
        // submits.
        chain.clearFaults();
        chain.clearRequests();
        chain.pendingReadsPerTransfer = 1;
        notices.clear();
        records->stored.activities.clear();
        ZarnSendFlow &f = prepare();
        // The chain holds 100 ZARN while the local entry below says 10. The later refusal of 7
        // therefore comes from the local balance less the reserved part, since the chain alone
        // would cover it.
        fundChain(10'000'000'000);
        state->balances().set(QStringLiteral("ZARN"), 10);
        c.arrange();
        const QString to = chainAddressOf(0x44);
        fill(to, QStringLiteral("4"));
        send();
        // One submit: a lost answer must not lead to a second transfer being sent.
        EXPECT_EQ(submits(), 1);
        for (const auto &n : notices)
            EXPECT_FALSE(n.contains(QStringLiteral("iptal edildi"))) << n.toStdString();
        // The notice has to tell the user not to send again, as the first transfer may still be
        // booked.
        EXPECT_TRUE(lastNotice().contains(QStringLiteral("yeniden göndermeyin"))) << lastNotice().toStdString();
        // The form is emptied although nothing is final, so the same transfer does not stay ready
        // for another press.
        EXPECT_TRUE(f.form().amountText.isEmpty());
        EXPECT_TRUE(f.form().recipientText.isEmpty());
        ASSERT_FALSE(state->activities().empty());
        // Recorded as unknown until the chain's account of the wallet's transfers names it.
        EXPECT_EQ(state->activities().front().status, QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor"));
        EXPECT_TRUE(state->history().value(0).startsWith(
            QStringLiteral("GÖNDER · 4.0000 ZARN (Blockchain · Sonuç bilinmiyor, zincirden kontrol ediliyor · Alıcı: ") + to))
            << state->history().value(0).toStdString();
        // The four coins stay set aside while the outcome is open, because the chain may still
        // take them.
        EXPECT_DOUBLE_EQ(f.reservedBalances().value(QStringLiteral("ZARN")), 4.0);
        // 10 with 4 in flight: a send of 7 finds only 6.
        fill(to, QStringLiteral("7"));
        send();
        EXPECT_EQ(lastNotice(), QStringLiteral("Yetersiz bakiye"));
        // Still the first submit: the shortage was found before the chain was asked.
        EXPECT_EQ(submits(), 1);
        // The next chain balance read answers and frees it.
        settle(*state);
        EXPECT_TRUE(f.reservedBalances().isEmpty());
        // Compared with the fake's own figure, so the check holds whether or not the transfer was
        // booked.
        EXPECT_DOUBLE_EQ(state->balances().value(QStringLiteral("ZARN")), double(chain.balanceOf(state->walletAddress())) / 1e8);
        // The flow was built on this state, which the next prepare() replaces, so it goes first.
        flow.reset();
    }
}

// A send whose outcome was not learnt is settled from the chain's account of the
// wallet's transfers when the home next reads it: by its transfer id, or, when it never
// got one, by what it sent (never by an older transfer of the same amount, nor by one
// another record names). The record, its line and the stored records read as final or
// refused; without the chain's word it stays "unknown, checking".
TEST_F(SendFlowTest, AnUnknownOutcomeIsSettledFromTheChainsAccountOfTheWallet)
{
    using Status = ZarnTestnetTxStatus;
    // Shared by reference with the service below. The test fills it in after the home is built,
    // and later reads then answer with the new content.
    ZarnTestnetHistoryReport report;
    report.connected = true;
    int reads = 0;
    const auto tweak = [&](ZarnHomeServices &services) {
        services.accountTransfers = [&](QString address) -> QCoro::Task<ZarnTestnetHistoryReport> {
            // Counted so that the test can show the refresh really read the account again and did
            // not settle the record from something it already had.
            ++reads;
            ZarnTestnetHistoryReport answer = report;
            answer.address = address;
            co_return answer;
        };
    };
    const QString to = chainAddressOf(0x45);
    // Belongs to the other record. A transfer with this id must not be taken for the open send,
    // even though recipient and amount agree.
    const QString claimedId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('d'));
    struct Case {
        const char *name;
        bool dropSubmit; // else the transfer stays in the mempool with its id known
        Status chainSays;
        bool settles;
    };
    // A pending report is not an answer, so that record has to stay open. The last case has no id
    // to go by and must pick the right transfer among several alike.
    const std::vector<Case> cases = {
        {"its id, final", false, Status::completed, true},
        {"its id, refused", false, Status::failed, true},
        {"its id, not on the chain yet", false, Status::pending, false},
        {"no id: the transfer by what it sent", true, Status::completed, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        chain.clearFaults();
        chain.pendingReadsPerTransfer = 1;
        records->stored.activities.clear();
        report.completed.clear();
        report.failed.clear();
        report.pending.clear();
        prepare(tweak);
        // Another record names a transfer of the same recipient and amount already.
        ZarnHomeActivity other;
        other.time = DemoTime::nowLocal(*clock);
        other.kind = QStringLiteral("Gönder");
        other.coin = QStringLiteral("ZARN");
        other.network = QStringLiteral("zarn-testnet-lab-1");
        // The id stands in the text alone; the record's own id field is left unset here.
        other.details = QStringLiteral("Blockchain · Blok #3 · Alıcı: ") + to + QStringLiteral(" · Tx: ") + claimedId;
        other.status = QStringLiteral("Zincirde kesinleşti");
        other.quantity = 4;
        // Placed in the store before the load below, so the home takes it in as a record from an
        // earlier session.
        records->stored.activities = {other};
        runTask(state->loadEncryptedMetadata());
        fundChain(10'000'000'000);
        state->balances().set(QStringLiteral("ZARN"), 10);
        // Set after the setup, so the fault or the long wait in the mempool meets this test's
        // send.
        if (c.dropSubmit)
            chain.injectFault({FakeFault::DropAfterRequest, {}, 0, {}, QStringLiteral("/v1/rpc/tx/submit"), 1});
        else
            chain.pendingReadsPerTransfer = 1000;
        fill(to, QStringLiteral("4"));
        send();
        settle(*state);
        // The loaded record and the new one, with the newest in front.
        ASSERT_EQ(state->activities().size(), 2u);
        // A copy, because the refresh changes the record and its time is compared with this one
        // afterwards.
        const ZarnHomeActivity recorded = state->activities().front();
        ASSERT_TRUE(state->hasUnsettledSends());
        EXPECT_EQ(recorded.status, QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor"));
        // Without an answer the wallet never learnt an id, so the test makes one up for the chain
        // to report. Otherwise the id is what follows " · Tx: " in the record's details.
        const QString txId = c.dropSubmit ? QStringLiteral("kw6tx_") + QString(24, QLatin1Char('e'))
                                          : recorded.details.section(QStringLiteral(" · Tx: "), 1);
        ASSERT_FALSE(txId.isEmpty()) << recorded.details.toStdString();
        // A record without a transfer id shows a reference in its place; one with an id must not.
        EXPECT_EQ(recorded.details.contains(QStringLiteral(" · Ref: ")), c.dropSubmit) << recorded.details.toStdString();

        ZarnTestnetTxReceipt r;
        r.txId = txId;
        r.sender = state->walletAddress();
        r.recipient = to;
        // 4 ZARN in units, equal to the amount sent and to the quantity of the other record.
        r.amountUnits = 400'000'000;
        r.blockHeight = 12;
        r.status = c.chainSays;
        r.time = clock->nowUtc();
        if (c.dropSubmit) {
            // Of the same recipient and amount, not this send's: one well before it, one
            // another record names.
            ZarnTestnetTxReceipt older = r, named = r;
            older.txId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('0'));
            // An hour before the present, too early to be the transfer just sent.
            older.time = clock->nowUtc().addSecs(-3600);
            named.txId = claimedId;
            // The two look-alikes stand ahead of the true receipt, which is appended next. A match
            // that took the first transfer with this recipient and amount would pick the wrong
            // one.
            report.completed = {named, older};
        }
        (c.chainSays == Status::completed ? report.completed : c.chainSays == Status::failed ? report.failed : report.pending).push_back(r);
        const int readsBefore = reads;
        // The status refresh reads the account's transfers again while a send is unsettled.
        runTask(state->refreshKw6BlockchainConnectionStatus());
        settle(*state);
        EXPECT_GT(reads, readsBefore);

        const ZarnHomeActivity &now = state->activities().front();
        const QString shownLine = state->history().value(0);
        EXPECT_EQ(shownLine, activitySummaryLine(now)) << "the recent line reads as the record";
        if (!c.settles) {
            // The chain has given no final word, so the status is unchanged.
            EXPECT_EQ(now.status, QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor"));
            flow.reset();
            continue;
        }
        EXPECT_FALSE(state->hasUnsettledSends());
        if (c.chainSays == Status::completed) {
            EXPECT_EQ(now.status, QStringLiteral("Zincirde kesinleşti"));
            // The details are written anew from the receipt: its block 12, the recipient and the
            // id, followed by the path for looking the transfer up.
            EXPECT_EQ(now.details, QStringLiteral("Blockchain · Blok #12 · Alıcı: ") + to + QStringLiteral(" · Tx: ") + txId
                                       + QStringLiteral(" · Explorer: /v1/rpc/explorer/search?tx_id=") + txId);
        } else {
            EXPECT_EQ(now.status, QStringLiteral("Zincirde reddedildi"));
            EXPECT_EQ(now.details, QStringLiteral("Blockchain · Zincirde reddedildi · Alıcı: ") + to + QStringLiteral(" · Tx: ") + txId);
        }
        // Settling changes what became of the send, not when it was made.
        EXPECT_EQ(now.time, recorded.time);
        EXPECT_EQ(state->activities().back().details, other.details) << "the other record keeps its own transfer";
        // Lets a save that is still under way finish before the stored copy is read.
        settle(*state);
        ASSERT_EQ(records->stored.activities.size(), 2u);
        EXPECT_EQ(records->stored.activities.front().details, now.details) << "stored as settled";
        flow.reset();
    }
}

// An open send is settled by what the chain says of it, however many transfers follow:
// one with its transfer id is asked about by that id (the account's list names only the
// newest final transfers), one that never learnt it is found by what it sent or, once
// the chain cannot hold it any more, reads as not sent with the reason. A record stored
// before the references were kept as data settles the same. Once nothing is open the
// account's transfers are not read again.
TEST_F(SendFlowTest, AnOpenSendSettlesByWhatTheChainSaysOfIt)
{
    ZarnTestnetHistoryReport report;
    report.connected = true;
    int reads = 0;
    const auto tweak = [&](ZarnHomeServices &services) {
        services.accountTransfers = [&](QString address) -> QCoro::Task<ZarnTestnetHistoryReport> {
            ++reads;
            ZarnTestnetHistoryReport answer = report;
            answer.address = address;
            co_return answer;
        };
    };
    const QString to = chainAddressOf(0x47);
    const QString storedId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('a'));
    // Three ways a record can be open: sent here with its id learnt, loaded with the id only in
    // its details text, or loaded with no id and just a local reference.
    enum class Open { sentWithId, storedWithIdInText, closedNow };
    struct Case {
        const char *name;
        Open open;
        const char *chainSays;  // the settlement look-up's status; empty: it knows no such id
        // At most 25 of these reach the account's list, even where the case says 30.
        int laterTransfers;     // other final transfers since, newest first in the account's list
        bool laterAreAllNewer;  // the list does not reach back past the record
        QString expectStatus;
    };
    const QString unknown = home_transfers::unsettledStatus();
    // The last two cases differ in what a missing transfer proves. With 3 later transfers the list
    // would still show the send, so its absence means it was not sent; with 25 newer ones it may
    // have dropped off the end, so the outcome stays unknown.
    const std::vector<Case> cases = {
        {"its id, final after 30 later transfers", Open::sentWithId, "FINALIZED", 30, true, QStringLiteral("Zincirde kesinleşti")},
        {"its id, refused", Open::sentWithId, "REJECTED", 0, true, home_transfers::refusedStatus()},
        {"its id, still in the mempool", Open::sentWithId, "PENDING_MEMPOOL", 0, true, unknown},
        {"stored with the id only in its text", Open::storedWithIdInText, "FINALIZED", 3, true, QStringLiteral("Zincirde kesinleşti")},
        {"closed now, the chain holds nothing of it", Open::closedNow, "", 3, true, home_transfers::notSentStatus()},
        {"closed now, the list does not reach back", Open::closedNow, "", 25, true, unknown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        chain.clearFaults();
        // The routes set by the case before refer to that iteration's locals, such as id and
        // lookups, so they are dropped before a new request can reach them.
        chain.clearRoutes();
        chain.clearRequests();
        chain.pendingReadsPerTransfer = 1;
        records->stored.activities.clear();
        report.completed.clear();
        report.failed.clear();
        report.pending.clear();
        reads = 0;
        QString id;
        if (c.open == Open::sentWithId) {
            prepare(tweak);
            runTask(state->loadEncryptedMetadata());
            fundChain(10'000'000'000);
            state->balances().set(QStringLiteral("ZARN"), 10);
            // Keeps the transfer pending beyond the flow's wait, so the send ends open but with
            // its id known.
            chain.pendingReadsPerTransfer = 1000;
            fill(to, QStringLiteral("4"));
            send();
            settle(*state);
            ASSERT_FALSE(state->activities().empty());
            id = state->activities().front().txId;
            ASSERT_TRUE(id.startsWith(QStringLiteral("kw6tx_"))) << "the id is kept as data";
            EXPECT_EQ(state->activities().front().recipient, to);
        } else {
            ZarnHomeActivity open;
            open.time = DemoTime::nowLocal(*clock);
            open.kind = QStringLiteral("Gönder");
            open.coin = QStringLiteral("ZARN");
            open.network = QStringLiteral("zarn-testnet-lab-1");
            open.status = unknown;
            open.quantity = 4;
            if (c.open == Open::storedWithIdInText) {
                id = storedId;
                // Neither the id nor the recipient is set as a field here, so both have to be
                // recovered from this text on loading.
                open.details = home_transfers::unsettledDetails(to, id, id);
            } else {
                // No transfer id was learnt. The record has a local reference built from the
                // clock's milliseconds, and its recipient as data.
                open.reference = QStringLiteral("local-") + QString::number(clock->nowUtcMs());
                open.recipient = to;
                open.details = home_transfers::unsettledDetails(to, QString(), open.reference);
            }
            // Stored before the home is built and loaded; this branch makes no send of its own.
            records->stored.activities = {open};
            prepare(tweak);
            runTask(state->loadEncryptedMetadata());
            fundChain(10'000'000'000);
        }
        // Taken once the record exists, so the later transfers can be dated from it.
        const qint64 sentMs = clock->nowUtcMs();
        ASSERT_TRUE(state->hasUnsettledSends());
        if (c.open == Open::storedWithIdInText) {
            EXPECT_EQ(state->activities().front().txId, id) << "taken from the text once, on loading";
            EXPECT_EQ(state->activities().front().recipient, to);
        }
        // Stops at 25 rows, so the case with 30 later transfers also gets a full list that leaves
        // the send out.
        for (int i = 0; i < c.laterTransfers && i < 25; ++i) {
            ZarnTestnetTxReceipt r;
            r.txId = QStringLiteral("kw6tx_later%1").arg(i, 18, 10, QLatin1Char('0'));
            r.sender = state->walletAddress();
            // Another recipient, and 1 ZARN where the send had 4, so none of these can match by
            // what was sent.
            r.recipient = chainAddressOf(0x48);
            r.amountUnits = 100'000'000;
            r.blockHeight = 100 - i;
            r.status = ZarnTestnetTxStatus::completed;
            // The first row lies 60 seconds after the record and each further one a second
            // earlier. The 25th is at 60 - 24 = 36 seconds, so the whole list is newer than the
            // record and runs newest first.
            r.time = QDateTime::fromMSecsSinceEpoch(sentMs + (c.laterAreAllNewer ? 60'000 : -3'600'000) - i * 1000, Qt::UTC);
            report.completed.push_back(r);
        }
        int lookups = 0;
        const QByteArray status(c.chainSays);
        // Answers for this case's id alone. An empty status stands for a chain that knows no such
        // transfer and gives a 404.
        chain.route("GET", QStringLiteral("/v1/rpc/transfer/settlement"), [&, status](const RecordedRequest &request) {
            ++lookups;
            if (status.isEmpty() || request.query.queryItemValue(QStringLiteral("tx_id")) != id)
                return FakeResponse::text("unknown", 404);
            Json j;
            j["tx_id"] = id.toStdString();
            j["status"] = status.toStdString();
            // True for FINALIZED alone; the other statuses must not look settled on both sides.
            j["two_sided_settlement_verified"] = status == "FINALIZED";
            return FakeResponse::orderedJson(j);
        });
        // The answer carries the fake's own chain id and genesis hash, so it speaks for the same
        // chain. Its height of 12 is the block expected in the settled details.
        chain.route("GET", QStringLiteral("/v1/rpc/explorer/search"), [&](const RecordedRequest &) {
            Json j;
            j["chain_id"] = chain.chainId.toStdString();
            j["genesis_hash"] = chain.genesisHash.toStdString();
            j["mainnet_status"] = chain.mainnetStatus.toStdString();
            j["record_type"] = "BLOCKCHAIN_TX";
            j["receipt"] = Json{{"status", "EXECUTED"}, {"height", 12}};
            return FakeResponse::orderedJson(j);
        });
        // Refreshes well past the bound a send without an id is given.
        for (int i = 0; i < 6; ++i) {
            runTask(state->refreshKw6BlockchainConnectionStatus());
            settle(*state);
            // Each round adds a quarter of the bound after its refresh, so the sixth refresh comes
            // at least five quarters after the first, past the point where a send without an id
            // may be given up.
            clock->advance(std::chrono::milliseconds(home_transfers::kNotSentAfterMs / 4));
        }
        const ZarnHomeActivity &now = state->activities().front();
        EXPECT_EQ(now.status, c.expectStatus) << now.details.toStdString();
        EXPECT_EQ(state->history().value(0), activitySummaryLine(now)) << "the recent line reads as the record";
        if (c.expectStatus == QStringLiteral("Zincirde kesinleşti")) {
            EXPECT_EQ(now.details, home_transfers::settledDetails(12, to, id));
            EXPECT_EQ(now.txId, id);
        } else if (c.expectStatus == home_transfers::refusedStatus()) {
            EXPECT_EQ(now.details, home_transfers::refusedDetails(to, id));
        } else if (c.expectStatus == home_transfers::notSentStatus()) {
            // The reference stays in the text, as there is no transfer id to show.
            EXPECT_EQ(now.details, home_transfers::notSentDetails(to, now.reference));
            // Switches the language to check that the stored Turkish status has a translation. The
            // switch back below is needed because the remaining checks and cases compare Turkish
            // text.
            useMergedBundles(QStringLiteral("en"));
            EXPECT_EQ(zarnTr(now.status), QStringLiteral("Not sent (the chain did not book it)"));
            runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        }
        // A record that never learnt an id has nothing to ask by, so it is left out of this check.
        if (c.open != Open::closedNow) {
            EXPECT_GT(lookups, 0) << "asked by its id";
        }
        settle(*state);
        ASSERT_FALSE(records->stored.activities.empty());
        // Compares the whole record, so a field that was updated in memory but not saved would
        // fail.
        EXPECT_EQ(records->stored.activities.front(), now) << "stored as it reads, its references with it";
        // A record that is still open goes on being checked, so the test for silence below does
        // not apply to it.
        if (now.status == unknown) {
            flow.reset();
            continue;
        }
        // Nothing open: further refreshes read neither the account's transfers nor ask.
        EXPECT_FALSE(state->hasUnsettledSends());
        // Taken after the record is settled; three more refreshes must leave both counts where
        // they are.
        const int readsBefore = reads, lookupsBefore = lookups;
        for (int i = 0; i < 3; ++i) {
            runTask(state->refreshKw6BlockchainConnectionStatus());
            settle(*state);
        }
        EXPECT_EQ(reads, readsBefore);
        EXPECT_EQ(lookups, lookupsBefore);
        flow.reset();
    }
}

// A record an earlier release left "pending" reads as unknown on the next start, and
// the chain's account settles it (the walk's row that stayed pending for ever).
TEST_F(SendFlowTest, AnEarlierReleasesPendingRecordReadsAsUnknownAndIsSettled)
{
    ZarnTestnetHistoryReport report;
    report.connected = true;
    const QString to = chainAddressOf(0x46);
    const QString txId = QStringLiteral("kw6tx_") + QString(24, QLatin1Char('f'));
    ZarnHomeActivity old;
    old.time = DemoTime::nowLocal(*clock);
    old.kind = QStringLiteral("Gönder");
    old.coin = QStringLiteral("ZARN");
    old.network = QStringLiteral("zarn-testnet-lab-1");
    // Here the transfer id stands after " · Ref: " and not after " · Tx: ", and the old word for
    // pending takes the place of the unknown outcome.
    old.details = QStringLiteral("Blockchain · Beklemede · Alıcı: ") + to + QStringLiteral(" · Ref: ") + txId;
    old.status = QStringLiteral("Beklemede (kesinleşmedi)");
    old.quantity = 1;
    records->stored.activities = {old};
    // The service refers to the report above, which is still empty during the load; the receipt is
    // put in later, before the explicit read.
    prepare([&](ZarnHomeServices &services) {
        services.accountTransfers = [&](QString address) -> QCoro::Task<ZarnTestnetHistoryReport> {
            ZarnTestnetHistoryReport answer = report;
            answer.address = address;
            co_return answer;
        };
    });
    runTask(state->loadEncryptedMetadata());
    ASSERT_EQ(state->activities().size(), 1u);
    const QString line = state->history().value(0);
    // The wording for pending has been replaced on loading, while recipient and reference are
    // kept. A quantity of 1 is shown with four places.
    EXPECT_EQ(line, QStringLiteral("GÖNDER · 1.0000 ZARN (Blockchain · Sonuç bilinmiyor, zincirden kontrol ediliyor · Alıcı: ") + to
                        + QStringLiteral(" · Ref: ") + txId + QLatin1Char(')'));
    useMergedBundles(QStringLiteral("en"));
    // The whole line is translated from its Turkish form: the labels change, the amount, address
    // and reference do not.
    EXPECT_EQ(zarnTr(line), QStringLiteral("SEND · 1.0000 ZARN (Blockchain · Outcome unknown, checking the chain · Recipient: ") + to
                                + QStringLiteral(" · Ref: ") + txId + QLatin1Char(')'));
    // Back to Turkish, which the checks below compare against.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));

    ZarnTestnetTxReceipt r;
    r.txId = txId;
    r.sender = state->walletAddress();
    r.recipient = to;
    // 1 ZARN in units, equal to the old record's quantity.
    r.amountUnits = 100'000'000;
    r.blockHeight = 5;
    r.status = ZarnTestnetTxStatus::completed;
    report.completed = {r};
    // Asks for the account's transfers directly, without going through a status refresh.
    runTask(state->readAccountTransfers());
    settle(*state);
    EXPECT_EQ(state->activities().front().status, QStringLiteral("Zincirde kesinleşti"));
    EXPECT_TRUE(state->history().value(0).startsWith(QStringLiteral("GÖNDER · 1.0000 ZARN (Blockchain · Blok #5 · Alıcı: ")));
    EXPECT_EQ(records->stored.activities.front().status, QStringLiteral("Zincirde kesinleşti"));
}

TEST_F(SendFlowTest, ChainRefusalsReleaseAndShowTheirMessage)
{
    // fundChain() is left out on purpose of the case: the local entry of 10 passes the form's
    // check, and the refusal has to come from the chain's empty balance.
    ZarnSendFlow &f = prepare();
    state->balances().set(QStringLiteral("ZARN"), 10);
    // Covered only by the local entry: the chain holds nothing for this wallet.
    fill(chainAddressOf(0x55), QStringLiteral("1"));
    send();
    EXPECT_EQ(lastNotice(), QStringLiteral("Yetkili Testnet zincirinde harcanabilir bakiye yetersiz (Zincir bakiyesi: 0,0000 ZARN). Senkron "
                                           "defterdeki bakiye blockchain transferinde kullanılamaz."));
    EXPECT_TRUE(f.reservedBalances().isEmpty());
    // Unlike a finished send, a refused one keeps the form, so the user can correct it. Nothing
    // was transferred, so no activity is recorded either.
    EXPECT_EQ(f.form().amountText, QStringLiteral("1"));
    EXPECT_EQ(state->activities().size(), 0u);

    struct Case {
        Json result;
        QString message;
    };
    // Without an error code the message is that of an unreachable network. A code that merely
    // contains INSUFFICIENT gets the balance message, and an unknown code such as X is named in
    // the text.
    const std::vector<Case> table = {
        {Json{{"ok", false}}, QStringLiteral("Testnet ağına ulaşılamadı; bakiyeniz korundu ve transfer iptal edildi.")},
        {Json{{"ok", false}, {"error_code", "DUPLICATE_TRANSFER_IN_FLIGHT"}},
         QStringLiteral("Aynı transfer zaten işlemde; mükerrer gönderim engellendi.")},
        {Json{{"ok", false}, {"error_code", "SOME_INSUFFICIENT_THING"}}, QStringLiteral("Kullanılabilir bakiye yetersiz; bakiyeniz korundu.")},
        {Json{{"ok", false}, {"error_code", "GENESIS_MISMATCH_FORBIDDEN"}},
         QStringLiteral("Yetkili Testnet genesis doğrulaması başarısız; farklı zincir transferi engellendi.")},
        {Json{{"ok", false}, {"error_code", "X"}}, QStringLiteral("Testnet işlemi reddedildi (X); bakiyeniz korundu.")},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.result.dump());
        EXPECT_EQ(ZarnSendFlow::chainErrorMessage(c.result), c.message);
    }
}

TEST_F(SendFlowTest, HighValueAsksTwiceAndEditsDuringTheDialogCancel)
{
    ZarnSendFlow &f = prepare();
    // 500,000,000,000 units are 5000 ZARN, enough for both sends of the loop together.
    fundChain(500'000'000'000);
    state->balances().set(QStringLiteral("ZARN"), 5000);
    approve = false;
    struct Case {
        const char *amount;
        int dialogs;
    };
    // The two amounts sit on either side of the limit: 999.99 is asked about once and 1000 itself
    // already twice.
    for (const Case c : {Case{"999.99", 1}, Case{"1000", 2}}) {
        SCOPED_TRACE(c.amount);
        confirms.clear();
        approve = true;
        fill(chainAddressOf(0x66), QString::fromUtf8(c.amount));
        send();
        EXPECT_EQ(confirms.size(), c.dialogs);
        if (c.dialogs == 2) {
            // The recorded confirmation has the dialog's title before the bar, so this checks that
            // the last dialog is the second approval.
            EXPECT_TRUE(confirms.last().startsWith(QStringLiteral("Yüksek tutar · İKİNCİ ONAY|")));
        }
    }
    // Both sends were approved and booked, the second one after its extra dialog.
    EXPECT_EQ(chain.submitsBooked(), 2);

    // The amount typed over while the first dialog is open.
    std::shared_ptr<bool> edited = std::make_shared<bool>(false);
    state.reset();
    flow.reset();
    // Built by hand because the confirmation callback is a constructor argument, and this test
    // needs one that edits the form while it is open.
    state = std::make_unique<ZarnHomeState>(
        [this, edited](QString, QString) -> QCoro::Task<bool> {
            // Uses the fixture's flow, which is created after this state. The callback must not
            // run before then, and it is called during the send below, when the flow exists.
            flow->form().amountText = QStringLiteral("2");
            *edited = true;
            // Approves, so the cancellation can come from the changed amount and not from a
            // refusal in the dialog.
            co_return true;
        },
        locker(), 0, services());
    // The connection made by prepare() went with the old state, so the new one needs its own.
    QObject::connect(state.get(), &ZarnHomeState::noticeRequested, state.get(), [this](const QString &text) { notices << text; });
    runTask(state->initBackgroundSigningIdentity());
    settle(*state);
    flow = std::make_unique<ZarnSendFlow>(*state);
    state->balances().set(QStringLiteral("ZARN"), 50);
    fill(chainAddressOf(0x66), QStringLiteral("1"));
    send();
    EXPECT_TRUE(*edited);
    EXPECT_EQ(lastNotice(), QStringLiteral("İşlem bilgileri onay sırasında değişti. Eski onay iptal edildi; yeniden önizleyin."));
    EXPECT_TRUE(flow->reservedBalances().isEmpty());
    // Still the two sends of the loop; neither the old amount nor the new one was sent.
    EXPECT_EQ(chain.submitsBooked(), 2);
    (void)f;
}

// Both paths ask the relay about the session before anything is sent, so a relay that cannot be
// reached also stops a send that would go to the chain.
TEST_F(SendFlowTest, SessionFenceGuardsBothPaths)
{
    struct Case {
        const char *name;
        QString assetId;
        QString recipient;
        bool revoke;
        QString notice;
        int locks;
    };
    // The same text on both paths: a session that cannot be confirmed blocks the send.
    const QString failClosed = QStringLiteral("Sunucu oturumu doğrulanamadığı için gönderim güvenlik nedeniyle engellendi (Fail-Closed).");
    const std::vector<Case> cases = {
        {"chain, network failure", QStringLiteral("zarn:native"), chainAddressOf(0x77), false, failClosed, 0},
        {"relay, network failure", QStringLiteral("bitcoin:native"), kBtcRecipient, false, failClosed, 0},
        {"relay, revoked", QStringLiteral("bitcoin:native"), kBtcRecipient, true, relay.revocationNotice, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        locks = 0;
        relay.clearFaults();
        ZarnSendFlow &f = prepare();
        fundChain(1'000'000'000);
        state->balances().set(QStringLiteral("ZARN"), 5);
        // More than the 0.0001 typed below, as is the 5 ZARN entry, so a shortage cannot be the
        // reason for the refusal.
        state->balances().set(QStringLiteral("BTC"), 0.001);
        choose(c.assetId);
        fill(c.recipient, QStringLiteral("0.0001"));
        if (c.revoke) {
            // A sign-in from a second guard with its own store ends this home's session. The send
            // then has to show the relay's revocation notice and lock once, where a network
            // failure does not lock.
            auto other = newGuard(std::make_shared<InMemorySecureStore>());
            ASSERT_TRUE(signIn(*other, QStringLiteral("ayse"), QStringLiteral("Sifre-1234!"), totp).mayProceed());
        } else {
            // Set after prepare(), so the setup is not hit by it; it is taken away again right
            // after the send.
            relay.injectFault({FakeFault::DropAfterRequest, {}, 0, {}, {}, -1});
        }
        // The relay is kept from case to case, so the check below is for no change and not for
        // zero.
        const int booked = relay.transfersBooked();
        send();
        relay.clearFaults();
        EXPECT_EQ(lastNotice(), c.notice);
        EXPECT_EQ(locks, c.locks);
        EXPECT_TRUE(f.reservedBalances().isEmpty());
        EXPECT_EQ(relay.transfersBooked(), booked);
        EXPECT_EQ(chain.submitsBooked(), 0);
        flow.reset();
    }
}

TEST_F(SendFlowTest, ARelaySendWithoutReplyIsResentUnderTheSameKey)
{
    // The recipient's BTC address is known to the relay.
    registerAccount(QStringLiteral("acc_2"), QStringLiteral("bora"), QStringLiteral("Sifre-5678!"));
    ZarnAccountStatePush push;
    push.accountId = QStringLiteral("acc_2");
    push.username = QStringLiteral("bora");
    QMap<QString, QString> addresses;
    addresses.insert(QStringLiteral("BTC"), kBtcRecipient);
    push.walletAddresses = addresses;
    ASSERT_TRUE(runTask(client.pushAccountState(push)));

    ZarnSendFlow &f = prepare();
    // The relay's ledger and the local entry start from the same 0.002 BTC.
    relay.setBalance(QStringLiteral("acc_1"), QStringLiteral("BTC"), 0.002);
    state->balances().set(QStringLiteral("BTC"), 0.002);
    choose(QStringLiteral("bitcoin:native"));
    // The relay receives and books the transfer but its answers are lost, so the flow is left
    // without a result.
    transport->loseAnswers(QStringLiteral("/api/v52/wallet/transfer"), 2);
    fill(kBtcRecipient, QStringLiteral("0.0005"));
    send();
    EXPECT_EQ(relay.transfersBooked(), 1);
    EXPECT_TRUE(lastNotice().contains(QStringLiteral("bilinmiyor"))) << lastNotice().toStdString();
    // The relay did book the transfer, so a claim that a loss was prevented would be untrue.
    EXPECT_FALSE(lastNotice().contains(QStringLiteral("bakiye kaybı önlendi")));
    // Nothing stays set aside here, in contrast to a chain send with an unknown outcome, which
    // holds its amount.
    EXPECT_TRUE(f.reservedBalances().isEmpty());
    settle(*state);

    // The same recipient and amount as before. The booking count stays at one, so the relay
    // recognised the repeat and did not transfer twice.
    fill(kBtcRecipient, QStringLiteral("0.0005"));
    send();
    EXPECT_EQ(relay.transfersBooked(), 1);
    EXPECT_EQ(lastNotice(), QStringLiteral("Transfer Testnet senkron defterinde işlendi (Yerel JSON kayıt · Canlı blockchain yayını değil)."));
    EXPECT_TRUE(f.form().amountText.isEmpty());
    ASSERT_FALSE(state->history().isEmpty());
    // The line names the recipient by username, found through the address pushed at the start of
    // the test.
    EXPECT_TRUE(state->history().first().startsWith(QStringLiteral("GÖNDER · 0.0005 BTC -> bora (")));
    // 0.002 less 0.0005 is 0.0015, one debit; a second one would leave 0.001. The tolerance allows
    // for doubles.
    EXPECT_NEAR(relay.balance(QStringLiteral("acc_1"), QStringLiteral("BTC")), 0.0015, 1e-12);

    struct Case {
        const char *code;
        QString message;
    };
    // A code the table does not know gets the same message as an unreachable relay, and unlike the
    // chain's messages it does not show the code.
    const std::vector<Case> codes = {
        {"RECIPIENT_NOT_FOUND_ON_TESTNET", QStringLiteral("Alıcı Testnet ağı üzerinde bulunamadı; bakiyeniz korundu ve transfer iptal edildi.")},
        {"SELF_TRANSFER_FORBIDDEN", QStringLiteral("Kendi hesabınıza transfer yapılamaz; bakiyeniz korundu.")},
        {"INSUFFICIENT_AVAILABLE_BALANCE", QStringLiteral("Kullanılabilir bakiye yetersiz; bakiyeniz korundu.")},
        {"GENESIS_MISMATCH_FORBIDDEN", QStringLiteral("Yetkili Testnet genesis doğrulaması başarısız; farklı zincir transferi engellendi.")},
        {"NETWORK_UNREACHABLE", QStringLiteral("Transfer sunucuya ulaştırılamadı; ayrılan bakiye serbest bırakıldı ve bakiye kaybı önlendi.")},
        {"ANYTHING_ELSE", QStringLiteral("Transfer sunucuya ulaştırılamadı; ayrılan bakiye serbest bırakıldı ve bakiye kaybı önlendi.")},
    };
    for (const auto &c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ZarnSendFlow::relayErrorMessage(QString::fromUtf8(c.code)), c.message);
    }
}

TEST_F(SendFlowTest, FormRulesMaxPasteQrAndContinue)
{
    ZarnSendFlow &f = prepare();
    // "Maks." cuts to display places; it never rounds up to more than can be sent.
    struct MaxCase {
        const char *assetId;
        double balance;
        const char *text;
    };
    // The relay's ledger takes no fee besides the amount, so nothing is held back for one.
    for (const MaxCase c : {MaxCase{"bitcoin:native", 0.0004, "0.00040000"}, MaxCase{"eip155:1/native", 0.1234567, "0.123456"},
                            MaxCase{"solana:mainnet/native", 3, "3.000000"}}) {
        SCOPED_TRACE(c.assetId);
        // The asset is chosen first, because the balance on the next line is stored under the
        // selected symbol.
        choose(QString::fromUtf8(c.assetId));
        state->balances().set(state->selectedAssetSymbol(), c.balance);
        // 0.1234567 at six places becomes 0.123456; rounding would give 0.123457, more than is
        // held.
        EXPECT_EQ(f.maxAmountText(), QString::fromUtf8(c.text));
    }

    // USDT selects the ERC-20 asset and can never continue.
    choose(QString::fromUtf8("zarn:native"));
    f.chooseWalletAsset(defaultAsset(QStringLiteral("USDT")));
    EXPECT_EQ(state->selectedAssetId(), QStringLiteral("eip155:1/usdt"));
    EXPECT_EQ(state->selectedAssetChain(), QStringLiteral("ETH"));
    // The address fits the asset's chain and the box is ticked, so what blocks here is the asset
    // itself.
    fill(QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F"), QStringLiteral("1"));
    EXPECT_FALSE(f.continueEnabled());
    choose(QStringLiteral("zarn:native"));
    fill(chainAddressOf(0x21), QStringLiteral("1"));
    EXPECT_TRUE(f.continueEnabled());
    // The button follows the same rule as the amount parser, which refuses exponents.
    f.form().amountText = QStringLiteral("1e3");
    EXPECT_FALSE(f.continueEnabled());

    // A paste that differs from the typed address warns and blocks until cleared.
    auto clipboard = std::make_shared<FakeClipboard>();
    // The flow reaches the clipboard through Platform. The test keeps its own pointer to change
    // the text between pastes.
    Platform::setClipboard(clipboard);
    fill(chainAddressOf(0x21), QStringLiteral("1"));
    // Spaces around the address are dropped before the comparison, so this counts as the address
    // already typed.
    clipboard->setText(QStringLiteral("  ") + chainAddressOf(0x21) + QStringLiteral(" "));
    runTask(f.pasteTransferAddress());
    EXPECT_TRUE(f.form().clipboardWarning.isEmpty());
    clipboard->setText(chainAddressOf(0x31));
    runTask(f.pasteTransferAddress());
    EXPECT_FALSE(f.form().clipboardWarning.isEmpty());
    EXPECT_FALSE(f.form().recipientConfirmed);
    // Ticking the box again is not enough: while the warning stands, it blocks on its own.
    f.form().recipientConfirmed = true;
    EXPECT_FALSE(f.continueEnabled());
    // Blank text counts as no address and gives a notice.
    clipboard->setText(QStringLiteral("   "));
    notices.clear();
    runTask(f.pasteTransferAddress());
    EXPECT_EQ(lastNotice(), QStringLiteral("Panoda adres bulunamadı."));

    // A QR amount arrives as exact text; a typed amount stays.
    f.form().amountText.clear();
    // The amount field is empty here, so the scanned "2" is taken and written as "2.0".
    f.applyQrResult(chainAddressOf(0x41), QStringLiteral("2"));
    EXPECT_EQ(f.form().amountText, QStringLiteral("2.0"));
    EXPECT_TRUE(f.form().clipboardWarning.isEmpty());
    // The field is no longer empty, so the second scan changes the recipient at most and leaves
    // the amount.
    f.applyQrResult(chainAddressOf(0x41), QStringLiteral("0.00000001"));
    EXPECT_EQ(f.form().amountText, QStringLiteral("2.0"));
    f.form().amountText.clear();
    f.applyQrResult(chainAddressOf(0x41), QStringLiteral("0.00000001"));
    // The smallest unit is written out in full. An exponent form such as 1e-08 would be refused by
    // the amount parser.
    EXPECT_EQ(f.form().amountText, QStringLiteral("0.00000001"));

    // Recent recipients: one entry per address ignoring case, newest first, at most 50.
    for (int i = 0; i < 51; ++i)
        f.recordRecentTransferAddress(QStringLiteral("addr-%1").arg(i));
    // The loop added addr-0 to addr-50, 51 in all, so addr-0 has dropped out. This spelling
    // replaces addr-50 and comes first as the newest.
    f.recordRecentTransferAddress(QStringLiteral("ADDR-50"));
    EXPECT_EQ(f.form().recentTransferAddresses.size(), 50);
    EXPECT_EQ(f.form().recentTransferAddresses.first(), QStringLiteral("ADDR-50"));
    EXPECT_FALSE(f.form().recentTransferAddresses.contains(QStringLiteral("addr-0")));
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// Holds every read until released: a store that answers after the user acted.
class HeldPreferenceStore final : public SecureStoreBackend {
public:
    QMap<QString, QString> values;
    // Goes up after the gate has opened, so a test can wait until a value was really handed out.
    int readsAnswered = 0;
    // Opens the gate for the waiting reads and for later ones, as the promise stays finished.
    void release() { m_gate.finish(); }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto opened = m_gate.future();
        co_await opened;
        ++readsAnswered;
        // Looked up after the wait, so a read returns what the map holds at release and not what
        // it held when the read began.
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        // Writes and removals are not held back; the gate delays reads alone.
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }

private:
    // QPromise cannot be copied, so the lambda makes it, starts it and hands it over by move.
    QPromise<void> m_gate = [] {
        QPromise<void> p;
        p.start();
        return p;
    }();
};

// The stored choice arrives after the home is already in use. It may fill an untouched selection
// but must not replace one the user has made.
TEST_F(SendFlowTest, AStoredAssetChoiceReadLateNeverUndoesTheUsersPick)
{
    auto held = std::make_shared<HeldPreferenceStore>();
    held->values.insert(QString::fromLatin1(AssetPreferenceStore::kKey), QStringLiteral("bitcoin:native"));
    ZarnHome &h = makeHome(0, QSize(1000, 800), [&](ZarnHomeServices &s) { s.preferences = SecureKeyValueStore(held); });
    // Picked while the store's read is still held, which is the order this test is about.
    sendFlowFor(h.state()).chooseWalletAsset(assetById(QStringLiteral("eip155:1/native")));
    held->release();
    // Without this wait the check below could pass simply because the stored value had not arrived
    // yet.
    ASSERT_TRUE(waitUntil([&] { return held->readsAnswered >= 1; }));
    // Gives the home the chance to act on the late value before the selection is read.
    settle(h.state());
    EXPECT_EQ(h.state().selectedAssetId(), QStringLiteral("eip155:1/native"));

    // Without a pick of the user, the stored choice is taken.
    home.reset();
    // A new store, because the gate of the first one is already open.
    auto again = std::make_shared<HeldPreferenceStore>();
    again->values.insert(QString::fromLatin1(AssetPreferenceStore::kKey), QStringLiteral("bitcoin:native"));
    ZarnHome &h2 = makeHome(0, QSize(1000, 800), [&](ZarnHomeServices &s) { s.preferences = SecureKeyValueStore(again); });
    again->release();
    // The counterpart to the first half: with the same stored value and no pick, the selection
    // does change, which shows that the value gets through.
    ASSERT_TRUE(waitUntil([&] { return h2.state().selectedAssetId() == QStringLiteral("bitcoin:native"); }));
}

} // namespace
} // namespace zarn::test
