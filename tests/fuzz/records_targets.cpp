// The encrypted backup file a user picks to restore from.
#include "fuzz/fuzz_harness.h"

#include "records/demo_backup_codec.h"
#include "records/record_errors.h"
#include "support/async.h"
#include "wallet/vault/vault_cipher.h"

namespace zarn::fuzz {

ZARN_FUZZ_TARGET(backup_file)
{
    const QString text = textOf(input);
    // The file's iteration counts stay; the stretching is cut short.
    DemoBackupCodec::setKeyDerivation([](const QByteArray &password, const QByteArray &salt, int iterations) {
        return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 100000));
    });
    const QString password = QStringLiteral("Birinci-Sifre1!-uzun");
    const QString vaultId = QString(64, QLatin1Char('a'));
    try {
        (void)DemoBackupCodec::inspectVersion(text);
    } catch (const RecordError &) {
    }
    try {
        (void)test::runTask(DemoBackupCodec::restoreBound(text, password, vaultId, true));
    } catch (const RecordError &) {
    }
    try {
        (void)test::runTask(DemoBackupCodec::restore(text, password));
    } catch (const RecordError &) {
    }
    DemoBackupCodec::resetKeyDerivation();
}

} // namespace zarn::fuzz
