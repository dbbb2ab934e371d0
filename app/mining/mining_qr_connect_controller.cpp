#include "mining/mining_qr_connect_controller.h"

#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/platform.h"
#include "wallet/keys/address_engine.h"

namespace zarn {

ZarnMiningQrConnectController::ZarnMiningQrConnectController(QString walletAddress, double confirmedBalance, double pendingRewards,
                                                             Notify notify, QObject *parent)
    : QObject(parent), m_walletAddress(std::move(walletAddress)), m_confirmedBalance(confirmedBalance), m_pendingRewards(pendingRewards),
      m_notify(std::move(notify))
{
}

bool ZarnMiningQrConnectController::showsAddressQr() const { return ZarnAddressEngine::isValidCanonicalAddress(trimmedAddress()); }

void ZarnMiningQrConnectController::parseManagerQr(const QString &text)
{
    const auto request = ZarnMiningQrPairingRequest::tryParseQrUri(text);
    if (!request) {
        m_verifiedRequest.reset();
        m_statusIsError = true;
        m_statusMessage = zarnTr(QStringLiteral("Geçersiz PoW/PoS Manager QR bağlantısı (zarn-mining://pair?... formatı gereklidir)."));
    } else if (!ZarnMiningPowPosQrEngine::isAuthorizedTestnetChain(request->chainId, request->genesisHash)) {
        m_verifiedRequest.reset();
        m_statusIsError = true;
        m_statusMessage = zarnTr(QStringLiteral("Yetkisiz zincir veya Mainnet bağlantısı engellendi (GENESIS_MERGE=FORBIDDEN, MAINNET=BLOCKED)."));
    } else {
        m_verifiedRequest = request;
        m_statusIsError = false;
        m_statusMessage = zarnTrf(QStringLiteral("PoW & PoS Manager ({0}) eşleştirme isteği doğrulandı. Onay imzalandığında telefon oturumunuz "
                                                 "DÜŞMEZ ve özel anahtar cihazdan çıkmaz."),
                                  {request->managerName});
    }
    Q_EMIT changed();
}

void ZarnMiningQrConnectController::parseManualAddress(const QString &text)
{
    const QString t = text.trimmed();
    std::optional<QString> result;
    if (ZarnAddressEngine::isValidCanonicalAddress(t))
        result = t;
    else
        result = ZarnMiningPowPosQrEngine::parseWalletTxtAddress(t);
    m_verifiedAddress = result;
    m_statusIsError = !result;
    m_statusMessage = result ? zarnTrf(QStringLiteral("Doğrulanan Adres: {0}"), {*result})
                             : zarnTr(QStringLiteral("Geçerli bir kanonik ZARN1 adresi bulunamadı."));
    Q_EMIT changed();
}

void ZarnMiningQrConnectController::copyAddress()
{
    if (!showsAddressQr())
        return;
    Platform::clipboard().setText(trimmedAddress());
    if (m_notify)
        m_notify(zarnTrf(QStringLiteral("Doğrulanan Adres: {0}"), {trimmedAddress()}));
}

QString ZarnMiningQrConnectController::verifiedSummary() const
{
    if (!m_verifiedRequest)
        return {};
    return QStringLiteral("Manager: ") + m_verifiedRequest->managerName + QStringLiteral(" · Chain: ") + m_verifiedRequest->chainId
        + QStringLiteral(" · Challenge: ") + m_verifiedRequest->challengeId;
}

} // namespace zarn
