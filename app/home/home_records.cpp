#include "home/home_records.h"


#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace zarn {

nlohmann::ordered_json ZarnHomeActivity::toPushJson() const
{
    return nlohmann::ordered_json{{"time", time.toUTC().toString(Qt::ISODateWithMs).toStdString()},
                                  {"kind", kind.toStdString()},
                                  {"coin", coin.toStdString()},
                                  {"network", network.toStdString()},
                                  {"details", details.toStdString()},
                                  {"status", status.toStdString()},
                                  {"quantity", quantity},
                                  {"fee", fee}};
}

QString ZarnHomeActivity::summaryLine() const
{
    // QString::toUpper follows the Unicode default mapping, never a Turkish locale.
    return kind.toUpper() + QStringLiteral(" · ") + QString::number(quantity, 'f', 4) + QLatin1Char(' ') + coin + QStringLiteral(" (") +
           details + QLatin1Char(')');
}

namespace {

ZarnHomeRecords &memoryRecords()
{
    static ZarnHomeRecords records;
    return records;
}

} // namespace

QCoro::Task<ZarnHomeRecords> ZarnHomeMemoryRecordsStore::load()
{
    ZarnHomeRecords copy = memoryRecords();
    co_return copy;
}

QCoro::Task<void> ZarnHomeMemoryRecordsStore::save(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts)
{
    memoryRecords().activities = std::move(activities);
    memoryRecords().contacts = std::move(contacts);
    co_return;
}

QString zarnRecordsErrorKind(const std::exception &error)
{
    if (const auto *records = dynamic_cast<const ZarnHomeRecordsError *>(&error))
        return records->kind();
    const char *mangled = typeid(error).name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    const int colon = name.lastIndexOf(QLatin1String("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

} // namespace zarn
