/*
 * Drives the history page through its widgets and checks what its cards, paging buttons, filter,
 * search, CSV export and explorer link show or copy. The fixture's open() builds a page over the
 * shared activities vector, with a loader that returns a fixed report, and waits until the page's
 * state holds that report. The page starts on the network receipts, and toLocal() switches it to
 * the local records. Widgets are found by object name, and copied text is read from a fake
 * clipboard that SetUp installs. Tests therefore set the language and fill activities before
 * open(), and call toLocal() only after it.
 */
#include "frame/kit/kit_buttons.h"
#include "frame/kit/transient_notice.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "records/record_csv.h"
#include "records/ui/history_page.h"
#include "records_page_support.h"
#include "devnet/services/devnet_ledger.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "home/home_transfers.h"
#include "frame/l10n/locale.h"
#include "support/l10n_support.h"
#include "support/turkish_on_screen.h"

#include <QComboBox>
#include <QLabel>
#include <QUrl>
#include <QUrlQuery>

using namespace zarn;
using namespace zarn::test;

namespace {

// Builds a receipt that can be recognised by its number. Amounts count hundred-millionths of a
// ZARN: receipt(0) holds 150000000 units and shows as 1.500000, while receipt(100) holds 150000100
// and shows as 1.500001. Close numbers such as 0 and 1 differ in their id but look alike at six
// decimals. The block time and failure reason are left for the caller to set.
ZarnTestnetTxReceipt receipt(int i, ZarnTestnetTxStatus status)
{
    ZarnTestnetTxReceipt r;
    r.txId = QStringLiteral("tx%1").arg(i);
    r.status = status;
    r.amountUnits = 150000000 + i;
    r.feeUnits = 1000;
    r.blockHeight = 10 + i;
    r.blockHash = QString(64, QLatin1Char('b'));
    r.feePhase = QStringLiteral("approved");
    return r;
}

// Makes the report of a network that answered, with the given numbers of receipts. The fee total
// is not summed up from the receipts, so a test that reads it has to set totalFeeUnits itself.
ZarnTestnetHistoryReport connectedReport(int completed, int failed)
{
    ZarnTestnetHistoryReport report;
    report.connected = true;
    report.chainId = QStringLiteral("zarn-testnet-lab-1");
    report.reconciled = true;
    for (int i = 0; i < completed; ++i)
        report.completed.push_back(receipt(i, ZarnTestnetTxStatus::completed));
    for (int i = 0; i < failed; ++i) {
        // Failed receipts are numbered from 100, which keeps their ids apart from tx0, tx1 and so
        // on for up to 100 completed ones, and makes their amount differ at the sixth decimal,
        // where a title can show it.
        auto r = receipt(100 + i, ZarnTestnetTxStatus::failed);
        r.failureReason = QStringLiteral("nonce too low");
        report.failed.push_back(r);
    }
    return report;
}

class HistoryPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinTimeZone();
        clipboard = std::make_shared<FakeClipboard>();
        Platform::setClipboard(clipboard);
    }
    void TearDown() override
    {
        // The page goes first, while the fake clipboard, and in one test the fake clock, is still
        // installed; Platform::reset() then takes the fakes away for the next test.
        page.reset();
        Platform::reset();
    }
    // Replaces the current page, if there is one, by a page that loads the given report. It
    // returns only when the state holds the report, so it cannot be used for a loader that waits
    // on a fake clock.
    void open(ZarnTestnetHistoryReport report)
    {
        // The lambda keeps its own copy of the report and returns a fresh copy on each call, so
        // the argument may go out of scope and a repeated load would give the same result.
        page = std::make_unique<DemoHistoryPage>(activities, [report]() -> QCoro::Task<ZarnTestnetHistoryReport> {
            ZarnTestnetHistoryReport copy = report;
            co_return copy;
        });
        page->show();
        processEventsUntil([&] { return page->state()->report().has_value(); });
    }
    // Counts the widgets of that name which are not hidden inside the page. isVisibleTo() asks
    // relative to the page, so the answer does not depend on whether the page's own window is on
    // screen.
    int count(const QString &name) const
    {
        // New cards are shown on the next turn of the event loop.
        QCoreApplication::processEvents();
        int n = 0;
        for (auto *w : page->findChildren<QWidget *>(name))
            n += w->isVisibleTo(page.get()) ? 1 : 0;
        return n;
    }
    // Gives the label of a "load more" button, or an empty string when the button is missing or
    // hidden. The paging tests take the empty string to mean that nothing is left to load.
    QString moreText(const QString &name) const
    {
        QCoreApplication::processEvents();
        auto *b = page->findChild<ZarnKitButton *>(name);
        return b && b->isVisibleTo(page.get()) ? b->displayedLabel() : QString();
    }
    void toLocal() { click(page.get(), QStringLiteral("history-demo-chip")); }

    std::shared_ptr<FakeClipboard> clipboard;
    // The page works on this vector itself: the CSV test edits a record after open() and expects
    // the page to use the new text. It is declared before the page, so it is also destroyed after
    // it.
    std::vector<DemoActivity> activities;
    std::unique_ptr<DemoHistoryPage> page;
};

// Sixty records come in pages of 25: 25 cards with 35 left, then 50 with 10 left, then all 60 and
// no button. The empty report only serves to finish loading; the records come from activities.
TEST_F(HistoryPage, LocalRecordsPageByTwentyFive)
{
    for (int i = 0; i < 60; ++i)
        activities.push_back(sampleActivity(i));
    open(ZarnTestnetHistoryReport{});
    toLocal();
    struct Step {
        int cards;
        QString more;
    };
    // An empty label marks the last step: there the button has to be gone, and the loop does not
    // click it.
    const std::vector<Step> steps = {
        {25, zarnTrf(QStringLiteral("Daha fazla demo kaydı yükle ({0} kaldı)"), QStringList{QStringLiteral("35")})},
        {50, zarnTrf(QStringLiteral("Daha fazla demo kaydı yükle ({0} kaldı)"), QStringList{QStringLiteral("10")})},
        {60, QString()},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(count(QStringLiteral("history-demo-card")), steps[i].cards);
        EXPECT_EQ(moreText(QStringLiteral("history-more-demo")), steps[i].more);
        if (!steps[i].more.isEmpty())
            click(page.get(), QStringLiteral("history-more-demo"));
    }
}

// The card of a send showed its stored details and status in Turkish in every language
// ("Blockchain · Blok #12 · Alıcı: …", "Zincirde kesinleşti"): the recipient, block and
// outcome read in the language; ids and addresses stay as they are.
TEST_F(HistoryPage, ASendsCardReadsInTheLanguage)
{
    const TurkishAgainAfterwards reset;
    const QString to = QStringLiteral("ZARN1QY7ZK3M4W5N6P7R8S9T0U2V3X4Y5Z6A7B8C9D");
    const QString tx = QStringLiteral("4f7a0c1e9b2d3a5f6e8c7b9a0d1e2f3a");
    struct Shape {
        const char *name;
        QString details;
        QString status;
    };
    // The details come from the same home_transfers functions for each outcome of a send: settled
    // in block 12, unsettled with an id, unsettled with only a local reference, and refused. The
    // stored text stays Turkish, and the page has to translate it when it shows it.
    const std::vector<Shape> shapes = {
        {"final", home_transfers::settledDetails(12, to, tx), QStringLiteral("Zincirde kesinleşti")},
        {"unknown with an id", home_transfers::unsettledDetails(to, tx, tx), home_transfers::unsettledStatus()},
        {"unknown with a reference", home_transfers::unsettledDetails(to, QString(), QStringLiteral("local-1772368496789")),
         home_transfers::unsettledStatus()},
        {"refused", home_transfers::refusedDetails(to, tx), home_transfers::refusedStatus()},
    };
    for (const char *language : {"en", "de"}) {
        useMergedBundles(QString::fromLatin1(language));
        // The vector outlives each round, so without clearing it the second language would find
        // eight records where four subtitles are expected.
        activities.clear();
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            DemoActivity a = sampleActivity(int(i));
            a.details = shapes[i].details;
            a.status = shapes[i].status;
            activities.push_back(a);
        }
        open(ZarnTestnetHistoryReport{});
        toLocal();
        QCoreApplication::processEvents();
        const QList<QLabel *> subtitles = page->findChildren<QLabel *>(QStringLiteral("history-demo-subtitle"));
        // Stops the test here if the number of subtitles is off, since the loop below indexes the
        // list by shape.
        ASSERT_EQ(subtitles.size(), qsizetype(shapes.size()));
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            SCOPED_TRACE(std::string(language) + " " + shapes[i].name);
            // Newest first: the cards come in the order of the list.
            const QString shown = subtitles[qsizetype(i)]->text();
            // The address and the transaction id are passed as exceptions, because they are shown
            // unchanged in each language and must not be judged as words.
            EXPECT_FALSE(readsTurkish(shown, {to, tx})) << shown.toStdString();
            EXPECT_TRUE(shown.contains(to)) << shown.toStdString();
            EXPECT_TRUE(shown.contains(zarnTr(shapes[i].status))) << shown.toStdString();
        }
        // Looks over the whole page, but only findings that name the subtitle fail this test;
        // leftovers in other widgets are not its subject.
        const QStringList findings = turkishOnScreen(page.get(), {to, tx});
        for (const QString &f : findings)
            EXPECT_FALSE(f.contains(QStringLiteral("history-demo-subtitle"))) << language << ": " << f.toStdString();
    }
}

// One page serves all the cases, so each case sets both the filter and the query and thereby
// replaces what the case before it left. The six records fit on one page of 25, which means a card
// can be absent only because it did not match.
TEST_F(HistoryPage, FilterAndSearchMatchKindExactlyAndTextInAnyCase)
{
    auto make = [](const char *kind, const char *coin, const char *details) {
        DemoActivity a = sampleActivity(0);
        a.kind = QString::fromUtf8(kind);
        a.coin = QString::fromUtf8(coin);
        a.details = QString::fromUtf8(details);
        return a;
    };
    // Takas2 is there to show that the kind is compared whole and not by its beginning. USDT
    // appears once as a coin and once in other letter case inside the details, which gives the two
    // hits for "usdt".
    activities = {make("Takas", "ZARN", "a"), make("Takas2", "ZARN", "b"), make("Gönder", "USDT", "c"),
                  make("Al", "BTC", "paid in UsDt"), make("Sat", "ETH", "x y"), make("Al", "SOL", "İSTANBUL şubesi")};
    open(ZarnTestnetHistoryReport{});
    toLocal();
    auto *state = page->state();
    struct Case {
        const char *label;
        QString filter, query;
        int cards;
    };
    const std::vector<Case> cases = {
        {"all", QStringLiteral("Tümü"), QString(), 6},
        {"Takas exactly", QStringLiteral("Takas"), QString(), 1},
        {"usdt in coin or details", QStringLiteral("Tümü"), QStringLiteral("usdt"), 2},
        {"trailing blank", QStringLiteral("Tümü"), QStringLiteral("x "), 1},
        {"nothing", QStringLiteral("Limit"), QString(), 0},
        // Turkish capitals fold as a Turkish reader expects.
        {"istanbul", QStringLiteral("Tümü"), QStringLiteral("istanbul"), 1},
        {"İstanbul", QStringLiteral("Tümü"), QStringLiteral("İstanbul"), 1},
        {"dotless", QStringLiteral("Tümü"), QStringLiteral("ıstanbul"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto *filter = page->findChild<QComboBox *>(QStringLiteral("history-filter"));
        // Entries are looked up by their data, the Turkish kind, and not by the label shown, which
        // may be translated. findData() gives -1 for a kind that is not in the list.
        filter->setCurrentIndex(filter->findData(c.filter));
        type(page.get(), QStringLiteral("history-search"), c.query);
        EXPECT_EQ(state->filter(), c.filter);
        EXPECT_EQ(count(QStringLiteral("history-demo-card")), c.cards);
        // The notice for an empty result and the cards exclude each other: "Limit" matches no
        // record, so it gives no card and one notice.
        EXPECT_EQ(count(QStringLiteral("history-no-records")), c.cards == 0 ? 1 : 0);
    }
}

TEST_F(HistoryPage, CsvCoversEveryRecordWhateverTheFilterAndTheLinkCopiesTheRecordId)
{
    activities = {sampleActivity(0), sampleActivity(1)};
    activities[1].kind = QStringLiteral("Takas");
    // Holds the three characters that force a CSV field into quotes: a quote, a comma and a line
    // break. In the export the inner quotes are doubled and the line break stays inside the field.
    activities[1].details = QStringLiteral("a \"quoted\", line\nbreak");
    open(ZarnTestnetHistoryReport{});
    toLocal();
    auto *filter = page->findChild<QComboBox *>(QStringLiteral("history-filter"));
    // With this filter on, only the second record has a card, yet the export below must still
    // equal the CSV of both records.
    filter->setCurrentIndex(filter->findData(QStringLiteral("Takas")));
    click(page.get(), QStringLiteral("history-export-csv"));
    const QList<DemoActivity> all(activities.begin(), activities.end());
    ASSERT_EQ(clipboard->writes.size(), 1);
    EXPECT_EQ(clipboard->writes[0], record_csv::activitiesCsv(all));
    EXPECT_TRUE(clipboard->writes[0].contains(QStringLiteral("\"a \"\"quoted\"\", line\nbreak\"")));
    EXPECT_EQ(ZarnTransientNotice::current(page.get())->text(),
              zarnTr(QStringLiteral("Demo CSV panoya kopyalandı. Pano şifreli değildir; güvenli bir dosyaya yapıştırın.")));

    // A record that stayed local has no explorer link; one of a transfer links its own id.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("history-explorer-link-btn")), nullptr);
    // Changed while the page is open; the filter change that follows makes the page show this
    // record with its new details. The stored text names the search entry, but the link has to
    // lead to the page entry with the same id.
    activities[0].details = QStringLiteral("Blockchain · Blok #7 · Alıcı: ZARN1x · Tx: kw6tx_0123abcd · Explorer: /v1/rpc/explorer/search?tx_id=kw6tx_0123abcd");
    filter->setCurrentIndex(filter->findData(QStringLiteral("Gönder")));
    click(page.get(), QStringLiteral("history-explorer-link-btn"));
    const QString link = DemoHistoryPageState::explorerLink(activities[0]).value_or(QString());
    EXPECT_TRUE(link.endsWith(QStringLiteral("/v1/rpc/explorer/page?tx_id=kw6tx_0123abcd"))) << link.toStdString();
    EXPECT_EQ(clipboard->text(), link);
    EXPECT_EQ(ZarnTransientNotice::current(page.get())->text(), zarnTrf(QStringLiteral("Explorer bağlantısı kopyalandı: {0}"), QStringList{link}));
    // A base address that ends in a slash must not lead to a double slash in the link.
    EXPECT_EQ(DemoHistoryPageState::explorerLink(activities[0], QStringLiteral("http://127.0.0.1:18545/")),
              QStringLiteral("http://127.0.0.1:18545/v1/rpc/explorer/page?tx_id=kw6tx_0123abcd"));
    DemoActivity pending = activities[0];
    // A transfer that is still waiting has no "Tx:" part, so the id is taken from "Ref:". The
    // exchange record below has neither and gives no id at all.
    pending.details = QStringLiteral("Blockchain · Beklemede · Alıcı: ZARN1x · Ref: 0011aabb");
    EXPECT_EQ(DemoHistoryPageState::recordTxId(pending), QStringLiteral("0011aabb"));
    EXPECT_EQ(DemoHistoryPageState::recordTxId(activities[1]), std::nullopt);
}

// The explorer link is the chain's page for a person, never its JSON entry: what the
// button copies opens in a browser as a readable page of the record's transaction.
TEST_F(HistoryPage, TheExplorerLinkIsAPageAPersonReads)
{
    // Builds a small chain that really holds the transaction: 10 ZARN are minted to the sender,
    // 1.5 of them are sent under the id the record names, and a block is sealed. The page asked
    // for at the end can then show the transfer as final.
    auto ledger = std::make_shared<DevnetLedger>();
    const QString from = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('a')));
    const QString to = QStringLiteral("ZARN1%1").arg(QString(40, QLatin1Char('b')));
    ledger->mint(from, QStringLiteral("ZARN"), 1'000'000'000, QStringLiteral("genesis"));
    ASSERT_TRUE(ledger->book(from, to, QStringLiteral("ZARN"), 150'000'000, 0, QStringLiteral("transfer"), QStringLiteral("kw6tx_0123abcd"), 1).ok);
    ASSERT_TRUE(ledger->sealBlock(2).has_value());
    FakeAuthoritativeChain chain{QString(), FakeHttpServer::Options{false, 0, false, false}};
    chain.useLedger(ledger);

    activities = {sampleActivity(0)};
    activities[0].details = QStringLiteral("Blockchain · Blok #1 · Alıcı: ZARN1x · Tx: kw6tx_0123abcd · Explorer: /v1/rpc/explorer/search?tx_id=kw6tx_0123abcd");
    open(ZarnTestnetHistoryReport{});
    toLocal();
    click(page.get(), QStringLiteral("history-explorer-link-btn"));
    ASSERT_EQ(clipboard->writes.size(), 1);
    // The copied link, at the chain the app talks to, asked of a chain like it.
    const QUrl copied(clipboard->writes[0]);
    // Only path and query are compared, since the copied link carries the address of the app's own
    // chain while this one is built on a fixed local base.
    const QUrl link(DemoHistoryPageState::explorerLinkForTx(QStringLiteral("kw6tx_0123abcd"), QStringLiteral("http://127.0.0.1:18545/")).value_or(QString()));
    EXPECT_EQ(copied.path(), link.path());
    EXPECT_EQ(copied.query(), link.query());
    RecordedRequest request;
    request.method = "GET";
    request.path = copied.path();
    request.query = QUrlQuery(copied);
    // The request is handed straight to the fake chain's handler, so the answer does not depend on
    // a listening port.
    const FakeResponse answer = chain.handle(request);
    EXPECT_EQ(answer.status, 200);
    QByteArray type;
    // Header names are compared without regard to case, as HTTP requires.
    for (const auto &[name, value] : answer.headers)
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            type = value;
    EXPECT_TRUE(type.startsWith("text/html")) << type.toStdString();
    // The ledger's 150,000,000 units must appear as 1.50000000 ZARN, with all eight decimals.
    for (const char *shown : {"kw6tx_0123abcd", "Final", "1.50000000 ZARN"})
        EXPECT_TRUE(answer.body.contains(shown)) << shown << "\n" << answer.body.toStdString();
}

// A fee of a few thousand units reads as itself, never as zero: fees and their total to
// the unit, amounts to the micro-coin, on both modes' cards, in the language's form.
TEST_F(HistoryPage, FeesReadToTheUnitAndAmountsToTheMicroCoin)
{
    const TurkishAgainAfterwards reset;
    ZarnTestnetHistoryReport report = connectedReport(0, 0);
    ZarnTestnetTxReceipt r = receipt(1, ZarnTestnetTxStatus::completed);
    // 123,456,789 units are 1.23456789 ZARN, which six decimals round up to 1.234568. The fee of
    // 1,234 units is 0.00001234 ZARN; at six decimals it would shrink to 0.000012, so fees need
    // all eight.
    r.amountUnits = 123'456'789;
    r.feeUnits = 1'234;
    report.completed = {r};
    report.totalFeeUnits = 1'234;
    DemoActivity a = sampleActivity(0);
    a.quantity = 2.5;
    a.fee = 0.000123;
    activities = {a};
    struct Case {
        const char *language;
        QString amount, fee, quantity, localFee;
    };
    // The values are the same in each row; only the decimal sign changes, a comma for Turkish and
    // German and a point for English.
    const std::vector<Case> cases = {
        {"tr", QStringLiteral("1,234568"), QStringLiteral("0,00001234"), QStringLiteral("2,500000"), QStringLiteral("0,000123")},
        {"en", QStringLiteral("1.234568"), QStringLiteral("0.00001234"), QStringLiteral("2.500000"), QStringLiteral("0.000123")},
        {"de", QStringLiteral("1,234568"), QStringLiteral("0,00001234"), QStringLiteral("2,500000"), QStringLiteral("0,000123")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        useMergedBundles(QString::fromLatin1(c.language));
        open(report);
        QCoreApplication::processEvents();
        // A missing label gives an empty string, so the expectation fails with a message instead
        // of following a null pointer.
        const auto text = [&](const char *name) {
            auto *label = page->findChild<QLabel *>(QString::fromLatin1(name));
            return label ? label->text() : QString();
        };
        // The separator before the amount is part of the check, so extra digits in front of the
        // number would not pass.
        EXPECT_TRUE(text("history-receipt-title").endsWith(QStringLiteral(" · ") + c.amount + QStringLiteral(" ZARN")))
            << text("history-receipt-title").toStdString();
        EXPECT_TRUE(text("history-receipt-subtitle").contains(c.fee + QStringLiteral(" ZARN"))) << text("history-receipt-subtitle").toStdString();
        EXPECT_TRUE(text("history-fee-total").endsWith(c.fee + QStringLiteral(" ZARN"))) << text("history-fee-total").toStdString();
        toLocal();
        QCoreApplication::processEvents();
        EXPECT_TRUE(text("history-demo-title").endsWith(QStringLiteral(" · ") + c.quantity + QLatin1Char(' ') + a.coin))
            << text("history-demo-title").toStdString();
        EXPECT_TRUE(text("history-demo-subtitle").contains(c.localFee + QStringLiteral(" USDT"))) << text("history-demo-subtitle").toStdString();
        // Closes the page before the next round changes the language, so that each page is built
        // and read in one language only.
        page.reset();
    }
}

TEST_F(HistoryPage, LiveReceiptsPutTheUnsettledFirstAndPageTheCompleted)
{
    open(connectedReport(30, 2));
    // The limit of 25 counts completed receipts only: both failed ones are shown in addition,
    // which makes 27 cards and leaves 30 - 25 = 5 for the button.
    EXPECT_EQ(count(QStringLiteral("history-receipt-card")), 27);
    const auto titles = page->findChildren<QLabel *>(QStringLiteral("history-receipt-title"));
    ASSERT_GE(titles.size(), 3);
    // Titles 0 and 1 belong to the failed receipts and title 2 to the first completed one. The
    // amounts confirm it: 1.500001 comes from receipt(100) and 1.5 from receipt(0).
    EXPECT_EQ(titles[0]->text(), zarnTrf(QStringLiteral("BAŞARISIZ · {0} ZARN"), QStringList{zarnNumber(1.500001, 6)}));
    EXPECT_EQ(titles[2]->text(), zarnTrf(QStringLiteral("KESİNLEŞTİ · {0} ZARN"), QStringList{zarnNumber(1.5, 6)}));
    EXPECT_EQ(moreText(QStringLiteral("history-more-live")),
              zarnTrf(QStringLiteral("Daha fazla Testnet makbuzu yükle ({0} kaldı)"), QStringList{QStringLiteral("5")}));
    click(page.get(), QStringLiteral("history-more-live"));
    EXPECT_EQ(count(QStringLiteral("history-receipt-card")), 32);
    EXPECT_TRUE(moreText(QStringLiteral("history-more-live")).isEmpty());
}

TEST_F(HistoryPage, ReceiptSubtitleShowsTheHashPrefixTheReasonOrADash)
{
    struct Case {
        const char *label;
        std::optional<QString> hash;
        std::optional<QString> reason;
        QString last;
    };
    const QDateTime sealed(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    // The last column packs two things around a bar: the final line of the text to translate, and
    // the value for its {4}. A 64-character hash is cut to 16 characters and dots, while one of 12
    // characters counts as no hash and gives a dash. A failure reason takes the place of the hash
    // line even though these receipts have the status completed.
    const std::vector<Case> cases = {
        {"64 characters", QString(64, QLatin1Char('c')), std::nullopt, QStringLiteral("Makbuz Hash: {4}|cccccccccccccccc...")},
        {"12 characters", QString(12, QLatin1Char('c')), std::nullopt, QStringLiteral("Makbuz Hash: {4}|-")},
        {"none", std::nullopt, std::nullopt, QStringLiteral("Makbuz Hash: {4}|-")},
        {"failure", QString(64, QLatin1Char('c')), QStringLiteral("nonce too low"), QStringLiteral("Hata: {4}|nonce too low")},
    };
    for (const bool timed : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.label);
            auto r = receipt(1, ZarnTestnetTxStatus::completed);
            r.blockHash = c.hash;
            r.failureReason = c.reason;
            r.blockHeight.reset();
            if (timed)
                r.time = sealed;
            const QString when = timed ? sealed.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QStringLiteral("-");
            // The expected text is joined from the source lines before translation, because
            // zarnTrf looks up the whole text, placeholders included. The dash for {2} follows
            // from the block height that was reset above.
            const QString source = QStringLiteral("Blok zamanı: {0}\nTXID: {1}\nBlok: {2} · Komisyon: {3} ZARN\n") + c.last.section(QLatin1Char('|'), 0, 0);
            EXPECT_EQ(DemoHistoryPage::receiptSubtitle(r),
                      zarnTrf(source, QStringList{when, QStringLiteral("tx1"), QStringLiteral("-"), zarnNumber(0.00001, 8),
                                                  c.last.section(QLatin1Char('|'), 1)}));
        }
    }
}

TEST_F(HistoryPage, BlockedOrOfflineReportsShowOnlyTheirCard)
{
    // One local record exists on purpose: its card must stay away, which shows that a blocked or
    // offline network view does not fall back to local records.
    activities = {sampleActivity(0)};
    ZarnTestnetHistoryReport blocked;
    blocked.blockedReason = QStringLiteral("GENESIS_MISMATCH");
    ZarnTestnetHistoryReport offline;
    offline.chainId = QStringLiteral("OFFLINE");
    struct Case {
        const char *label;
        ZarnTestnetHistoryReport report;
        QString card;
    };
    const std::vector<Case> cases = {
        {"blocked", blocked, QStringLiteral("history-blocked-card")},
        {"offline", offline, QStringLiteral("history-offline-card")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the page of the previous case, so no card can be left over from it.
        open(c.report);
        EXPECT_EQ(count(c.card), 1);
        EXPECT_EQ(count(QStringLiteral("history-demo-card")), 0);
        EXPECT_EQ(count(QStringLiteral("history-summary")), 0);
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("page-title"))->text(), zarnTr(QStringLiteral("İşlem geçmişi · Test ağı")));
    }
}

TEST_F(HistoryPage, AReadFinishingAfterThePageClosedIsDropped)
{
    auto clock = std::make_shared<FakeClock>();
    Platform::setClock(clock);
    bool finished = false;
    // open() would wait here for good, because the loader sleeps on the fake clock and that clock
    // moves only when advance() is called. The page is therefore built by hand and stays in its
    // loading state.
    page = std::make_unique<DemoHistoryPage>(activities, []() -> QCoro::Task<ZarnTestnetHistoryReport> {
        auto wait = Platform::clock().sleep(std::chrono::milliseconds(100));
        co_await std::move(wait);
        co_return ZarnTestnetHistoryReport{};
    });
    page->show();
    EXPECT_TRUE(page->state()->loading());
    EXPECT_EQ(count(QStringLiteral("history-loading")), 1);
    auto *refresh = page->findChild<QWidget *>(QStringLiteral("history-refresh"));
    ASSERT_NE(refresh, nullptr);
    // While a read is under way the refresh button is disabled, so a click on it cannot start a
    // second one.
    EXPECT_FALSE(refresh->isEnabled());
    QPointer<DemoHistoryPageState> state = page->state();
    // Despite its name, finished records that the page's state was destroyed and not that the read
    // ended. The state may go with the page or later, when the pending read lets go of it; the
    // last check accepts both.
    QObject::connect(state.data(), &QObject::destroyed, [&] { finished = true; });
    page.reset();
    // 200 ms is past the loader's 100 ms sleep, so the read resumes when its page no longer
    // exists.
    clock->advance(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
}


// What the home's actions record is shown in the user's language: the records keep
// their network, details and status in Turkish and the cards showed them so.
TEST_F(HistoryPage, RecordsOfTheHomesActionsReadInTheLanguage)
{
    const TurkishAgainAfterwards reset;
    const struct {
        const char *kind, *network, *details, *status;
    } kept[] = {
        {"Likidite Ekle", "ZARN Havuzları", "ZARN-USDT havuzuna likidite eklendi", "Demo tamamlandı"},
        {"Likidite Çıkar", "ZARN Havuzları", "ZARN-USDT havuzundan likidite çıkarıldı", "Demo tamamlandı"},
        {"Havuz Oluşturma", "ZARN Testnet (zarn-testnet-lab-1)", "ZARN-ETH havuzu oluşturuldu (Minimum 1000 LP kilitli)", "Demo tamamlandı"},
        {"Limit", "ZARN X demo", "AL · Bekleyen demo emir", "Demo tamamlandı"},
        {"Al", "ZARN X demo", "Spot piyasa", "Demo tamamlandı"},
        {"Gönder", "zarn-testnet-lab-1", "Blockchain · Beklemede · Alıcı: ZARN1abc · Ref: 0011", "Beklemede (kesinleşmedi)"},
        {"Gönder", "zarn-testnet-lab-1", "Blockchain · Blok #12 · Alıcı: ZARN1abc · Tx: tx1 · Explorer: /tx/tx1", "Zincirde kesinleşti"},
    };
    for (int i = 0; i < int(std::size(kept)); ++i) {
        DemoActivity a = sampleActivity(i);
        a.kind = QString::fromUtf8(kept[i].kind);
        a.network = QString::fromUtf8(kept[i].network);
        a.details = QString::fromUtf8(kept[i].details);
        a.status = QString::fromUtf8(kept[i].status);
        activities.push_back(a);
    }
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        // Made anew in each round and before the page is built, so the findings of one language do
        // not count against the next.
        MissedTexts missed;
        useMergedBundles(QString::fromLatin1(language));
        open(ZarnTestnetHistoryReport{});
        toLocal();
        QCoreApplication::processEvents();
        missed.checkScreen(page.get());
        EXPECT_TRUE(missed.turkish().isEmpty()) << missed.turkish().join(QLatin1Char('\n')).toStdString();
        page.reset();
    }
}

} // namespace
