#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace zarn {

// How a value of a reading came about: read from the machine, standing in for hardware
// the machine does not have (the desktop value), or the fail-closed value of hardware
// that is there but could not be read.
enum class ZarnTelemetrySource { measured, absent, unreadable };

// One reading of the device's health, as the mining guard weighs it.
struct ZarnDeviceHealthTelemetry {
    int batteryPercent = 100;
    bool charging = true;
    double temperatureC = 32.0;
    double cpuLoadPercent = 20.0;
    bool inBackground = false;
    bool dozeActive = false;
    ZarnTelemetrySource battery = ZarnTelemetrySource::measured;
    ZarnTelemetrySource temperature = ZarnTelemetrySource::measured;
    ZarnTelemetrySource cpuLoad = ZarnTelemetrySource::measured;
};

// Where readings come from. Production reads the machine; tests install a fake.
class DeviceTelemetrySource {
public:
    virtual ~DeviceTelemetrySource() = default;
    virtual QCoro::Task<ZarnDeviceHealthTelemetry> read() = 0;
};

// Battery, temperature and processor load from sysfs and procfs below `root` ("/" in
// production; tests use a made tree). What the machine does not have reads as a
// desktop on mains (100 % charging, 32.0 °C, 20 % load); what it has but cannot be
// read fails closed (battery 0, temperature NaN, load 100). Each value says which of
// the three it is. The battery is the first
// supply of type Battery whose scope is absent or System (a wireless mouse's is not
// the machine's); the temperature is the hottest zone that describes the machine
// itself (ACPI, skin, case, chassis or battery), never a processor package or a
// device; a zone that reads nothing is skipped. Files are read on a worker; the two
// load samples are 250 ms apart on the clock seam. A desktop has no background or
// deep power-saving state, so those stay false.
class LinuxDeviceTelemetrySource final : public DeviceTelemetrySource {
public:
    explicit LinuxDeviceTelemetrySource(QString root = QStringLiteral("/"));
    QCoro::Task<ZarnDeviceHealthTelemetry> read() override;

private:
    QString m_root;
};

} // namespace zarn
