#pragma once

#include "wallet/keys/key_errors.h"
#include "wallet/keys/secret_bytes.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace zarn {

namespace detail {
template<typename T>
struct TaskValue {
    using type = T;
    static constexpr bool isTask = false;
};
template<typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
    static constexpr bool isTask = true;
};
} // namespace detail

// A secret that is used once and then overwritten with zeros.
//
// useAndWipe hands the bytes to an action and wipes them once the action has
// finished — after its task completes, not when it first suspends — and also
// when it fails. The action may therefore read the bytes after an await (on a
// worker, for instance). The secret must outlive the awaited task.
class ZarnZeroizableSecret {
public:
    explicit ZarnZeroizableSecret(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    explicit ZarnZeroizableSecret(const QByteArray &bytes) : m_bytes(SecretBytes::fromByteArray(bytes)) {}

    bool isWiped() const { return m_wiped; }
    // The bytes as they are now (all zero after the wipe).
    std::span<const std::uint8_t> bytes() const { return m_bytes.span(); }

    // Zeros every byte and marks the secret wiped; a second call does nothing.
    void wipe()
    {
        if (m_wiped)
            return;
        m_bytes.wipe();
        m_wiped = true;
    }

    // Action: callable with std::span<const std::uint8_t>, returning a value or a
    // QCoro::Task. A second use, also while the first is still running, fails
    // with KeyStateError "SECRET_ALREADY_WIPED".
    template<typename Action>
    auto useAndWipe(Action action)
        -> QCoro::Task<typename detail::TaskValue<std::invoke_result_t<Action &, std::span<const std::uint8_t>>>::type>
    {
        using Returned = std::invoke_result_t<Action &, std::span<const std::uint8_t>>;
        using Value = typename detail::TaskValue<Returned>::type;
        if (m_used || m_wiped)
            throw KeyStateError(QStringLiteral("SECRET_ALREADY_WIPED"));
        m_used = true;
        struct WipeOnExit {
            ZarnZeroizableSecret *secret;
            ~WipeOnExit() { secret->wipe(); }
        } wipeOnExit{this};
        if constexpr (detail::TaskValue<Returned>::isTask) {
            if constexpr (std::is_void_v<Value>) {
                co_await action(m_bytes.span());
                co_return;
            } else {
                co_return co_await action(m_bytes.span());
            }
        } else {
            if constexpr (std::is_void_v<Value>) {
                action(m_bytes.span());
                co_return;
            } else {
                co_return action(m_bytes.span());
            }
        }
    }

private:
    SecretBytes m_bytes;
    bool m_used = false;
    bool m_wiped = false;
};

} // namespace zarn
