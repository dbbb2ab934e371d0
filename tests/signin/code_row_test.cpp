/*
 * Exercises two sign-in widgets with real key and mouse events: a row of one-digit boxes and a
 * card with a biometric switch. Both report changes through a callback that the tests collect in a
 * list, so the order and number of reports are checked along with what is displayed.
 */
#include "signin/ui/compact_biometric_card.h"
#include "signin/ui/six_digit_otp_row.h"
#include "signin_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace zarn;

namespace {

// The callback captures this, so a harness must stay where it was built. The window is the row's
// parent and deletes it; row is only a plain pointer.
struct OtpRowHarness {
    QStringList reported;
    QWidget window;
    ZarnSixDigitOtpRow *row;
    OtpRowHarness() : row(new ZarnSixDigitOtpRow(QStringLiteral("email-otp-box"), [this](QString c) { reported << c; }, &window))
    {
        window.resize(420, 80);
        window.show();
        // QApplication::focusWidget() gives null while no window of the application is active, and
        // focused() depends on it.
        QApplication::setActiveWindow(&window);
        row->box(0)->setFocus();
    }
    QLineEdit *focused() const { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); }
};

} // namespace

TEST(SixDigitOtpRow, TypingFillsLeftToRightAndReportsEveryPrefix)
{
    OtpRowHarness h;
    for (int i = 0; i < ZarnSixDigitOtpRow::kBoxes; ++i)
        ASSERT_NE(h.window.findChild<QLineEdit *>(QStringLiteral("email-otp-box-%1").arg(i)), nullptr) << i;

    for (char digit : QByteArray("123456"))
        QTest::keyClick(h.focused(), digit);
    EXPECT_EQ(h.reported, (QStringList{"1", "12", "123", "1234", "12345", "123456"}));
    EXPECT_EQ(h.focused(), h.row->box(5)) << "after the sixth digit the focus stays in the last box";
    EXPECT_EQ(h.row->code(), "123456");
}

TEST(SixDigitOtpRow, DeletingMovesBackAndAGapShortensTheCode)
{
    OtpRowHarness h;
    for (char digit : QByteArray("123456"))
        QTest::keyClick(h.focused(), digit);
    h.reported.clear();

    h.row->box(3)->setFocus();
    // Puts the cursor behind the digit, since Backspace deletes what stands before the cursor.
    h.row->box(3)->end(false);
    QTest::keyClick(h.row->box(3), Qt::Key_Backspace);
    EXPECT_EQ(h.focused(), h.row->box(2));
    EXPECT_EQ(h.reported, QStringList{"12356"}) << "the empty middle box leaves no gap";
}

TEST(SixDigitOtpRow, NonDigitsAreDroppedAndTheBoxStaysEmpty)
{
    OtpRowHarness h;
    for (const char key : QByteArray("a- x")) {
        SCOPED_TRACE(std::string(1, key));
        QTest::keyClick(h.row->box(0), key);
        EXPECT_TRUE(h.row->box(0)->text().isEmpty());
        EXPECT_EQ(h.focused(), h.row->box(0));
    }
    EXPECT_TRUE(h.reported.isEmpty()) << "nothing changed, nothing reported";
    // A digit of another script is not a 0-9 digit either.
    QTest::sendKeyEvent(QTest::Click, h.row->box(0), Qt::Key_unknown, QStringLiteral("٣"), Qt::NoModifier);
    // QChar::isDigit() is true for this character, so that check alone would let it in.
    EXPECT_TRUE(h.row->box(0)->text().isEmpty());
}

TEST(CompactBiometricCard, ReportsTheOppositeAndShowsItOnlyWhenTheOwnerSetsIt)
{
    // Set before the card is built, because the texts expected below are Turkish.
    test::useTurkish();
    QList<bool> reported;
    QWidget window;
    auto *card = new ZarnCompactBiometricCard(false, [&](bool v) { reported << v; }, QStringLiteral("reg-success-biometric-switch"), &window);
    window.resize(360, 90);
    window.show();
    EXPECT_EQ(card->objectName(), "compact-biometric-card");
    EXPECT_EQ(card->titleText(), "Biyometrik güvenlik");
    EXPECT_EQ(card->subtitleLabel()->text(), "Parmak izinizle güvenli giriş");

    auto *toggle = window.findChild<QCheckBox *>(QStringLiteral("reg-success-biometric-switch"));
    ASSERT_NE(toggle, nullptr);
    // A check box reacts only inside its hit area, so the click lands near the left edge, not at
    // the centre of a possibly wider widget.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_EQ(reported, QList<bool>{true});
    EXPECT_FALSE(toggle->isChecked()) << "the owner has not rebuilt the card yet";
    // Setting the value changes the display without a report: the list holds just the two clicks
    // at the end.
    card->setValue(true);
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_EQ(reported, (QList<bool>{true, false}));
}
