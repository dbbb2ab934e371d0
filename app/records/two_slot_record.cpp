/*
 * Handles the key, the pointer and the commit of a record that alternates between two slots of the
 * secure store. The steps are awaited strictly one after another, so an exception in one keeps the
 * later ones from running.
 */
#include "records/two_slot_record.h"

#include "records/demo_security_log_store.h"
#include "records/record_errors.h"
#include "records/record_json.h"

namespace zarn::record_slots {

QCoro::Task<QByteArray> readKey(SecureKeyValueStore store, QString keyName, bool create, QString what)
{
    const std::optional<QString> stored = co_await store.read(keyName);
    QString text;
    if (stored) {
        text = *stored;
    } else {
        if (!create)
            throw RecordFormatError(QStringLiteral("Missing ") + what);
        text = record_json::encodeBase64(DemoSecurityLogStore::_random(32));
        co_await store.write(keyName, text);
    }
    const QByteArray field = what.toUtf8();
    // A key made just now takes the same decode and length check as a stored one, so both paths
    // return exactly 32 bytes.
    QByteArray key = record_json::decodeBase64(text, field.constData());
    if (key.size() != 32)
        throw RecordFormatError(QStringLiteral("Invalid ") + what);
    co_return key;
}

std::optional<QString> checkedPointer(const std::optional<QString> &stored, const QString &invalid)
{
    // An absent pointer passes: nothing is committed yet, and writesToSlotB then picks slot a.
    if (stored && *stored != QLatin1String("a") && *stored != QLatin1String("b"))
        throw RecordFormatError(invalid);
    return stored;
}

QCoro::Task<void> commit(SecureKeyValueStore store, QString target, QString envelope, QString mismatch,
                         std::function<QCoro::Task<void>(QString readBack)> open, QString pointerName, QString letter)
{
    co_await store.write(target, envelope);
    const std::optional<QString> readBack = co_await store.read(target);
    if (!readBack || *readBack != envelope)
        throw RecordFormatError(mismatch);
    auto opening = open(*readBack);
    co_await std::move(opening);
    // Must stay last: this write is what makes the new envelope the current one.
    co_await store.write(pointerName, letter);
}

} // namespace zarn::record_slots
