#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "platform/file_picker_client.h"
#include "records/demo_backup_codec.h"
#include "record_fixtures.h"
#include "records/ui/backup_page.h"
#include "records_page_support.h"
#include "support/l10n_support.h"
#include "wallet/vault/vault_cipher.h"
#include "wallet/vault_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace zarn;
using namespace zarn::test;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

class BackupPage : public RecordsFixture {
protected:
    void SetUp() override
    {
        RecordsFixture::SetUp();
        DemoBackupCodec::setKeyDerivation([](const QByteArray &password, const QByteArray &salt, int iterations) {
            return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 1000));
        });
        clipboard = std::make_shared<FakeClipboard>();
        Platform::setClipboard(clipboard);
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
        Platform::setClock(clock);
        mem->values[QStringLiteral("zarn_x_demo_vault_v2")] = QStringLiteral("{}");
        picker.install(messenger);
        ASSERT_TRUE(dir.isValid());
        activities = {sampleActivity(0), sampleActivity(1), sampleActivity(2)};
        contacts = {sampleContact(0)};
    }
    void TearDown() override
    {
        page.reset();
        DemoBackupCodec::resetKeyDerivation();
        RecordsFixture::TearDown();
    }

    DemoBackupPage &open()
    {
        page = std::make_unique<DemoBackupPage>(
            activities, contacts,
            [this](std::vector<DemoActivity> a, std::vector<DemoContact> c) -> QCoro::Task<void> {
                restored.emplace_back(std::move(a), std::move(c));
                if (restoreFails)
                    throw std::runtime_error("store refused");
                co_return;
            },
            &messenger, kv);
        page->show();
        return *page;
    }
    QString message() const { return page->findChild<QLabel *>(QStringLiteral("backup-message"))->text(); }
    bool idle() const { return !page->state()->busy(); }
    void waitIdle() { processEventsUntil([&] { return idle(); }); }

    // Enters a password in the open dialog and presses "Devam".
    void enterPassword(const QString &password, const QString &repeat = {})
    {
        QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
        ASSERT_NE(d, nullptr);
        type(d, QStringLiteral("backup-password-field"), password);
        if (auto *r = d->findChild<QLineEdit *>(QStringLiteral("backup-password-repeat")))
            r->setText(repeat.isNull() ? password : repeat);
        click(d, QStringLiteral("backup-password-continue"));
    }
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
        picker.save = ScriptedFilePicker::savedAt(path);
        open();
        page->state()->createBackup();
        enterPassword(kPassword);
        processEventsUntil([&] { return !message().isEmpty() && idle(); });
        return path;
    }

    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeClock> clock;
    engine::BinaryMessenger messenger;
    ScriptedFilePicker picker;
    QTemporaryDir dir;
    std::vector<DemoActivity> activities;
    std::vector<DemoContact> contacts;
    std::vector<std::pair<std::vector<DemoActivity>, std::vector<DemoContact>>> restored;
    bool restoreFails = false;
    std::unique_ptr<DemoBackupPage> page;
};

TEST_F(BackupPage, FileNameIsTheClockAndSixRandomBytes)
{
    const QString name = DemoBackupPageState::newBackupFileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ZARN_X_demo_yedek_[0-9]+_[0-9a-f]{12}\\.zarnbackup$")).match(name).hasMatch()) << name.toStdString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("ZARN_X_demo_yedek_%1_").arg(clock->nowUtcMs())));
    EXPECT_NE(DemoBackupPageState::newBackupFileName(), name);
}

TEST_F(BackupPage, TheFileDialogIsTitledInTheActiveLanguage)
{
    useMergedBundles(QStringLiteral("en"));
    // The records it keeps are the test network's too: no "demo" in its name.
    open();
    auto *title = page->findChild<QLabel *>(QStringLiteral("page-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), zarnTr(QStringLiteral("Şifreli yedekleme")));
    for (QLabel *label : page->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("DEMO"))) << label->text().toStdString();
    createToFile();
    ASSERT_EQ(picker.calls.size(), 1);
    EXPECT_EQ(picker.calls[0].arguments.toMap().value(QStringLiteral("dialogTitle")).toString(), QStringLiteral("ZARN X encrypted backup"));
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
}

TEST_F(BackupPage, CreateThenRestoreFromThatFileHandsTheSameListsToTheCallback)
{
    const QString path = createToFile();
    ASSERT_EQ(picker.calls.size(), 1);
    EXPECT_EQ(picker.calls[0].method, QStringLiteral("saveFile"));
    const QString suggested = picker.calls[0].arguments.toMap().value(QStringLiteral("fileName")).toString();
    EXPECT_EQ(message(), zarnTrf(QStringLiteral("Yeni şifreli yedek kaydedildi: {0}. Farklı yedekleri aynı dosya adıyla üzerine yazmayın."),
                                 QStringList{suggested}));
    ASSERT_TRUE(QFile::exists(path));

    picker.pick = ScriptedFilePicker::picked(path);
    page->state()->restoreBackup();
    enterPassword(kPassword);
    answer(QStringLiteral("records-confirm-ok")); // preview
    processEventsUntil([&] { return !restored.empty() && idle(); });
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].first, activities);
    EXPECT_EQ(restored[0].second, contacts);
    EXPECT_EQ(message(), zarnTr(QStringLiteral("Şifreli demo yedeği geri yüklendi ve cihazda kaydedildi.")));
    EXPECT_EQ(page->state()->selectedName(), QStringLiteral("out.zarnbackup"));
}

// The registration keeps an account's record under its own id and in the vault's
// registry, never under the default record's key.
TEST_F(BackupPage, AnAccountOfTheRegistrationMakesABackupAndRestoresIt)
{
    mem->values.remove(QStringLiteral("zarn_x_demo_vault_v2"));
    const VaultService vaults(kv, fastDerivation());
    runTask(vaults.createAccount(QStringLiteral("Ayşe"), kPasswordA, kPhraseA, std::nullopt, QStringLiteral("acct_wizard"), false));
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
    const std::vector<Case> cases = {
        {"11 characters", QStringLiteral("12345678901"), QStringLiteral("12345678901")},
        {"repeat differs", QStringLiteral("123456789012"), QStringLiteral("123456789013")},
    };
    open();
    page->state()->createBackup();
    QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
    ASSERT_NE(d, nullptr);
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
    EXPECT_TRUE(picker.calls.isEmpty());
    EXPECT_TRUE(message().isEmpty());
}

TEST_F(BackupPage, ACancelledOrMissingSaveDialogOffersTheClipboard)
{
    struct Case {
        const char *label;
        engine::MethodResult reply;
    };
    const std::vector<Case> cases = {
        {"cancelled", engine::MethodResult::success(QVariant())},
        {"not implemented", engine::MethodResult::notImplemented()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        clipboard->writes.clear();
        picker.save = c.reply;
        open();
        page->state()->createBackup();
        enterPassword(kPassword);
        answer(QStringLiteral("records-confirm-ok"));
        processEventsUntil([&] { return idle() && !message().isEmpty(); });
        EXPECT_EQ(message(), zarnTr(QStringLiteral("Şifreli yedek metni panoya kopyalandı. Dosyaya kaydedin.")));
        ASSERT_EQ(clipboard->writes.size(), 1);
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
        if (!c.vault)
            mem->values.remove(QStringLiteral("zarn_x_demo_vault_v2"));
        else
            mem->values[QStringLiteral("zarn_x_demo_vault_v2")] = QStringLiteral("{}");
        picker.save = c.reply;
        open();
        page->state()->createBackup();
        enterPassword(kPassword);
        processEventsUntil([&] { return idle() && !message().isEmpty(); });
        EXPECT_EQ(message(), c.expected);
        EXPECT_TRUE(clipboard->writes.isEmpty());
    }
}

TEST_F(BackupPage, RestoreRefusalsBeforeThePassword)
{
    QFile big(dir.filePath(QStringLiteral("big.zarnbackup")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(10000001, 'a'));
    big.close();
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xfe{}");
    bad.close();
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
        processEventsUntil([&] { return run.isReady(); });
        EXPECT_EQ(message(), c.expected);
        EXPECT_EQ(waitForDialog(QStringLiteral("backup-password-dialog"), 50), nullptr);
    }
    EXPECT_TRUE(restored.empty());
}

TEST_F(BackupPage, ACancelledPickerAsksForTheClipboard)
{
    open();
    // "Vazgeç": no message at all.
    auto first = page->state()->restoreBackup();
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
    clipboard->setText(runTask(DemoBackupCodec::createBound(kPassword, runTask(VaultBackupIdentity::getOrCreate(kv)),
                                                            sampleActivities(5), sampleContacts(4))));
    auto third = page->state()->restoreBackup();
    answer(QStringLiteral("records-confirm-ok"));
    QDialog *d = waitForDialog(QStringLiteral("backup-password-dialog"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(message(), zarnTrf(QStringLiteral("Seçilen yedek: {0} · v{1}. Parola yalnız bu dosya için doğrulanacak."),
                                 QStringList{QStringLiteral("Panodan alınan yedek"), QStringLiteral("3")}));

    // A wrong password keeps the dialog with its error; nothing is restored.
    enterPassword(QStringLiteral("wrong password 1"));
    auto *error = d->findChild<QLabel *>(QStringLiteral("backup-password-error"));
    processEventsUntil([&] { return !error->text().isEmpty(); });
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(error->text(), zarnTr(QStringLiteral("Parola yanlış veya yedek bozuk. Geri yükleme yapılmadı.")));

    // The right one reaches the preview; "Vazgeç" there changes nothing.
    enterPassword(kPassword);
    QDialog *preview = waitForDialog(QStringLiteral("records-confirm-dialog"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->findChild<QLabel *>(QStringLiteral("records-confirm-text"))->text().section(QLatin1Char('\n'), 0, 0),
              zarnTrf(QStringLiteral("Seçilen: {0} (v{1})."), QStringList{QStringLiteral("Panodan alınan yedek"), QStringLiteral("3")}));
    click(preview, QStringLiteral("records-confirm-cancel"));
    processEventsUntil([&] { return third.isReady(); });
    EXPECT_TRUE(restored.empty());
    EXPECT_TRUE(idle());
}

TEST_F(BackupPage, AFailingRestoreCallbackReportsTheFailure)
{
    const QString path = createToFile();
    restoreFails = true;
    picker.pick = ScriptedFilePicker::picked(path);
    auto run = page->state()->restoreBackup();
    enterPassword(kPassword);
    answer(QStringLiteral("records-confirm-ok"));
    processEventsUntil([&] { return run.isReady(); });
    EXPECT_EQ(restored.size(), 1u);
    EXPECT_EQ(message(),
              zarnTr(QStringLiteral("Geri yükleme başarısız: parola yanlış, dosya bozuk veya kayıt yazılamadı. Mevcut kayıtlar korunuyor.")));
    EXPECT_TRUE(idle());
}

TEST_F(BackupPage, ClosingThePageDuringAStepEndsItQuietly)
{
    open();
    auto run = page->state()->restoreBackup();
    ASSERT_NE(waitForDialog(QStringLiteral("records-confirm-dialog")), nullptr);
    page.reset();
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
        const FilePickResult r = runTask(client.pickFile(QStringLiteral("t"), QStringList{QStringLiteral("json")}));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.path, c.path);
    }
    messenger.setHandler(QString::fromLatin1(engine::channels::kFilePicker), {});
    EXPECT_EQ(runTask(client.saveFile(QStringLiteral("t"), QStringLiteral("n"), {})).kind, Kind::unavailable);
}

TEST(FilePickerClient, WritesWholeFilesAndReadsOnlyBoundedUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    ASSERT_TRUE(FilePickerClient::writeAtomically(path, QByteArray("old")));
    ASSERT_TRUE(FilePickerClient::writeAtomically(path, QStringLiteral("yeni ğ").toUtf8()));
    EXPECT_EQ(FilePickerClient::readUtf8(path, 100), QStringLiteral("yeni ğ"));
    EXPECT_EQ(FilePickerClient::readUtf8(path, 6), std::nullopt); // 7 bytes
    EXPECT_EQ(FilePickerClient::readUtf8(path, 7), QStringLiteral("yeni ğ"));
    EXPECT_FALSE(FilePickerClient::writeAtomically(dir.filePath(QStringLiteral("no/such/dir")), "x"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("f.txt")});
}

} // namespace

namespace {

TEST_F(BackupPage, AVersionOneFileAsksThePasswordThenTheLegacyConsentAndRestoresOnlyWithIt)
{
    DemoBackupCodec::resetKeyDerivation(); // the fixture was written with the real iterations
    const QString path = dir.filePath(QStringLiteral("legacy.zarnbackup"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(record_fixtures::kBackupV1);
    }
    const QString password = QString::fromUtf8(record_fixtures::kBackupPassword);
    picker.pick = ScriptedFilePicker::picked(path);
    open();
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
    ASSERT_TRUE(processEventsUntil([&] { return message().contains(QStringLiteral("v1")); }));
    enterPassword(password);
    QDialog *d = legacyDialog();
    ASSERT_NE(d, nullptr);
    click(d, QStringLiteral("records-confirm-cancel"));
    ASSERT_TRUE(processEventsUntil([&] { return idle(); }));
    EXPECT_TRUE(restored.empty());

    // "Riski anladım", then the preview: the file's lists reach the callback.
    page->state()->restoreBackup();
    enterPassword(password);
    d = legacyDialog();
    ASSERT_NE(d, nullptr);
    click(d, QStringLiteral("records-confirm-ok"));
    QDialog *preview = waitForDialog(QStringLiteral("records-confirm-dialog"), 20000);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->findChild<QLabel *>(QStringLiteral("records-confirm-text"))->text().contains(QStringLiteral("(v1)")));
    click(preview, QStringLiteral("records-confirm-ok"));
    ASSERT_TRUE(processEventsUntil([&] { return !restored.empty() && idle(); }, 20000));
    ASSERT_EQ(restored.size(), 1u);
    ASSERT_EQ(restored[0].first.size(), 1u);
    EXPECT_EQ(restored[0].first[0].details, QStringLiteral("legacy"));
}

} // namespace
