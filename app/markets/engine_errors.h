#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace zarn {

// Refusals of the markets and DEX engines. The message is an upper-case code,
// optionally followed by ":" and the offending value, or the engine's own sentence.
class EngineError : public std::runtime_error {
public:
    enum class Kind { Argument, State, Format };

    EngineError(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

// A value the operation does not accept.
class EngineArgumentError : public EngineError {
public:
    explicit EngineArgumentError(const QString &message) : EngineError(Kind::Argument, message) {}
};

// The engine's state refuses the operation.
class EngineStateError : public EngineError {
public:
    explicit EngineStateError(const QString &message) : EngineError(Kind::State, message) {}
};

// A text or record without the required form.
class EngineFormatError : public EngineError {
public:
    explicit EngineFormatError(const QString &message) : EngineError(Kind::Format, message) {}
};

// What a screen shows for a caught error: "Geçersiz değer: ", "Durum hatası: " or
// "Biçim hatası: " and the message, for engine errors and for the own-node errors that
// a token look-up passes through; the bare text for anything else.
QString describeEngineError(const std::exception &error);

} // namespace zarn
