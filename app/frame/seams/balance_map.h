#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace zarn {

// Coin symbol to whole-coin amount, in insertion order (the home's six coins first).
// One object is shared by reference between the home and the pages it lends it to.
class ZarnBalanceMap {
public:
    ZarnBalanceMap() = default;
    ZarnBalanceMap(std::initializer_list<QPair<QString, double>> entries)
    {
        for (const auto &e : entries)
            set(e.first, e.second);
    }

    bool contains(const QString &symbol) const { return indexOf(symbol) >= 0; }
    double value(const QString &symbol, double fallback = 0) const
    {
        const int i = indexOf(symbol);
        return i < 0 ? fallback : m_entries[i].second;
    }
    // Replaces the amount in place, or appends the symbol.
    void set(const QString &symbol, double amount)
    {
        const int i = indexOf(symbol);
        if (i < 0)
            m_entries.push_back({symbol, amount});
        else
            m_entries[i].second = amount;
    }
    void remove(const QString &symbol)
    {
        const int i = indexOf(symbol);
        if (i >= 0)
            m_entries.removeAt(i);
    }
    void clear() { m_entries.clear(); }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QStringList symbols() const
    {
        QStringList out;
        for (const auto &e : m_entries)
            out.push_back(e.first);
        return out;
    }
    const QList<QPair<QString, double>> &entries() const { return m_entries; }
    QMap<QString, double> toMap() const
    {
        QMap<QString, double> out;
        for (const auto &e : m_entries)
            out.insert(e.first, e.second);
        return out;
    }

    friend bool operator==(const ZarnBalanceMap &, const ZarnBalanceMap &) = default;

private:
    int indexOf(const QString &symbol) const
    {
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == symbol)
                return i;
        return -1;
    }
    QList<QPair<QString, double>> m_entries;
};

} // namespace zarn
