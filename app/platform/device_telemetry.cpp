#include "platform/device_telemetry.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cmath>
#include <limits>
#include <optional>

namespace zarn {
namespace {

constexpr qint64 kMaxSysfsBytes = 4096;
constexpr std::chrono::milliseconds kLoadSampleGap{250};

// The trimmed text of a small sysfs/procfs file; nothing when it is absent.
std::optional<QByteArray> readSmall(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.read(kMaxSysfsBytes).trimmed();
}

// A whole decimal integer, optional minus sign; nothing for anything else.
std::optional<qint64> integerOf(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qsizetype i = text.startsWith('-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return text.startsWith('-') ? -v : v;
}

struct Power {
    int batteryPercent = 100;
    bool charging = true;
    ZarnTelemetrySource source = ZarnTelemetrySource::absent;
};

// A battery that powers this machine: not a mouse's, a keyboard's or a headset's
// (those say "Device" in scope), and not an empty battery bay.
bool isMachineBattery(const QString &base)
{
    const auto type = readSmall(base + QStringLiteral("/type"));
    if (!type || *type != "Battery")
        return false;
    const auto scope = readSmall(base + QStringLiteral("/scope"));
    if (scope && !scope->isEmpty() && *scope != "System")
        return false;
    const auto present = readSmall(base + QStringLiteral("/present"));
    return !(present && *present == "0");
}

// Charge in percent: "capacity", else energy or charge now against full.
std::optional<int> batteryPercentOf(const QString &base)
{
    if (const auto capacity = readSmall(base + QStringLiteral("/capacity"))) {
        const auto percent = integerOf(*capacity);
        if (!percent || *percent < 0 || *percent > 100)
            return std::nullopt;
        return int(*percent);
    }
    for (const char *kind : {"energy", "charge"}) {
        const auto now = readSmall(base + QStringLiteral("/%1_now").arg(QLatin1String(kind)));
        const auto full = readSmall(base + QStringLiteral("/%1_full").arg(QLatin1String(kind)));
        if (!now || !full)
            continue;
        const auto n = integerOf(*now), f = integerOf(*full);
        if (!n || !f || *n < 0 || *f <= 0)
            return std::nullopt;
        return int(std::min<qint64>(100, *n * 100 / *f));
    }
    return std::nullopt;
}

Power readPower(const QString &root)
{
    const QDir dir(root + QStringLiteral("/sys/class/power_supply"));
    const QStringList supplies = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<Power> battery;
    bool mainsOnline = false;
    bool malformed = false;
    for (const QString &name : supplies) {
        const QString base = dir.filePath(name);
        const auto type = readSmall(base + QStringLiteral("/type"));
        if (!type)
            continue;
        if (*type == "Battery") {
            if (battery || !isMachineBattery(base))
                continue; // the first battery of the machine speaks for it
            const auto percent = batteryPercentOf(base);
            if (!percent) {
                malformed = true;
                continue;
            }
            const auto status = readSmall(base + QStringLiteral("/status"));
            battery = Power{*percent, status && (*status == "Charging" || *status == "Full"), ZarnTelemetrySource::measured};
        } else if (*type == "Mains" || *type == "USB") {
            const auto online = readSmall(base + QStringLiteral("/online"));
            mainsOnline = mainsOnline || (online && *online == "1");
        }
    }
    if (malformed && !battery)
        return Power{0, false, ZarnTelemetrySource::unreadable};
    if (!battery)
        return Power{}; // no battery of its own: a desktop on mains
    battery->charging = battery->charging || mainsOnline;
    return *battery;
}

// Zones that tell how warm the machine is to the hand: the ACPI zone, skin, case,
// chassis and battery sensors. Processor packages and cores, graphics, wireless and
// chipset zones run far hotter than the machine and are not what the guard weighs.
bool describesTheMachine(const QByteArray &zoneType)
{
    const QByteArray type = zoneType.toLower();
    if (type == "acpitz")
        return true;
    for (const char *part : {"skin", "chassis", "case", "bat"})
        if (type.contains(part))
            return true;
    return false;
}

struct Temperature {
    double celsius = 32.0;
    ZarnTelemetrySource source = ZarnTelemetrySource::absent;
};

Temperature readTemperature(const QString &root)
{
    const QDir dir(root + QStringLiteral("/sys/class/thermal"));
    const QStringList zones = dir.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<double> highest;
    for (const QString &zone : zones) {
        const QString base = dir.filePath(zone);
        const auto type = readSmall(base + QStringLiteral("/type"));
        if (!type || !describesTheMachine(*type))
            continue;
        const auto text = readSmall(base + QStringLiteral("/temp"));
        // A zone that cannot be read or says nothing (a sensor that is asleep or
        // gone) tells nothing about the machine.
        if (!text || text->isEmpty())
            continue;
        const auto milli = integerOf(*text);
        if (!milli) // a sensor that reads garbage stops mining
            return {std::numeric_limits<double>::quiet_NaN(), ZarnTelemetrySource::unreadable};
        const double c = double(*milli) / 1000.0;
        if (!highest || c > *highest)
            highest = c;
    }
    if (!highest)
        return {};
    return {*highest, ZarnTelemetrySource::measured};
}

struct CpuSample {
    bool present = false;
    bool valid = false;
    quint64 idle = 0;
    quint64 total = 0;
};

CpuSample readCpu(const QString &root)
{
    QFile f(root + QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    CpuSample s;
    s.present = true;
    const QByteArray line = f.readLine(4096).trimmed();
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 5 || fields[0] != "cpu")
        return s;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const auto v = integerOf(fields[i]);
        if (!v || *v < 0)
            return s;
        s.total += quint64(*v);
        if (i == 4 || i == 5) // idle and iowait
            s.idle += quint64(*v);
    }
    s.valid = true;
    return s;
}

struct Load {
    double percent = 20.0;
    ZarnTelemetrySource source = ZarnTelemetrySource::absent;
};

Load loadBetween(const CpuSample &a, const CpuSample &b)
{
    if (!a.present && !b.present)
        return {};
    if (!a.valid || !b.valid || b.total < a.total || b.idle < a.idle)
        return {100.0, ZarnTelemetrySource::unreadable};
    const quint64 total = b.total - a.total;
    if (total == 0)
        return {0.0, ZarnTelemetrySource::measured};
    const quint64 idle = std::min(b.idle - a.idle, total);
    return {100.0 * double(total - idle) / double(total), ZarnTelemetrySource::measured};
}

} // namespace

LinuxDeviceTelemetrySource::LinuxDeviceTelemetrySource(QString root) : m_root(std::move(root)) {}

QCoro::Task<ZarnDeviceHealthTelemetry> LinuxDeviceTelemetrySource::read()
{
    const QString root = m_root;
    struct First {
        Power power;
        Temperature temperature;
        CpuSample cpu;
    };
    // Each awaited value is bound to a named local first (GCC 12 destroys temporaries of
    // a co_await operand twice).
    QFuture<First> firstRead = QtConcurrent::run([root] { return First{readPower(root), readTemperature(root), readCpu(root)}; });
    const First first = co_await firstRead;
    auto pause = Platform::clock().sleep(kLoadSampleGap);
    co_await std::move(pause);
    QFuture<CpuSample> secondRead = QtConcurrent::run([root] { return readCpu(root); });
    const CpuSample second = co_await secondRead;
    ZarnDeviceHealthTelemetry t;
    t.batteryPercent = first.power.batteryPercent;
    t.charging = first.power.charging;
    t.battery = first.power.source;
    t.temperatureC = first.temperature.celsius;
    t.temperature = first.temperature.source;
    const Load load = loadBetween(first.cpu, second);
    t.cpuLoadPercent = load.percent;
    t.cpuLoad = load.source;
    co_return t;
}

} // namespace zarn
