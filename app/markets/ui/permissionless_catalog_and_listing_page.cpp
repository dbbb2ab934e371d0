/*
 * Shows a catalogue as one scrolling list with search, filter chips and a listing form, and paints
 * its rows through a delegate. The whole widget tree is rebuilt whenever the language changes, so
 * anything that must outlast a rebuild is kept outside the widgets: the query and filters in the
 * model, the form's texts, visibility and feedback in members. Input goes to the model, and its
 * summaryChanged signal brings the summary line and chips back in step. Scrolling near the end
 * asks the model for its next chunk.
 */
#include "markets/ui/permissionless_catalog_and_listing_page.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "wallet/ui/page_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zarn {
namespace {

// PlainText makes any markup in the string show literally. An empty name leaves the object name
// unset.
QLabel *text(const QString &t, int px, const QString &name = {}, int weight = 400, const char *colour = "#E6F1FF")
{
    auto *l = new QLabel(t);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(ZarnKitStyle::textFont(px, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QLineEdit *field(const QString &value, const QString &name, const QString &hint)
{
    auto *f = new QLineEdit(value);
    f->setObjectName(name);
    f->setPlaceholderText(hint);
    f->setStyleSheet(QStringLiteral("QLineEdit { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                    " border-radius: 10px; padding: 8px; font-size: 14px; }"));
    return f;
}

QString chipStyle()
{
    return QStringLiteral("QPushButton { background: #0B1626; color: #C7D5E8; border: 1px solid #2A4670; border-radius: 14px;"
                          " padding: 5px 12px; font-size: 13px; }"
                          " QPushButton:checked { background: rgba(34,211,238,0.22); color: #E6F1FF; border-color: #22D3EE; }");
}

} // namespace

ZarnPermissionlessCatalogDelegate::ZarnPermissionlessCatalogDelegate(ZarnPermissionlessCatalogModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

// paint() and editorEvent() both take the star's place from here, so the icon and its clickable
// area cannot drift apart. For a row at 0,0 sized 400 by 76, right() is 399 and the centre is y
// 37, which gives a 36 px square at 351,19.
QRect ZarnPermissionlessCatalogDelegate::starRect(const QRect &row)
{
    return QRect(row.right() - 12 - 36, row.center().y() - 18, 36, 36);
}

QSize ZarnPermissionlessCatalogDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {1, kRowHeight};
}

void ZarnPermissionlessCatalogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    QPainter &p = *painter;
    // The view hands the same painter to other rows, so each return below has to restore it first.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor light(0xE6, 0xF1, 0xFF);
    const QColor grey = ZarnKitStyle::color(ZarnKitStyle::kGreyBlue);
    if (m_model.isFooter(index.row())) {
        p.setFont(ZarnKitStyle::textFont(13));
        p.setPen(grey);
        p.drawText(option.rect, Qt::AlignCenter, zarnTr(QStringLiteral("Daha fazla varlık yükleniyor...")));
        p.restore();
        return;
    }
    const ZarnPermissionlessAssetEntry *e = m_model.entryAt(index.row());
    if (!e) {
        p.restore();
        return;
    }
    const QRectF card = QRectF(option.rect).adjusted(2, 3, -2, -3);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.fillPath(shape, ZarnKitStyle::color((option.state & QStyle::State_MouseOver) ? ZarnKitStyle::kNavyLight
                                                                                    : ZarnKitStyle::kNavy));
    p.setPen(QPen(ZarnKitStyle::color(ZarnKitStyle::kBorderBlue), 1));
    p.drawPath(shape);
    const QRect star = starRect(option.rect);
    // Text stops 8 px before the star. In a row 400 px wide starting at x 0, the card begins at 2,
    // the text at 16 and the star at 351, which leaves 327 px.
    const qreal textWidth = star.left() - 8 - (card.left() + 14);
    const QRectF titleRect(card.left() + 14, card.top() + 8, textWidth, 22);
    // The 34 px height is the room for two lines. It ends 65 px down a card that is 70 px high
    // (the 76 px row less 3 px at each edge), and drawText clips what does not fit.
    const QRectF subRect(card.left() + 14, card.top() + 31, textWidth, 34);
    const QFont titleFont = ZarnKitStyle::textFont(14, 700);
    const QFont subFont = ZarnKitStyle::textFont(11.5);
    p.setFont(titleFont);
    p.setPen(light);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(e->symbol + QStringLiteral(" · ") + e->name, Qt::ElideRight, int(textWidth)));
    p.setFont(subFont);
    p.setPen(grey);
    // Two lines at most, so the volume at its end stays readable on narrow windows.
    p.drawText(subRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, zarnTr(ZarnPermissionlessCatalogModel::subtitle(*e)));
    const bool favourite = m_model.catalog().isFavorite(e->canonicalId);
    ZarnKitIcons::paint(p, star, favourite ? QStringLiteral("star") : QStringLiteral("star_border"),
                        favourite ? QColor(0xFB, 0xBF, 0x24) : grey, 24, false);
    p.restore();
}

// Takes only a button release inside the star's square. The footer is ruled out first because it
// has no entry to mark, although its rectangle would yield a star square too. Returning false
// leaves the event to the view, while true reports it as handled.
bool ZarnPermissionlessCatalogDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                                    const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease || m_model.isFooter(index.row()))
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!starRect(option.rect).contains(mouse->position().toPoint()))
        return false;
    m_model.toggleFavorite(index.row());
    return true;
}

ZarnPermissionlessCatalogAndListingPage::ZarnPermissionlessCatalogAndListingPage(
    ZarnUnlimitedPermissionlessAssetCatalog &catalog, QWidget *parent)
    : QWidget(parent), m_model(new ZarnPermissionlessCatalogModel(catalog, this))
{
    setObjectName(QStringLiteral("permissionless-catalog-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Permissionless Catalog And Listing Page"));
    page_style::applyDarkBackground(this);
    // Installed once and kept: build() casts layout() to this type and only swaps the contents, so
    // it has to exist before the first call.
    new QVBoxLayout(this);
    connect(m_model, &ZarnPermissionlessCatalogModel::summaryChanged, this, [this] {
        refreshSummary();
        refreshChips();
    });
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnPermissionlessCatalogAndListingPage::build);
    build();
    m_model->resetAndLoad();
}

// Discards the current widgets and creates new ones, which is how texts translated at creation
// follow a language change. It ends with both refresh methods because the new summary label starts
// empty and the new chips start unchecked.
void ZarnPermissionlessCatalogAndListingPage::build()
{
    // m_search is null only on the first run. Later runs save what was typed while the old fields
    // still exist; the search text needs no saving, as the model holds it.
    if (m_search) {
        m_symbol = m_symbolField->text();
        m_name = m_nameField->text();
        m_address = m_addressField->text();
        m_decimals = m_decimalsField->text();
        m_website = m_websiteField->text();
    }
    auto *outer = static_cast<QVBoxLayout *>(layout());
    // takeAt() passes ownership of the layout item but not of its widget, so each is disposed of
    // separately. deleteLater() keeps the widget alive until control is back in the event loop,
    // and until then it is hidden and nameless, so a lookup by its object name finds the
    // replacement.
    while (QLayoutItem *item = outer->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These are plain pointers to buttons that are about to be deleted; refreshChips() must not
    // meet them again.
    m_chips.clear();
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(10);

    auto *bar = new ZarnAppBar(this, QString::fromUtf8("Sınırsız İzinsiz Varlık Kataloğu"));
    // m_form is read when the button is tapped, so it may be assigned further down. m_showForm
    // carries the open or closed state into the next build.
    auto *toggle = new ZarnGlassButton(QStringLiteral("Yeni Coin Listele"), QStringLiteral("add"), [this] {
        m_showForm = !m_showForm;
        m_form->setVisible(m_showForm);
    }, 40);
    toggle->setObjectName(QStringLiteral("catalog-add-toggle-button"));
    toggle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar->addTrailing(toggle);
    outer->addWidget(bar);

    // The query is put in before textChanged is connected, so restoring it during a rebuild does
    // not call setQuery() again.
    m_search = field(m_model->query(), QStringLiteral("catalog-search-field"),
                     zarnTr(QStringLiteral("Coin adı, sembol veya sözleşme adresi ara...")));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) { m_model->setQuery(t); });
    outer->addWidget(m_search);

    // Ranking chips on one row, chain chips on the next, so narrow windows keep them all.
    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("catalog-chips"));
    auto *chipRows = new QVBoxLayout(chips);
    chipRows->setContentsMargins(0, 0, 0, 0);
    chipRows->setSpacing(6);
    auto *rankRow = new QHBoxLayout;
    auto *chainRow = new QHBoxLayout;
    for (QHBoxLayout *row : {rankRow, chainRow}) {
        row->setSpacing(6);
        chipRows->addLayout(row);
    }
    QHBoxLayout *chipRow = rankRow;
    // chipRow is captured by reference, so pointing it at chainRow later sends the following chips
    // to the second row. The lambda is used only inside build(), while that local still exists.
    auto addChip = [this, &chipRow](const QString &label, const QString &name, std::function<bool()> selected,
                                    std::function<void()> tap) {
        auto *chip = new QPushButton(label);
        chip->setObjectName(name);
        chip->setCheckable(true);
        chip->setStyleSheet(chipStyle());
        connect(chip, &QPushButton::clicked, this, [tap] { tap(); });
        chipRow->addWidget(chip);
        // The stored predicate asks the model whether this chip is the chosen one, and
        // refreshChips() sets the button from that answer instead of trusting its own check state.
        m_chips.emplace_back(chip, std::move(selected));
    };
    ZarnPermissionlessCatalogModel *model = m_model;
    auto modeChip = [&](const char *label, const char *name, ZarnCatalogFilterMode mode) {
        addChip(zarnTr(QString::fromUtf8(label)), QString::fromLatin1(name), [model, mode] { return model->filterMode() == mode; },
                [model, mode] { model->setFilterMode(mode); });
    };
    modeChip("Hacim", "catalog-chip-volume", ZarnCatalogFilterMode::allByVolume);
    modeChip("Yeni Katılanlar", "catalog-chip-new", ZarnCatalogFilterMode::newListings);
    modeChip("Favoriler", "catalog-chip-favorites", ZarnCatalogFilterMode::favoritesOnly);
    rankRow->addStretch(1);
    chipRow = chainRow;
    addChip(zarnTr(QString::fromUtf8("Tüm Ağlar")), QStringLiteral("catalog-chip-all-chains"),
            [model] { return !model->selectedChainId(); }, [model] { model->setSelectedChainId(std::nullopt); });
    const auto &adapters = m_model->catalog().registry().allAdapters();
    // At most three chains get a chip: with five adapters, indexes 0 to 2 are shown. The id is
    // copied into both lambdas, so they do not depend on the adapter list later.
    for (std::size_t i = 0; i < adapters.size() && i < 3; ++i) {
        const QString chainId = adapters[i].chainId;
        addChip(adapters[i].nativeSymbol, QStringLiteral("catalog-chip-chain-") + chainId,
                [model, chainId] { return model->selectedChainId() == chainId; },
                [model, chainId] { model->setSelectedChainId(chainId); });
    }
    chainRow->addStretch(1);
    outer->addWidget(chips);

    m_summary = text(QString(), 12, QStringLiteral("catalog-summary"), 400, "#8FA3BF");
    outer->addWidget(m_summary);

    // The listing form.
    auto *formBox = new QWidget;
    auto *form = new QVBoxLayout(formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    form->addWidget(text(zarnTr(QString::fromUtf8("İZİNSİZ YENİ COİN / TOKEN LİSTELE (MERKEZİ ONAYSIZ · 0 ÜCRET)")), 13, {}, 700));
    m_symbolField = field(m_symbol, QStringLiteral("catalog-symbol-field"), zarnTr(QStringLiteral("Sembol")));
    m_nameField = field(m_name, QStringLiteral("catalog-name-field"), zarnTr(QStringLiteral("Proje Adı")));
    m_addressField = field(m_address, QStringLiteral("catalog-contract-field"), zarnTr(QStringLiteral("Sözleşme Adresi (zarn1t... / 0x...)")));
    m_decimalsField = field(m_decimals, QStringLiteral("catalog-decimals-field"), zarnTr(QStringLiteral("Ondalık")));
    m_websiteField = field(m_website, QStringLiteral("catalog-website-field"), zarnTr(QStringLiteral("Web Sitesi (https://...)")));
    m_decimalsField->setMaximumWidth(110);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->addWidget(m_symbolField, 0, 0);
    grid->addWidget(m_nameField, 0, 1);
    grid->addWidget(m_addressField, 1, 0, 1, 2);
    auto *lastRow = new QHBoxLayout;
    lastRow->addWidget(m_decimalsField);
    lastRow->addWidget(m_websiteField, 1);
    grid->addLayout(lastRow, 2, 0, 1, 2);
    form->addLayout(grid);
    auto *submitButton = new ZarnGlowButton(QStringLiteral("Açık Kataloğa Ekle (0 Listeleme Ücreti)"), QString(), [this] { submit(); }, 46);
    submitButton->setObjectName(QStringLiteral("catalog-submit-button"));
    form->addWidget(submitButton);
    m_feedbackLabel = text(m_feedback, 13, QStringLiteral("catalog-feedback"), 600, "#4ADE80");
    m_feedbackLabel->setVisible(!m_feedback.isEmpty());
    form->addWidget(m_feedbackLabel);
    ZarnGlassCard::Options o;
    o.wave = false;
    o.outer = {0, 0, 0, 0};
    m_form = new ZarnGlassCard(formBox, o);
    m_form->setObjectName(QStringLiteral("catalog-listing-form"));
    m_form->setVisible(m_showForm);
    outer->addWidget(m_form);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("catalog-list"));
    m_list->setModel(m_model);
    // setItemDelegate() does not take ownership, so the list is made the parent and a rebuild
    // removes both together. The model belongs to the page and is simply attached to the new list.
    m_list->setItemDelegate(new ZarnPermissionlessCatalogDelegate(*m_model, m_list));
    // Valid because sizeHint() gives the footer and the entries the same height; the view can then
    // skip measuring each row.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ZarnPermissionlessCatalogAndListingPage::onScroll);
    outer->addWidget(m_list, 1);
    refreshSummary();
    refreshChips();
}

// setChecked() does not emit clicked, so bringing the buttons in step cannot run their tap actions
// again.
void ZarnPermissionlessCatalogAndListingPage::refreshChips()
{
    for (auto &[chip, selected] : m_chips)
        chip->setChecked(selected());
}

void ZarnPermissionlessCatalogAndListingPage::refreshSummary()
{
    if (m_summary)
        m_summary->setText(zarnTr(m_model->summary()));
}

// Loads ahead of the end so that rows are ready before the user gets there. With a maximum of 1000
// the next chunk is requested from 760 on. The bar counts pixels because the list scrolls per
// pixel; in item mode the same margin would mean rows.
void ZarnPermissionlessCatalogAndListingPage::onScroll()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    if (m_model->hasMore() && bar->value() >= bar->maximum() - kLoadAheadPx)
        m_model->loadNextChunk();
}

// The five arguments are all strings, so the compiler will not notice a swapped pair; the order is
// address, decimals, name, symbol, website. The message is kept in m_feedback so that a rebuild
// can show it again.
void ZarnPermissionlessCatalogAndListingPage::submit()
{
    bool listed = false;
    m_feedback = m_model->submit(m_addressField->text(), m_decimalsField->text(), m_nameField->text(),
                                 m_symbolField->text(), m_websiteField->text(), &listed);
    // A refused entry stays in the fields for correction. After a success the decimals are left as
    // they are, ready for the next entry.
    if (listed) {
        for (QLineEdit *f : {m_symbolField, m_nameField, m_addressField, m_websiteField})
            f->clear();
    }
    m_feedbackLabel->setText(m_feedback);
    m_feedbackLabel->setVisible(true);
}

} // namespace zarn
