/*
 * Turns a caught exception into the text shown to the user by testing its dynamic type. Engine
 * errors are tried first, then node errors, and both families share one set of prefixes keyed by
 * EngineError::Kind. An exception of neither family keeps its what() text, read as UTF-8.
 */
#include "markets/engine_errors.h"

#include "chain/node/node_errors.h"

namespace zarn {

namespace {

QString prefixOf(EngineError::Kind kind)
{
    switch (kind) {
    case EngineError::Kind::Argument:
        return QStringLiteral("Geçersiz değer: ");
    case EngineError::Kind::State:
        return QStringLiteral("Durum hatası: ");
    case EngineError::Kind::Format:
        return QStringLiteral("Biçim hatası: ");
    }
    return {};
}

} // namespace

QString describeEngineError(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const EngineError *>(&error))
        return prefixOf(e->kind()) + e->message();
    if (const auto *e = dynamic_cast<const NodeArgumentError *>(&error))
        return prefixOf(EngineError::Kind::Argument) + e->message();
    if (const auto *e = dynamic_cast<const NodeStateError *>(&error))
        return prefixOf(EngineError::Kind::State) + e->message();
    if (const auto *e = dynamic_cast<const NodeFormatError *>(&error))
        return prefixOf(EngineError::Kind::Format) + e->message();
    // Reached only by node errors that match none of the three types above; no prefix is added
    // here.
    if (dynamic_cast<const NodeError *>(&error))
        return nodeErrorText(error);
    return QString::fromUtf8(error.what());
}

} // namespace zarn
