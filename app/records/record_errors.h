#pragma once

#include <QString>

#include <stdexcept>

namespace zarn {

// Failures of the local records, the backup file and the security log. The message
// is the system's own text (an English sentence of the stores, a Turkish sentence
// of the backup codec); pages map it to what they show. It never carries a secret.
class RecordError : public std::runtime_error {
public:
    explicit RecordError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    // The kind as the home's error view names it.
    virtual QString typeName() const { return QStringLiteral("RecordError"); }
};

// Stored or outside text that does not have the required form.
class RecordFormatError : public RecordError {
public:
    using RecordError::RecordError;
    QString typeName() const override { return QStringLiteral("RecordFormatError"); }
};

// A tag that does not verify: wrong key or password, changed bytes, another slot or vault.
class RecordAuthenticationError : public RecordFormatError {
public:
    using RecordFormatError::RecordFormatError;
    QString typeName() const override { return QStringLiteral("RecordAuthenticationError"); }
};

// The operation cannot go on in the current state (no vault, broken random source).
class RecordStateError : public RecordError {
public:
    using RecordError::RecordError;
    QString typeName() const override { return QStringLiteral("RecordStateError"); }
};

// A caller passed a value outside what the operation accepts.
class RecordArgumentError : public RecordError {
public:
    using RecordError::RecordError;
    QString typeName() const override { return QStringLiteral("RecordArgumentError"); }
};

} // namespace zarn
