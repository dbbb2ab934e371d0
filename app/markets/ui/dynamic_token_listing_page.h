#pragma once

#include "chain/node/rpc_service.h"
#include "markets/dynamic_token_listing_controller.h"
#include "markets/dynamic_token_listing_service.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zarn {

class ZarnKitButton;

// The token listing screen: list a node token by id, create a token on the test node
// and list it, create a dynamic pool; the listed tokens and created pools below.
class ZarnDynamicTokenListingPage : public QWidget {
    Q_OBJECT
public:
    using LookUp = ZarnDynamicTokenListingController::LookUp;
    using Create = ZarnDynamicTokenListingController::Create;

    ZarnDynamicTokenListingPage(ZarnDynamicTokenListingService &service, LookUp lookUp, Create create,
                                QWidget *parent = nullptr);

    ZarnDynamicTokenListingController *controller() const { return m_controller; }

Q_SIGNALS:
    void closeRequested();

private:
    void build();
    void refresh();
    void keepFieldTexts();

    ZarnDynamicTokenListingController *m_controller;
    // Field texts survive a rebuild for a language change.
    QString m_tokenId;
    QString m_symbol;
    QString m_name;
    QString m_decimals = QStringLiteral("8");
    QString m_supply = QStringLiteral("1000000");
    QString m_reserveA = QStringLiteral("10000");
    QString m_reserveB = QStringLiteral("10000");

    QLineEdit *m_tokenIdField = nullptr;
    QLineEdit *m_symbolField = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_decimalsField = nullptr;
    QLineEdit *m_supplyField = nullptr;
    QLineEdit *m_reserveAField = nullptr;
    QLineEdit *m_reserveBField = nullptr;
    QComboBox *m_assetA = nullptr;
    QComboBox *m_assetB = nullptr;
    QLabel *m_reserveALabel = nullptr;
    QLabel *m_reserveBLabel = nullptr;
    ZarnKitButton *m_lookUpButton = nullptr;
    ZarnKitButton *m_createTokenButton = nullptr;
    QWidget *m_statusCard = nullptr;
    QLabel *m_status = nullptr;
    QVBoxLayout *m_lists = nullptr;
    bool m_syncingCombos = false;
};

} // namespace zarn
