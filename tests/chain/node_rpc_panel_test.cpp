/*
 * Drives a testnet RPC panel from two snapshot sources. Injected coroutine reads stay suspended
 * until the test answers them by index, so replies can come out of order, after an account switch
 * or after the panel is gone. Other tests point the panel at the fixture's fake node and pump the
 * event loop until loading ends, because those reads finish on their own time. Listed tokens and
 * cached RPC replies are process-wide state, so the fixture empties the token list around each
 * test, and one test resets the RPC state between two panels.
 */
#include "chain/node_test_support.h"

#include "chain/ui/live_testnet_rpc_panel.h"
#include "accounts/relay/relay_configuration.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "support/l10n_support.h"
#include "chain/node/rpc_coalescer_and_freshness_guard.h"
#include "frame/ui/navigator.h"
#include "markets/dynamic_token_listing_service.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <coroutine>
#include <deque>

using namespace zarn;
using namespace zarn::test;

namespace {

// Snapshot reads that wait until the test answers them.
class ManualSnapshots {
public:
    // Shared by the suspended coroutine and the test, which is why it is held by shared_ptr. The
    // result has to be set before the waiter is resumed, since the coroutine dereferences it
    // straight away.
    struct Read {
        QString address;
        std::coroutine_handle<> waiter;
        std::optional<ZarnLiveTestnetRpcSnapshot> result;
    };

    // The lambda keeps a bare pointer to this object, so the object must outlive the panels that
    // hold the fetcher. The second argument is ignored, and answer() fills in a fixed endpoint
    // instead.
    ZarnLiveTestnetRpcPanelController::Fetcher fetcher()
    {
        return [this](QString address, QString) { return read(address); };
    }
    // Counts reads started, answered or not. Reads are never removed from the deque, so an index
    // stays valid for the whole test.
    std::size_t issued() const { return m_issued; }
    const QString &addressOf(std::size_t i) const { return m_reads[i]->address; }
    // Answers read i (in issue order) with a snapshot of that height.
    void answer(std::size_t i, qint64 height, bool connected = true)
    {
        ZarnLiveTestnetRpcSnapshot s;
        s.connected = connected;
        s.identityVerified = connected;
        s.endpoint = QStringLiteral("http://127.0.0.1:8549/rpc");
        s.chainId = QStringLiteral("zarn-testnet-lab-1");
        s.statusText = QStringLiteral("DOĞRULANMIŞ TESTNET (zarn-testnet-lab-1) · MAINNET KAPALI");
        s.genesisHash = QString(64, QLatin1Char('a'));
        s.height = height;
        s.address = m_reads[i]->address;
        s.balanceText = QStringLiteral("1.00000000");
        s.nonce = 2;
        // A second owner keeps the read alive through the resume below, which runs the panel's
        // code inside this call.
        auto read = m_reads[i];
        read->result = s;
        // The handle is cleared before resuming, so answering the same read again cannot resume a
        // coroutine that has moved on. Because the resume is synchronous, tests can check the
        // panel right after answer() without pumping events.
        if (read->waiter)
            std::exchange(read->waiter, {}).resume();
    }

private:
    // A read that already has its result does not suspend. Otherwise the handle is parked in the
    // shared read and control goes back to whoever asked for the snapshot.
    struct Awaiter {
        std::shared_ptr<Read> read;
        bool await_ready() const noexcept { return read->result.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { read->waiter = h; }
        void await_resume() const noexcept {}
    };
    // QCoro tasks start running when called, so the read is queued and counted before the caller
    // gets its task. The address is taken by value, so the coroutine frame owns it across the
    // suspension.
    QCoro::Task<ZarnLiveTestnetRpcSnapshot> read(QString address)
    {
        auto r = std::make_shared<Read>();
        r->address = address;
        m_reads.push_back(r);
        ++m_issued;
        Awaiter awaiter{r};
        co_await awaiter;
        ZarnLiveTestnetRpcSnapshot s = *r->result;
        co_return s;
    }

    std::deque<std::shared_ptr<Read>> m_reads;
    std::size_t m_issued = 0;
};

class NodeRpcPanel : public NodeFixture {
protected:
    // The token list is a singleton, and tokens left by an earlier test would add lines to the
    // bodies compared here. The base fixture is set up first and torn down last, so both resets
    // run inside it.
    void SetUp() override
    {
        NodeFixture::SetUp();
        ZarnDynamicTokenListingService::shared().resetForTests();
    }
    void TearDown() override
    {
        ZarnDynamicTokenListingService::shared().resetForTests();
        NodeFixture::TearDown();
    }
    // Building the panel already starts the first read: tests find read 0 waiting without calling
    // refresh. The caller owns the panel and destroys it at the end of the test body, before the
    // fixture and its snapshots go.
    std::unique_ptr<ZarnLiveTestnetRpcPanel> makePanel()
    {
        return std::make_unique<ZarnLiveTestnetRpcPanel>(QStringLiteral("http://127.0.0.1:8549/rpc"), nullptr, nullptr,
                                                          snapshots.fetcher());
    }
    // Searches descendants by object name and gives null when none matches. Taking a plain QWidget
    // lets it search the panel as well as a page on the navigator.
    static QAbstractButton *button(QWidget &w, const char *name)
    {
        return w.findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
    ManualSnapshots snapshots;
};

} // namespace

// Read 0 gives height 10, then reads 1 and 2 run together and are answered in reverse. A panel
// that showed whichever reply came last would end on 11 instead of 12.
TEST_F(NodeRpcPanel, OnlyTheLatestOfTwoQuickRefreshesIsShown)
{
    auto panel = makePanel();
    EXPECT_EQ(panel->bodyTexts(), QStringList{QStringLiteral("Yerel test düğümü sorgulanıyor...")});
    EXPECT_FALSE(button(*panel, "rpc-panel-refresh")->isEnabled()); // loading
    ASSERT_EQ(snapshots.issued(), 1u);
    snapshots.answer(0, 10);
    auto *refresh = button(*panel, "rpc-panel-refresh");
    ASSERT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(panel->bodyTexts().contains(QStringLiteral("Blok Yüksekliği: 10")));

    // Refresh pressed, and a second refresh before the first returns.
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Goes through the controller because the refresh button is disabled while a read runs, as
    // checked above for the first load, and a click on a disabled button does nothing.
    panel->controller().refresh(true);
    ASSERT_EQ(snapshots.issued(), 3u);
    // While both run, the earlier snapshot stays on screen.
    EXPECT_TRUE(panel->bodyTexts().contains(QStringLiteral("Blok Yüksekliği: 10")));
    snapshots.answer(2, 12);
    snapshots.answer(1, 11); // late: dropped
    EXPECT_TRUE(panel->bodyTexts().contains(QStringLiteral("Blok Yüksekliği: 12")));
    EXPECT_FALSE(panel->bodyTexts().contains(QStringLiteral("Blok Yüksekliği: 11")));
    EXPECT_EQ(panel->controller().lastSnapshot()->height, 12);
    // The late reply must not bring the loading state back either.
    EXPECT_FALSE(panel->controller().loading());
}

TEST_F(NodeRpcPanel, ClosingThePanelCancelsTheRunningRefresh)
{
    auto panel = makePanel();
    ASSERT_TRUE(panel->controller().tasks().contains(QStringLiteral("wallet_rpc_refresh")));
    QPointer<ZarnLiveTestnetRpcPanelController> controller(&panel->controller());
    // Connected after construction, so the changes of the first load's start are not counted. The
    // flag has to stay false through dispose() as well as through the late answer.
    bool updated = false;
    QObject::connect(controller, &ZarnLiveTestnetRpcPanelController::changed, [&] { updated = true; });
    panel->controller().dispose();
    EXPECT_EQ(panel->controller().tasks().cancellations(), 1);
    // Cancelling leaves the read in the test's queue, so it can still be answered. The controller
    // object is alive here, and the reply must neither be stored nor announced.
    snapshots.answer(0, 10);
    EXPECT_FALSE(updated);
    EXPECT_FALSE(panel->controller().lastSnapshot());

    // The widget itself going away mid-refresh: the late result touches nothing.
    auto second = makePanel();
    second.reset();
    // Index 1, because read 0 belonged to the first panel. The count checked below shows that
    // neither closed panel asked again.
    snapshots.answer(1, 11);
    EXPECT_EQ(snapshots.issued(), 2u);
}

TEST_F(NodeRpcPanel, SwitchingAccountDropsTheOldReadAndItsCachedReplies)
{
    auto panel = makePanel();
    const QString genesis = kGenesisAccount;
    // The key contains the old address through its parameters, which ties this cached reply to the
    // account being left.
    const QString key = ZarnRpcService::cacheKey(QStringLiteral("e"), QStringLiteral("zarn_getBalance"),
                                                 nlohmann::ordered_json::array({genesis.toStdString()}));
    // A cached reply that names the old address, and one that does not.
    auto loader = []() -> QCoro::Task<nlohmann::ordered_json> { co_return 1; };
    runNodeTask(ZarnRpcService::rpcCoalescer().execute(key, loader));
    // Names no address, so it has to outlive the switch. That tells a targeted drop from one that
    // empties the whole cache.
    runNodeTask(ZarnRpcService::rpcCoalescer().execute(QStringLiteral("e|zarn_chainId|[]"), loader));

    QTest::mouseClick(button(*panel, "rpc-panel-account-chip-2"), Qt::LeftButton);
    EXPECT_EQ(panel->controller().selectedIndex(), 2);
    EXPECT_TRUE(button(*panel, "rpc-panel-account-chip-2")->isChecked());
    EXPECT_FALSE(button(*panel, "rpc-panel-account-chip-0")->isChecked());
    EXPECT_FALSE(ZarnRpcService::rpcCoalescer().isCached(key));
    EXPECT_TRUE(ZarnRpcService::rpcCoalescer().isCached(QStringLiteral("e|zarn_chainId|[]")));
    // The chip click starts the new read itself; read 0 for the former account is still unanswered
    // at this point.
    ASSERT_EQ(snapshots.issued(), 2u);
    EXPECT_EQ(snapshots.addressOf(1), QStringLiteral("ZARN1f000000000000000000000000000000000000002"));

    snapshots.answer(0, 10); // the read for account 0: dropped
    // Account 2 has no snapshot yet, so the loading line stays. Showing read 0 here would put one
    // account's balance under another's address.
    EXPECT_EQ(panel->bodyTexts(), QStringList{QStringLiteral("Yerel test düğümü sorgulanıyor...")});
    snapshots.answer(1, 20);
    EXPECT_TRUE(panel->bodyTexts().contains(
        QStringLiteral("Test düğümündeki bakiye (ZARN1f00000000...): 1.00000000 ZARN · Nonce: 2")));

    // The chip already selected does nothing.
    QTest::mouseClick(button(*panel, "rpc-panel-account-chip-2"), Qt::LeftButton);
    EXPECT_EQ(snapshots.issued(), 2u);
    // A lone checkable Qt button turns off when clicked again, so the checked state is tested
    // along with the read count.
    EXPECT_TRUE(button(*panel, "rpc-panel-account-chip-2")->isChecked());
}

TEST_F(NodeRpcPanel, ListedTokensShowTheFirstTenBalancesOfTheActiveAddress)
{
    auto &listing = ZarnDynamicTokenListingService::shared();
    // Eleven tokens, tok_0 to tok_10, one more than the panel shows. Only tok_0 has zero decimals,
    // so its amount must come out without a decimal point.
    for (int i = 0; i < 11; ++i)
        listing.listToken({QStringLiteral("tok_%1").arg(i), QStringLiteral("T%1").arg(i), QStringLiteral("Token"), i == 0 ? 0 : 6});
    // 1234567 units at six decimals read 1.234567. The other tokens have no balance set and must
    // still appear, as zero with their own number of places.
    listing.setTokenBalance(kGenesisAccount, QStringLiteral("tok_1"), 1'234'567);
    auto panel = makePanel();
    snapshots.answer(0, 5);
    const QStringList texts = panel->bodyTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Listelenen Testnet Token Bakiyeleri:")));
    EXPECT_TRUE(texts.contains(QStringLiteral("• T0 (tok_0): 0 T0")));
    EXPECT_TRUE(texts.contains(QStringLiteral("• T1 (tok_1): 1.234567 T1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("• T2 (tok_2): 0.000000 T2")));
    EXPECT_TRUE(texts.contains(QStringLiteral("• T9 (tok_9): 0.000000 T9")));
    // The eleventh token is cut. Searching for its full id cannot hit tok_1 by mistake.
    EXPECT_FALSE(texts.filter(QStringLiteral("tok_10")).size());
}

TEST(NodeTokenListing, FormatUnitsCutsTheFractionToEightDigits)
{
    struct Case {
        int decimals;
        // Amounts are text because the 30-digit case does not fit in 64 bits; cpp_int parses it
        // whole.
        const char *amount;
        const char *text;
    };
    // Up to eight decimals the token's own count is kept; beyond that the fraction is cut, not
    // rounded. With 18 decimals, 123456789012345678901234567890 splits into 123456789012 and
    // 345678901234567890, of which 34567890 stays. A single unit therefore shows as 0.00000000.
    const std::vector<Case> cases = {
        {0, "42", "42"},
        {6, "1234567", "1.234567"},
        {6, "5", "0.000005"},
        {8, "100000000", "1.00000000"},
        {18, "1500000000000000000", "1.50000000"},
        {18, "123456789012345678901234567890", "123456789012.34567890"},
        {18, "1", "0.00000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        ZarnListedToken t{QStringLiteral("id"), QStringLiteral("SYM"), QStringLiteral("n"), c.decimals};
        EXPECT_EQ(t.formatUnits(boost::multiprecision::cpp_int(c.amount)), QString::fromLatin1(c.text));
    }
}

TEST_F(NodeRpcPanel, BodyForOfflineAndBlockedNodes)
{
    // Against the fake node: blocked chain, then the shipped loopback endpoint with no node.
    node.chainId = "zarn-mainnet-v1";
    // The chain id is set before this line because the constructor starts the read.
    ZarnLiveTestnetRpcPanel blocked(node.endpoint());
    ASSERT_TRUE(processEventsUntil([&] { return !blocked.controller().loading(); }));
    // A blocked node still gets its reported chain shown, but height and balance are replaced by
    // the blocked word, so no figure from the wrong chain appears.
    EXPECT_EQ(blocked.bodyTexts(),
              (QStringList{QStringLiteral("Durum: BAĞLANTI ENGELLENDİ (%1)").arg(node.endpoint()),
                           QStringLiteral("Engel Nedeni: WRONG_NETWORK_BLOCKED:MAINNET_FORBIDDEN:zarn-mainnet-v1"),
                           QStringLiteral("Bildirilen Zincir: zarn-mainnet-v1"), QStringLiteral("Blok Yüksekliği: ENGELLENDİ"),
                           QStringLiteral("Test düğümündeki bakiye: ENGELLENDİ (yerel kayıt bakiye yerine gösterilmez)")}));

    const QString closed = QStringLiteral("http://127.0.0.1:1/rpc");
    ZarnLiveTestnetRpcPanel offline(closed);
    ASSERT_TRUE(processEventsUntil([&] { return !offline.controller().loading(); }));
    // Offline is a different body from blocked: there is no block reason, the genesis counts as
    // unverified, and dashes stand where a zero could pass for a real height or balance.
    EXPECT_EQ(offline.bodyTexts(),
              (QStringList{QStringLiteral("Durum: BAĞLI DEĞİL (%1)").arg(closed),
                           QStringLiteral("Ağ / Zincir Kimliği: yerel test düğümü kapalı · MAINNET KAPALI"),
                           QStringLiteral("Genesis Doğrulaması: DOĞRULANMADI"), QStringLiteral("Blok Yüksekliği: -"),
                           QStringLiteral("Test düğümündeki bakiye: - (yerel kayıt bakiye yerine gösterilmez)")}));

    node.chainId = "zarn-testnet-lab-1";
    node.height = 8;
    // The blocked panel read from this same endpoint, so replies or state kept from it could
    // otherwise reach the live panel.
    ZarnRpcService::resetSharedStateForTests();
    ZarnLiveTestnetRpcPanel live(node.endpoint());
    ASSERT_TRUE(processEventsUntil([&] { return !live.controller().loading(); }));
    // Only the first four lines are compared. The genesis line shows the first 16 characters of
    // the pinned hash.
    EXPECT_EQ(live.bodyTexts().mid(0, 4),
              (QStringList{QStringLiteral("Durum: BAĞLANDI (%1)").arg(node.endpoint()),
                           QStringLiteral("Ağ / Zincir Kimliği: DOĞRULANMIŞ TESTNET (zarn-testnet-lab-1) · MAINNET KAPALI"),
                           QStringLiteral("Genesis Doğrulaması: DOĞRULANDI (%1...)").arg(ZarnRpcService::pinnedGenesisHash().left(16)),
                           QStringLiteral("Blok Yüksekliği: 8")}));
}

TEST_F(NodeRpcPanel, TokenListingOpensOnTheStackAndThePanelRebuildsWhenItCloses)
{
    ZarnNavigator navigator;
    auto *panelPage = new QWidget;
    navigator.push(panelPage);
    auto *panel = new ZarnLiveTestnetRpcPanel(QStringLiteral("http://127.0.0.1:8549/rpc"), &navigator, panelPage,
                                              snapshots.fetcher());
    snapshots.answer(0, 4);
    QTest::mouseClick(button(*panel, "rpc-panel-token-listing"), Qt::LeftButton);
    ASSERT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.top()->objectName(), QStringLiteral("token-listing-page"));

    // A token listed while the page was open shows once the page is gone.
    ZarnDynamicTokenListingService::shared().listToken({QStringLiteral("tok_x"), QStringLiteral("TX"), QStringLiteral("X"), 2});
    QTest::mouseClick(button(*navigator.top(), "page-back"), Qt::LeftButton);
    EXPECT_EQ(navigator.depth(), 1);
    // The stack is already back to one page, but the panel still has its old lines: it rebuilds
    // when the page object is destroyed, not when it is popped.
    EXPECT_FALSE(panel->bodyTexts().contains(QStringLiteral("• TX (tok_x): 0.00 TX")));
    // Qt holds deferred deletions back from ordinary event processing in some situations, so they
    // are delivered explicitly here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the popped page goes
    EXPECT_TRUE(panel->bodyTexts().contains(QStringLiteral("• TX (tok_x): 0.00 TX")));
}

// The page stood over the whole window with its lines spread apart and did not
// scroll: the card keeps the height its lines need at the top of the kit's one
// scrolling column, and a short window scrolls it.
TEST_F(NodeRpcPanel, ThePageKeepsTheCardItsOwnHeightAndScrollsOnAShortWindow)
{
    ZarnLiveTestnetRpcPanelPage page(nullptr, nullptr, snapshots.fetcher());
    snapshots.answer(0, 7);
    ASSERT_EQ(page.findChildren<QScrollArea *>().size(), 1);
    auto *scroll = page.findChild<QScrollArea *>();
    struct Case {
        QSize window;
        bool scrolls;
    };
    // One page is resized through the three windows, so a layout that fails to shrink or grow
    // again would show. Only the 300 pixel window is too short for the content.
    for (const Case &c : {Case{{1280, 1400}, false}, Case{{800, 600}, false}, Case{{800, 300}, true}}) {
        SCOPED_TRACE(c.window.height());
        page.resize(c.window);
        page.show();
        // Layout requests are posted events, so geometry read before this could belong to the
        // previous size.
        QCoreApplication::processEvents();
        std::vector<QLabel *> lines;
        // Lines are numbered from 0, and the first missing number ends the search, so a gap in the
        // numbering would hide the lines after it.
        for (int i = 0;; ++i) {
            auto *line = page.findChild<QLabel *>(QStringLiteral("rpc-panel-line-%1").arg(i));
            if (!line)
                break;
            lines.push_back(line);
        }
        ASSERT_GE(lines.size(), 5u);
        // No band between two lines beyond the layout's spacing.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const int gap = lines[i]->mapTo(&page, QPoint(0, 0)).y() - lines[i - 1]->mapTo(&page, QPoint(0, lines[i - 1]->height())).y();
            EXPECT_LE(gap, 16) << i;
        }
        // The card ends where its lines do, the rest of a tall window stays below it.
        EXPECT_LE(page.panel()->height(), page.panel()->minimumSizeHint().height() + 40);
        // A scroll bar maximum above zero means the content is taller than the viewport.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls)
            << page.panel()->height() << " in " << scroll->viewport()->height();
        // Every line stands inside the card, none cut off by a squeezed column.
        for (QLabel *line : lines)
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << line->objectName().toStdString();
    }
}

// The wallet card named the test network with one genesis hash and this panel with
// another: the authoritative chain books on the node's ledger, so both pin block 0 of
// that one ledger.
TEST_F(NodeRpcPanel, ThePanelAndTheWalletCardNameTheNetworksOneGenesis)
{
    node.chainId = "zarn-testnet-lab-1";
    ZarnLiveTestnetRpcPanel live(node.endpoint());
    ASSERT_TRUE(processEventsUntil([&] { return !live.controller().loading(); }));
    const QString nodeGenesis = live.controller().lastSnapshot()->genesisHash;
    // Guards the comparisons below: an offline snapshot carries the word UNVERIFIED in this field,
    // which is not 64 characters long.
    ASSERT_EQ(nodeGenesis.size(), 64);
    // The card shows the authoritative chain's pin; the chain's server reports its own.
    EXPECT_EQ(Kw6Config::current().pinnedGenesis, nodeGenesis);
    // A default-built chain is enough, since the hash it reports is set without any test arranging
    // it.
    EXPECT_EQ(FakeAuthoritativeChain().genesisHash, nodeGenesis);
    // Relay transfers name the same chain.
    EXPECT_EQ(RelayConfiguration::builtIn().genesisHash, nodeGenesis);
    EXPECT_TRUE(live.bodyTexts().contains(
        QStringLiteral("Genesis Doğrulaması: DOĞRULANDI (%1...)").arg(Kw6Config::current().pinnedGenesis.left(16))));
}

// The balance and the token lines kept the node's '.' in every language: they take the
// language's decimal separator and every place the node gave.
TEST_F(NodeRpcPanel, AmountsTakeTheLanguagesNumberFormWithEveryPlace)
{
    // Declared before the other locals, so its destructor runs after the panel's.
    TurkishAgainAfterwards turkish;
    auto &listing = ZarnDynamicTokenListingService::shared();
    listing.listToken({QStringLiteral("tok_1"), QStringLiteral("T1"), QStringLiteral("Token"), 6});
    listing.setTokenBalance(kGenesisAccount, QStringLiteral("tok_1"), 1'234'567);
    struct Case {
        const char *language;
        const char *balance;
        const char *token;
    };
    const std::vector<Case> cases = {
        {"en", "1.00000000 ZARN", "1.234567 T1"},
        {"de", "1,00000000 ZARN", "1,234567 T1"},
        {"tr", "1,00000000 ZARN", "1,234567 T1"},
    };
    auto panel = makePanel();
    // The snapshot is answered once, before the language changes. The lines must therefore be
    // formatted from the stored amounts when asked for, not kept as text from the first language.
    snapshots.answer(0, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        useMergedBundles(QString::fromLatin1(c.language));
        // Reads the controller's lines rather than the labels, so the check does not depend on the
        // widget having been rebuilt. With no lines the text is empty and both checks fail.
        const QString all = panel->controller().bodyLines().size() ? [&] {
            QStringList texts;
            for (const auto &line : panel->controller().bodyLines())
                texts << line.text;
            return texts.join(QLatin1Char('\n'));
        }()
                                                                    : QString();
        EXPECT_TRUE(all.contains(QString::fromLatin1(c.balance))) << all.toStdString();
        EXPECT_TRUE(all.contains(QString::fromLatin1(c.token))) << all.toStdString();
    }
}
