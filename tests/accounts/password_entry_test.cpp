/*
 * Drives the password field as a user would, with clicks, typed keys and changes of focus, and
 * reads the result from its child widgets. The children are found by object name, so those names
 * are part of what the tests rely on. The Caps Lock state is passed in as an object with a fixed
 * value, which keeps the real keyboard out of the outcome. The tests cover the visibility toggle,
 * the Caps Lock warning, the checklist of rules and the tab order of two fields.
 */
#include "accounts/ui/password_entry.h"
#include "frame/kit/kit_style.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zarn;

namespace {

// Gives a null pointer if no child has this name and type, which is why the callers assert before
// they use the result.
template<typename T>
T *child(QWidget &w, const char *name)
{
    return w.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

TEST(PasswordEntry, HiddenByDefaultAndToggled)
{
    auto caps = std::make_shared<FixedCapsLockState>(false);
    PasswordEntry entry({QStringLiteral("Şifre"), QStringLiteral("Şifrenizi girin"), true, false, {}}, nullptr, caps);
    EXPECT_EQ(entry.accessibleName(), QStringLiteral("ZARN Password Entry"));
    auto *edit = child<QLineEdit>(entry, "password-input");
    auto *toggle = child<QToolButton>(entry, "password-visibility-toggle");
    ASSERT_TRUE(edit && toggle);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The tool tip names what a click would do next, not the present state, so it changes with the
    // echo mode. The accessible name has to follow it.
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Şifreyi göster"));
    EXPECT_EQ(toggle->accessibleName(), toggle->toolTip());
    // The glyph can be compared only where the icon font is present; the rest of the test holds
    // without it.
    if (ZarnKitIcons::available()) {
        EXPECT_EQ(toggle->text(), ZarnKitIcons::glyph(QStringLiteral("visibility"))) << "the register screen's eye";
    }
    toggle->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Şifreyi gizle"));
    EXPECT_EQ(toggle->accessibleName(), toggle->toolTip());
    toggle->click();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The entry is never shown here, so isVisible would be false for the label in any case.
    // isHidden tells whether the label itself was hidden.
    EXPECT_FALSE(child<QLabel>(entry, "password-label")->isHidden());
}

TEST(PasswordEntry, CapsLockIsReadOnOpeningAndAfterEveryKey)
{
    auto caps = std::make_shared<FixedCapsLockState>(true);
    int submitted = 0;
    // The callback counts submissions through a reference, so the counter is declared before the
    // entry and outlives it.
    PasswordEntry entry({QString(), QString(), false, false, [&] { ++submitted; }}, nullptr, caps);
    entry.show();
    auto *warning = child<QLabel>(entry, "password-caps-lock-warning");
    auto *icon = child<QLabel>(entry, "password-caps-lock-icon");
    ASSERT_TRUE(warning && icon);
    EXPECT_TRUE(entry.capsLockOn());
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->text(), QStringLiteral("Caps Lock açık"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Caps Lock açık"));

    // Changing the state does not notify the entry. The warning goes away when the next key is
    // handled, which the key click below brings about.
    caps->set(false);
    auto *edit = child<QLineEdit>(entry, "password-input");
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_FALSE(entry.capsLockOn());
    EXPECT_TRUE(warning->isHidden());
    EXPECT_EQ(edit->text(), QStringLiteral("a")) << "the key reaches the field";
    QTest::keyClick(edit, Qt::Key_Return);
    // Return submits once; the letter typed before it did not.
    EXPECT_EQ(submitted, 1);
}

TEST(PasswordEntry, RuleChecklistFollowsTheText)
{
    auto caps = std::make_shared<FixedCapsLockState>(false);
    // The fourth option switches the checklist on.
    PasswordEntry entry({QString(), QString(), false, true, {}}, nullptr, caps);
    entry.show();
    auto *rules = child<QFrame>(entry, "password-rules");
    auto *edit = child<QLineEdit>(entry, "password-input");
    ASSERT_TRUE(rules && edit);
    EXPECT_TRUE(rules->isHidden()) << "hidden while the field is empty";

    struct Case {
        QString text;
        std::array<bool, 5> met;
    };
    // The flags stand for length, upper case, lower case, digit and special character, in that
    // order. A single blank is text already, so the list appears, and it meets the last rule
    // alone. "Abcdefg1" has eight characters and lacks just the special one. In the last row Ç is
    // the upper-case letter.
    const std::vector<Case> cases = {
        {" ", {false, false, false, false, true}},
        {"abc", {false, false, true, false, false}},
        {"Abcdefg1", {true, true, true, true, false}},
        {"Ça1!bcde", {true, true, true, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        edit->setText(c.text);
        EXPECT_FALSE(rules->isHidden());
        for (int i = 0; i < PasswordEntry::kRuleCount; ++i) {
            // The labels are numbered from 0 in the order of the rules, and each carries its state
            // in the dynamic property "met".
            auto *label = child<QLabel>(entry, qPrintable(QStringLiteral("password-rule-%1").arg(i)));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), PasswordEntry::ruleText(i));
            EXPECT_EQ(label->property("met").toBool(), c.met[static_cast<size_t>(i)]) << i;
        }
    }
    EXPECT_EQ(PasswordEntry::ruleText(0), QStringLiteral("En az 8 karakter"));
    EXPECT_EQ(PasswordEntry::ruleText(4), QStringLiteral("En az bir özel işaret"));
}

// A password and its repeat: Tab goes from one field to the other, either way, and the
// eye beside the first is no stop between them (the repeat was typed into the eye).
TEST(PasswordEntry, TabGoesFromThePasswordToItsRepeat)
{
    auto caps = std::make_shared<FixedCapsLockState>(false);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Both entries have the window as parent, which deletes them; the window itself lives on the
    // stack.
    auto *first = new PasswordEntry({QStringLiteral("Şifre"), QStringLiteral("Şifrenizi girin"), false, false, {}}, &window, caps);
    auto *second = new PasswordEntry({QStringLiteral("Şifre"), QStringLiteral("Şifreyi tekrar girin"), false, false, {}}, &window, caps);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus moves only in an active window. Without this wait focusWidget could be null and the
    // key clicks below would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QLineEdit *a = first->lineEdit();
    QLineEdit *b = second->lineEdit();
    a->setFocus(Qt::TabFocusReason);
    struct Step {
        Qt::Key key;
        QLineEdit *expected;
    };
    // The second step starts where the first one ended: Tab leads from the password to its repeat,
    // and Backtab from there back again. The order of the steps therefore matters.
    for (const Step &step : {Step{Qt::Key_Tab, b}, Step{Qt::Key_Backtab, a}}) {
        SCOPED_TRACE(int(step.key));
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(QApplication::focusWidget(), step.expected)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("none"));
    }
}
