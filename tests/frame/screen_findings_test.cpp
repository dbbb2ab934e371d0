// The screen checks themselves, each shown the fault it exists for: a Turkish text on a
// screen in another language (in every place a text shows), a line a kit row loses
// below its edge, and the right-to-left faults (a name kept on the left, a number's sign
// on the wrong side, values of a bracket reversed, a sentence laid out left to right).
#include "frame/kit/glass_row.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/screen_check.h"
#include "support/turkish_on_screen.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zarn::test {
namespace {

// Paints a text of its own, as the kit's rows and the delegates do.
class PaintedLine : public QWidget {
public:
    PaintedLine(QString text, int y) : m_text(std::move(text)), m_y(y) { setMinimumSize(200, 30); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawText(QPointF(4, m_y), m_text);
    }

private:
    QString m_text;
    int m_y;
};

class ScreenFindings : public ::testing::Test {
protected:
    void TearDown() override
    {
        window.reset();
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }
    // A shown window holding one widget.
    QWidget *show(QWidget *content, QSize size = QSize(420, 160))
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("plant-window"));
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(content);
        layout->addStretch(1);
        window->resize(size);
        window->show();
        settleScreen(window.get());
        return content;
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(ScreenFindings, TurkishIsFoundWhereverATextShows)
{
    struct Plant {
        const char *where;
        std::function<QWidget *()> make;
    };
    const auto named = [](QWidget *w) {
        w->setObjectName(QStringLiteral("plant"));
        return w;
    };
    const std::vector<Plant> plants = {
        {"a label with a source sentence", [&] { return named(new QLabel(QStringLiteral("Geri"))); }},
        {"a label with a letter only Turkish writes", [&] { return named(new QLabel(QString::fromUtf8("Yeni şifre belirle"))); }},
        {"a label with a keyed table's source", [&] { return named(new QLabel(QStringLiteral("Toplam Kasa Bakiyesi"))); }},
        {"a label with a filled source sentence", [&] { return named(new QLabel(QStringLiteral("Miktar: 10 ZARN"))); }},
        {"a rich label", [&] { return named(new QLabel(QStringLiteral("<b>Geri</b>"))); }},
        {"a button", [&] { return named(new QPushButton(QString::fromUtf8("Vazgeç"))); }},
        {"a tooltip", [&] {
             auto *b = new QToolButton;
             b->setText(QStringLiteral("★"));
             b->setToolTip(QStringLiteral("Favorilere ekle"));
             return named(b);
         }},
        {"a combo item not chosen", [&] {
             auto *c = new QComboBox;
             c->addItem(QStringLiteral("ZARN"));
             c->addItem(QString::fromUtf8("Tek kullanımlık"));
             return named(c);
         }},
        {"a field's hint", [&] {
             auto *e = new QLineEdit;
             e->setPlaceholderText(QString::fromUtf8("Lütfen şifrenizi giriniz"));
             return named(e);
         }},
        {"a painted text", [&] { return named(new PaintedLine(QStringLiteral("Adres: zarn1qqqq"), 20)); }},
        {"a list row", [&] {
             auto *l = new QListWidget;
             l->addItem(QString::fromUtf8("Çekirdek Kayıt"));
             return named(l);
         }},
        {"a tab", [&] {
             auto *t = new QTabBar;
             t->addTab(QStringLiteral("ZARN"));
             t->addTab(QStringLiteral("Likidite"));
             return named(t);
         }},
    };
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        useMergedBundles(QString::fromLatin1(language));
        for (const Plant &p : plants) {
            SCOPED_TRACE(p.where);
            show(p.make());
            const QStringList found = turkishOnScreen(window.get());
            ASSERT_FALSE(found.isEmpty());
            EXPECT_TRUE(found.join(QLatin1Char('\n')).contains(QStringLiteral("plant"))) << found.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(screenFindings(window.get()).join(QLatin1Char('\n')).contains(QStringLiteral("turkish: ")))
                << "the screen check reports it too";
        }
        // A window title.
        show(new QLabel(zarnTr(QStringLiteral("Geri"))));
        window->setWindowTitle(QString::fromUtf8("İşlem onayı"));
        EXPECT_EQ(turkishOnScreen(window.get()).size(), 1) << turkishOnScreen(window.get()).join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ScreenFindings, TranslationsNamesDataAndHiddenWidgetsAreLeftAlone)
{
    useMergedBundles(QStringLiteral("de"));
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addWidget(new QLabel(zarnTr(QStringLiteral("Geri"))));
    column->addWidget(new QLabel(zarnTrf(QStringLiteral("Miktar: {0} {1}"), {QStringLiteral("10"), QStringLiteral("ZARN")})));
    column->addWidget(new QLabel(QStringLiteral("ZARN X · Testnet")));
    column->addWidget(new QLabel(QStringLiteral("10 ZARN · zarn1qqqq9")));
    column->addWidget(new QLabel(QString::fromUtf8("Ayşe Yılmaz")));
    auto *hidden = new QLabel(QString::fromUtf8("Vazgeç"));
    column->addWidget(hidden);
    hidden->hide();
    show(box, QSize(420, 260));
    EXPECT_EQ(turkishOnScreen(window.get(), {QString::fromUtf8("Ayşe Yılmaz")}), QStringList());
    EXPECT_FALSE(turkishOnScreen(window.get()).isEmpty()) << "a name the test typed is only let through when given";

    // Turkish on a Turkish screen is no fault.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    show(new QLabel(QString::fromUtf8("Vazgeç")));
    EXPECT_EQ(turkishOnScreen(window.get()), QStringList());
}

TEST_F(ScreenFindings, ALineAKitRowLosesBelowItsEdgeIsACut)
{
    useMergedBundles(QStringLiteral("en"));
    // A row squeezed below its two subtitle lines: the second one falls off whole.
    auto *row = new ZarnGlassRow(QStringLiteral("verified"), QStringLiteral("Geri"),
                                 QStringLiteral("a subtitle long enough to take two lines in a narrow row, ending in 2FA"));
    row->setObjectName(QStringLiteral("plant-row"));
    show(row, QSize(320, 200));
    EXPECT_FALSE(screenFindings(window.get()).join(QLatin1Char('\n')).contains(QStringLiteral("cut: ")))
        << "the row grows for its second line: " << screenFindings(window.get()).join(QLatin1Char('\n')).toStdString();
    row->setFixedHeight(row->height() - 22);
    settleScreen(window.get());
    const QString found = screenFindings(window.get()).join(QLatin1Char('\n'));
    EXPECT_TRUE(found.contains(QStringLiteral("cut: ")) && found.contains(QStringLiteral("plant-row")) &&
                found.contains(QStringLiteral("past its edge")))
        << found.toStdString();

    // Any widget that paints a line below its height.
    show(new PaintedLine(QStringLiteral("lost"), 90), QSize(200, 60));
    window->findChild<PaintedLine *>()->setFixedHeight(40);
    settleScreen(window.get());
    EXPECT_TRUE(screenFindings(window.get()).join(QLatin1Char('\n')).contains(QStringLiteral("\"lost\"")));
}

TEST_F(ScreenFindings, RightToLeftScreensKeepNamesSignsBracketsAndDirection)
{
    useMergedBundles(QStringLiteral("ar"));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const QChar fsi(0x2068), pdi(0x2069);
    struct Plant {
        const char *fault;
        QString text;
        bool stretched; // the label spans the bar
        const char *expected;
    };
    const std::vector<Plant> plants = {
        {"a name stretched across a mirrored bar", QStringLiteral("ZARN X"), true, "kept on the left"},
        {"a number's sign outside its isolate", QStringLiteral("الكتلة #") + fsi + QStringLiteral("100") + pdi, false, "#100"},
        {"two values in brackets, isolated one by one",
         QStringLiteral("شبكة (") + fsi + QStringLiteral("lab-1") + pdi + QStringLiteral(" · ") + fsi + QStringLiteral("#7") + pdi +
             QStringLiteral(")"),
         false, "(lab-1 · #7)"},
        {"a sentence opening with a Latin word", QStringLiteral("TOTP (تطبيق المصادقة)"), false, "left to right"},
    };
    for (const Plant &p : plants) {
        SCOPED_TRACE(p.fault);
        auto *bar = new QWidget;
        bar->setLayoutDirection(Qt::RightToLeft);
        auto *row = new QHBoxLayout(bar);
        auto *label = new QLabel(p.text);
        row->addWidget(label, p.stretched ? 1 : 0);
        if (!p.stretched)
            row->addStretch(1);
        show(bar, QSize(480, 80));
        window->setLayoutDirection(Qt::RightToLeft);
        settleScreen(window.get());
        const QString found = layoutFaults(window.get()).join(QLatin1Char('\n'));
        EXPECT_TRUE(found.contains(QString::fromUtf8(p.expected))) << found.toStdString();
    }
    // Done right, nothing is found.
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->addWidget(new QLabel(QStringLiteral("ZARN X")));
    row->addStretch(1);
    row->addWidget(new QLabel(zarnTrf(QStringLiteral("Yetkili Testnet ({0} · #{1})"), {QStringLiteral("lab-1"), QStringLiteral("7")})));
    show(bar, QSize(480, 80));
    window->setLayoutDirection(Qt::RightToLeft);
    settleScreen(window.get());
    EXPECT_EQ(layoutFaults(window.get()), QStringList());
}

} // namespace
} // namespace zarn::test
