#pragma once

#include "markets/permissionless_catalog_model.h"

#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace zarn {

// Paints a catalogue row and its star; a press on the star flips the favourite.
class ZarnPermissionlessCatalogDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 76;

    explicit ZarnPermissionlessCatalogDelegate(ZarnPermissionlessCatalogModel &model, QObject *parent = nullptr);

    static QRect starRect(const QRect &row);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    ZarnPermissionlessCatalogModel &m_model;
};

// The open catalogue as one continuous list: search, ranking and chain chips,
// favourites, and a form that lists a coin or token without approval or fee.
class ZarnPermissionlessCatalogAndListingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLoadAheadPx = 240;

    explicit ZarnPermissionlessCatalogAndListingPage(ZarnUnlimitedPermissionlessAssetCatalog &catalog,
                                                     QWidget *parent = nullptr);

    ZarnPermissionlessCatalogModel *model() const { return m_model; }
    QString listingFeedback() const { return m_feedback; }

private:
    void build();
    void refreshChips();
    void refreshSummary();
    void onScroll();
    void submit();

    ZarnPermissionlessCatalogModel *m_model;
    bool m_showForm = false;
    QString m_feedback;
    QString m_symbol, m_name, m_address, m_decimals = QStringLiteral("8"), m_website;

    QLabel *m_summary = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_feedbackLabel = nullptr;
    QLineEdit *m_search = nullptr;
    QLineEdit *m_symbolField = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_addressField = nullptr;
    QLineEdit *m_decimalsField = nullptr;
    QLineEdit *m_websiteField = nullptr;
    std::vector<std::pair<QPushButton *, std::function<bool()>>> m_chips;
};

} // namespace zarn
