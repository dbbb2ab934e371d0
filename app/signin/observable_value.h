#pragma once

#include <QObject>

#include <concepts>
#include <optional>
#include <utility>

namespace zarn {

// The change signal of an observable value (a class template cannot declare signals).
class ZarnObservableSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

namespace observable_detail {

template<typename T>
bool same(const T &a, const T &b)
{
    if constexpr (std::equality_comparable<T>)
        return a == b;
    else
        return false; // a payload without comparison: every new value counts as a change
}

template<typename T>
bool same(const std::optional<T> &a, const std::optional<T> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a.has_value() || same(*a, *b);
}

} // namespace observable_detail

// One current value; listeners hear of a new value only when it differs from the old.
template<typename T>
class ZarnObservableValue final : public ZarnObservableSignal {
public:
    explicit ZarnObservableValue(T initial = T{}, QObject *parent = nullptr) : ZarnObservableSignal(parent), m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    void set(T next)
    {
        if (observable_detail::same(next, m_value))
            return;
        m_value = std::move(next);
        Q_EMIT changed();
    }

private:
    T m_value;
};

} // namespace zarn
