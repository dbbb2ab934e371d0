#pragma once

#include <QString>
#include <QtGlobal>

namespace zarn {

struct ZarnAtomicAmountResult {
    qint64 atomicValue = 0; // 0 on every refusal
    QString code;
    bool ok = false; // true only with "ATOMIC_AMOUNT_VALID"
};

// Turns a typed decimal amount or a floating-point balance into an exact count of
// 1e-8 units, refusing every form that could be misread, each with its own code.
class ZarnAtomicAmountGuard {
public:
    // 90,000,000,000 whole units; below the largest 64-bit value, so every accepted value fits.
    static constexpr qint64 maxSafeAtomicBigInt = 9'000'000'000'000'000'000LL;
    static constexpr int kFractionDigits = 8;

    static ZarnAtomicAmountResult parseDecimalToAtomicInt(const QString &text);
    static ZarnAtomicAmountResult safeDoubleToAtomicInt(double value);
};

} // namespace zarn
