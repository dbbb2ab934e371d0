#include "frame/kit/app_bar.h"
#include "frame/kit/bottom_sheet.h"
#include "frame/kit/keyboard.h"
#include "frame/kit/kit_buttons.h"
#include "frame/kit/glass_row.h"
#include "frame/kit/page_window.h"
#include "frame/kit/theme.h"
#include "frame/ui/navigator.h"
#include "support/async.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// A pushed page as the screens build it: the kit's bar, then its own content.
QWidget *pageWithBar(const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new ZarnAppBar(page, QStringLiteral("Sayfa")));
    layout->addWidget(new QLabel(QStringLiteral("içerik"), page));
    return page;
}

class KitKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZarnKeyboardRules::install();
        navigator = new ZarnNavigator;
        navigator->resize(640, 480);
        navigator->push(new QWidget); // the first route
        navigator->show();
        QApplication::setActiveWindow(navigator);
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator));
    }
    void TearDown() override
    {
        delete navigator;
        flush();
    }
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ZarnNavigator *navigator = nullptr;
};

// A pushed page had no way out but the idle lock: its bar leaves it with the back
// button, Escape and Alt+Left, and only the page on top answers the keys.
TEST_F(KitKeyboardTest, EveryWayBackLeavesThePageOnTopOnly)
{
    struct Way {
        const char *name;
        std::function<void(QWidget *page)> leave;
    };
    const std::vector<Way> ways = {
        {"back button", [](QWidget *page) { QTest::mouseClick(ZarnAppBar::of(page)->backButton(), Qt::LeftButton); }},
        {"Escape", [](QWidget *page) { QTest::keyClick(page, Qt::Key_Escape); }},
        {"Alt+Left", [](QWidget *page) { QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        QPointer<QWidget> below = pageWithBar(QStringLiteral("below"));
        QPointer<QWidget> top = pageWithBar(QStringLiteral("top"));
        navigator->push(below);
        navigator->push(top);
        flush();
        way.leave(top);
        flush();
        EXPECT_TRUE(top.isNull()) << "the page on top left";
        ASSERT_FALSE(below.isNull()) << "the page below stays: a hidden bar has no keys";
        EXPECT_EQ(navigator->top(), below.data());
        way.leave(below);
        flush();
        EXPECT_EQ(navigator->depth(), 1);
    }
}

// A page in the middle of a step holds its bar: no way back works and the reason is
// shown, until the page lets go.
TEST_F(KitKeyboardTest, AHeldPageStaysAndSaysWhy)
{
    QPointer<QWidget> page = pageWithBar(QStringLiteral("held"));
    navigator->push(page);
    flush();
    ZarnAppBar *bar = ZarnAppBar::of(page);
    bar->hold(QStringLiteral("İmzalı transfer gönderiliyor; bitene kadar bu sayfadan çıkılamaz."));
    auto *reason = page->findChild<QLabel *>(QStringLiteral("page-leave-held-reason"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_FALSE(reason->text().isEmpty());
    EXPECT_FALSE(bar->backButton()->isEnabled());
    QTest::keyClick(page, Qt::Key_Escape);
    QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    bar->goBack();
    flush();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(navigator->top(), page.data());

    bar->release();
    EXPECT_FALSE(reason->isVisible());
    QTest::keyClick(page, Qt::Key_Escape);
    flush();
    EXPECT_TRUE(page.isNull());
}

// Qt's own buttons press on Space only outside a dialog; Enter on the focused one
// did nothing. Check boxes keep Space.
TEST_F(KitKeyboardTest, EnterPressesTheFocusedButton)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    int pressed = 0;
    auto count = [&pressed] { ++pressed; };
    auto *glow = new ZarnGlowButton(QStringLiteral("Devam Et"), {}, count);
    glow->setObjectName(QStringLiteral("kit-glow"));
    auto *push = new QPushButton(QStringLiteral("push"));
    push->setObjectName(QStringLiteral("qt-push"));
    QObject::connect(push, &QPushButton::clicked, count);
    auto *tool = new QToolButton;
    tool->setObjectName(QStringLiteral("qt-tool"));
    QObject::connect(tool, &QToolButton::clicked, count);
    auto *row = new ZarnGlassRow(QStringLiteral("info"), QStringLiteral("Sayfa"), {}, nullptr, count);
    row->setObjectName(QStringLiteral("kit-row"));
    auto *check = new QCheckBox(QStringLiteral("check"));
    check->setObjectName(QStringLiteral("qt-check"));
    for (QWidget *w : {static_cast<QWidget *>(glow), static_cast<QWidget *>(push), static_cast<QWidget *>(tool),
                       static_cast<QWidget *>(row), static_cast<QWidget *>(check)})
        layout->addWidget(w);
    navigator->push(page);
    flush();

    for (const char *name : {"kit-glow", "qt-push", "qt-tool", "kit-row"}) {
        SCOPED_TRACE(name);
        auto *w = page->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr);
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus());
        const int before = pressed;
        QTest::keyClick(w, Qt::Key_Return);
        EXPECT_EQ(pressed, before + 1) << "Return";
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(pressed, before + 2) << "Enter on the keypad";
    }
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_FALSE(check->isChecked()) << "Enter does not tick a box";
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_TRUE(check->isChecked());
}

// Enter walks the form's fields and submits from the last one; a disabled submit
// button is not pressed.
TEST_F(KitKeyboardTest, EnterMovesThroughTheFormAndSubmitsFromItsLastField)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *first = new QLineEdit;
    first->setObjectName(QStringLiteral("form-first"));
    auto *second = new QLineEdit;
    second->setObjectName(QStringLiteral("form-second"));
    int submitted = 0;
    auto *submit = new ZarnGlowButton(QStringLiteral("Devam Et"), {}, [&submitted] { ++submitted; });
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(submit);
    zarnSubmitOnEnter({first, second}, submit);
    navigator->push(page);
    flush();

    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_TRUE(second->hasFocus()) << "the next field, not a submit";
    EXPECT_EQ(submitted, 0);
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(submitted, 1);
    submit->setOnTap({});
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(submitted, 1) << "a disabled button is not pressed";
}

// When a page comes up, the first field of its form has the focus: not a read-only
// or hidden one, not the back button Qt's stack hands the focus to.
TEST_F(KitKeyboardTest, TheFirstFieldOfAPushedPageHasTheFocus)
{
    QWidget *page = pageWithBar(QStringLiteral("form-page"));
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    auto *readOnly = new QLineEdit(QStringLiteral("okunur"));
    readOnly->setReadOnly(true);
    auto *hidden = new QLineEdit;
    hidden->hide();
    auto *first = new QLineEdit;
    first->setObjectName(QStringLiteral("form-first-field"));
    auto *second = new QLineEdit;
    for (QWidget *w : {static_cast<QWidget *>(readOnly), static_cast<QWidget *>(hidden), static_cast<QWidget *>(first),
                       static_cast<QWidget *>(second)})
        layout->addWidget(w);
    navigator->widget(0)->setFocus(); // the focus was on the route below
    navigator->push(page);
    ASSERT_TRUE(processEventsUntil([&] { return first->hasFocus(); }));

    // Back from a page above it, the field the user was in keeps the focus.
    second->setFocus();
    navigator->push(pageWithBar(QStringLiteral("above")));
    flush();
    navigator->pop();
    flush();
    flush();
    EXPECT_TRUE(second->hasFocus());
}

// Every control Tab reaches shows the kit's focus mark, whatever its own style sheet
// draws: the pixels around it change when the keyboard brings the focus.
TEST_F(KitKeyboardTest, EveryTabStopShowsTheFocusMark)
{
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(theme::styleSheet());
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("marks"));
    auto *layout = new QVBoxLayout(page);
    auto *flat = new QPushButton(QStringLiteral("flat"));
    flat->setObjectName(QStringLiteral("styled-push"));
    flat->setStyleSheet(QStringLiteral("QPushButton { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670; }"));
    auto *tool = new QToolButton;
    tool->setObjectName(QStringLiteral("tool"));
    tool->setText(QStringLiteral("T"));
    tool->setAutoRaise(true);
    auto *check = new QCheckBox(QStringLiteral("kutu"));
    check->setObjectName(QStringLiteral("check"));
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("combo"));
    combo->addItem(QStringLiteral("bir"));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("styled-field"));
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #2A4670; }"));
    auto *glow = new ZarnGlowButton(QStringLiteral("Devam Et"), {}, [] {});
    glow->setObjectName(QStringLiteral("glow"));
    auto *row = new ZarnGlassRow(QStringLiteral("info"), QStringLiteral("Sayfa"), {}, nullptr, [] {});
    row->setObjectName(QStringLiteral("row"));
    for (QWidget *w : {static_cast<QWidget *>(flat), static_cast<QWidget *>(tool), static_cast<QWidget *>(check),
                       static_cast<QWidget *>(combo), static_cast<QWidget *>(field), static_cast<QWidget *>(glow),
                       static_cast<QWidget *>(row)})
        layout->addWidget(w);
    navigator->push(page);
    flush();

    const auto around = [this](QWidget *w) {
        const QRect r(w->mapTo(navigator, QPoint(0, 0)), w->size());
        return navigator->grab(r.adjusted(-4, -4, 4, 4)).toImage();
    };
    page->setFocus(Qt::OtherFocusReason);
    QStringList reached;
    for (int i = 0; i < 20 && reached.size() < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        if (!page->isAncestorOf(w) || reached.contains(w->objectName()))
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        reached << w->objectName();
        flush();
        const QImage marked = around(w);
        page->setFocus(Qt::OtherFocusReason);
        ZarnFocusMark::hideAll();
        flush();
        EXPECT_NE(around(w), marked) << "no mark while the focus is elsewhere";
        w->setFocus(Qt::TabFocusReason);
        flush();
    }
    EXPECT_EQ(reached.size(), 7) << reached.join(QLatin1Char(' ')).toStdString();

    // A click hides the mark again; the control keeps the focus.
    QTest::mouseClick(field, Qt::LeftButton);
    flush();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(ZarnFocusMark::shown(navigator), nullptr);
    qApp->setStyleSheet(sheet);
}

// A page as the home shows one: a scrolled column with a selection, a number, a field
// and a button, taller than the window.
struct ScrolledForm {
    QWidget *page = new QWidget;
    QScrollArea *area = new QScrollArea;
    QComboBox *combo = new QComboBox;
    QSpinBox *spin = new QSpinBox;
    QSlider *slider = new QSlider(Qt::Horizontal);
    QLineEdit *field = new QLineEdit;
    QPushButton *button = new QPushButton(QStringLiteral("ok"));

    ScrolledForm()
    {
        page->setObjectName(QStringLiteral("scrolled-form"));
        area->setObjectName(QStringLiteral("scrolled-form-area"));
        combo->setObjectName(QStringLiteral("scrolled-combo"));
        spin->setObjectName(QStringLiteral("scrolled-spin"));
        slider->setObjectName(QStringLiteral("scrolled-slider"));
        field->setObjectName(QStringLiteral("scrolled-field"));
        button->setObjectName(QStringLiteral("scrolled-button"));
        combo->addItems({QStringLiteral("ZARN"), QStringLiteral("USDT"), QStringLiteral("BTC")});
        spin->setRange(0, 100);
        spin->setValue(50);
        slider->setRange(1, 10);
        slider->setValue(5);
        auto *outer = new QVBoxLayout(page);
        outer->addWidget(area);
        auto *column = new QWidget;
        auto *v = new QVBoxLayout(column);
        v->addSpacing(200);
        for (QWidget *w : {static_cast<QWidget *>(combo), static_cast<QWidget *>(spin), static_cast<QWidget *>(slider),
                           static_cast<QWidget *>(field), static_cast<QWidget *>(button)})
            v->addWidget(w);
        v->addSpacing(1500);
        area->setWidgetResizable(true);
        area->setWidget(column);
    }
};

// The wheel as the window system delivers it: spontaneous, passed on to the parents
// of a widget that does not take it.
void spinWheel(QWidget *over, int notches)
{
    const QPointF at = QRectF(over->rect()).center();
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(over, &wheel);
}

// Tab reached the scroll area itself before the first control of the page (8 presses
// to the recipient on the send tab): Tab walks the controls only.
TEST_F(KitKeyboardTest, AScrollAreaIsNoTabStop)
{
    ScrolledForm form;
    navigator->push(form.page);
    flush();
    form.combo->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>"));
    }
    EXPECT_FALSE(walked.contains(form.area->objectName())) << walked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(walked.contains(form.button->objectName())) << walked.join(QLatin1Char(' ')).toStdString();
    // A click on the page still gives the area the keys that scroll it.
    EXPECT_TRUE(form.area->focusPolicy() & Qt::ClickFocus);
}

// The wheel over the send form's coin box turned ZARN into USDT while the user scrolled
// the page (and over a pool's share slider, its percentage): a selection, number or
// slider takes the wheel only while it has the focus.
TEST_F(KitKeyboardTest, TheWheelScrollsThePageOverAnUnfocusedSelectionOrNumber)
{
    struct Case {
        const char *name;
        std::function<QWidget *(ScrolledForm &)> box;
        std::function<int(ScrolledForm &)> value;
    };
    const std::vector<Case> cases = {
        {"combo box", [](ScrolledForm &f) -> QWidget * { return f.combo; }, [](ScrolledForm &f) { return f.combo->currentIndex(); }},
        {"spin box", [](ScrolledForm &f) -> QWidget * { return f.spin; }, [](ScrolledForm &f) { return f.spin->value(); }},
        {"slider", [](ScrolledForm &f) -> QWidget * { return f.slider; }, [](ScrolledForm &f) { return f.slider->value(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScrolledForm form;
        navigator->push(form.page);
        flush();
        form.field->setFocus(Qt::MouseFocusReason);
        QWidget *box = c.box(form);
        const int before = c.value(form);
        const int scrolled = form.area->verticalScrollBar()->value();
        spinWheel(box, 1);
        flush();
        EXPECT_EQ(c.value(form), before) << "the value stays";
        EXPECT_GT(form.area->verticalScrollBar()->value(), scrolled) << "the page scrolls";
        EXPECT_TRUE(form.field->hasFocus()) << "the wheel takes no focus";

        box->setFocus(Qt::MouseFocusReason);
        spinWheel(box, 1);
        flush();
        EXPECT_NE(c.value(form), before) << "a focused box takes the wheel";
        navigator->pop();
        flush();
    }
    // A scroll bar is a slider whose value is the scrolling: it keeps the wheel.
    ScrolledForm form;
    navigator->push(form.page);
    flush();
    form.field->setFocus(Qt::MouseFocusReason);
    QScrollBar *bar = form.area->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const int scrolled = bar->value();
    spinWheel(bar, 1);
    flush();
    EXPECT_GT(bar->value(), scrolled) << "the wheel over the scroll bar scrolls";
    navigator->pop();
    flush();
}

// A dialog with a password field, the eye beside it, Cancel and the confirming button.
struct FormDialog {
    QDialog *dialog = new QDialog;
    QLineEdit *field = new QLineEdit(dialog);
    QPushButton *eye = new QPushButton(QStringLiteral("eye"), dialog);
    int eyePressed = 0, cancelled = 0, confirmed = 0;

    explicit FormDialog(bool kitButtons)
    {
        dialog->setObjectName(QStringLiteral("form-dialog"));
        field->setObjectName(QStringLiteral("form-dialog-field"));
        eye->setCheckable(true);
        QObject::connect(eye, &QPushButton::clicked, dialog, [this] { ++eyePressed; });
        auto *column = new QVBoxLayout(dialog);
        auto *row = new QHBoxLayout;
        row->addWidget(field);
        row->addWidget(eye);
        column->addLayout(row);
        QAbstractButton *cancel = nullptr, *confirm = nullptr;
        if (kitButtons) {
            cancel = new ZarnGlassButton(QStringLiteral("Vazgeç"), {}, [this] { ++cancelled; }, 44, dialog);
            confirm = new ZarnGlowButton(QStringLiteral("Onayla"), {}, [this] { ++confirmed; }, 44, dialog);
        } else {
            cancel = new QPushButton(QStringLiteral("Vazgeç"), dialog);
            confirm = new QPushButton(QStringLiteral("Onayla"), dialog);
            QObject::connect(cancel, &QAbstractButton::clicked, dialog, [this] { ++cancelled; });
            QObject::connect(confirm, &QAbstractButton::clicked, dialog, [this] { ++confirmed; });
        }
        cancel->setObjectName(QStringLiteral("form-dialog-cancel"));
        confirm->setObjectName(QStringLiteral("form-dialog-confirm"));
        column->addWidget(cancel);
        column->addWidget(confirm);
        zarnSetDefaultButton(confirm);
        field->setFocus();
    }
    ~FormDialog() { delete dialog; }
};

// Enter in the backup password pressed the eye beside it and showed the password: from
// a field Enter presses the dialog's default button (a kit one as well as Qt's own)
// and never a helper; on a focused button it presses that one.
TEST_F(KitKeyboardTest, EnterInADialogFieldPressesItsDefaultButtonOnly)
{
    for (const bool kit : {false, true}) {
        SCOPED_TRACE(kit ? "kit buttons" : "push buttons");
        FormDialog d(kit);
        d.dialog->open();
        QApplication::setActiveWindow(d.dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.dialog));
        ASSERT_TRUE(d.field->hasFocus());
        QTest::keyClick(d.field, Qt::Key_Return);
        EXPECT_EQ(d.confirmed, 1);
        EXPECT_EQ(d.eyePressed, 0) << "the eye is no default";
        EXPECT_FALSE(d.eye->isDefault());
        EXPECT_EQ(d.cancelled, 0);

        d.eye->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.eye, Qt::Key_Return);
        EXPECT_EQ(d.eyePressed, 1) << "a focused helper answers its own Enter";
        EXPECT_EQ(d.confirmed, 1);
        d.field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.field, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(d.confirmed, 2) << "after the helper had the focus, too";
        EXPECT_EQ(d.eyePressed, 1);
        d.dialog->reject();
        flush();
    }
}

// After a dialog, a sheet or a page window, the focus went to the window's first Tab
// stop (the shield in the home's bar): it goes back to the control that opened it.
TEST_F(KitKeyboardTest, TheFocusReturnsToTheOpenerOfADialog)
{
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *over)> open;
    };
    const std::vector<Case> cases = {
        {"dialog", [](QWidget *over) -> QWidget * {
             auto *d = new QDialog(over->window());
             new QLineEdit(d);
             d->setAttribute(Qt::WA_DeleteOnClose, true);
             d->open();
             return d;
         }},
        {"bottom sheet", [](QWidget *over) -> QWidget * {
             auto *sheet = new ZarnBottomSheet(new QLineEdit, over);
             sheet->setAttribute(Qt::WA_DeleteOnClose, true);
             sheet->open();
             return sheet;
         }},
        {"page window", [](QWidget *over) -> QWidget * {
             auto *window = new ZarnPageWindow(pageWithBar(QStringLiteral("windowed")), over);
             window->open();
             return window;
         }},
    };
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *first = new QPushButton(QStringLiteral("first"));
    first->setObjectName(QStringLiteral("first-stop"));
    auto *opener = new ZarnGlassButton(QStringLiteral("Aç"), {}, [] {});
    opener->setObjectName(QStringLiteral("opener"));
    layout->addWidget(first);
    layout->addWidget(opener);
    navigator->push(page);
    flush();
    for (const Case &c : cases) {
        // The opener's step runs while the dialog is open (the send's button waits for
        // the approval): Qt moved the focus to the first stop then.
        for (const bool stepRuns : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stepRuns ? ", opener disabled meanwhile" : ""));
            opener->setFocus(Qt::TabFocusReason);
            if (stepRuns)
                opener->setOnTap({});
            QPointer<QWidget> shown = c.open(opener);
            QApplication::setActiveWindow(shown);
            ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(processEventsUntil([&] { return shown.isNull() || !shown->isVisible(); }));
            flush();
            // The window below becomes active again (the window system's part).
            navigator->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(navigator));
            EXPECT_NE(QApplication::focusWidget(), first) << "not the window's first stop";
            if (stepRuns)
                opener->setOnTap([] {});
            EXPECT_TRUE(opener->hasFocus());
        }
    }
}

// A pushed page left: the focus is on the button that opened it, also when the page
// below has no app bar of its own (the home) and when the button was disabled while
// its step ran (the focus waits beside it until it is enabled again).
TEST_F(KitKeyboardTest, TheFocusReturnsToTheOpenerOfAPageAndWaitsForADisabledOne)
{
    auto *below = new QWidget;
    auto *layout = new QVBoxLayout(below);
    auto *first = new QToolButton;
    first->setObjectName(QStringLiteral("first-stop"));
    auto *opener = new ZarnGlowButton(QStringLiteral("Aç"), {}, [] {});
    opener->setObjectName(QStringLiteral("opener"));
    layout->addWidget(first);
    layout->addWidget(new QLineEdit);
    layout->addWidget(opener);
    navigator->push(below);
    flush();

    opener->setFocus(Qt::TabFocusReason);
    QPointer<QWidget> page = pageWithBar(QStringLiteral("pushed"));
    navigator->push(page);
    flush();
    QTest::keyClick(page, Qt::Key_Escape);
    flush();
    ASSERT_TRUE(page.isNull());
    EXPECT_TRUE(opener->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");

    // Disabled while the step it started runs: the focus stays beside it, never on the
    // first stop, and comes back with it.
    opener->setOnTap({});
    EXPECT_NE(QApplication::focusWidget(), first);
    EXPECT_EQ(zarnFocusAwaited(), opener);
    page = pageWithBar(QStringLiteral("pushed"));
    navigator->push(page);
    flush();
    QTest::keyClick(page, Qt::Key_Escape);
    flush();
    EXPECT_NE(QApplication::focusWidget(), first);
    opener->setOnTap([] {});
    EXPECT_TRUE(opener->hasFocus());

    // A user who moved on keeps where they went.
    opener->setOnTap({});
    first->setFocus(Qt::TabFocusReason);
    opener->setOnTap([] {});
    EXPECT_TRUE(first->hasFocus());
}

// Without a window manager nobody handed the keyboard on: after a dialog closed the
// program window stayed inactive (the keys went nowhere), and a window a modal dialog
// blocks could take the keys from it (the approval opened over the deposit sheet).
TEST_F(KitKeyboardTest, TheKeyboardGoesToTheWindowThatCanUseIt)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *opener = new ZarnGlassButton(QStringLiteral("Aç"), {}, [] {});
    opener->setObjectName(QStringLiteral("opener"));
    layout->addWidget(opener);
    navigator->push(page);
    flush();
    opener->setFocus(Qt::TabFocusReason);

    auto *dialog = new QDialog(navigator);
    dialog->setObjectName(QStringLiteral("modal"));
    auto *field = new QLineEdit(dialog);
    dialog->open();
    QApplication::setActiveWindow(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // The blocked window is activated from outside: the dialog takes the keyboard back.
    QApplication::setActiveWindow(navigator);
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == dialog; }, 1000));
    EXPECT_TRUE(field->hasFocus());

    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_FALSE(dialog->isVisible());
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == navigator; }, 1000))
        << "the program window is active again by itself";
    EXPECT_TRUE(opener->hasFocus());
    delete dialog;
}

// A page pushed right after a dialog closed, before its window was active again,
// found no focus to come back to.
TEST_F(KitKeyboardTest, APagePushedRightAfterADialogStillReturnsToItsOpener)
{
    auto *below = new QWidget;
    auto *layout = new QVBoxLayout(below);
    layout->addWidget(new QLineEdit);
    auto *opener = new ZarnGlassButton(QStringLiteral("Aç"), {}, [] {});
    opener->setObjectName(QStringLiteral("opener"));
    layout->addWidget(opener);
    navigator->push(below);
    flush();
    // The window is not active: the control holds its window's focus only.
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    opener->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(navigator->focusWidget(), opener);
    QPointer<QWidget> page = pageWithBar(QStringLiteral("pushed"));
    navigator->push(page);
    QApplication::setActiveWindow(navigator);
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator));
    flush();
    QTest::keyClick(page, Qt::Key_Escape);
    flush();
    ASSERT_TRUE(page.isNull());
    EXPECT_TRUE(opener->hasFocus());
}

} // namespace
} // namespace zarn::test
