/*
 * Turns an activity into its relay JSON and its one-line summary, and adapts the encrypted store's
 * lists to the vectors the home works with. Load and save are coroutines that hold their own
 * reference to the store while they wait. The last function finds a short type name for a caught
 * error.
 */
#include "home/home_records.h"

#include "records/encrypted_demo_store.h"
#include "records/history_page_controller.h"
#include "records/record_errors.h"
#include "wallet/store/secure_key_value_store.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace zarn {

nlohmann::ordered_json activityPushJson(const DemoActivity &activity)
{
    // ordered_json keeps the keys in the order written here.
    return nlohmann::ordered_json{{"time", activity.time.toUtc().toIsoString().toStdString()},
                                  {"kind", activity.kind.toStdString()},
                                  {"coin", activity.coin.toStdString()},
                                  {"network", activity.network.toStdString()},
                                  {"details", activity.details.toStdString()},
                                  {"status", activity.status.toStdString()},
                                  {"quantity", activity.quantity},
                                  {"fee", activity.fee}};
}

// The home also finds an activity again by comparing this text, so a change of format changes
// those lookups too.
QString activitySummaryLine(const DemoActivity &activity)
{
    // QString::toUpper follows the Unicode default mapping, never a Turkish locale.
    return activity.kind.toUpper() + QStringLiteral(" · ") + QString::number(activity.quantity, 'f', 4) + QLatin1Char(' ') + activity.coin +
           QStringLiteral(" (") + DemoHistoryPageState::shownDetails(activity.details) + QLatin1Char(')');
}

ZarnHomeEncryptedRecordsStore::ZarnHomeEncryptedRecordsStore(std::shared_ptr<EncryptedDemoStore> store)
    : m_store(store ? std::move(store) : std::make_shared<EncryptedDemoStore>())
{
}

QCoro::Task<ZarnHomeRecords> ZarnHomeEncryptedRecordsStore::load()
{
    // The copy lives in the coroutine, so the store outlasts the wait even if this object is
    // destroyed first.
    const auto store = m_store;
    auto task = store->load();
    const DemoRecordLists lists = co_await std::move(task);
    ZarnHomeRecords records;
    records.activities.assign(lists.activities.begin(), lists.activities.end());
    records.contacts.assign(lists.contacts.begin(), lists.contacts.end());
    co_return records;
}

QCoro::Task<void> ZarnHomeEncryptedRecordsStore::save(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts)
{
    const auto store = m_store;
    // The store gets its own constant lists, so later changes in the home cannot reach a save in
    // progress.
    auto a = std::make_shared<const QList<DemoActivity>>(activities.begin(), activities.end());
    auto c = std::make_shared<const QList<DemoContact>>(contacts.begin(), contacts.end());
    auto task = store->save(std::move(a), std::move(c));
    co_await std::move(task);
}

QString zarnRecordsErrorKind(const std::exception &error)
{
    // Errors that carry their own kind come first; the C++ type name is the fallback.
    if (const auto *home = dynamic_cast<const ZarnHomeRecordsError *>(&error))
        return home->kind();
    if (const auto *record = dynamic_cast<const RecordError *>(&error))
        return record->typeName();
    const char *mangled = typeid(error).name();
    int status = 0;
    // The demangled text is allocated with malloc, so it must be freed after the copy; freeing
    // null is harmless.
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    // Drops the namespace: "zarn::SomeError" becomes "SomeError".
    const int colon = name.lastIndexOf(QLatin1String("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

} // namespace zarn
