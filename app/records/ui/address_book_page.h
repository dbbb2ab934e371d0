#pragma once

#include "records/address_book_page_controller.h"

#include <QWidget>

#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

class QScrollArea;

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

    // Height of one card with its spacing; the list is laid out on this pitch.
    static constexpr int kCardPitch = 96;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<std::optional<DemoContact>> addDialog();
    void render();
    // Builds the cards around the visible part of the list and drops the others, so a
    // long book costs only the cards on and near the screen.
    void placeWindow();
    QWidget *buildCard(std::size_t index);
    static void discard(QWidget *card);

    DemoAddressBookPageState *m_state;
    QWidget *m_host = nullptr;
    QWidget *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    std::map<std::size_t, QWidget *> m_built;
};

} // namespace zarn
