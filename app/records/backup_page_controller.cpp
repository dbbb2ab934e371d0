/*
 * Backs up the page's activity and contact lists into an encrypted text and restores such a text
 * from a file or the clipboard. Both flows are coroutines that ask their questions through the
 * dialogs object, get this vault's identity from the key store and hand the cipher work to
 * DemoBackupCodec. The page can be destroyed while one of them waits, so after a wait the flow
 * tests its QPointer before touching a member again. Outcomes reach the view through the busy flag
 * and the message, both of which emit changed(). A restore replaces records by awaiting the
 * callback given to the constructor.
 */
#include "records/backup_page_controller.h"

#include "frame/l10n/zarn_tr.h"
#include "records/record_errors.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/random_source.h"

#include <QFileInfo>

namespace zarn {

namespace {

QStringList saveExtensions()
{
    return QStringList{QStringLiteral("zarnbackup")};
}

QStringList openExtensions()
{
    // Wider than the save list, so a backup text that was copied to the clipboard and stored by
    // hand as .txt can still be picked. The extension decides nothing further: inspectVersion
    // judges the content.
    return QStringList{QStringLiteral("zarnbackup"), QStringLiteral("json"), QStringLiteral("txt")};
}

QList<DemoActivity> toList(const std::vector<DemoActivity> &v)
{
    return QList<DemoActivity>(v.begin(), v.end());
}

QList<DemoContact> toList(const std::vector<DemoContact> &v)
{
    return QList<DemoContact>(v.begin(), v.end());
}

// Kept as the Turkish source and passed through zarnTr at each use, so the text follows the
// language active at that moment. restoreBackup shows it both for a mismatch found before the
// password and for one found after decryption.
const QString kAnotherVault =
    QStringLiteral("Bu yedek başka bir kasada (başka bir hesap veya cihaz) oluşturulmuş; buraya geri yüklenemez. Mevcut kayıtlar korunuyor.");

// Whether the password opens the backup; a failure of any kind is a no, except an older
// file that opened and names another vault: the password was right, and the restore
// that follows says whose the file is.
QCoro::Task<bool> opensWith(QString text, QString password, QString vaultId, bool consent, DemoBackupCodec::StopToken stop)
{
    // Runs the complete restore and drops the records it yields, so the answer rests on the same
    // code path that restoreBackup takes afterwards. The parameters are taken by value because the
    // coroutine may suspend, and references could dangle by the time it resumes.
    bool ok = true;
    try {
        auto check = DemoBackupCodec::restoreBound(text, password, vaultId, consent, stop);
        co_await std::move(check);
    } catch (const std::exception &e) {
        ok = DemoBackupCodec::isAnotherVaultError(e);
    } catch (...) {
        ok = false;
    }
    co_return ok;
}

// The vault-side reason of a failure in words the user can act on; empty for a
// failure that has no such reason (a file, the picker, the cipher).
QString shownReason(const std::exception &e)
{
    // Matches the exact message of a RecordError against the known ones. A RecordError with other
    // wording also gives an empty string, and the caller then falls back to its general failure
    // text. If a message is reworded where it is thrown, its line here has to change too, or the
    // user loses the specific reason.
    const auto *record = dynamic_cast<const RecordError *>(&e);
    if (!record)
        return {};
    const QString m = record->message();
    if (m == QStringLiteral("Önce kasa oluşturulmalı."))
        return zarnTr(QStringLiteral("Önce kasa oluşturulmalı."));
    if (m == QStringLiteral("Kasa yedek kimliği bozuk."))
        return zarnTr(QStringLiteral("Kasa yedek kimliği bozuk."));
    if (m == QStringLiteral("Kasa kimliği kaydedilemedi."))
        return zarnTr(QStringLiteral("Kasa kimliği kaydedilemedi."));
    if (m == QStringLiteral("Geçersiz kasa kimliği."))
        return zarnTr(QStringLiteral("Geçersiz kasa kimliği."));
    if (m == QStringLiteral("Yedek parolası en az 12 karakter olmalı."))
        return zarnTr(QStringLiteral("Yedek parolası en az 12 karakter olmalı."));
    return {};
}

} // namespace

// The two lists are held as references, not copies: the owner must keep both vectors alive as long
// as this object, and a backup or preview reads their content at that moment. The dialogs pointer
// is used without a null test, so it must be set before either flow starts.
DemoBackupPageState::DemoBackupPageState(const std::vector<DemoActivity> &activities, const std::vector<DemoContact> &contacts,
                                         RestoreCallback restore, DemoBackupDialogs *dialogs, engine::BinaryMessenger *messenger,
                                         SecureKeyValueStore store, QObject *parent)
    : QObject(parent), m_activities(activities), m_contacts(contacts), m_restore(std::move(restore)), m_dialogs(dialogs),
      m_picker(messenger), m_store(std::move(store))
{
}

DemoBackupPageState::~DemoBackupPageState()
{
    // A derivation still running for a closed page stops at its next slice.
    m_stop->store(true);
}

QString DemoBackupPageState::fileTypeLabel()
{
    // The file dialog's title, in the active language.
    return zarnTr(QStringLiteral("ZARN X şifreli yedek"));
}

QString DemoBackupPageState::newBackupFileName()
{
    // Example: clock 1700000000000 and bytes 00 01 02 0a 0b ff give
    // ZARN_X_backup_1700000000000_0001020a0bff.zarnbackup. A short read from the random source
    // throws, which createBackup turns into its failure message.
    const qint64 ms = Platform::clock().nowUtcMs();
    const QByteArray random = Platform::random().bytes(6);
    if (random.size() != 6)
        throw std::runtime_error("random source failed");
    return QStringLiteral("ZARN_X_backup_%1_%2.zarnbackup").arg(ms).arg(QString::fromLatin1(random.toHex()));
}

void DemoBackupPageState::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

void DemoBackupPageState::setMessage(const QString &translated)
{
    m_message = translated;
    Q_EMIT changed();
}

QCoro::Task<void> DemoBackupPageState::createBackup()
{
    QPointer<DemoBackupPageState> self(this);
    if (m_busy)
        co_return;
    // No verify function is passed, since a new password has no existing file to be tested
    // against.
    auto ask = m_dialogs->passwordDialog(true, {});
    const std::optional<QString> password = co_await std::move(ask);
    if (!self || !password)
        co_return;
    setBusy(true);
    setMessage(QString());
    // A copy of the shared pointer keeps the stop flag alive after the page is gone, so work still
    // running can read the value the destructor set.
    const DemoBackupCodec::StopToken stop = m_stop;
    bool failed = false;
    QString reason;
    try {
        auto identity = VaultBackupIdentity::getOrCreate(m_store);
        const QString vaultId = co_await std::move(identity);
        if (!self)
            co_return;
        auto make = DemoBackupCodec::createBound(*password, vaultId, toList(m_activities), toList(m_contacts), stop);
        const QString text = co_await std::move(make);
        // Static and independent of the page, so it may run before the check that the page still
        // exists.
        const QString name = newBackupFileName();
        if (!self)
            co_return;
        auto saveAsk = m_picker.saveFile(fileTypeLabel(), name, saveExtensions());
        const FilePickResult where = co_await std::move(saveAsk);
        if (!self)
            co_return;
        // Three outcomes follow. A failed picker or a failed write throws and ends in the general
        // failure text; a written file sets saved; a dialog closed without a choice leaves saved
        // false and leads to the clipboard offer, so the finished ciphertext isn't lost.
        bool saved = false;
        if (where.kind == FilePickResult::Kind::failed)
            throw std::runtime_error("file picker failed");
        if (where.kind == FilePickResult::Kind::picked) {
            if (!FilePickerClient::writeAtomically(where.path, text.toUtf8()))
                throw std::runtime_error("backup file not written");
            saved = true;
        }
        if (saved) {
            // The name the user chose in the dialog, which may differ from the one offered.
            const QString chosen = QFileInfo(where.path).fileName();
            setMessage(zarnTrf(QStringLiteral("Yeni şifreli yedek kaydedildi: {0}. Farklı yedekleri aynı dosya adıyla üzerine yazmayın."),
                               QStringList{chosen.isEmpty() ? name : chosen}));
        } else {
            auto offer = m_dialogs->confirm(QStringLiteral("Dosya kaydedilemedi veya iptal edildi"),
                                            zarnTr(QStringLiteral("Şifreli yedek metnini panoya kopyalamak ister misiniz? Pano içeriği başka uygulamalarca görülebilir. Metni güvenli bir dosyaya kaydedin.")),
                                            QStringLiteral("Şifreli metni kopyala"));
            // Declining leaves the message empty, as it was cleared at the start, and the flow
            // ends without an error.
            const bool copy = co_await std::move(offer);
            if (!self)
                co_return;
            if (copy) {
                Platform::clipboard().setText(text);
                setMessage(zarnTr(QStringLiteral("Şifreli yedek metni panoya kopyalandı. Dosyaya kaydedin.")));
            }
        }
    } catch (const std::exception &e) {
        failed = true;
        reason = shownReason(e);
    } catch (...) {
        failed = true;
    }
    // An exception can arrive after the page was destroyed, so the test is repeated here before
    // the message and busy flag are written.
    if (!self)
        co_return;
    if (failed && reason.isEmpty())
        setMessage(zarnTr(QStringLiteral("Yedek oluşturulamadı. Veriler değiştirilmedi.")));
    else if (failed)
        setMessage(zarnTrf(QStringLiteral("Yedek oluşturulamadı: {0} Veriler değiştirilmedi."), QStringList{reason}));
    setBusy(false);
}

QCoro::Task<void> DemoBackupPageState::restoreBackup()
{
    QPointer<DemoBackupPageState> self(this);
    if (m_busy)
        co_return;
    // Clears what an earlier attempt left behind; otherwise a cancelled picker would continue with
    // the previous file's text instead of reaching the clipboard question.
    m_backupText.clear();
    m_selectedName.reset();

    auto pick = m_picker.pickFile(fileTypeLabel(), openExtensions());
    const FilePickResult picked = co_await std::move(pick);
    if (!self)
        co_return;
    if (picked.kind == FilePickResult::Kind::failed) {
        setMessage(zarnTr(QStringLiteral("Yedek dosyası okunamadı.")));
        co_return;
    }
    if (picked.kind == FilePickResult::Kind::picked) {
        m_selectedName = QFileInfo(picked.path).fileName();
        const std::optional<QString> text = FilePickerClient::readUtf8(picked.path, kMaxFileBytes);
        if (!text) {
            setMessage(zarnTr(QStringLiteral("Yedek dosyası okunamadı.")));
            co_return;
        }
        m_backupText = *text;
    }

    // Reached with no text after a cancelled picker and also after picking an empty file. In the
    // second case the clipboard label set below replaces the file's name.
    if (m_backupText.isEmpty()) {
        auto clipAsk = m_dialogs->confirm(QStringLiteral("Yedek seçilmedi"), zarnTr(QStringLiteral("Panodaki şifreli ZARN X yedeğini okumak ister misiniz?")),
                                          QStringLiteral("Panodan oku"));
        const bool fromClipboard = co_await std::move(clipAsk);
        if (!self || !fromClipboard)
            co_return;
        m_backupText = Platform::clipboard().text();
        m_selectedName = QStringLiteral("Panodan alınan yedek");
        if (m_backupText.isEmpty()) {
            setMessage(zarnTr(QStringLiteral("Panoda yedek bulunamadı.")));
            co_return;
        }
    }

    // Stays 0 until inspectVersion has succeeded, which lets the catch block tell an unreadable
    // backup from a vault identity that could not be obtained. The order of the two calls matters
    // for this: with the identity fetched first, its failure would be reported as a bad file.
    int version = 0;
    QString vaultId;
    bool readable = true;
    QString reason;
    try {
        version = DemoBackupCodec::inspectVersion(m_backupText);
        auto identity = VaultBackupIdentity::getOrCreate(m_store);
        vaultId = co_await std::move(identity);
    } catch (const std::exception &e) {
        readable = false;
        // A readable file on a device without its vault identity: say that, not "bad file".
        if (version != 0)
            reason = shownReason(e);
    } catch (...) {
        readable = false;
    }
    if (!self)
        co_return;
    if (!readable && !reason.isEmpty()) {
        setMessage(zarnTrf(QStringLiteral("Geri yükleme yapılamadı: {0} Mevcut kayıtlar korunuyor."), QStringList{reason}));
        co_return;
    }
    if (!readable) {
        setMessage(zarnTr(QStringLiteral("Yedek biçimi geçersiz veya okunamadı. Mevcut kayıtlar korunuyor.")));
        co_return;
    }
    // Another vault's backup would fail like a wrong password: say so before asking one.
    if (DemoBackupCodec::madeForAnotherVault(m_backupText, vaultId)) {
        setMessage(zarnTr(kAnotherVault));
        co_return;
    }
    const QString shownName = m_selectedName.value_or(QStringLiteral("Bilinmeyen"));
    setMessage(zarnTrf(QStringLiteral("Seçilen yedek: {0} · v{1}. Parola yalnız bu dosya için doğrulanacak."),
                       QStringList{shownName, QString::number(version)}));

    // Local copies tie the password check and the later restore to the same text, whatever happens
    // to the member during the waits.
    const QString text = m_backupText;
    const DemoBackupCodec::StopToken stop = m_stop;
    // A version 1 file carries no vault identity and needs consent to be opened. The check passes
    // that consent in advance so the password can be tested; the user's real answer is asked for
    // below, before the restore that counts. For other versions both values are false.
    const bool consentForCheck = version == 1;
    DemoBackupDialogs::Verify verify = [text, vaultId, consentForCheck, stop](QString password) {
        return opensWith(text, password, vaultId, consentForCheck, stop);
    };
    auto passwordAsk = m_dialogs->passwordDialog(false, verify);
    const std::optional<QString> password = co_await std::move(passwordAsk);
    if (!self || !password)
        co_return;

    setBusy(true);
    setMessage(QString());
    bool failed = false;
    bool anotherVault = false;
    try {
        bool consent = false;
        if (version == 1) {
            auto legacy = m_dialogs->confirm(QStringLiteral("Eski v1 yedeği — kasa kimliği yok"),
                                             zarnTr(QStringLiteral("Bu eski yedeğin hangi kasaya ait olduğu doğrulanamaz. Yalnızca demo geçmiş ve adres defteri değiştirilebilir. Devam etmeden önce mevcut kayıtların ayrı yedeğini oluşturun.")),
                                             QStringLiteral("Riski anladım"));
            consent = co_await std::move(legacy);
            if (!self)
                co_return;
            if (!consent) {
                // This early exit skips the common ending, so it has to release the busy flag
                // itself.
                setBusy(false);
                co_return;
            }
        }
        auto run = DemoBackupCodec::restoreBound(text, *password, vaultId, consent, stop);
        const DemoRecordLists restored = co_await std::move(run);
        if (!self)
            co_return;
        // The decrypted lists are still only in memory here. Busy is released while the preview
        // waits for an answer, so declining can return directly, and it is set again once the
        // replacement starts.
        setBusy(false);
        const QString previewName = m_selectedName.value_or(QStringLiteral("Yedek"));
        // Each count takes its own plural form; the two of a side are joined neutrally.
        const auto counts = [](qsizetype activities, qsizetype contacts) {
            // With 3 activities and 2 contacts the Turkish text reads "3 işlem · 2 kayıtlı alıcı".
            return zarnTrf(QStringLiteral("{0} · {1}"), {zarnTrn(QStringLiteral("{0} işlem"), activities),
                                                         zarnTrn(QStringLiteral("{0} kayıtlı alıcı"), contacts)});
        };
        const QString preview = zarnTrf(
            QStringLiteral("Seçilen: {0} (v{1}).\nYedekte: {2}. Cihazda: {3}. "
                           "Devam edersen mevcut demo kayıtları yedekteki kayıtlarla DEĞİŞTİRİLECEK. Önce mevcut kayıtların ayrı yedeğini "
                           "alman önerilir. Kasa ve 24 kelime değişmez."),
            QStringList{previewName, QString::number(version), counts(restored.activities.size(), restored.contacts.size()),
                        counts(qsizetype(m_activities.size()), qsizetype(m_contacts.size()))});
        auto previewAsk = m_dialogs->confirm(QStringLiteral("Geri yükleme önizlemesi"), preview, QStringLiteral("Değiştir ve geri yükle"));
        const bool replace = co_await std::move(previewAsk);
        if (!self)
            co_return;
        if (!replace)
            co_return;
        setBusy(true);
        std::vector<DemoActivity> activities(restored.activities.begin(), restored.activities.end());
        std::vector<DemoContact> contacts(restored.contacts.begin(), restored.contacts.end());
        // Hands over complete lists that replace the present ones. The success message waits for
        // the callback's task to finish, and an exception from it ends in the failure text below.
        auto apply = m_restore(std::move(activities), std::move(contacts));
        co_await std::move(apply);
        if (!self)
            co_return;
        setMessage(zarnTr(QStringLiteral("Şifreli demo yedeği geri yüklendi ve cihazda kaydedildi.")));
    } catch (const std::exception &e) {
        failed = true;
        // Covers a file whose foreign origin shows only after decryption: madeForAnotherVault let
        // it pass and opensWith accepted its password.
        anotherVault = DemoBackupCodec::isAnotherVaultError(e);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed && anotherVault)
        setMessage(zarnTr(kAnotherVault));
    else if (failed)
        setMessage(zarnTr(QStringLiteral("Geri yükleme başarısız: parola yanlış, dosya bozuk veya kayıt yazılamadı. Mevcut kayıtlar korunuyor.")));
    setBusy(false);
}

} // namespace zarn
