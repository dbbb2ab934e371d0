#pragma once

#include "mining/qr_pairing_coordinator.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/file_picker_client.h"

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace zarn {

class ZarnCrossDeviceAccountClient;
class ZarnTrustWebsiteLoginCodeEngine;

// A status line under the QR input: a Turkish source text with {0}.. places, shown
// translated with its arguments.
struct ZarnWebsiteLoginBanner {
    QString text;
    QStringList args;
    bool isError = false;
};

// State and actions of the website sign-in page: the six-digit code with its
// 30-second windows (ticked once a second on the clock seam), the pending code
// sign-ins from the relay, a pasted or typed website QR, and the account's website
// sessions. The page answers the two questions through the prompts; after close()
// every late answer is dropped.
//
// Closing a session waits for the relay: only a close the server confirmed marks the
// session closed here, a failed one keeps the row with a retry. An approval the relay
// never got stays listed as active and marked as not delivered.
class ZarnQrWebsiteLoginController : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr qint64 kDebounceUs = 1'200'000;
    static inline const QString kNoCode = QStringLiteral("------");

    struct QrPrompt {
        QString origin;
        QString deviceId;
        QString platform; // "web" when the QR named none
        QString username;
        qint64 remainingSeconds = 0;
    };
    struct CodePrompt {
        QString origin;
        QString username;
    };
    // What a picture file held: its one QR text, or the Turkish source text of why not.
    struct ImageOutcome {
        std::optional<QString> text;
        QString error;
    };
    using ImageReader = std::function<QCoro::Task<ImageOutcome>(QString path)>;
    static constexpr const char *kImageUnreadable = "Görüntü okunamadı.";

    // True only for an explicit yes; a closed dialog is a no.
    using QrPromptHandler = std::function<QCoro::Task<bool>(QrPrompt)>;
    using CodePromptHandler = std::function<QCoro::Task<bool>(CodePrompt)>;

    enum class SessionRelayState {
        synced,       // the relay has it (or was never asked to close it)
        notDelivered, // the approval did not reach the relay
        closing,      // a close is waiting for the relay
        closeFailed,  // the relay did not confirm the close
    };

    // No client: the process-wide one.
    ZarnQrWebsiteLoginController(QString accountId, QString username, ZarnCrossDeviceAccountClient *syncClient = nullptr,
                                 QObject *parent = nullptr);
    ~ZarnQrWebsiteLoginController() override;

    void setPrompts(QrPromptHandler qr, CodePromptHandler code);
    // The screens' image reader and the host messenger of the file picker (null: the
    // engine's).
    void setImageReader(ImageReader reader) { m_imageReader = std::move(reader); }
    void setFilePickerMessenger(engine::BinaryMessenger *messenger);

    // The first code refresh, then the tick; close() stops it and drops late answers.
    void open();
    void close();
    bool isOpen() const { return m_open; }

    QCoro::Task<void> refreshTrustCode();
    QCoro::Task<void> pollPendingTrustCodeApprovals();
    QCoro::Task<void> processScannedQr(QString text);
    // The clipboard's text into the QR field (qrTextPasted), then processed.
    QCoro::Task<void> pasteFromClipboard();
    // A picture chosen in the file picker, read by the image reader; its text then
    // goes the paste way.
    QCoro::Task<void> processImageFile();
    void copyCode();
    QCoro::Task<void> closeSession(QString sessionId);

    QString accountId() const { return m_accountId; }
    QString username() const { return m_username; }
    ZarnCrossDeviceAccountClient &client() const { return *m_client; }
    QString code() const { return m_code; }
    // Six characters as "123 456"; anything else as it is.
    static QString displayCode(const QString &code);
    int remainingSeconds() const { return m_remainingSeconds; }
    qint64 registeredStep() const { return m_registeredStep; }
    bool busy() const { return m_busy; }
    bool approvalOpen() const { return m_approvalOpen; }
    bool readingImage() const { return m_readingImage; }
    const std::optional<ZarnWebsiteLoginBanner> &banner() const { return m_banner; }

    QList<ZarnWebsiteQrSession> sessions() const;
    int activeSessionCount() const;
    SessionRelayState relayState(const QString &sessionId) const;
    // The not-delivered and close-failed marks live as long as the sessions (the
    // process); a fresh state, for tests.
    static void resetRelayMarks();

    // Turkish source texts.
    static const QString kExpiredBeforeDialog;
    static const QString kRejected;
    static const QString kApprovedSent;
    static const QString kApprovedNotSent;
    static const QString kExpired;
    static const QString kAlreadyUsed;
    static const QString kOtherStateError;
    static const QString kInvalidQr;
    static const QString kUnsafeQrText;
    static const QString kClipboardEmpty;
    static const QString kCodeCopied;
    static const QString kSessionClosed;
    static const QString kSessionCloseFailed;
    static const QString kCodeApproved;
    static const QString kCodeNotSent;
    static const QString kCodeRejected;

Q_SIGNALS:
    void changed();
    // The pasted text, for the QR field.
    void qrTextPasted(const QString &text);
    // An approval went through: the QR field is emptied.
    void qrTextConsumed();

private:
    void setBanner(QString text, QStringList args, bool isError);
    static QCoro::Task<void> tickLoop(QPointer<ZarnQrWebsiteLoginController> self, quint64 generation);

    QString m_accountId;
    QString m_username;
    ZarnCrossDeviceAccountClient *m_client;
    QrPromptHandler m_qrPrompt;
    CodePromptHandler m_codePrompt;
    ImageReader m_imageReader;
    std::unique_ptr<FilePickerClient> m_picker;
    bool m_readingImage = false;
    bool m_open = false;
    quint64 m_generation = 0;
    QString m_code = kNoCode;
    int m_remainingSeconds = 30;
    qint64 m_registeredStep = -1;
    bool m_busy = false;
    bool m_approvalOpen = false;
    QSet<QString> m_handledRequestIds;
    std::optional<qint64> m_lastScanAtUs; // monotonic
    std::optional<ZarnWebsiteLoginBanner> m_banner;
    QSet<QString> m_closing;
};

} // namespace zarn
