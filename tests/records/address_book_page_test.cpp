/*
 * Drives the address book page as a user would, through its add dialog, delete and export buttons
 * and scroll bar, then checks the contacts, the clipboard and the notices. The page is given the
 * fixture's contact list and two callbacks that add to it and remove from it, so a test presses a
 * button, waits for the list to change and then for the cards to follow. The clipboard is a fake
 * installed for the whole process, so it goes in before the page is built and is reset after the
 * page is gone.
 */
#include "frame/kit/transient_notice.h"
#include "frame/l10n/zarn_tr.h"
#include "records/record_csv.h"
#include "wallet/assets/demo_address_validator.h"
#include "records/ui/address_book_page.h"
#include "records_page_support.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

using namespace zarn;
using namespace zarn::test;

namespace {

// "0x" and 40 letters, 42 characters in all: accepted under ETH in these tests and refused under
// BTC.
const QString kEthAddress = QStringLiteral("0x") + QString(40, QLatin1Char('a'));

class AddressBookPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        clipboard = std::make_shared<FakeClipboard>();
        Platform::setClipboard(clipboard);
        page = std::make_unique<DemoAddressBookPage>(
            contacts, [this](const DemoContact &c) { contacts.push_back(c); },
            [this](const DemoContact &c) {
                removed.push_back(c);
                // std::find stops at the first equal contact, so with duplicates one call removes
                // one entry. The contact must be in the list: erasing end() is undefined.
                contacts.erase(std::find(contacts.begin(), contacts.end(), c));
            });
        page->show();
    }
    void TearDown() override
    {
        // The page goes first, while the fake clipboard is still installed and the list its
        // callbacks write to still exists.
        page.reset();
        Platform::reset();
    }
    // Finds the cards by object name whether they are visible or not, so the count is of cards
    // built, not of cards on screen.
    QList<QWidget *> cards() const { return page->findChildren<QWidget *>(QStringLiteral("address-book-card")); }
    // Opens the add dialog and fills it; returns the dialog.
    QDialog *fill(const QString &network, const QString &nickname, const QString &address)
    {
        page->create();
        QDialog *d = waitForDialog(QStringLiteral("address-add-dialog"));
        // A fatal assertion cannot be used in a function that returns a value, so a missing dialog
        // comes back as null and the caller asserts on it.
        if (!d)
            return nullptr;
        d->findChild<QComboBox *>(QStringLiteral("address-add-network"))->setCurrentText(network);
        d->findChild<QLineEdit *>(QStringLiteral("address-add-nickname"))->setText(nickname);
        d->findChild<QLineEdit *>(QStringLiteral("address-add-address"))->setText(address);
        return d;
    }

    // Shared with Platform, so a test can read here what the page has copied.
    std::shared_ptr<FakeClipboard> clipboard;
    // Declared before the page, so it outlives the page even without TearDown.
    std::vector<DemoContact> contacts;
    // The contacts handed to the delete callback, in order; it shows which entry a button stood
    // for.
    std::vector<DemoContact> removed;
    std::unique_ptr<DemoAddressBookPage> page;
};

TEST_F(AddressBookPage, AnEmptyBookShowsItsLineAndExportsOnlyTheHeader)
{
    auto *empty = page->findChild<QLabel *>(QStringLiteral("address-book-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), zarnTr(QStringLiteral("Henüz kayıtlı demo alıcı yok.")));
    click(page.get(), QStringLiteral("address-book-export"));
    // Comparing the whole list of writes proves one copy was made, and that the header row has no
    // line break after it.
    EXPECT_EQ(clipboard->writes, QStringList{QStringLiteral("\"Ad\",\"Ağ\",\"Adres\"")});
    auto *notice = ZarnTransientNotice::current(page.get());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), zarnTr(QStringLiteral("Adres defteri CSV panoya kopyalandı. Pano şifreli değildir.")));
}

TEST_F(AddressBookPage, RefusedInputsKeepTheDialogWithAnUntranslatedNotice)
{
    struct Case {
        const char *label;
        QString network, nickname, address;
        QString notice; // empty: the validator's own message
    };
    // The third address has its space in the middle (2 + 20 + 1 + 20 = 43 characters), so trimming
    // the ends cannot repair it. The last case has an empty nickname as well as an address wrong
    // for BTC, and expects the validator's message, which shows that the address is checked first.
    const std::vector<Case> cases = {
        {"blank nickname", QStringLiteral("ETH"), QStringLiteral("   "), kEthAddress, QStringLiteral("Takma ad gerekli.")},
        {"Ethereum address under BTC", QStringLiteral("BTC"), QStringLiteral("Ali"), kEthAddress, {}},
        {"inner space", QStringLiteral("ETH"), QStringLiteral("Ali"), QStringLiteral("0x") + QString(20, QLatin1Char('a')) + QStringLiteral(" ") + QString(20, QLatin1Char('a')), {}},
        {"both wrong: the address wins", QStringLiteral("BTC"), QString(), kEthAddress, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QDialog *d = fill(c.network, c.nickname, c.address);
        ASSERT_NE(d, nullptr);
        click(d, QStringLiteral("address-add-save"));
        EXPECT_TRUE(d->isVisible());
        // Asking the validator keeps the test free of its wording. The "?" is used if it accepts
        // the address, so the comparison reports a mismatch instead of an exception ending the
        // test.
        const QString expected = c.notice.isEmpty() ? DemoAddressValidator::validate(c.network, c.address).value_or(QStringLiteral("?")) : c.notice;
        auto *notice = ZarnTransientNotice::current(d);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), expected);
        click(d, QStringLiteral("address-add-cancel"));
        // The dialog has to be gone before the next case opens one under the same object name.
        processEventsUntil([&] { return !d->isVisible(); });
    }
    EXPECT_TRUE(contacts.empty());
}

TEST_F(AddressBookPage, AddTrimsDeleteRemovesThePressedEntryAndCsvQuotes)
{
    // The spaces and the line break at the ends must go, while the quotes and the comma inside the
    // name must stay: they are what the CSV check below needs.
    QDialog *d = fill(QStringLiteral("ETH"), QStringLiteral("  Ay\"şe, \"K\"\n "), QStringLiteral("  ") + kEthAddress + QStringLiteral(" "));
    ASSERT_NE(d, nullptr);
    click(d, QStringLiteral("address-add-save"));
    processEventsUntil([&] { return contacts.size() == 1; });
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0], (DemoContact{QStringLiteral("Ay\"şe, \"K\""), QStringLiteral("ETH"), kEthAddress}));

    // The network choice starts at "ETH" again on the next opening.
    page->create();
    // This second opening also saves the same values again, which gives the two equal entries used
    // by the delete check.
    QDialog *again = waitForDialog(QStringLiteral("address-add-dialog"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->findChild<QComboBox *>(QStringLiteral("address-add-network"))->currentText(), QStringLiteral("ETH"));
    EXPECT_TRUE(again->findChild<QLineEdit *>(QStringLiteral("address-add-nickname"))->text().isEmpty());
    again->findChild<QLineEdit *>(QStringLiteral("address-add-nickname"))->setText(QStringLiteral("Ay\"şe, \"K\""));
    again->findChild<QLineEdit *>(QStringLiteral("address-add-address"))->setText(kEthAddress);
    click(again, QStringLiteral("address-add-save"));
    processEventsUntil([&] { return contacts.size() == 2; });
    ASSERT_EQ(cards().size(), 2);

    click(page.get(), QStringLiteral("address-book-export"));
    // A quote inside a field is doubled and the field is quoted as a whole, so Ay"şe, "K" is
    // written as "Ay""şe, ""K""". Rows are joined by CR LF, with none after the last row.
    const QString row = QStringLiteral("\"Ay\"\"şe, \"\"K\"\"\",\"ETH\",\"") + kEthAddress + QStringLiteral("\"");
    EXPECT_EQ(clipboard->text(), QStringLiteral("\"Ad\",\"Ağ\",\"Adres\"\r\n") + row + QStringLiteral("\r\n") + row);

    // Two identical entries: one delete removes exactly one.
    processEventsUntil([&] { return cards().size() == 2 && cards()[1]->isVisible(); });
    auto buttons = page->findChildren<QAbstractButton *>(QStringLiteral("address-book-delete"));
    ASSERT_EQ(buttons.size(), 2);
    // The entries are equal, so the contents cannot tell which one went; the counts below are what
    // matter.
    buttons[1]->click();
    processEventsUntil([&] { return contacts.size() == 1; });
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(contacts.size(), 1u);
    processEventsUntil([&] { return cards().size() == 1; });
    EXPECT_EQ(cards().size(), 1);
}

} // namespace

namespace {

// A long book builds only the cards around the screen; scrolling brings the others,
// and a card far down still deletes its own entry.
TEST_F(AddressBookPage, ALongBookBuildsOnlyTheCardsNearTheScreen)
{
    // The fixture's page was built on an empty list. It is dropped before the list is filled, so
    // no live page has the list changed under it.
    page.reset();
    for (int i = 0; i < 10000; ++i)
        contacts.push_back(sampleContact(i));
    page = std::make_unique<DemoAddressBookPage>(
        contacts, [](const DemoContact &) {},
        [this](const DemoContact &c) {
            removed.push_back(c);
            contacts.erase(std::find(contacts.begin(), contacts.end(), c));
        });
    // The size is fixed because the number of cards near the screen, and so the bound of 60 below,
    // depends on it.
    page->resize(720, 900);
    page->show();
    QCoreApplication::processEvents();
    // Hidden labels are skipped: a card may be built without being shown, and here the question is
    // what the user can see.
    const auto titles = [&] {
        QStringList out;
        for (auto *l : page->findChildren<QLabel *>(QStringLiteral("address-book-card-title")))
            if (l->isVisible())
                out << l->text();
        return out;
    };
    EXPECT_LT(cards().size(), 60);
    EXPECT_TRUE(titles().contains(QStringLiteral("Kişi 0")));
    EXPECT_FALSE(page->findChild<QLabel *>(QStringLiteral("address-book-empty"))->isVisible());

    auto *scroll = page->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // The cards at the end are built after the scroll bar has moved, so the test waits for the
    // last title before it looks at the others.
    ASSERT_TRUE(processEventsUntil([&] { return titles().contains(QStringLiteral("Kişi 9999")); }));
    EXPECT_FALSE(titles().contains(QStringLiteral("Kişi 0")));
    EXPECT_LT(cards().size(), 60);
    // Saves a picture only when the variable names a directory; the test's result does not depend
    // on it.
    if (const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR"); !dir.isEmpty())
        page->grab().save(dir + QStringLiteral("/address_book_end.png"));

    // The delete button of the card for "Kişi 9998".
    QAbstractButton *target = nullptr;
    // The button is looked up inside the card that has the title, so both belong to the same
    // entry. The target stays null if no built card has that title.
    for (auto *card : cards()) {
        auto *title = card->findChild<QLabel *>(QStringLiteral("address-book-card-title"));
        if (title && title->text() == QStringLiteral("Kişi 9998"))
            target = card->findChild<QAbstractButton *>(QStringLiteral("address-book-delete"));
    }
    ASSERT_NE(target, nullptr);
    target->click();
    ASSERT_TRUE(processEventsUntil([&] { return removed.size() == 1; }));
    // Comparing the contact itself shows that a card built after scrolling still stands for its
    // own entry, not for one at the same place on the first screen.
    EXPECT_EQ(removed[0], sampleContact(9998));
    EXPECT_EQ(contacts.size(), 9999u);
}

} // namespace
