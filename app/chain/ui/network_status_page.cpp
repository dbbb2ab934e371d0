/*
 * Shows the state of several networks, one line each, and offers buttons that open the related
 * pages. The check button calls the controller, whose changed signal leads to render(), which
 * discards the old lines and builds new ones. A status is a plain text that doubles as the state:
 * empty means nothing has been reported yet, and NetworkStatusController::isConnected() tells a
 * working connection from the rest. The two symbol functions turn that text into an icon name.
 */
#include "chain/ui/network_status_page.h"

#include "frame/kit/page_frame.h"
#include "chain/ui/live_transfer_page.h"
#include "chain/ui/live_balance_page.h"
#include "chain/ui/multi_balance_page.h"
#include "chain/public/network_status_controller.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/multichain_addresses_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zarn {
namespace {

const QString kOwnNetworkTitle = QStringLiteral("ZARN test ağı");
// Shown in place of a status as long as the controller has none for the own network.
const QString kOwnNetworkIdle = QStringLiteral("Yerleşik deneme defteri hazır (kontrol için dokunun)");

} // namespace

// Has no case of its own for an empty status, unlike ownNetworkSymbol(); isConnected() decides for
// that too.
QString DemoNetworkStatusPage::publicSymbol(const QString &status)
{
    return NetworkStatusController::isConnected(status) ? QStringLiteral("check_circle") : QStringLiteral("cloud_off");
}

// The empty case must come first, because a network not yet checked is neither up nor down. Empty
// gives "schedule", a connected status "verified" and any other text "cloud_off".
QString DemoNetworkStatusPage::ownNetworkSymbol(const QString &status)
{
    // Only a connected node earns the verified mark; a blocked node or the built-in
    // ledger's fallback text must not look verified.
    if (status.isEmpty())
        return QStringLiteral("schedule");
    return NetworkStatusController::isConnected(status) ? QStringLiteral("verified") : QStringLiteral("cloud_off");
}

// render() casts and uses the layout of m_rowsBox, so the box and its layout must be in place
// before the call at the end.
DemoNetworkStatusPage::DemoNetworkStatusPage(QWidget *parent) : QWidget(parent), m_controller(new NetworkStatusController(this))
{
    setObjectName(QStringLiteral("network-status-page"));
    QVBoxLayout *column = buildPageFrame(this, QStringLiteral("Ağ durumları"), QStringLiteral("ZARN Network Status Page"));
    column->addWidget(new ZarnGlassCard(pageText(zarnTr(QStringLiteral(
        "Salt okunur canlı ağ kontrolü. Özel anahtar kullanılmaz, işlem gönderilmez. Bağlantı başarısı ağın güvenliğini garanti etmez.")))));

    m_check = new ZarnGlowButton(QStringLiteral("Canlı ağları kontrol et"), QStringLiteral("wifi_tethering"), [this] { m_controller->checkNetworks(); });
    m_check->setObjectName(QStringLiteral("network-status-check"));
    m_checking = new ZarnGlowButton(QStringLiteral("Ağlar kontrol ediliyor..."));
    m_checking->setObjectName(QStringLiteral("network-status-checking"));
    column->addWidget(m_check);
    column->addWidget(m_checking);

    struct Entry {
        const char *objectName;
        QString icon, label;
        std::function<QWidget *()> make;
    };
    // Factories again, not pages: nothing is built until its button is pressed. The transfer page
    // is given its starting demo balance of 250 coins here.
    const std::vector<Entry> entries = {
        {"network-status-transfer", QStringLiteral("send"), QStringLiteral("ZARN Ağı İmzalı Transfer & Zincir Motoru (deneme defteri)"),
         [] { return new ZarnLiveTransferPage(250.0); }},
        {"network-status-balance", QStringLiteral("account_balance"), QStringLiteral("Gerçek bakiye sorgula"), [] { return new LiveBalancePage; }},
        {"network-status-usdt", QStringLiteral("attach_money"), QStringLiteral("Gerçek USDT bakiyesi"), [] { return new LiveUsdtPage; }},
        {"network-status-assets", QStringLiteral("hub"), QStringLiteral("ZARN X Varlik Merkezi"), [] { return new UnifiedBalancePage; }},
        {"network-status-addresses", QStringLiteral("qr_code"), QStringLiteral("Cuzdan Adresleri - TEST MODU"),
         [] { return new MultiChainAddressesPage; }},
    };
    for (const auto &e : entries) {
        // Copied so that the button's callback owns its factory after the local list is destroyed.
        auto make = e.make;
        auto *button = new ZarnGlassButton(e.label, e.icon, [this, make] { zarnOpenPage(this, make()); });
        button->setObjectName(QString::fromLatin1(e.objectName));
        column->addWidget(button);
    }

    // The status lines get a container of their own, so render() can empty it without touching the
    // rest of the column, and new lines keep their place between the buttons and the security
    // card.
    m_rowsBox = new QWidget;
    auto *rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_rowsBox);

    auto *security = new QWidget;
    auto *securityCol = new QVBoxLayout(security);
    securityCol->setContentsMargins(0, 0, 0, 0);
    securityCol->addWidget(pageText(zarnTr(QStringLiteral("Güvenlik")), 16));
    securityCol->addWidget(pageText(zarnTr(QStringLiteral(
        "Bu ekranda bakiye sorgulama, işlem imzalama ve para transferi yapılmaz. Veriler harici genel ağ servislerinden alınır.")), 13));
    column->addWidget(new ZarnGlassCard(security));
    column->addStretch(1);

    // Connected once to the page's own slot; each change of the controller repaints the buttons
    // and all lines.
    connect(m_controller, &NetworkStatusController::changed, this, &DemoNetworkStatusPage::render);
    render();
}

void DemoNetworkStatusPage::render()
{
    const bool checking = m_controller->checking();
    m_check->setVisible(!checking);
    m_checking->setVisible(checking);

    // Rebuild the status lines: they carry their texts and symbols in the kit rows.
    auto *rows = static_cast<QVBoxLayout *>(m_rowsBox->layout());
    // takeAt(0) returns null once the layout is empty, which ends the loop. It only detaches the
    // item, so the widget, still a child of the box, has to be deleted as well or old lines would
    // stay on screen.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The map still holds pointers to the rows just deleted, so it is emptied before anything can
    // look one up.
    m_rows.clear();
    const auto &statuses = m_controller->statuses();
    // The order of the keys is the order on screen. A key without an entry yields an empty status,
    // which is shown as not checked yet.
    for (const QString &key : NetworkStatusController::publicKeys()) {
        const QString status = statuses.value(key);
        auto *row = new ZarnGlassRow(publicSymbol(status), NetworkStatusController::displayName(key),
                                     status.isEmpty() ? QStringLiteral("Henüz kontrol edilmedi") : status);
        // The key is lowered for the object name only: a key "ETH" would give
        // "network-status-line-eth", while the map below keeps the original spelling.
        row->setObjectName(QStringLiteral("network-status-line-") + key.toLower());
        rows->addWidget(row);
        m_rows.insert(key, row);
    }
    // The own network is handled after the loop, so its line comes last and uses its own symbols
    // and idle text.
    const QString own = statuses.value(QStringLiteral("ZARN"));
    auto *ownRow = new ZarnGlassRow(ownNetworkSymbol(own), kOwnNetworkTitle, own.isEmpty() ? kOwnNetworkIdle : own);
    ownRow->setObjectName(QStringLiteral("network-status-line-zarn"));
    rows->addWidget(ownRow);
    m_rows.insert(QStringLiteral("ZARN"), ownRow);
}

} // namespace zarn
