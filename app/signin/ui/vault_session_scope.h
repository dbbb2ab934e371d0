#pragma once

#include "signin/observable_value.h"

#include <QWidget>

#include <stdexcept>

namespace zarn {

// Asked for the vault session where there is none.
class VaultSessionUnavailableError : public std::logic_error {
public:
    VaultSessionUnavailableError() : std::logic_error("Vault session unavailable") {}
};

// Wraps everything the vault gate shows and carries the gate's unlocked flag down
// the widget tree: a page that must follow the lock takes the flag from here.
class VaultSessionScope final : public QWidget {
    Q_OBJECT
public:
    explicit VaultSessionScope(ZarnObservableValue<bool> *unlocked, QWidget *parent = nullptr);

    ZarnObservableValue<bool> *unlocked() const { return m_unlocked; }
    // Shows `view` as the scope's only content (the previous one is deleted).
    void setContent(QWidget *view);
    QWidget *content() const { return m_content; }

    // The flag of the nearest scope at or above `context`; throws
    // VaultSessionUnavailableError when there is none.
    static ZarnObservableValue<bool> &read(const QWidget *context);

private:
    ZarnObservableValue<bool> *m_unlocked;
    QWidget *m_content = nullptr;
};

} // namespace zarn
