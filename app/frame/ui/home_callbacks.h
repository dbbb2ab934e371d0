#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace zarn {

// The home screen's balances in whole coins by upper-case symbol, in the order the
// symbols were first added. One object for the life of the home, lent by reference
// to the pages that show or move balances; it is never copied, only changed in place.
class ZarnBalanceMap {
public:
    ZarnBalanceMap() = default;
    ZarnBalanceMap(std::initializer_list<std::pair<QString, double>> entries)
    {
        for (const auto &[symbol, value] : entries)
            set(symbol, value);
    }
    ZarnBalanceMap(const ZarnBalanceMap &) = delete;
    ZarnBalanceMap &operator=(const ZarnBalanceMap &) = delete;

    // A missing symbol counts as 0.
    double value(const QString &symbol) const
    {
        const int i = indexOf(symbol);
        return i < 0 ? 0.0 : m_entries[std::size_t(i)].second;
    }
    bool contains(const QString &symbol) const { return indexOf(symbol) >= 0; }
    void set(const QString &symbol, double value)
    {
        const int i = indexOf(symbol);
        if (i < 0)
            m_entries.emplace_back(symbol, value);
        else
            m_entries[std::size_t(i)].second = value;
    }
    // Adds the symbol with 0 when it is absent.
    void ensure(const QString &symbol)
    {
        if (!contains(symbol))
            m_entries.emplace_back(symbol, 0.0);
    }
    void remove(const QString &symbol)
    {
        const int i = indexOf(symbol);
        if (i >= 0)
            m_entries.erase(m_entries.begin() + i);
    }
    // Empties the map and fills it with the entries (symbols they lack disappear).
    void replaceAll(const std::vector<std::pair<QString, double>> &entries)
    {
        m_entries.clear();
        for (const auto &[symbol, value] : entries)
            set(symbol, value);
    }
    QStringList symbols() const
    {
        QStringList out;
        for (const auto &e : m_entries)
            out << e.first;
        return out;
    }
    const std::vector<std::pair<QString, double>> &entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }

private:
    int indexOf(const QString &symbol) const
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].first == symbol)
                return int(i);
        return -1;
    }
    std::vector<std::pair<QString, double>> m_entries;
};

// Records a local activity on the home (kind, coin, network, details, quantity in
// whole coins, fee): saved to the encrypted records and pushed to the relay.
using ZarnRecordActivity = std::function<void(QString kind, QString coin, QString network, QString details, double quantity, double fee)>;
// The liquidity pools view's recorder: a history line, then the activity.
using ZarnPoolsActivityRecorder = std::function<void(QString kind, QString coin, QString network, QString details, double amount)>;
// The participation hub's recorder: the summary line and the amount.
using ZarnParticipationRecorder = std::function<void(QString summary, double amount)>;

} // namespace zarn
