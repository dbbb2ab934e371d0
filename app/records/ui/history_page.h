#pragma once

#include "records/history_page_controller.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zarn {

class ZarnAppBar;
class ZarnGlassButton;

// The transaction history screen: live receipts of the own test node, or the local
// records. Only the current page of cards is built.
class DemoHistoryPage : public QWidget {
    Q_OBJECT
public:
    // `ownAddress`: the signed-in account's own-chain address, whose transfers the live part lists.
    explicit DemoHistoryPage(const std::vector<DemoActivity> &activities, DemoHistoryPageState::Loader loader = {},
                             QString ownAddress = {}, QWidget *parent = nullptr);

    DemoHistoryPageState *state() const { return m_state; }

    static QString receiptTitle(const ZarnTestnetTxReceipt &receipt);
    static QString receiptSubtitle(const ZarnTestnetTxReceipt &receipt);
    // Tooltips: the status and the fee phase in words, their codes after them.
    static QString receiptStatusTip(const ZarnTestnetTxReceipt &receipt);
    static QString feePhaseTip(const QString &phase);
    // When the receipt's block was sealed, in local time ("-" when the node did not say).
    static QString receiptTime(const ZarnTestnetTxReceipt &receipt);
    // Incoming or outgoing from the point of view of `ownAddress`, with the other party.
    static QString receiptParty(const ZarnTestnetTxReceipt &receipt, const QString &ownAddress);

private:
    void render();
    void renderLive();
    void renderLocal();
    QWidget *buildReceiptCard(const ZarnTestnetTxReceipt &receipt);
    QWidget *buildRecordCard(const DemoActivity &activity);
    void clearRows();

    DemoHistoryPageState *m_state;
    ZarnAppBar *m_appBar = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_liveChip = nullptr;
    QPushButton *m_demoChip = nullptr;
    QWidget *m_localControls = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_filter = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace zarn
