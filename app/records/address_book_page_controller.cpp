/*
 * Checks the add dialog's inputs, passes contacts to the add and remove callbacks and exports the
 * list as CSV. After a callback has returned, changed() is emitted, so listeners read the list as
 * the callback left it.
 */
#include "records/address_book_page_controller.h"

#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "records/record_csv.h"
#include "wallet/assets/demo_address_validator.h"

namespace zarn {

// The list is kept by reference and not copied, so its owner must outlive this object.
DemoAddressBookPageState::DemoAddressBookPageState(const std::vector<DemoContact> &contacts, ContactCallback add,
                                                   ContactCallback remove, QObject *parent)
    : QObject(parent), m_contacts(contacts), m_add(std::move(add)), m_remove(std::move(remove))
{
}

QStringList DemoAddressBookPageState::networks()
{
    return QStringList{QStringLiteral("ZARN"), QStringLiteral("BTC"), QStringLiteral("ETH"),
                       QStringLiteral("BNB"),  QStringLiteral("SOL"), QStringLiteral("USDT")};
}

void DemoAddressBookPageState::resetInputs()
{
    nickname.clear();
    address.clear();
    network = QStringLiteral("ETH");
}

std::variant<DemoContact, QString> DemoAddressBookPageState::checkInputs() const
{
    // The address is judged before the nickname, so with both wrong the address notice is the one
    // shown.
    if (const auto refused = DemoAddressValidator::validate(network, address))
        return *refused;
    const QString name = nickname.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Takma ad gerekli.");
    return DemoContact{name, network, address.trimmed()};
}

void DemoAddressBookPageState::add(const DemoContact &contact)
{
    if (m_add)
        m_add(contact);
    Q_EMIT changed();
}

void DemoAddressBookPageState::removeAt(std::size_t index)
{
    if (index >= m_contacts.size())
        return;
    // A copy, because the callback may erase from the list behind m_contacts and leave a reference
    // into it dangling.
    const DemoContact pressed = m_contacts[index];
    if (m_remove)
        m_remove(pressed);
    Q_EMIT changed();
}

QString DemoAddressBookPageState::exportContacts()
{
    const QList<DemoContact> all(m_contacts.begin(), m_contacts.end());
    Platform::clipboard().setText(record_csv::contactsCsv(all));
    return zarnTr(QStringLiteral("Adres defteri CSV panoya kopyalandı. Pano şifreli değildir."));
}

} // namespace zarn
