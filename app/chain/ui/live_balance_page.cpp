/*
 * Builds two read-only lookup forms, one for a network's own coin and one for USDT. Input flows
 * one way: network choice, typed address and query request go straight to the page's controller.
 * The controller answers with its changed signal, and render() then redraws the widgets from the
 * controller's state, so the pages keep no copy of a result or of the busy flag. Each constructor
 * connects that signal and then renders once, which gives the widgets their initial state.
 */
#include "chain/ui/live_balance_page.h"

#include "frame/kit/page_frame.h"
#include "chain/public/live_balance_controller.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zarn {
namespace {

// Each entry pairs a display label with a code stored as item data. Handlers read the code through
// currentData(), so translating or rewording a label does not change what the controller receives.
QComboBox *networkChoice(const QList<QPair<QString, QString>> &entries, const QString &objectName, bool translate)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    for (const auto &[label, code] : entries)
        box->addItem(translate ? zarnTr(label) : label, code);
    return box;
}

QLineEdit *addressField(const QString &objectName)
{
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    // A public address only: no completion, no prediction.
    field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    field->setMinimumHeight(40);
    return field;
}

// Adding the field to the layout makes the new box its parent, so the box owns it from here on;
// the page's member pointer stays valid only as long as that box.
QWidget *labelled(const QString &turkishLabel, QWidget *field)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(pageText(zarnTr(turkishLabel), 13));
    col->addWidget(field);
    return box;
}

} // namespace

// The controller is a child of the page and is created first, because the connections and button
// callbacks below all use it.
LiveBalancePage::LiveBalancePage(QWidget *parent) : QWidget(parent), m_controller(new LiveBalanceController(this))
{
    setObjectName(QStringLiteral("live-balance-page"));
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("Canlı bakiye sorgulama"), QStringLiteral("ZARN Live Balance Page"));
    column->addWidget(new ZarnGlassCard(pageText(zarnTr(QStringLiteral(
        "Salt okunur blockchain sorgusu. Yalnızca genel adres girin. Kurtarma kelimelerini veya özel anahtarınızı girmeyin. "
        "Adresiniz harici RPC servisine iletilir. Adres biçim kontrolü tam doğrulama değildir.")))));

    m_network = networkChoice({{QStringLiteral("Bitcoin"), QStringLiteral("BTC")},
                               {QStringLiteral("Ethereum"), QStringLiteral("ETH")},
                               {QStringLiteral("BNB Smart Chain"), QStringLiteral("BNB")},
                               {QStringLiteral("Solana"), QStringLiteral("SOL")}},
                              QStringLiteral("live-balance-network"), false);
    column->addWidget(labelled(QStringLiteral("Blockchain ağı"), m_network));
    // Connected after the entries were added, so the automatic selection of the first one is not
    // reported. The controller's starting network therefore has to agree with the first entry,
    // BTC.
    connect(m_network, &QComboBox::currentIndexChanged, this, [this] { m_controller->setNetwork(m_network->currentData().toString()); });

    m_address = addressField(QStringLiteral("live-balance-address"));
    column->addWidget(labelled(QStringLiteral("Genel cüzdan adresi"), m_address));
    // textEdited fires for user input only. Text set from code with setText() would show in the
    // field without reaching the controller.
    connect(m_address, &QLineEdit::textEdited, m_controller, &LiveBalanceController::setAddress);
    // Enter bypasses the query button, so hiding that button does not block this path; disabling
    // the field while busy does.
    connect(m_address, &QLineEdit::returnPressed, m_controller, &LiveBalanceController::query);

    m_query = new ZarnGlowButton(QStringLiteral("Bakiyeyi sorgula"), QStringLiteral("search"), [this] { m_controller->query(); });
    m_query->setObjectName(QStringLiteral("live-balance-query"));
    // Has no callback: it only takes the place of the query button while a request runs.
    m_querying = new ZarnGlowButton(QStringLiteral("Sorgulanıyor..."));
    m_querying->setObjectName(QStringLiteral("live-balance-querying"));
    column->addWidget(m_query);
    column->addWidget(m_querying);

    m_result = pageText(QString(), 15, true);
    m_result->setObjectName(QStringLiteral("live-balance-result"));
    column->addWidget(new ZarnGlassCard(m_result));
    column->addWidget(pageText(zarnTr(QStringLiteral("Bu ekran yalnızca ağın yerel coin bakiyesini okur. USDT ve diğer tokenler henüz "
                                                      "sorgulanmaz. Görüntülenen bakiye, adresin size ait olduğunu kanıtlamaz.")),
                                12));
    column->addStretch(1);
    connect(m_controller, &LiveBalanceController::changed, this, &LiveBalancePage::render);
    render();
}

// Redraws everything that depends on the controller. It runs on each changed signal and must stay
// free of calls that alter the controller, or it could trigger itself.
void LiveBalancePage::render()
{
    const bool busy = m_controller->busy();
    m_network->setEnabled(!busy);
    m_address->setEnabled(!busy);
    // The two buttons are switched by opposite conditions, so exactly one of them is shown at a
    // time.
    m_query->setVisible(!busy);
    m_querying->setVisible(busy);
    const QString result = m_controller->result();
    // A balance is shown exactly as the controller gives it, while any other result is a message
    // and goes through translation first.
    m_result->setText(m_controller->resultIsBalance() ? result : zarnTr(result));
}

// Follows the same pattern as the page above, but shows amount and error in separate labels and
// adds a progress bar.
LiveUsdtPage::LiveUsdtPage(QWidget *parent) : QWidget(parent), m_controller(new LiveUsdtController(this))
{
    setObjectName(QStringLiteral("live-usdt-page"));
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("Gerçek USDT bakiyesi"), QStringLiteral("ZARN Live Usdt Page"));
    column->addWidget(new ZarnGlassCard(
        pageText(zarnTr(QStringLiteral("Yalnızca herkese açık adres girin. Özel anahtar veya kurtarma kelimesi girmeyin.")))));

    // These labels are passed through translation, unlike the coin names on the other page; the
    // codes stay untouched. ETH comes first and is the silent initial selection, which the
    // controller's starting network has to match.
    m_network = networkChoice({{QStringLiteral("Ethereum ERC-20"), QStringLiteral("ETH")},
                               {QStringLiteral("BNB Chain BEP-20"), QStringLiteral("BNB")},
                               {QStringLiteral("Solana SPL"), QStringLiteral("SOL")}},
                              QStringLiteral("live-usdt-network"), true);
    column->addWidget(labelled(QStringLiteral("USDT ağı"), m_network));
    connect(m_network, &QComboBox::currentIndexChanged, this, [this] { m_controller->setNetwork(m_network->currentData().toString()); });

    m_address = addressField(QStringLiteral("live-usdt-address"));
    column->addWidget(labelled(QStringLiteral("Herkese açık cüzdan adresi"), m_address));
    connect(m_address, &QLineEdit::textEdited, m_controller, &LiveUsdtController::setAddress);
    connect(m_address, &QLineEdit::returnPressed, m_controller, &LiveUsdtController::queryBalance);

    m_query = new ZarnGlowButton(QStringLiteral("USDT bakiyesini sorgula"), QStringLiteral("search"), [this] { m_controller->queryBalance(); });
    m_query->setObjectName(QStringLiteral("live-usdt-query"));
    m_querying = new ZarnGlowButton(QStringLiteral("Sorgulanıyor..."));
    column->addWidget(m_query);
    column->addWidget(m_querying);
    m_progress = new QProgressBar;
    // An equal minimum and maximum of 0 puts the bar into Qt's busy mode, since the length of a
    // request is not known.
    m_progress->setRange(0, 0);
    m_progress->setObjectName(QStringLiteral("live-usdt-progress"));
    column->addWidget(m_progress);

    // The heading is static text, but render() hides it together with the amount so that it does
    // not stand over an empty space.
    m_resultHeading = pageText(zarnTr(QStringLiteral("Blockchain üzerinden okunan bakiye")), 13);
    m_result = pageText(QString(), 24, true);
    m_result->setObjectName(QStringLiteral("live-usdt-result"));
    m_error = pageText(QString(), 14, true);
    m_error->setObjectName(QStringLiteral("live-usdt-error"));
    m_error->setStyleSheet(QStringLiteral("color: #F87171;"));
    column->addWidget(m_resultHeading);
    column->addWidget(m_result);
    column->addWidget(m_error);
    column->addWidget(pageText(zarnTr(QStringLiteral("Bu ekran yalnızca bakiye okur. Adresiniz sorgulama sağlayıcısına gönderilir. "
                                                      "Gösterilen varlıklar size ait olmak zorunda değildir.")),
                                12));
    column->addStretch(1);
    connect(m_controller, &LiveUsdtController::changed, this, &LiveUsdtPage::render);
    // Without this first call the busy button, the progress bar and the empty result labels would
    // be visible before any query.
    render();
}

// Result and error are independent optionals, each controlling its own label. An absent value
// hides the label and also clears its text, so an old amount or message does not linger in the
// widget.
void LiveUsdtPage::render()
{
    const bool busy = m_controller->busy();
    m_network->setEnabled(!busy);
    m_address->setEnabled(!busy);
    m_query->setVisible(!busy);
    m_querying->setVisible(busy);
    m_progress->setVisible(busy);
    const auto result = m_controller->result();
    m_resultHeading->setVisible(result.has_value());
    m_result->setVisible(result.has_value());
    m_result->setText(result.value_or(QString()));
    const auto error = m_controller->error();
    m_error->setVisible(error.has_value());
    m_error->setText(zarnTr(error.value_or(QString())));
}

} // namespace zarn
