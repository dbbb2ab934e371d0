/*
 * Drives the backup page through creating and restoring backups, with a scripted file picker and a
 * fake clipboard and clock, and checks the messages, the written files and the lists that reach
 * the restore callback. A test scripts the picker's reply, opens the page, starts a step, then
 * answers the dialogs in the order they come: the password first, then any confirmations, except
 * that a cancelled picker puts the clipboard question before or after it. The steps are
 * coroutines, so a test runs the event loop until a dialog, an idle page or a ready task appears.
 * The key derivation, platform fakes and language are shared by the process and are put back after
 * use. Two tests cover FilePickerClient alone, without the page.
 */
#include "frame/kit/keyboard.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/file_picker_client.h"
#include "records/demo_backup_codec.h"
#include "record_fixtures.h"
#include "records/ui/backup_page.h"
#include "records_page_support.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"
#include "wallet/vault/vault_cipher.h"
#include "wallet/vault_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zarn;
using namespace zarn::test;

namespace {

// 21 characters, above the minimum of 12 for a new password.
const QString kPassword = QStringLiteral("correct horse battery");

class BackupPage : public RecordsFixture {
protected:
    void SetUp() override
    {
        RecordsFixture::SetUp();
        // Runs a thousandth of the iterations so that the tests are quick. A count below 1000
        // would divide to 0, so it is raised to 1. A file written with this derivation can be
        // opened only with it, which is why tests that read stored fixture files put the real one
        // back first.
        DemoBackupCodec::setKeyDerivation([](const QByteArray &password, const QByteArray &salt, int iterations) {
            return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 1000));
        });
        clipboard = std::make_shared<FakeClipboard>();
        Platform::setClipboard(clipboard);
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
        Platform::setClock(clock);
        // An entry under this key is enough for the page to find a vault; the test without it gets
        // the "Önce kasa oluşturulmalı." message instead.
        mem->values[QStringLiteral("zarn_x_demo_vault_v2")] = QStringLiteral("{}");
        picker.install(messenger);
        // A fatal failure here makes gtest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        activities = {sampleActivity(0), sampleActivity(1), sampleActivity(2)};
        contacts = {sampleContact(0)};
    }
    void TearDown() override
    {
        // The page goes first because it was given a pointer to the messenger and a callback that
        // captures the fixture. The base, which was set up first, is torn down last.
        page.reset();
        DemoBackupCodec::resetKeyDerivation();
        RecordsFixture::TearDown();
    }

    // Builds a new page in place of an earlier one, so widget pointers from the earlier page are
    // dead afterwards. Tests that loop over cases call it each time to start with an empty
    // message.
    DemoBackupPage &open()
    {
        page = std::make_unique<DemoBackupPage>(
            activities, contacts,
            [this](std::vector<DemoActivity> a, std::vector<DemoContact> c) -> QCoro::Task<void> {
                // Recorded before the failure below, so a refused restore still leaves one entry
                // and the test can see that the callback was reached.
                restored.emplace_back(std::move(a), std::move(c));
                if (restoreFails)
                    throw std::runtime_error("store refused");
                // Makes the lambda a coroutine, so the exception above is kept in the task and
                // comes out where the page awaits it, not at the call.
                co_return;
            },
            &messenger, kv);
        page->show();
        return *page;
    }
    // Needs an open page; the text stays until the page sets another one, so a later step on the
    // same page may start with an old message.
    QString message() const { return page->findChild<QLabel *>(QStringLiteral("backup-message"))->text(); }
    bool idle() const { return !page->state()->busy(); }
    void waitIdle() { processEventsUntil([&] { return idle(); }); }

    // Enters a password in the open dialog and presses "Devam".
    void enterPassword(const QString &password, const QString &repeat = {})
    {
        QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
        // A fatal assertion leaves this helper, not the test that called it.
        ASSERT_NE(d, nullptr);
        type(d, QStringLiteral("backup-password-field"), password);
        // The repeat field is there for a new password but not for a restore, so a missing one is
        // normal. A null repeat means "the same as the password"; a test passes another text to
        // make the two differ.
        if (auto *r = d->findChild<QLineEdit *>(QStringLiteral("backup-password-repeat")))
            r->setText(repeat.isNull() ? password : repeat);
        click(d, QStringLiteral("backup-password-continue"));
    }
    // The clipboard question, the consent for an old backup and the restore preview share one
    // object name, so calls must follow the order in which the dialogs appear.
    void answer(const QString &button)
    {
        QDialog *d = waitForDialog(QStringLiteral("records-confirm-dialog"));
        ASSERT_NE(d, nullptr) << button.toStdString();
        click(d, button);
    }
    // Creates a backup saved to a file and returns its path.
    QString createToFile()
    {
        const QString path = dir.filePath(QStringLiteral("out.zarnbackup"));
        // The picker's reply is set before the step starts, since the page asks for it as soon as
        // the password is accepted.
        picker.save = ScriptedFilePicker::savedAt(path);
        open();
        page->state()->createBackup();
        enterPassword(kPassword);
        // The message alone is not enough: the page must also have left its busy state before
        // another step is started.
        processEventsUntil([&] { return !message().isEmpty() && idle(); });
        // The path is returned whether or not a file was written, so callers that depend on the
        // file check that it exists.
        return path;
    }

    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeClock> clock;
    // Declared before the page, which holds a pointer to it, so it is destroyed after the page.
    engine::BinaryMessenger messenger;
    ScriptedFilePicker picker;
    // Removed with its files at the end of each test, so no backup is left for the next one.
    QTemporaryDir dir;
    std::vector<DemoActivity> activities;
    std::vector<DemoContact> contacts;
    // One pair for each run of the restore callback, including runs that fail.
    std::vector<std::pair<std::vector<DemoActivity>, std::vector<DemoContact>>> restored;
    // Makes the restore callback throw after it has recorded its lists.
    bool restoreFails = false;
    std::unique_ptr<DemoBackupPage> page;
};

TEST_F(BackupPage, FileNameIsTheClockAndSixRandomBytes)
{
    const QString name = DemoBackupPageState::newBackupFileName();
    // Six bytes written as two hexadecimal digits each give the 12 digits asked for here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ZARN_X_backup_[0-9]+_[0-9a-f]{12}\\.zarnbackup$")).match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("ZARN_X_backup_%1_").arg(clock->nowUtcMs())));
    // The fake clock stands still, so two names made one after the other can differ only in their
    // random part.
    EXPECT_NE(DemoBackupPageState::newBackupFileName(), name);
}

TEST_F(BackupPage, TheFileDialogIsTitledInTheActiveLanguage)
{
    // The language is chosen before the page is opened, so its labels are built from the English
    // texts.
    useMergedBundles(QStringLiteral("en"));
    // The records it keeps are the test network's too: no "demo" in its name.
    open();
    auto *title = page->findChild<QLabel *>(QStringLiteral("page-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), zarnTr(QStringLiteral("Şifreli yedekleme")));
    // The comparison is case-sensitive, so it looks for the word in capitals only.
    for (QLabel *label : page->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("DEMO"))) << label->text().toStdString();
    // This opens a page of its own; the title found above belongs to the previous page and must
    // not be used after this call.
    createToFile();
    ASSERT_EQ(picker.calls.size(), 1);
    EXPECT_EQ(picker.calls[0].arguments.toMap().value(QStringLiteral("dialogTitle")).toString(), QStringLiteral("ZARN X encrypted backup"));
    // The language is held by a single instance for the process, so it is set back to Turkish for
    // the tests that follow.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

TEST_F(BackupPage, CreateThenRestoreFromThatFileHandsTheSameListsToTheCallback)
{
    const QString path = createToFile();
    ASSERT_EQ(picker.calls.size(), 1);
    EXPECT_EQ(picker.calls[0].method, QStringLiteral("saveFile"));
    // The message names the file the user chose, not the name the dialog offered.
    const QString suggested = picker.calls[0].arguments.toMap().value(QStringLiteral("fileName")).toString();
    // If the offered name were the same as the chosen one, the message check below could not tell
    // which of them the page had used.
    ASSERT_NE(suggested, QStringLiteral("out.zarnbackup"));
    EXPECT_EQ(message(), zarnTrf(QStringLiteral("Yeni şifreli yedek kaydedildi: {0}. Farklı yedekleri aynı dosya adıyla üzerine yazmayın."),
                                 QStringList{QStringLiteral("out.zarnbackup")}));
    ASSERT_TRUE(QFile::exists(path));

    picker.pick = ScriptedFilePicker::picked(path);
    page->state()->restoreBackup();
    enterPassword(kPassword);
    answer(QStringLiteral("records-confirm-ok")); // preview
    // The callback records its lists before the page sets its final message, so the test also
    // waits for the page to become idle.
    processEventsUntil([&] { return !restored.empty() && idle(); });
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].first, activities);
    EXPECT_EQ(restored[0].second, contacts);
    EXPECT_EQ(message(), zarnTr(QStringLiteral("Şifreli demo yedeği geri yüklendi ve cihazda kaydedildi.")));
    EXPECT_EQ(page->state()->selectedName(), QStringLiteral("out.zarnbackup"));
}

// The preview counts what the backup and the device hold, each count in the form its
// number takes in the language ("1 saved recipient", "2 saved recipients"; Russian's
// one, few and many).
TEST_F(BackupPage, ThePreviewCountsEachListInTheFormOfItsNumber)
{
    struct Case {
        const char *lang;
        const char *counts;
    };
    // The backup is made with 3 transactions and 1 recipient, and the device has 1 and 2 when the
    // preview opens. The four counts therefore put 1, 2 and 3 through each language's plural
    // forms, for example Russian "1 транзакция" and "3 транзакции".
    const std::vector<Case> cases = {
        {"en", "In the backup: 3 transactions · 1 saved recipient. On this device: 1 transaction · 2 saved recipients."},
        {"ru", "В резервной копии: 3 транзакции · 1 сохранённый получатель. На устройстве: 1 транзакция · 2 сохранённых получателя."},
        {"ar", "في النسخة الاحتياطية: 3 معاملات · 1 مستلم محفوظ. على الجهاز: 1 معاملة · 2 مستلمان محفوظان."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang);
        useMergedBundles(QString::fromLatin1(c.lang));
        // Set again for each case, because the case before left the device's changed lists in
        // place.
        activities = {sampleActivity(0), sampleActivity(1), sampleActivity(2)};
        contacts = {sampleContact(0)};
        const QString path = createToFile();
        ASSERT_TRUE(QFile::exists(path));
        // The device's lists change after the backup was made.
        activities = {sampleActivity(3)};
        // The page is not reopened after this, so the preview has to count the lists as they are
        // now, not as they were when the page was built or the backup made.
        contacts = {sampleContact(1), sampleContact(2)};
        picker.pick = ScriptedFilePicker::picked(path);
        page->state()->restoreBackup();
        enterPassword(kPassword);
        QDialog *preview = waitForDialog(QStringLiteral("records-confirm-dialog"), 20000);
        ASSERT_NE(preview, nullptr);
        saveScreenWhenAsked(preview, QStringLiteral("restore_preview_") + QString::fromLatin1(c.lang));
        QString text = preview->findChild<QLabel *>(QStringLiteral("records-confirm-text"))->text();
        text.remove(QChar(0x2068)).remove(QChar(0x2069)); // the isolates around each value under right to left
        // Drops the first line, which names the chosen file, and compares the start of the rest
        // with the counts.
        EXPECT_TRUE(text.section(QLatin1Char('\n'), 1).startsWith(QString::fromUtf8(c.counts))) << text.toStdString();
        click(preview, QStringLiteral("records-confirm-cancel"));
        waitIdle();
        // The page goes before the next case changes the language.
        page.reset();
        // With the old file gone, the check that the path exists proves that the next case wrote
        // its own.
        QFile::remove(path);
    }
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

// The registration keeps an account's record under its own id and in the vault's
// registry, never under the default record's key.
TEST_F(BackupPage, AnAccountOfTheRegistrationMakesABackupAndRestoresIt)
{
    // Without the default record, the page can find a vault only through the registry.
    mem->values.remove(QStringLiteral("zarn_x_demo_vault_v2"));
    const VaultService vaults(kv, fastDerivation());
    runTask(vaults.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA, std::nullopt, QStringLiteral("acct_wizard"), false));
    // Confirms that creating the account did not bring the default record back; otherwise the
    // backup below could succeed because of it.
    ASSERT_FALSE(value(QStringLiteral("zarn_x_demo_vault_v2")));

    const QString path = createToFile();
    ASSERT_TRUE(QFile::exists(path)) << message().toStdString();
    picker.pick = ScriptedFilePicker::picked(path);
    page->state()->restoreBackup();
    enterPassword(kPassword);
    answer(QStringLiteral("records-confirm-ok"));
    processEventsUntil([&] { return !restored.empty() && idle(); });
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].first, activities);
    EXPECT_EQ(message(), zarnTr(QStringLiteral("Şifreli demo yedeği geri yüklendi ve cihazda kaydedildi.")));
}

TEST_F(BackupPage, NewPasswordRulesKeepTheDialogOpen)
{
    struct Case {
        const char *label;
        QString password, repeat;
    };
    // The first password is one character short of 12 and matches its repeat; the second is long
    // enough and differs from its repeat in the last digit. Each case therefore breaks one rule
    // alone.
    const std::vector<Case> cases = {
        {"11 characters", QStringLiteral("12345678901"), QStringLiteral("12345678901")},
        {"repeat differs", QStringLiteral("123456789012"), QStringLiteral("123456789013")},
    };
    open();
    page->state()->createBackup();
    QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
    ASSERT_NE(d, nullptr);
    // Both cases use the same open dialog: a refused password leaves it in place and the next case
    // overwrites the fields.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        enterPassword(c.password, c.repeat);
        QCoreApplication::processEvents();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("backup-password-error"))->text(),
                  zarnTr(QStringLiteral("En az 12 karakter girin; tekrar alanı eşleşmeli.")));
    }
    click(d, QStringLiteral("backup-password-cancel"));
    processEventsUntil([&] { return !d->isVisible(); });
    // No refused password led to a save dialog, and cancelling leaves no message behind.
    EXPECT_TRUE(picker.calls.isEmpty());
    EXPECT_TRUE(message().isEmpty());
}

TEST_F(BackupPage, ACancelledOrMissingSaveDialogOffersTheClipboard)
{
    struct Case {
        const char *label;
        engine::MethodResult reply;
    };
    // A successful reply with a null value means the user closed the dialog; "not implemented"
    // means there is no dialog to show. Both lead to the same clipboard question.
    const std::vector<Case> cases = {
        {"cancelled", engine::MethodResult::success(QVariant())},
        {"not implemented", engine::MethodResult::notImplemented()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The fake clipboard is kept across the cases, so the earlier writes are cleared for the
        // count of one below to mean this case.
        clipboard->writes.clear();
        picker.save = c.reply;
        open();
        page->state()->createBackup();
        enterPassword(kPassword);
        answer(QStringLiteral("records-confirm-ok"));
        processEventsUntil([&] { return idle() && !message().isEmpty(); });
        EXPECT_EQ(message(), zarnTr(QStringLiteral("Şifreli yedek metni panoya kopyalandı. Dosyaya kaydedin.")));
        ASSERT_EQ(clipboard->writes.size(), 1);
        // Shows that the copied text is a backup in version 3; the version can be read without the
        // password.
        EXPECT_EQ(DemoBackupCodec::inspectVersion(clipboard->writes[0]), 3);
    }
}

TEST_F(BackupPage, CreateWithoutAVaultOrWithAFailingPickerReportsNothingWritten)
{
    struct Case {
        const char *label;
        bool vault;
        engine::MethodResult reply;
        QString expected;
    };
    const QString generic = zarnTr(QStringLiteral("Yedek oluşturulamadı. Veriler değiştirilmedi."));
    // Only the missing vault has a message with its reason. Its picker reply is a path that cannot
    // be written either, so the message also shows that the vault is looked for before the file is
    // written.
    const std::vector<Case> cases = {
        // The reason is said: the user can act on it.
        {"no vault", false, ScriptedFilePicker::savedAt(QStringLiteral("/nonexistent/x")),
         zarnTrf(QStringLiteral("Yedek oluşturulamadı: {0} Veriler değiştirilmedi."),
                 QStringList{zarnTr(QStringLiteral("Önce kasa oluşturulmalı."))})},
        {"picker error", true, engine::MethodResult::error(QStringLiteral("boom")), generic},
        {"unwritable path", true, ScriptedFilePicker::savedAt(QStringLiteral("/nonexistent-dir/x.zarnbackup")), generic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The stored values last for the whole test, so each case sets the vault entry or removes
        // it and does not rely on the case before.
        if (!c.vault)
            mem->values.remove(QStringLiteral("zarn_x_demo_vault_v2"));
        else
            mem->values[QStringLiteral("zarn_x_demo_vault_v2")] = QStringLiteral("{}");
        picker.save = c.reply;
        open();
        page->state()->createBackup();
        // The password is asked for even when there is no vault; that refusal comes after this
        // dialog.
        enterPassword(kPassword);
        processEventsUntil([&] { return idle() && !message().isEmpty(); });
        EXPECT_EQ(message(), c.expected);
        // A failed save does not fall back to the clipboard, unlike a cancelled or missing dialog.
        EXPECT_TRUE(clipboard->writes.isEmpty());
    }
}

TEST_F(BackupPage, RestoreRefusalsBeforeThePassword)
{
    // One byte more than 10,000,000. The letters are valid UTF-8, so if the file were read it
    // would be refused for its format, with the other message.
    QFile big(dir.filePath(QStringLiteral("big.zarnbackup")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(10000001, 'a'));
    big.close();
    // The bytes FF and FE do not occur in UTF-8, so the text cannot be decoded although "{}"
    // follows them.
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xfe{}");
    bad.close();
    // Valid JSON with a version but no format field: it can be read as a file and is refused as a
    // backup, which is why its message differs.
    QFile notBackup(dir.filePath(QStringLiteral("plain.json")));
    ASSERT_TRUE(notBackup.open(QIODevice::WriteOnly));
    notBackup.write(R"({"version":3})");
    notBackup.close();

    struct Case {
        const char *label;
        engine::MethodResult reply;
        QString expected;
    };
    const QString unreadable = zarnTr(QStringLiteral("Yedek dosyası okunamadı."));
    const std::vector<Case> cases = {
        {"10,000,001 bytes", ScriptedFilePicker::picked(big.fileName()), unreadable},
        {"invalid UTF-8", ScriptedFilePicker::picked(bad.fileName()), unreadable},
        {"missing file", ScriptedFilePicker::picked(dir.filePath(QStringLiteral("gone"))), unreadable},
        {"picker error", engine::MethodResult::error(QStringLiteral("boom")), unreadable},
        {"no format", ScriptedFilePicker::picked(notBackup.fileName()),
         zarnTr(QStringLiteral("Yedek biçimi geçersiz veya okunamadı. Mevcut kayıtlar korunuyor."))},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        picker.pick = c.reply;
        auto run = page->state()->restoreBackup();
        // The page is shared by the cases and the expected message is often the same as the last
        // one, so the end of the task is awaited, not a change of the message.
        processEventsUntil([&] { return run.isReady(); });
        EXPECT_EQ(message(), c.expected);
        // The wait is short because the dialog is expected not to come.
        EXPECT_EQ(waitForDialog(QStringLiteral("backup-password-dialog"), 50), nullptr);
    }
    EXPECT_TRUE(restored.empty());
}

// Enter in a backup password pressed the eye beside the field and showed the password
// in clear: Enter is "Devam", from either field, and the characters stay hidden.
TEST_F(BackupPage, EnterInThePasswordDialogContinuesAndKeepsThePasswordHidden)
{
    // Enter is tested with the application's keyboard rules in force, as they take part in what
    // the key does.
    ZarnKeyboardRules::install();
    const QString path = dir.filePath(QStringLiteral("enter.zarnbackup"));
    picker.save = ScriptedFilePicker::savedAt(path);
    open();
    struct Case {
        const char *name;
        std::function<void()> start;
        const char *enterIn;
        std::function<bool()> continued;
    };
    // The order matters: the restore case opens the file that the case before it wrote.
    const std::vector<Case> cases = {
        {"new password, Enter in the repeat field", [this] { page->state()->createBackup(); }, "backup-password-repeat",
         [&] { return QFile::exists(path) && idle(); }},
        {"new password, Enter in the first field", [this] { page->state()->createBackup(); }, "backup-password-field",
         [&] { return QFile::exists(path) && idle(); }},
        {"restore", [&] {
             picker.pick = ScriptedFilePicker::picked(path);
             page->state()->restoreBackup();
         },
         "backup-password-field", [] { return waitForDialog(QStringLiteral("records-confirm-dialog"), 0) != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file lets its return prove that this case created it. The restore case
        // needs the file, so it keeps it.
        if (std::string(c.name) != "restore")
            QFile::remove(path);
        c.start();
        QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
        ASSERT_NE(d, nullptr);
        d->activateWindow();
        // Without an active window the focus checks and the key presses below would not reach the
        // fields as they do for a user.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        auto *field = d->findChild<QLineEdit *>(QStringLiteral("backup-password-field"));
        ASSERT_TRUE(processEventsUntil([&] { return field->hasFocus(); })) << "focused on opening";
        QTest::keyClicks(field, kPassword);
        if (auto *repeat = d->findChild<QLineEdit *>(QStringLiteral("backup-password-repeat"))) {
            // Typed as a user does: Tab from the password lands in its repeat, not on the eye.
            QTest::keyClick(field, Qt::Key_Tab);
            ASSERT_TRUE(processEventsUntil([&] { return repeat->hasFocus(); }))
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("none"));
            // Typed into whatever has the focus, not into the repeat field directly, so the text
            // goes where a user's keys would go.
            QTest::keyClicks(QApplication::focusWidget(), kPassword);
        }
        auto *enterIn = d->findChild<QLineEdit *>(QString::fromLatin1(c.enterIn));
        // For the second case this moves back to the first field after both have been filled, so
        // Enter is pressed there with a valid pair.
        enterIn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(enterIn, Qt::Key_Return);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << "the eye was not pressed";
        EXPECT_TRUE(processEventsUntil([&] { return c.continued(); })) << message().toStdString();
        // A time of 0 only looks for a dialog that is already there. The restore case leaves its
        // preview open, and cancelling it lets the step end.
        if (QDialog *preview = waitForDialog(QStringLiteral("records-confirm-dialog"), 0))
            click(preview, QStringLiteral("records-confirm-cancel"));
        // The next case starts its step on the same page, which must no longer be busy.
        waitIdle();
    }
}

// The error line under the fields squeezed the text above it: the dialog grows and
// every line stays whole.
TEST_F(BackupPage, AnErrorLineLeavesTheDialogTextWhole)
{
    open();
    page->state()->createBackup();
    QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
    ASSERT_NE(d, nullptr);
    const int before = d->height();
    // Four characters, the same in both fields: too short for a new password, so the error line
    // appears.
    enterPassword(QStringLiteral("kısa"), QStringLiteral("kısa"));
    auto *error = d->findChild<QLabel *>(QStringLiteral("backup-password-error"));
    // The line becoming visible and the dialog growing are waited for together, as the layout may
    // follow the text in a later event.
    ASSERT_TRUE(processEventsUntil([&] { return error->isVisible() && d->height() > before; }));
    QCoreApplication::processEvents();
    for (QLabel *label : d->findChildren<QLabel *>()) {
        // Labels without word wrap are skipped, since a height worked out from the width has
        // meaning only for text that can wrap.
        if (!label->isVisible() || !label->wordWrap())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        // heightForWidth gives the height the text needs at the label's present width; a label
        // lower than that would cut off a line.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_TRUE(d->rect().contains(label->geometry()));
    }
    click(d, QStringLiteral("backup-password-cancel"));
}

TEST_F(BackupPage, ACancelledPickerAsksForTheClipboard)
{
    open();
    // "Vazgeç": no message at all.
    auto first = page->state()->restoreBackup();
    // The question whether to take the backup from the clipboard is declined here.
    answer(QStringLiteral("records-confirm-cancel"));
    processEventsUntil([&] { return first.isReady(); });
    EXPECT_TRUE(message().isEmpty());

    // An empty clipboard.
    auto second = page->state()->restoreBackup();
    answer(QStringLiteral("records-confirm-ok"));
    processEventsUntil([&] { return second.isReady(); });
    EXPECT_EQ(message(), zarnTr(QStringLiteral("Panoda yedek bulunamadı.")));

    // A backup on the clipboard, with no picker at all.
    messenger.setHandler(QString::fromLatin1(engine::channels::kFilePicker), {});
    // The backup is bound to this vault's own identity, because the page refuses one bound to
    // another. With no handler on the picker's channel, the page has to go on to the clipboard
    // question by itself.
    clipboard->setText(runTask(DemoBackupCodec::createBound(kPassword, runTask(VaultBackupIdentity::getOrCreate(kv)),
                                                            sampleActivities(5), sampleContacts(4))));
    auto third = page->state()->restoreBackup();
    answer(QStringLiteral("records-confirm-ok"));
    QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
    ASSERT_NE(d, nullptr);
    // The message already names the source and the version while the password dialog is open, so
    // both are known before anything is decrypted.
    EXPECT_EQ(message(), zarnTrf(QStringLiteral("Seçilen yedek: {0} · v{1}. Parola yalnız bu dosya için doğrulanacak."),
                                 QStringList{QStringLiteral("Panodan alınan yedek"), QStringLiteral("3")}));

    // A wrong password keeps the dialog with its error; nothing is restored.
    enterPassword(QStringLiteral("wrong password 1"));
    auto *error = d->findChild<QLabel *>(QStringLiteral("backup-password-error"));
    // The password is checked asynchronously, so the error text is awaited before it is compared.
    processEventsUntil([&] { return !error->text().isEmpty(); });
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(error->text(), zarnTr(QStringLiteral("Parola yanlış veya yedek bozuk. Geri yükleme yapılmadı.")));

    // The right one reaches the preview; "Vazgeç" there changes nothing.
    enterPassword(kPassword);
    QDialog *preview = waitForDialog(QStringLiteral("records-confirm-dialog"));
    ASSERT_NE(preview, nullptr);
    // Only the first line is compared, as the counts of the two lists follow on the next one.
    EXPECT_EQ(preview->findChild<QLabel *>(QStringLiteral("records-confirm-text"))->text().section(QLatin1Char('\n'), 0, 0),
              zarnTrf(QStringLiteral("Seçilen: {0} (v{1})."), QStringList{QStringLiteral("Panodan alınan yedek"), QStringLiteral("3")}));
    click(preview, QStringLiteral("records-confirm-cancel"));
    // Cancelling the preview must end the task; the two checks after it show that nothing was
    // restored and that the page can start another step.
    processEventsUntil([&] { return third.isReady(); });
    EXPECT_TRUE(restored.empty());
    EXPECT_TRUE(idle());
}

// Another vault's backup (another account or device) opens with its own password but not
// here: the page names that cause, never "wrong password or damaged", and restores nothing.
TEST_F(BackupPage, AnotherVaultsBackupIsNamedAsSuchAndNothingIsRestored)
{
    const QString another = zarnTr(QStringLiteral(
        "Bu yedek başka bir kasada (başka bir hesap veya cihaz) oluşturulmuş; buraya geri yüklenemez. Mevcut kayıtlar korunuyor."));
    // A made-up identity of 64 characters; the assertion below makes sure that it is not this
    // vault's own.
    const QString otherVault = QString(64, QLatin1Char('d'));
    const QString ownVault = runTask(VaultBackupIdentity::getOrCreate(kv));
    ASSERT_NE(ownVault, otherVault);
    const QString v2Path = dir.filePath(QStringLiteral("older.zarnbackup"));
    {
        // The inner block closes the file, so its contents are on disk before the page reads it.
        QFile f(v2Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record_fixtures::kBackupV2); // made for another vault, before the header named it
    }
    struct Case {
        const char *label;
        // A function, so the file is made when its case runs, with the key derivation in force at
        // that moment.
        std::function<QString()> file;
        QString password;
        bool asksPassword;
    };
    // The first file names its vault where it can be read without the password, so the page
    // refuses it before asking. The version-2 file does not, so it is refused only after its right
    // password has been entered. The order matters too: the first case relies on the quick
    // derivation that the second one replaces.
    const std::vector<Case> cases = {
        {"a backup of this release", [&] {
             const QString text = runTask(DemoBackupCodec::createBound(kPassword, otherVault, sampleActivities(2), sampleContacts(1)));
             const QString path = dir.filePath(QStringLiteral("other.zarnbackup"));
             EXPECT_TRUE(FilePickerClient::writeAtomically(path, text.toUtf8()));
             return path;
         }, kPassword, false},
        {"an older version-2 file with its right password", [&] { return v2Path; },
         QString::fromUtf8(record_fixtures::kBackupPassword), true},
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.asksPassword)
            DemoBackupCodec::resetKeyDerivation(); // the fixture was written with the real iterations
        picker.pick = ScriptedFilePicker::picked(c.file());
        auto run = page->state()->restoreBackup();
        if (c.asksPassword)
            enterPassword(c.password);
        // Allows up to 20 seconds, since the version-2 file is opened with the full number of
        // iterations.
        ASSERT_TRUE(processEventsUntil([&] { return run.isReady(); }, 20000));
        EXPECT_EQ(message(), another);
        if (!c.asksPassword)
            EXPECT_EQ(waitForDialog(QStringLiteral("backup-password-dialog"), 50), nullptr) << "no password is asked for another vault's file";
        EXPECT_TRUE(restored.empty());
        EXPECT_TRUE(idle());
    }
    // This vault's own backup still restores.
    DemoBackupCodec::setKeyDerivation([](const QByteArray &password, const QByteArray &salt, int iterations) {
        // Cut down again, because the last case above put the full derivation back.
        return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 1000));
    });
    const QString path = createToFile();
    picker.pick = ScriptedFilePicker::picked(path);
    auto own = page->state()->restoreBackup();
    enterPassword(kPassword);
    answer(QStringLiteral("records-confirm-ok"));
    ASSERT_TRUE(processEventsUntil([&] { return own.isReady(); }));
    // The refused files added nothing, so the one entry comes from this vault's own backup.
    EXPECT_EQ(restored.size(), 1u);
}

TEST_F(BackupPage, AFailingRestoreCallbackReportsTheFailure)
{
    const QString path = createToFile();
    // Set after the backup is made, so the failure belongs to the restore alone.
    restoreFails = true;
    picker.pick = ScriptedFilePicker::picked(path);
    auto run = page->state()->restoreBackup();
    enterPassword(kPassword);
    answer(QStringLiteral("records-confirm-ok"));
    processEventsUntil([&] { return run.isReady(); });
    // The callback ran once and recorded its lists before it threw; the page did not try again.
    EXPECT_EQ(restored.size(), 1u);
    EXPECT_EQ(message(),
              zarnTr(QStringLiteral("Geri yükleme başarısız: parola yanlış, dosya bozuk veya kayıt yazılamadı. Mevcut kayıtlar korunuyor.")));
    // A failed step must clear the busy state as a finished one does, or the page could start no
    // other step.
    EXPECT_TRUE(idle());
}

TEST_F(BackupPage, ClosingThePageDuringAStepEndsItQuietly)
{
    open();
    // The task is held here, outside the page, so it can still be asked about after the page has
    // been destroyed.
    auto run = page->state()->restoreBackup();
    ASSERT_NE(waitForDialog(QStringLiteral("records-confirm-dialog")), nullptr);
    // Destroys the page while its step is waiting for an answer to the open dialog.
    page.reset();
    // Runs the event loop for up to half a second, so that anything the step still does after the
    // page has gone happens before the check.
    processEventsUntil([&] { return run.isReady(); }, 500);
    EXPECT_TRUE(restored.empty());
}

TEST(FilePickerClient, RepliesMapToTheirKinds)
{
    engine::BinaryMessenger messenger;
    ScriptedFilePicker picker;
    picker.install(messenger);
    FilePickerClient client(&messenger);
    using Kind = FilePickResult::Kind;
    struct Case {
        const char *label;
        engine::MethodResult reply;
        Kind kind;
        QString path;
    };
    // A list gives its path and a text is the path itself, and both count as picked. Null and an
    // empty list mean cancelled, but an empty text is a failure, like a reply of the wrong type.
    const std::vector<Case> cases = {
        {"list", ScriptedFilePicker::picked(QStringLiteral("/tmp/a")), Kind::picked, QStringLiteral("/tmp/a")},
        {"text", ScriptedFilePicker::savedAt(QStringLiteral("/tmp/b")), Kind::picked, QStringLiteral("/tmp/b")},
        {"null", engine::MethodResult::success(QVariant()), Kind::cancelled, {}},
        {"empty list", engine::MethodResult::success(QVariantList{}), Kind::cancelled, {}},
        {"not implemented", engine::MethodResult::notImplemented(), Kind::unavailable, {}},
        {"error", engine::MethodResult::error(QStringLiteral("E")), Kind::failed, {}},
        {"number", engine::MethodResult::success(7), Kind::failed, {}},
        {"empty text", engine::MethodResult::success(QString()), Kind::failed, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        picker.pick = c.reply;
        // All the replies go through pickFile, including the text form that a save dialog returns.
        const FilePickResult r = runTask(client.pickFile(QStringLiteral("t"), QStringList{QStringLiteral("json")}));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.path, c.path);
    }
    // An empty handler leaves the channel with no one to answer, which the client reports in the
    // same way as "not implemented".
    messenger.setHandler(QString::fromLatin1(engine::channels::kFilePicker), {});
    EXPECT_EQ(runTask(client.saveFile(QStringLiteral("t"), QStringLiteral("n"), {})).kind, Kind::unavailable);
}

TEST(FilePickerClient, WritesWholeFilesAndReadsOnlyBoundedUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    ASSERT_TRUE(FilePickerClient::writeAtomically(path, QByteArray("old")));
    // The second write replaces the first as a whole: nothing of "old" is left in the text read
    // back.
    ASSERT_TRUE(FilePickerClient::writeAtomically(path, QStringLiteral("yeni ğ").toUtf8()));
    // The text has 6 characters but 7 bytes, as ğ takes two in UTF-8. The limit counts bytes and
    // includes its own value: 6 refuses the file and 7 reads it.
    EXPECT_EQ(FilePickerClient::readUtf8(path, 100), QStringLiteral("yeni ğ"));
    EXPECT_EQ(FilePickerClient::readUtf8(path, 6), std::nullopt); // 7 bytes
    EXPECT_EQ(FilePickerClient::readUtf8(path, 7), QStringLiteral("yeni ğ"));
    // The parent directory does not exist, and the write fails instead of creating it.
    EXPECT_FALSE(FilePickerClient::writeAtomically(dir.filePath(QStringLiteral("no/such/dir")), "x"));
    // Neither the two good writes nor the failed one left a temporary file beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("f.txt")});
}

} // namespace

namespace {

TEST_F(BackupPage, AVersionOneFileAsksThePasswordThenTheLegacyConsentAndRestoresOnlyWithIt)
{
    DemoBackupCodec::resetKeyDerivation(); // the fixture was written with the real iterations
    const QString path = dir.filePath(QStringLiteral("legacy.zarnbackup"));
    {
        // The inner block closes the file before the page opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record_fixtures::kBackupV1);
    }
    const QString password = QString::fromUtf8(record_fixtures::kBackupPassword);
    picker.pick = ScriptedFilePicker::picked(path);
    open();
    // Waits for the consent dialog and checks its texts. The preview has the same object name, so
    // the title is what tells the two apart. It returns null when no dialog comes, and the caller
    // asserts on that.
    const auto legacyDialog = [&]() -> QDialog * {
        QDialog *d = waitForDialog(QStringLiteral("records-confirm-dialog"), 20000);
        if (!d)
            return nullptr;
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("records-confirm-title"))->text(),
                  zarnTr(QStringLiteral("Eski v1 yedeği — kasa kimliği yok")));
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("records-confirm-text"))->text(),
                  zarnTr(QStringLiteral("Bu eski yedeğin hangi kasaya ait olduğu doğrulanamaz. Yalnızca demo geçmiş ve adres defteri "
                                        "değiştirilebilir. Devam etmeden önce mevcut kayıtların ayrı yedeğini oluşturun.")));
        EXPECT_EQ(d->findChild<QPushButton *>(QStringLiteral("records-confirm-ok"))->text(), zarnTr(QStringLiteral("Riski anladım")));
        return d;
    };

    // "Vazgeç" at the legacy question: busy cleared, nothing restored.
    page->state()->restoreBackup();
    // The version is named as soon as the file has been read, before the password is entered.
    ASSERT_TRUE(processEventsUntil([&] { return message().contains(QStringLiteral("v1")); }));
    enterPassword(password);
    QDialog *d = legacyDialog();
    ASSERT_NE(d, nullptr);
    click(d, QStringLiteral("records-confirm-cancel"));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }));
    // A correct password alone does not restore a version 1 file; the consent is needed as well.
    EXPECT_TRUE(restored.empty());

    // "Riski anladım", then the preview: the file's lists reach the callback.
    page->state()->restoreBackup();
    enterPassword(password);
    d = legacyDialog();
    ASSERT_NE(d, nullptr);
    click(d, QStringLiteral("records-confirm-ok"));
    QDialog *preview = waitForDialog(QStringLiteral("records-confirm-dialog"), 20000);
    ASSERT_NE(preview, nullptr);
    // The consent text does not contain "(v1)", so this also shows that the preview has taken the
    // place of the consent dialog.
    EXPECT_TRUE(preview->findChild<QLabel *>(QStringLiteral("records-confirm-text"))->text().contains(QStringLiteral("(v1)")));
    click(preview, QStringLiteral("records-confirm-ok"));
    ASSERT_TRUE(processEventsUntil([&] { return !restored.empty() && idle(); }, 20000));
    ASSERT_EQ(restored.size(), 1u);
    // The device has three activities and the file has one, so the size shows that the lists came
    // from the file.
    ASSERT_EQ(restored[0].first.size(), 1u);
    EXPECT_EQ(restored[0].first[0].details, QStringLiteral("legacy"));
}

} // namespace

// A backup made or restored left the focus on the page's Back button: it goes back to
// the button that started the step, on a window whose keys still work.
TEST_F(BackupPage, AFinishedCreateOrRestoreGivesTheFocusBackToItsButton)
{
    ZarnKeyboardRules::install();
    const QString path = dir.filePath(QStringLiteral("focus.zarnbackup"));
    picker.save = ScriptedFilePicker::savedAt(path);
    picker.pick = ScriptedFilePicker::picked(path);
    open();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // This first backup writes the file that the restore case below reads.
    page->state()->createBackup();
    enterPassword(kPassword);
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(path) && idle(); }));
    // The password dialog took the activation from the page, so the page is made active again
    // before the focus is tested.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    struct Case {
        const char *button;
        bool restores;
    };
    // Restore comes first and create second; both are started by a click on their own button,
    // since that button is where the focus must return.
    for (const Case &c : {Case{"backup-restore", true}, Case{"backup-create", false}}) {
        SCOPED_TRACE(c.button);
        auto *button = page->findChild<QWidget *>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        // A real click at the centre of the button, not a call on the page's state, so the step
        // starts with the focus where a user would have it.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // Each dialog is answered once it has the keyboard, as a user answers it.
        const auto shown = [](const char *name) {
            QDialog *d = waitForDialog(QString::fromLatin1(name));
            // The assertion leaves only this lambda, which returns nothing and so may use it.
            ASSERT_NE(d, nullptr) << name;
            d->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(d)) << name;
        };
        shown("backup-password-dialog");
        enterPassword(kPassword);
        if (c.restores) {
            shown("records-confirm-dialog");
            answer(QStringLiteral("records-confirm-ok")); // the preview
        }
        ASSERT_TRUE(processEventsUntil([&] { return !message().isEmpty() && idle(); }));
        EXPECT_TRUE(c.restores ? !restored.empty() : QFile::exists(path)) << message().toStdString();
        // The focus may come back in a later event than the end of the step, so it is awaited; on
        // failure the name of the widget that has it is printed.
        EXPECT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == button; }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("none"));
    }
}
