/*
 * Runs the send scanner until its first accepted payload; later ones are ignored. Paste and
 * detection only pick the text, while handlePayload trims it, has the validator judge it and
 * reports through signals. The completed flag, the shown flag and the last refusal together decide
 * whether an outcome is announced or kept quiet.
 */
#include "wallet/assets/send_qr_scanner_controller.h"

#include "frame/l10n/zarn_tr.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace zarn {

ZarnSendQrScannerController::ZarnSendQrScannerController(QString selectedCoin, QString selectedNetwork,
                                                         QStringList recentRecipients, QObject *parent)
    : QObject(parent), m_selectedCoin(std::move(selectedCoin)), m_selectedNetwork(std::move(selectedNetwork)),
      m_recentRecipients(std::move(recentRecipients)),
      m_liveStatus(QStringLiteral("Kamera hazır · QR kodu çerçeveye hizalayın"))
{
}

QString ZarnSendQrScannerController::infoText() const
{
    return zarnTr(QStringLiteral("Seçili varlık")) + QStringLiteral(": ") + m_selectedCoin + QStringLiteral(" (")
           + m_selectedNetwork + QStringLiteral(") · ")
           + zarnTr(QStringLiteral("QR okutma otomatik para göndermez; yalnızca alıcı adresini doldurur."));
}

void ZarnSendQrScannerController::setError(const QString &text)
{
    m_errorText = text;
    Q_EMIT errorTextChanged(text);
}

void ZarnSendQrScannerController::handlePayload(const QString &text)
{
    if (m_completed)
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const ZarnSendQrScanResult result =
        ZarnSendQrPayloadValidator::validate(trimmed, m_recentRecipients, m_selectedCoin);
    if (result.ok) {
        // State is stored before the signal, so a slot can read result() and a payload it feeds
        // back is turned away at the top. With the page gone the scan still completes, but
        // silently.
        m_completed = true;
        m_result = result;
        // No camera to stop on this platform.
        if (m_shown)
            Q_EMIT accepted(result);
        return;
    }
    const qint64 now = Platform::clock().monotonicUs();
    // The time is stored only for a refusal that gets past here, so a code held in view shows its
    // error at 0 s, stays quiet at 0.5 s and shows it again at 1 s. A different payload is not
    // held back.
    if (m_lastRejected && *m_lastRejected == trimmed && now - m_lastRejectedAtUs < kDuplicateWindowUs)
        return;
    m_lastRejected = trimmed;
    m_lastRejectedAtUs = now;
    if (m_shown)
        setError(result.error);
}

void ZarnSendQrScannerController::pasteWithEmptyMessage(const QString &emptyMessage)
{
    const QString text = Platform::clipboard().text().trimmed();
    if (text.isEmpty()) {
        setError(zarnTr(emptyMessage));
        return;
    }
    // Sent before validation, so text that is then refused is requested for the field as well.
    Q_EMIT payloadFieldTextRequested(text);
    handlePayload(text);
}

void ZarnSendQrScannerController::paste()
{
    pasteWithEmptyMessage(QStringLiteral("Panoda yapıştırılacak adres bulunamadı."));
}

void ZarnSendQrScannerController::pasteAndVerify()
{
    pasteWithEmptyMessage(QStringLiteral("Panoda yapıştırılacak geçerli QR veya cüzdan adresi bulunamadı."));
}

void ZarnSendQrScannerController::handleDetection(const QList<DetectedCode> &codes)
{
    for (const DetectedCode &code : codes) {
        // Display text serves only when raw text is absent; a blank raw text skips the code.
        const QString text = code.rawText ? *code.rawText : code.displayText.value_or(QString());
        if (text.trimmed().isEmpty())
            continue;
        if (m_shown && !m_completed) {
            m_liveStatus = QStringLiteral("QR algılandı, doğrulanıyor...");
            Q_EMIT liveStatusChanged(zarnTr(m_liveStatus));
        }
        handlePayload(text);
        // Only the first code with text is used, even if it is refused.
        return;
    }
}

} // namespace zarn
