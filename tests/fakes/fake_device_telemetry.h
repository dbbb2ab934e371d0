#pragma once

#include "platform/device_telemetry.h"

namespace zarn::test {

// Answers every read with the reading it holds; tests change it between reads.
class FakeDeviceTelemetry final : public DeviceTelemetrySource {
public:
    ZarnDeviceHealthTelemetry reading;
    int reads = 0;

    QCoro::Task<ZarnDeviceHealthTelemetry> read() override
    {
        ++reads;
        co_return reading;
    }
};

} // namespace zarn::test
