#pragma once

#include "records/demo_records.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>
#include <vector>

namespace zarn {

// The address book over the home's contact list; the list changes only through the
// two callbacks, which also make the home save its records.
class DemoAddressBookPageState : public QObject {
    Q_OBJECT
public:
    using ContactCallback = std::function<void(const DemoContact &)>;

    DemoAddressBookPageState(const std::vector<DemoContact> &contacts, ContactCallback add, ContactCallback remove,
                             QObject *parent = nullptr);

    static QStringList networks();
    const std::vector<DemoContact> &contacts() const { return m_contacts; }

    // The add dialog's inputs; reset at every opening.
    void resetInputs();
    QString nickname;
    QString address;
    QString network = QStringLiteral("ETH");

    // The contact of the inputs, or the notice (shown untranslated) that refuses them.
    std::variant<DemoContact, QString> checkInputs() const;
    void add(const DemoContact &contact);
    // Removes the entry at `index` (the pressed card), not an equal one elsewhere.
    void removeAt(std::size_t index);
    // Puts the CSV on the clipboard and returns the notice to show (translated).
    QString exportContacts();

Q_SIGNALS:
    void changed();

private:
    const std::vector<DemoContact> &m_contacts;
    ContactCallback m_add;
    ContactCallback m_remove;
};

} // namespace zarn
