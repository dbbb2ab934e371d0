#pragma once

#include <QString>

#include <stdexcept>

namespace zarn {

// Failures of key derivation, signing and the key store. The message is the
// system's own text (a Turkish sentence or an upper-case code) that screens
// translate or map; it never carries secret material.
class KeyError : public std::runtime_error {
public:
    explicit KeyError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A caller passed a value outside what the operation accepts.
class KeyArgumentError : public KeyError {
public:
    using KeyError::KeyError;
};

// A text does not have the required form (hex, address, phrase, verification codes).
class KeyFormatError : public KeyError {
public:
    using KeyError::KeyError;
};

// The operation cannot go on in the current state (random source, stored value, library).
class KeyStateError : public KeyError {
public:
    using KeyError::KeyError;
};

} // namespace zarn
