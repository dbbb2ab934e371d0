/*
 * Keeps the coin and network chosen on the receive page and decides whether the wallet address may
 * be shown for them. One fixed table supplies the coins and their networks, and each change of
 * selection is checked against it, so the pair held is always a row's coin with one of its
 * networks. Display, copy and share all depend on hasActiveTestnetAddress, which keeps the wallet
 * address away from outside networks.
 */
#include "wallet/assets/receive_controller.h"

#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/platform.h"

#include <array>
#include <utility>

namespace zarn {

namespace {

struct CoinNetworks {
    const char *coin;
    QStringList networks;
};

const std::vector<CoinNetworks> &table()
{
    // Order matters: coins() lists the rows as they stand, and the first network of a row is the
    // default for its coin.
    static const std::vector<CoinNetworks> rows = {
        {"ZARN", {QStringLiteral("ZARN Testnet (zarn-testnet-lab-1)")}},
        {"USDT",
         {QStringLiteral("ZARN Testnet (zarn-testnet-lab-1)"), QStringLiteral("Ethereum Testnet (ERC-20)"),
          QStringLiteral("BNB Smart Chain Testnet (BEP-20)"), QStringLiteral("Solana Testnet (SPL)")}},
        {"BTC", {QStringLiteral("Bitcoin Testnet")}},
        {"ETH", {QStringLiteral("Ethereum Testnet")}},
        {"BNB", {QStringLiteral("BNB Smart Chain Testnet")}},
        {"SOL", {QStringLiteral("Solana Testnet")}},
    };
    return rows;
}

} // namespace

QStringList ZarnReceiveController::coins()
{
    QStringList out;
    for (const auto &row : table())
        out << QString::fromLatin1(row.coin);
    return out;
}

QStringList ZarnReceiveController::networksFor(const QString &coin)
{
    for (const auto &row : table()) {
        if (coin == QLatin1String(row.coin))
            return row.networks;
    }
    // Empty for an unknown coin, so a caller that takes first() must check the coin beforehand.
    return {};
}

ZarnReceiveController::ZarnReceiveController(QString selectedCoin, QString walletAddress, QObject *parent)
    : QObject(parent), m_walletAddress(std::move(walletAddress))
{
    // An unknown coin falls back to ZARN, which has a row, so first() below finds a network.
    m_selectedCoin = coins().contains(selectedCoin) ? selectedCoin : QStringLiteral("ZARN");
    m_selectedNetwork = networksFor(m_selectedCoin).first();
}

bool ZarnReceiveController::hasActiveTestnetAddress() const
{
    // USDT counts while its ZARN Testnet network is chosen, but not on Ethereum, BNB or Solana.
    return m_selectedCoin == QLatin1String("ZARN") || m_selectedNetwork.startsWith(QLatin1String("ZARN"));
}

QString ZarnReceiveController::displayAddress() const
{
    return hasActiveTestnetAddress() ? m_walletAddress : kNoAddressPlaceholder;
}

QString ZarnReceiveController::warningText() const
{
    return zarnTr(QStringLiteral("Yanlış ağ uyarısı: Bu adrese yalnızca ") + m_selectedCoin + QStringLiteral(" (")
                  + m_selectedNetwork
                  + QStringLiteral(") gönderin. Yanlış ağdan gönderilen varlıklar kalıcı olarak kaybedilebilir. "
                                   "Testnet sürümünde gerçek fon kullanmayın."));
}

void ZarnReceiveController::selectCoin(const QString &coin)
{
    if (coin.isEmpty() || !coins().contains(coin))
        return;
    m_selectedCoin = coin;
    // The old network may not exist for the new coin, so it is replaced; picking the same coin
    // again also resets it.
    m_selectedNetwork = networksFor(coin).first();
    Q_EMIT selectionChanged();
}

void ZarnReceiveController::selectNetwork(const QString &network)
{
    // Checked against the current coin only, so the coin has to be chosen first.
    if (network.isEmpty() || !networksFor(m_selectedCoin).contains(network))
        return;
    m_selectedNetwork = network;
    Q_EMIT selectionChanged();
}

QString ZarnReceiveController::copyAddress()
{
    // On refusal the clipboard stays untouched and the notice is the only result.
    if (!hasActiveTestnetAddress())
        return zarnTr(QStringLiteral("Bu harici ağ için gerçek yatırma adresi bağlı değil. Örnek adres kopyalanmaz."));
    Platform::clipboard().setText(displayAddress());
    return zarnTr(QStringLiteral("ZARN Testnet adresi panoya kopyalandı."));
}

std::optional<QString> ZarnReceiveController::shareAddress()
{
    if (!hasActiveTestnetAddress())
        return std::nullopt;
    const QString text = QStringLiteral("ZARN Testnet (") + m_selectedCoin + QStringLiteral(" / ") + m_selectedNetwork
                         + QStringLiteral("): ") + displayAddress();
    Platform::clipboard().setText(text);
    return text;
}

QString ZarnReceiveController::shareRefusalNotice() const
{
    return zarnTr(QStringLiteral("Gerçek yatırma adresi olmadan paylaşım yapılamaz."));
}

} // namespace zarn
