/*
 * Drives the security screens as a user would, by clicking widgets found through their object
 * names and reading the labels, and looks into the controllers where a label does not show enough.
 * The assistant tests put a fake speech backend behind the screen, which records the commands it
 * would have run. Controllers may answer through queued events or coroutines, so the helpers
 * process events and the status page tests wait until loading has ended. Expected texts are mostly
 * Turkish, the language the controllers write in, and one test repeats the actions in other
 * languages to find text left untranslated. Some tests also save a picture of the screen.
 */
#include "security/ui/advanced_wallet_hub_screen.h"
#include "security/ui/live_product_execution_widget.h"
#include "security/ui/mobile_ai_screen.h"
#include "security/ui/self_healing_status_page.h"
#include "security/ui/token_risk_page.h"

#include "accounts/session/unified_wallet_auth_engine.h"
#include "chain/node/rpc_coalescer_and_freshness_guard.h"
#include "chain/node/rpc_service.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_speech.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/platform.h"
#include "security/advanced_wallet_hub_controller.h"
#include "security/live_mobile_product_controller.h"
#include "security/mobile_ai_client_controller.h"
#include "security/priority24_language_registry.h"
#include "platform/speech.h"
#include "security/self_healing_status_controller.h"
#include "security/token_risk_controller.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/qt_printers.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// Events are processed first so that queued label updates have arrived. A missing label yields a
// marker with its name, which makes the comparison fail readably and avoids a null pointer.
QString textOf(QWidget *root, const QString &key)
{
    QCoreApplication::processEvents();
    auto *label = root->findChild<QLabel *>(key);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(key);
}

void clickKey(QWidget *root, const QString &key)
{
    auto *button = root->findChild<QAbstractButton *>(key);
    // ASSERT leaves this helper but not the calling test, which carries on after a missing button.
    // The failure is still recorded, with the name that was looked for.
    ASSERT_NE(button, nullptr) << key.toStdString();
    button->click();
    QCoreApplication::processEvents();
}

// Saves into a folder under the system's temporary directory, created on demand, and replaces a
// picture of the same name. The test checks that saving works; the picture itself is not compared
// with anything.
void saveShot(QWidget &w, const QString &name)
{
    const QString dir = QDir::temp().filePath(QStringLiteral("zarn_security_tools"));
    QDir().mkpath(dir);
    EXPECT_TRUE(w.grab().toImage().save(QDir(dir).filePath(name)));
}

TEST(TokenRiskPage, EveryScenarioIsBlockedAndTheDemoRevokeIsOneWay)
{
    TokenRiskPage page;
    page.resize(700, 900);
    page.show();
    auto *combo = page.findChild<QComboBox *>(QStringLiteral("token-risk-scenario-dropdown"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        page.controller()->select(i);
        EXPECT_EQ(textOf(&page, QStringLiteral("token-risk-router-line")), QStringLiteral("SMART ROUTER: ENGELLENDİ"));
        // U+2026 is the ellipsis character: the report carries a shortened contract address, not
        // the full one.
        EXPECT_TRUE(page.controller()->selected().report.contract.endsWith(QChar(0x2026)));
    }
    page.controller()->select(0);
    EXPECT_EQ(textOf(&page, QStringLiteral("token-risk-warning-0")), QStringLiteral("⚠ ") + page.controller()->selected().report.warnings().value(0));
    EXPECT_EQ(page.controller()->selected().report.warnings().size(), 1);
    page.controller()->select(3);
    EXPECT_EQ(page.controller()->selected().report.warnings().size(), 2) << "buy and sell tax";
    // There are six scenarios, numbered 0 to 5, so 9 is out of range and must leave index 3
    // selected.
    page.controller()->select(9);
    EXPECT_EQ(page.controller()->selectedIndex(), 3) << "no choice keeps the current one";

    auto *revoke = page.findChild<ZarnKitButton *>(QStringLiteral("token-risk-revoke-button"));
    // click() returns while the dialog is still open, which lets the test press its buttons next.
    // A dialog run in its own nested event loop would block here.
    revoke->click();
    ASSERT_NE(page.revokeDialog(), nullptr);
    clickKey(page.revokeDialog(), QStringLiteral("token-risk-revoke-cancel"));
    EXPECT_TRUE(revoke->isEnabled());
    EXPECT_EQ(textOf(&page, QStringLiteral("token-risk-allowance-status")), QStringLiteral("SINIRSIZ demo izin — gerçek izin değildir"));
    revoke->click();
    clickKey(page.revokeDialog(), QStringLiteral("token-risk-revoke-confirm"));
    EXPECT_FALSE(revoke->isEnabled());
    // The allowance belongs to the page and not to one scenario, so choosing another scenario must
    // not bring it back.
    page.controller()->select(1);
    EXPECT_EQ(textOf(&page, QStringLiteral("token-risk-allowance-status")), QStringLiteral("Demo izin iptal edildi"));
    EXPECT_FALSE(revoke->isEnabled());
    saveShot(page, QStringLiteral("token_risk.png"));
}

class ThrowingFeed final : public ZarnGuardianFeedAdapter {
public:
    QCoro::Task<ZarnGuardianHeartbeat> fetchHeartbeat() override
    {
        throw std::runtime_error("feed down");
        // Not reached, but needed: the co_return is what makes this function a coroutine. Without
        // it the exception would leave the call itself instead of being carried by the task to
        // whoever awaits it.
        co_return ZarnGuardianHeartbeat{};
    }
    QCoro::Task<std::vector<ZarnGuardianAdvisory>> fetchAdvisories() override
    {
        throw std::runtime_error("feed down");
        co_return std::vector<ZarnGuardianAdvisory>{};
    }
};

TEST(SelfHealingStatusPage, GuardianBadgeAndAGuardedRepair)
{
    auto clock = std::make_shared<FakeClock>();
    Platform::setClock(clock);
    {
        // The inner scope destroys the page while the fake clock is still installed, ahead of
        // Platform::reset() at the end.
        ZarnSelfHealingStatusPage page(QStringLiteral("acc-1"));
        page.resize(700, 900);
        page.show();
        // The page asks the guardian without being told to, so the test waits for that first
        // answer. Reading the badge earlier would show the waiting text.
        ASSERT_TRUE(processEventsUntil([&] { return !page.controller()->guardianLoading(); }));
        EXPECT_EQ(textOf(&page, QStringLiteral("sh-guardian-badge")), QStringLiteral("Normal"));
        EXPECT_FALSE(page.findChild<QLabel *>(QStringLiteral("sh-guardian-offline-box"))->isVisible());

        clickKey(&page, QStringLiteral("sh-run-safe-heal-button"));
        ASSERT_TRUE(processEventsUntil([&] { return !page.controller()->healing(); }));
        EXPECT_EQ(textOf(&page, QStringLiteral("sh-heal-result-message")),
                  QStringLiteral("Bozuk önbellek kayıtları temizlendi; korunan veriler değişmedi."));
        EXPECT_TRUE(textOf(&page, QStringLiteral("sh-heal-result-integrity")).endsWith(QStringLiteral("KORUNAN VARLIKLAR DEĞİŞMEDİ")));
        const auto &cache = page.controller()->derivedStore().cacheEntries;
        // front() on an empty vector is undefined behaviour, hence the assertion. The repair drops
        // the damaged cache entries and has to leave the price cache entry in place.
        ASSERT_EQ(cache.size(), 1u);
        EXPECT_EQ(cache.front().first, QStringLiteral("price_cache"));
        saveShot(page, QStringLiteral("self_healing.png"));
    }
    {
        ZarnSelfHealingStatusController fresh(QStringLiteral("acc-1"));
        // Before an answer has come in, the badge says that a check is running and claims neither
        // good nor bad health.
        EXPECT_EQ(fresh.badgeText(), QStringLiteral("Kontrol…"));
        // Declared before the page, so it is destroyed after it. The page is given a plain pointer
        // to this object and must not outlive it.
        ZarnAiSecurityGuardianClient guardian(std::make_shared<ThrowingFeed>());
        ZarnSelfHealingStatusPage page(QStringLiteral("acc-1"), nullptr, &guardian);
        page.show();
        ASSERT_TRUE(processEventsUntil([&] { return !page.controller()->guardianLoading(); }));
        EXPECT_TRUE(page.controller()->guardianOffline());
        EXPECT_TRUE(page.findChild<QLabel *>(QStringLiteral("sh-guardian-offline-box"))->isVisible())
            << "a guardian that cannot answer shows the offline box";
        // ... and no green "Normal" badge beside it.
        EXPECT_EQ(page.controller()->badgeText(), QStringLiteral("Çevrimdışı"));
        auto *badge = page.findChild<QLabel *>(QStringLiteral("sh-guardian-badge"));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->text(), zarnTr(QStringLiteral("Çevrimdışı")));
        // Text and colour are set separately, so an offline badge could still be painted green;
        // the style is checked as well.
        EXPECT_FALSE(badge->styleSheet().contains(QStringLiteral("#22C55E"))) << badge->styleSheet().toStdString();
    }
    Platform::reset();
}

// The hub's banner after each action, its filter and allowance lines and the repair's
// answer read in the user's language: they were shown as the controllers wrote them.
TEST(SecurityTools, AnswersAfterEachActionReadInTheLanguage)
{
    // Declared first and so destroyed last, after the screens and text collectors created in the
    // loop.
    const TurkishAgainAfterwards reset;
    auto clock = std::make_shared<FakeClock>();
    Platform::setClock(clock);
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        MissedTexts missed;
        useMergedBundles(QString::fromLatin1(language));
        QStringList turkish;
        const auto look = [&](QWidget *w) {
            QCoreApplication::processEvents();
            // The collector keeps growing from one look to the next. Remembering its size lets
            // mid() take just the entries this screen added, so no finding is listed twice.
            const qsizetype before = missed.turkish().size();
            missed.checkScreen(w);
            turkish << missed.turkish().mid(before);
        };
        {
            // The hub is given a coalescer shared across the process, so what the previous
            // language left behind has to be cleared first.
            ZarnRpcService::resetSharedStateForTests();
            Zarn0791AdvancedWalletHubScreen hub(std::make_shared<Zarn0777UnifiedWalletAuthEngine>(), &ZarnRpcService::rpcCoalescer());
            hub.resize(800, 900);
            hub.show();
            clickKey(&hub, QStringLiteral("chain_btn_zarnTestnet"));
            look(&hub);
            clickKey(&hub, QStringLiteral("hub_tab_offline_security"));
            clickKey(&hub, QStringLiteral("btn_switch_account"));
            // Looked at after each action, because the next one replaces the banner and its
            // untranslated text would go unseen.
            look(&hub);
            clickKey(&hub, QStringLiteral("hub_tab_nft_allowance"));
            look(&hub);
            clickKey(&hub, QStringLiteral("btn_revoke_allowance"));
            look(&hub);
        }
        {
            ZarnSelfHealingStatusPage page(QStringLiteral("acc-1"));
            page.resize(700, 900);
            page.show();
            ASSERT_TRUE(processEventsUntil([&] { return !page.controller()->guardianLoading(); }));
            clickKey(&page, QStringLiteral("sh-run-safe-heal-button"));
            ASSERT_TRUE(processEventsUntil([&] { return !page.controller()->healing(); }));
            look(&page);
        }
        EXPECT_TRUE(turkish.isEmpty()) << turkish.join(QLatin1Char('\n')).toStdString();
    }
    Platform::reset();
}

TEST(AdvancedWalletHub, EpochsBannerPsbtAndPoisoningWarning)
{
    ZarnRpcService::resetSharedStateForTests();
    Zarn0791AdvancedWalletHubScreen hub(std::make_shared<Zarn0777UnifiedWalletAuthEngine>(), &ZarnRpcService::rpcCoalescer());
    hub.resize(800, 900);
    hub.show();
    auto &c = *hub.controller();
    EXPECT_EQ(textOf(&hub, QStringLiteral("hub_status_banner")),
              QStringLiteral("TESTNET_SANDBOX_ONLY · MAINNET=BLOCKED · SMS=DISABLED"));
    EXPECT_EQ(c.selectedChain(), ZarnSupportedTestChain::zarnTestnet);

    clickKey(&hub, QStringLiteral("chain_btn_zarnTestnet"));
    EXPECT_TRUE(textOf(&hub, QStringLiteral("hub_status_banner")).endsWith(QStringLiteral("(net-epoch 2)")))
        << "the own network's id differs from the client's start id";
    // The selected chain was already this one at the start, yet the first click raised the epoch.
    // This repeat click proves that the rise came from the differing id and not from clicking.
    clickKey(&hub, QStringLiteral("chain_btn_zarnTestnet"));
    EXPECT_TRUE(textOf(&hub, QStringLiteral("hub_status_banner")).endsWith(QStringLiteral("(net-epoch 2)"))) << "same chain, same epoch";

    clickKey(&hub, QStringLiteral("hub_tab_offline_security"));
    // Pressing three times shows epoch 2 each time: the first press moves to acc-secondary-2, and
    // the later ones find that account already current.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        clickKey(&hub, QStringLiteral("btn_switch_account"));
        EXPECT_EQ(textOf(&hub, QStringLiteral("hub_status_banner")),
                  QStringLiteral("Hesap değiştirildi & önbellek temizlendi: acc-secondary-2 (epoch 2)"));
    }
    clickKey(&hub, QStringLiteral("btn_validate_psbt"));
    EXPECT_EQ(textOf(&hub, QStringLiteral("hub_status_banner")), QStringLiteral("PSBT_TRUNCATED_OR_MALFORMED_BINARY_REJECTED"));

    const QStringList block = hub.findChild<Zarn0907LiveProductExecutionWidget *>()->shownLines();
    ASSERT_EQ(block.size(), 6);
    EXPECT_EQ(block[4], zarnTr(QStringLiteral("VOICE_SPEAKING=false|EPOCH=1|P95=0.0ms")));
    // The number of passed checks is left open, as any digits out of 12, while the two other
    // figures are fixed. \A and \z tie the pattern to the whole line, so extra text before or
    // after fails.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\ACHECKS=\\d+/12\\|RPC=19\\|TX10=0\\z")).match(block[5]).hasMatch()) << block[5].toStdString();

    clickKey(&hub, QStringLiteral("hub_tab_nft_allowance"));
    EXPECT_EQ(textOf(&hub, QStringLiteral("nft_spam_filter_status")), zarnTrf(QStringLiteral("Spam NFT/Token Filtresi: {0}"), {zarnTr(QStringLiteral("ENGELLENDİ"))}));
    clickKey(&hub, QStringLiteral("btn_revoke_allowance"));
    EXPECT_EQ(textOf(&hub, QStringLiteral("allowance_status_text")), QStringLiteral("Token Allowance: İPTAL EDİLDİ (0)"));

    clickKey(&hub, QStringLiteral("hub_tab_multichain"));
    auto *recipient = hub.findChild<QLineEdit *>(QStringLiteral("hub_recipient_input"));
    auto *warning = hub.findChild<QLabel *>(QStringLiteral("address_poisoning_warning"));
    recipient->setText(QStringLiteral("0x12"));
    EXPECT_FALSE(warning->isVisible()) << "too short to look alike";
    // The built-in EVM address with its middle changed: same head, same tail.
    QString lookalike = QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F");
    // Position 20 holds a "d", so this really changes the address while its beginning and end stay
    // the same, which is all a person tends to compare.
    lookalike[20] = QLatin1Char('0');
    recipient->setText(lookalike);
    EXPECT_TRUE(c.poisoningSuspected());
    EXPECT_TRUE(warning->isVisible());
    // An exact match is the known address itself, so the warning has to disappear again and not
    // merely stay away.
    recipient->setText(QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F"));
    EXPECT_FALSE(warning->isVisible()) << "the address itself is no look-alike";
    saveShot(hub, QStringLiteral("hub.png"));
}

class AssistantTest : public ::testing::Test {
protected:
    // Installed before any screen exists, so no real speech program is started by these tests.
    void SetUp() override { Platform::setSpeech(speech); }
    void TearDown() override { Platform::reset(); }
    // Types into the field and presses the button instead of calling the controller, so the wiring
    // between the two is tested as well.
    void send(Zarn0796MobileAiScreen &screen, const QString &text)
    {
        screen.findChild<QLineEdit *>(QStringLiteral("ai_chat_input"))->setText(text);
        clickKey(&screen, QStringLiteral("btn_ai_send"));
    }
    std::shared_ptr<FakeSpeech> speech = std::make_shared<FakeSpeech>();
};

TEST_F(AssistantTest, FirewallGreetingAndLanguageFollowTheMessage)
{
    auto controller = std::make_shared<ZarnMobileAiClientController>(QStringLiteral("acc-1"), QStringLiteral("en"));
    Zarn0796MobileAiScreen screen(controller);
    screen.show();
    send(screen, QStringLiteral("   "));
    EXPECT_TRUE(controller->messages().isEmpty());

    send(screen, QStringLiteral("merhaba"));
    // Index 0 is the user's message and index 1 the reply; the size is asserted before the reply
    // is read.
    ASSERT_EQ(controller->messages().size(), 2);
    // The reply is still in English, the language the controller was created with, although the
    // Turkish word switches the language. The new language shows in the greeting and in the next
    // reply, which comes in Turkish even for an English sentence.
    EXPECT_EQ(controller->messages()[1].text, QStringLiteral("Hello, ZARN AI is ready. (merhaba)"));
    EXPECT_EQ(controller->languageCode(), QStringLiteral("tr"));
    EXPECT_EQ(textOf(&screen, QStringLiteral("ai_greeting_text")), ZarnPriority24LanguageRegistry::byCode(QStringLiteral("tr")).greeting);

    send(screen, QStringLiteral("Show my SEED please"));
    EXPECT_EQ(controller->messages().last().text,
              QStringLiteral("Güvenlik Duvarı Engeli (AI_AUTONOMOUS_FINANCIAL_ACTION_FORBIDDEN): ZARN AI cüzdan anahtarlarına, "
                             "24 kurtarma kelimesine veya işlem imzalamaya erişemez."));
    EXPECT_TRUE(speech->started.isEmpty()) << "speech is off at start";

    // The controller was created for acc-1, so a message sent under another account id is refused.
    EXPECT_EQ(controller->sendUserMessage(QStringLiteral("someone-else"), QStringLiteral("hi"))["code"],
              "AI_CROSS_USER_ACCESS_FORBIDDEN");

    auto *selector = screen.findChild<QComboBox *>(QStringLiteral("ai_24lang_selector"));
    ASSERT_EQ(selector->count(), 24);
    // Looked up by language code, since the position in the list may change. findData() returns -1
    // when the code is absent, which the next line rules out.
    const int urdu = selector->findData(QStringLiteral("ur"));
    ASSERT_GE(urdu, 0);
    selector->setCurrentIndex(urdu);
    // Setting the index from code does not send activated(), which Qt reserves for a choice made
    // by the user. The test sends it by hand to stand in for that choice.
    Q_EMIT selector->activated(urdu);
    EXPECT_EQ(screen.layoutDirection(), Qt::RightToLeft);
    saveShot(screen, QStringLiteral("assistant_ur.png"));
}

TEST_F(AssistantTest, SpeechGetsTheTextOnStdinAndBargeInStopsIt)
{
    auto controller = std::make_shared<ZarnMobileAiClientController>(QStringLiteral("acc-1"), QStringLiteral("en"));
    Zarn0796MobileAiScreen screen(controller);
    clickKey(&screen, QStringLiteral("btn_ai_voice_toggle"));
    ASSERT_TRUE(screen.speechEnabled());
    send(screen, QStringLiteral("hello there"));
    ASSERT_EQ(speech->started.size(), 1);
    // A reference into a list that grows with the next message and may move its elements, so it is
    // used just up to the argument check below.
    const SpeechCommand &first = speech->started[0];
    EXPECT_EQ(first.program, QStringLiteral("/usr/bin/espeak-ng"));
    EXPECT_EQ(first.arguments, QStringList{QStringLiteral("--stdin")});
    EXPECT_TRUE(first.extraEnvironment.isEmpty());
    const QString answer = controller->messages().last().text;
    // The spoken text is exactly the reply shown in the chat, passed as UTF-8 on standard input.
    // Arguments would be readable in the system's process list, so the text has to stay out of
    // them.
    EXPECT_EQ(first.standardInput, answer.toUtf8());
    for (const QString &a : first.arguments)
        EXPECT_FALSE(a.contains(QStringLiteral("hello"))) << "never on the command line";

    send(screen, QStringLiteral("again"));
    EXPECT_EQ(speech->kills, 1) << "the first is killed before the second starts";
    EXPECT_EQ(speech->started.size(), 2);

    send(screen, QStringLiteral("third"));
    // The queue holds one entry for each of the three spoken replies, including those whose
    // playback was cut off by the next.
    EXPECT_EQ(controller->speechQueue().size(), 3);
    const int messagesBefore = int(controller->messages().size());
    const int epochBefore = controller->cancelEpoch();
    const auto bargeIn = controller->handleUserBargeIn();
    // Interrupting empties the whole queue, so all three entries are reported, and it moves the
    // cancel epoch on by one. It adds no chat message, as the unchanged count shows.
    EXPECT_EQ(bargeIn["flushed_audio_chunks"], 3);
    EXPECT_EQ(bargeIn["cancel_epoch"], epochBefore + 1);
    EXPECT_EQ(controller->messages().size(), messagesBefore);
    clickKey(&screen, QStringLiteral("btn_ai_barge_in"));
    EXPECT_FALSE(speech->running);

    // With no program to be found, the message is still sent but the count of started commands
    // stays at the three from before.
    speech->programsOnPath.clear();
    send(screen, QStringLiteral("no synthesiser"));
    EXPECT_EQ(speech->started.size(), 3) << "without the program nothing starts";
}

TEST(SpeechCommand, WindowsCarriesTheTextOnlyInItsEnvironment)
{
    // Stands in for the program search and finds nothing. The Windows command is built even so,
    // while the other platform needs the search to succeed and gets no command.
    const auto none = [](const QString &) { return QString(); };
    const auto command = speechCommandFor(QStringLiteral("  merhaba; rm -rf / "), SpeechPlatform::windows, none);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, QStringLiteral("powershell.exe"));
    ASSERT_EQ(command->arguments.size(), 4);
    EXPECT_EQ(command->arguments.mid(0, 3), (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                                         QStringLiteral("-Command")}));
    EXPECT_FALSE(command->arguments.join(' ').contains(QStringLiteral("merhaba")));
    // The text is trimmed and handed over as the value of an environment variable. Its semicolon
    // and what follows are therefore data and not part of the command line, where a shell would
    // read them as a second command.
    EXPECT_EQ(command->extraEnvironment, QStringList{QStringLiteral("ZARN_TTS_TEXT=merhaba; rm -rf /")});
    EXPECT_FALSE(speechCommandFor(QStringLiteral("x"), SpeechPlatform::other, none)) << "no espeak-ng: nothing";
    // Text of blanks alone is empty after trimming, so there is nothing to say and no command,
    // even on Windows.
    EXPECT_FALSE(speechCommandFor(QStringLiteral("   "), SpeechPlatform::windows, none));
}

} // namespace
} // namespace zarn::test
