#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarn {

// State of the receive page: which coin and network, and whether a real receiving
// address exists for them (only the own test network has one).
class ZarnReceiveController : public QObject {
    Q_OBJECT
public:
    static inline const QString kNoAddressPlaceholder = QStringLiteral("TESTNET-ALICI-ADRESI-YOK (Canlı ağ bağlı değil)");

    ZarnReceiveController(QString selectedCoin, QString walletAddress, QObject *parent = nullptr);

    static QStringList coins();
    static QStringList networksFor(const QString &coin);

    QString selectedCoin() const { return m_selectedCoin; }
    QString selectedNetwork() const { return m_selectedNetwork; }
    bool hasActiveTestnetAddress() const;
    QString displayAddress() const;
    QString warningText() const;

    // A coin or network outside the table, or an empty one, is ignored.
    void selectCoin(const QString &coin);
    void selectNetwork(const QString &network);

    // Copies only a real address; gives the (translated) notice to show.
    QString copyAddress();
    // The share text when there is a real address (already on the clipboard), else nothing.
    std::optional<QString> shareAddress();
    QString shareRefusalNotice() const;

Q_SIGNALS:
    void selectionChanged();

private:
    QString m_walletAddress;
    QString m_selectedCoin;
    QString m_selectedNetwork;
};

} // namespace zarn
