#pragma once

#include "markets/coin_picker_controller.h"
#include "frame/seams/balance_map.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace zarn {

class ZarnKitButton;

// Paints one coin row of the picker (no widget per row).
class ZarnCoinPickerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 88;

    ZarnCoinPickerRowDelegate(const ZarnCoinPickerModel &model, const ZarnCoinPickerController &controller,
                              ZarnBalanceMap balances, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPixmap logoFor(const QString &ticker) const;

    const ZarnCoinPickerModel &m_model;
    const ZarnCoinPickerController &m_controller;
    ZarnBalanceMap m_balances;
    mutable QHash<QString, QPixmap> m_logos;
};

// The full-page coin picker over the shared catalogue. It ends with finished():
// the chosen coin, in multi-select mode the chosen coins in their order, or nothing
// (an empty list) when the user goes back.
class ZarnUniversalCoinCatalogPage : public QWidget {
    Q_OBJECT
public:
    // balances: a snapshot of the caller's map, shown per row.
    ZarnUniversalCoinCatalogPage(ZarnCatalogMode mode, QSet<QString> heldSymbols, ZarnBalanceMap balances,
                                 bool multiSelect, QWidget *parent = nullptr);
    ZarnUniversalCoinCatalogPage(ZarnCatalogMode mode, QSet<QString> heldSymbols, ZarnBalanceMap balances,
                                 bool multiSelect, ZarnCoinPickerSource source, QWidget *parent = nullptr);
    ~ZarnUniversalCoinCatalogPage() override;

    ZarnCoinPickerController *controller() const { return m_controller; }
    ZarnCoinPickerModel *model() const { return m_model; }
    bool isFinished() const { return m_finished; }

    // A tap on the visible row.
    void selectRow(int row);
    // The back action: ends with nothing.
    void leave();

Q_SIGNALS:
    void finished(std::vector<zarn::ZarnUniversalCoin> coins);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void refreshState();
    void onScroll();
    void finish(std::vector<ZarnUniversalCoin> coins);
    QCoro::Task<void> selectCoin(ZarnUniversalCoin coin);
    QCoro::Task<std::optional<QString>> pickNetwork(ZarnUniversalCoin coin);
    void startPageLoad(bool reset);

    ZarnCoinPickerController *m_controller;
    ZarnCoinPickerModel *m_model;
    ZarnBalanceMap m_balances;
    bool m_finished = false;

    QLineEdit *m_search = nullptr;
    QLabel *m_info = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QListView *m_list = nullptr;
    QVBoxLayout *m_footer = nullptr;
    QPointer<ZarnKitButton> m_refresh;
    QPointer<ZarnKitButton> m_loadMore;
    QPointer<ZarnKitButton> m_confirm;
    int m_loadMoreShownAs = -1;  // 0 idle, 1 loading, -1 none
    int m_confirmShownFor = -1;  // selection count drawn on the button
};

} // namespace zarn
