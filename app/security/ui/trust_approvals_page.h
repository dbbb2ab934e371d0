#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace zarn {

class VaultBiometricGate;
class ZarnKitButton;
class ZarnCrossDeviceAccountClient;
class ZarnTotpAuthenticatorEngine;
class ZarnTrustApprovalsController;

// Approve or reject the requests that web sites raised through the relay to open this
// account's vault. Polls every 2 s while shown; closing the page stops the poll.
class ZarnTrustApprovalsPage : public QWidget {
    Q_OBJECT
public:
    ZarnTrustApprovalsPage(QString accountId, QString username, ZarnCrossDeviceAccountClient *syncClient = nullptr,
                           QWidget *parent = nullptr, std::shared_ptr<ZarnTotpAuthenticatorEngine> totp = {},
                           std::shared_ptr<VaultBiometricGate> biometric = {});
    ~ZarnTrustApprovalsPage() override;

    ZarnTrustApprovalsController *controller() const { return m_controller; }
    QDialog *codeDialog() const { return m_codeDialog; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // A card stays as long as its request keeps its id and status (and scope): a poll
    // only updates its texts, so the focused or pressed button lives on.
    struct PendingCard {
        QString key;
        QPointer<QWidget> card;
        QPointer<QLabel> source;
        QPointer<QLabel> summary;
        QPointer<QLabel> remaining;
        QPointer<ZarnKitButton> reject;
        QPointer<ZarnKitButton> approve;
    };
    struct HistoryCard {
        QString key;
        QPointer<QWidget> card;
        QPointer<QLabel> place;
    };

    void refresh();
    void rebuildPending();
    void rebuildHistory();
    PendingCard makePendingCard(const QString &key, const QString &id, const QString &scope);
    HistoryCard makeHistoryCard(const QString &key, const QString &id, const QString &scope, const QString &status);
    void openCodeDialog();

    ZarnTrustApprovalsController *m_controller;
    QLabel *m_banner = nullptr;
    QProgressBar *m_spinner = nullptr;
    QWidget *m_pendingBox = nullptr;
    QVBoxLayout *m_pendingLayout = nullptr;
    QLabel *m_emptyPending = nullptr;
    QWidget *m_historyBox = nullptr;
    QVBoxLayout *m_historyLayout = nullptr;
    QLabel *m_emptyHistory = nullptr;
    std::vector<PendingCard> m_pendingCards;
    std::vector<HistoryCard> m_historyCards;
    bool m_cardsIdle = true;
    QPointer<QDialog> m_codeDialog;
};

} // namespace zarn
