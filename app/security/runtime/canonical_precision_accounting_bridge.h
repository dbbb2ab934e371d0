#pragma once

#include <QString>

#include <boost/multiprecision/cpp_int.hpp>

#include <stdexcept>

namespace zarn {

using ZarnAtomicAmount = boost::multiprecision::cpp_int;

// The three ways exact conversion refuses; what() is the error code text.
class ZarnPrecisionArgumentException : public std::invalid_argument {
public:
    explicit ZarnPrecisionArgumentException(const QString &message) : std::invalid_argument(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class ZarnPrecisionFormatException : public std::runtime_error {
public:
    explicit ZarnPrecisionFormatException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class ZarnPrecisionStateException : public std::logic_error {
public:
    explicit ZarnPrecisionStateException(const QString &message) : std::logic_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Exact conversion between decimal amount texts and atomic integers: no rounding,
// no floating point, no width limit.
class ZarnCanonicalPrecisionAccountingBridge {
public:
    // Trimmed, upper-cased symbol; an unknown symbol throws
    // ZarnPrecisionArgumentException "UNKNOWN_ASSET_PRECISION:<symbol as passed>".
    static int decimalsForSymbol(const QString &symbol);
    // The same without throwing: -1 for an unknown symbol.
    static int tryDecimalsForSymbol(const QString &symbol);

    // "INVALID_DECIMAL_AMOUNT:<text>" or "PRECISION_OVERFLOW:max=<d>,got=<n>"
    // (ZarnPrecisionFormatException).
    static ZarnAtomicAmount toAtomicExact(const QString &amount, int decimals);
    static QString fromAtomicExact(const ZarnAtomicAmount &atomic, int decimals);
    // 0.08 %, rounded down; "INVALID_NOTIONAL_ATOMIC" (ZarnPrecisionStateException)
    // for an amount of 0 or less.
    static ZarnAtomicAmount computeFixed008FeeAtomic(const ZarnAtomicAmount &atomic);

    // Below this the exchange commission is not charged.
    static constexpr int kCommissionThresholdAtomic = 10000;
};

QString atomicToString(const ZarnAtomicAmount &atomic);

} // namespace zarn
