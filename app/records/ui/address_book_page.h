#pragma once

#include "records/address_book_page_controller.h"

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace zarn {

// The address book screen: list, add dialog, delete, CSV to the clipboard.
class DemoAddressBookPage : public QWidget {
    Q_OBJECT
public:
    DemoAddressBookPage(const std::vector<DemoContact> &contacts, DemoAddressBookPageState::ContactCallback add,
                        DemoAddressBookPageState::ContactCallback remove, QWidget *parent = nullptr);

    DemoAddressBookPageState *state() const { return m_state; }
    QCoro::Task<void> create();
    void exportContacts();

private:
    QCoro::Task<std::optional<DemoContact>> addDialog();
    void render();

    DemoAddressBookPageState *m_state;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace zarn
