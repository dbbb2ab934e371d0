/*
 * Puts up a column of cards for listing and creating tokens and pools, and passes what the user
 * enters to a controller whose results it shows. The constructor connects the controller and the
 * locale first, then build creates the widgets and ends with refresh. A controller change runs
 * just refresh, which updates the widgets and rewrites both lists; a language change runs build
 * again, because captions are translated while the widgets are made. The chosen assets live in the
 * controller, while typed texts live in the fields and are copied to members before a rebuild.
 */
#include "markets/ui/dynamic_token_listing_page.h"

#include "frame/kit/app_bar.h"
#include "frame/kit/page_frame.h"
#include "frame/kit/ui_kit.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "wallet/ui/page_style.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zarn {
namespace {

// The label has no parent yet; the layout or card that takes it becomes its owner. An empty name
// leaves it without an object name.
QLabel *text(const QString &t, int px = 13, const QString &name = {}, int weight = 400)
{
    auto *l = new QLabel(t);
    // Symbols, names and ids of tokens pass through here, so markup characters in them are shown
    // as typed and not read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(ZarnKitStyle::textFont(px, weight));
    l->setStyleSheet(QStringLiteral("color: #E6F1FF;"));
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// Sets the value in the constructor, before a caller can connect to the field, so filling it sends
// no signal to the page.
QLineEdit *field(const QString &value, const QString &name, const QString &hint = {})
{
    auto *f = new QLineEdit(value);
    f->setObjectName(name);
    if (!hint.isEmpty())
        f->setPlaceholderText(hint);
    f->setStyleSheet(QStringLiteral("QLineEdit { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                    " border-radius: 10px; padding: 8px; font-size: 14px; }"));
    return f;
}

// A translated label over its field.
QWidget *labelled(const QString &label, QWidget *input, QLabel **labelOut = nullptr)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    QLabel *l = text(label, 12);
    // Replaces the bright colour that text() has just set with the dimmer caption colour.
    l->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    col->addWidget(l);
    col->addWidget(input);
    // Handed back for a caption that changes after the build: the two reserve labels start empty
    // and refresh writes the chosen asset into them.
    if (labelOut)
        *labelOut = l;
    return box;
}

QComboBox *combo(const QString &name)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->setStyleSheet(QStringLiteral("QComboBox { background: #0B1626; color: #E6F1FF; border: 1px solid #2A4670;"
                                    " border-radius: 10px; padding: 8px; font-size: 14px; }"));
    return c;
}

ZarnGlassCard *card(QWidget *body, const QString &name = {})
{
    ZarnGlassCard::Options o;
    o.wave = false;
    auto *c = new ZarnGlassCard(body, o);
    if (!name.isEmpty())
        c->setObjectName(name);
    return c;
}

// Returns the box and gives its layout through out, so a caller fills the layout and hands the box
// to a card or a parent layout. out is written without a check and must not be null.
QWidget *column(QVBoxLayout **out, int spacing = 10)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    *out = col;
    return box;
}

// Empties a layout so that it can be filled again at once. takeAt passes the item to the caller,
// and deleting a widget's item does not delete the widget, so the two are disposed of separately.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The old widget lives until the event loop deletes it. Without its name, a lookup by
            // object name finds the new widget that takes its place, and hiding it keeps it from
            // being drawn among the new ones.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

ZarnDynamicTokenListingPage::ZarnDynamicTokenListingPage(ZarnDynamicTokenListingService &service, LookUp lookUp,
                                                         Create create, QWidget *parent)
    : QWidget(parent), m_controller(new ZarnDynamicTokenListingController(service, std::move(lookUp), std::move(create), this))
{
    setObjectName(QStringLiteral("token-listing-page"));
    setAccessibleName(QStringLiteral("ZARN Zarn Dynamic Token Listing Page"));
    page_style::applyDarkBackground(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    connect(m_controller, &ZarnDynamicTokenListingController::changed, this, &ZarnDynamicTokenListingPage::refresh);
    // The id goes into the member as well as the field, so both agree when the controller reports
    // a new one.
    connect(m_controller, &ZarnDynamicTokenListingController::tokenIdReceived, this, [this](const QString &id) {
        m_tokenId = id;
        if (m_tokenIdField)
            m_tokenIdField->setText(id);
    });
    connect(&ZarnLocale::instance(), &ZarnLocale::changed, this, &ZarnDynamicTokenListingPage::build);
    build();
}

// Copies the field texts into the members from which build fills the new fields. It must run while
// the fields still exist, so build calls it before clearing the layout.
void ZarnDynamicTokenListingPage::keepFieldTexts()
{
    // On the first build there are no fields yet, and the starting values of the members, such as
    // 8 decimals, stay as they are.
    if (!m_tokenIdField)
        return;
    m_tokenId = m_tokenIdField->text();
    m_symbol = m_symbolField->text();
    m_name = m_nameField->text();
    m_decimals = m_decimalsField->text();
    m_supply = m_supplyField->text();
    m_reserveA = m_reserveAField->text();
    m_reserveB = m_reserveBField->text();
}

void ZarnDynamicTokenListingPage::build()
{
    keepFieldTexts();
    clearLayout(layout());
    // The cast relies on the constructor having installed a QVBoxLayout; the same layout is
    // emptied and filled again on each build.
    auto *outer = static_cast<QVBoxLayout *>(layout());

    // Back asks the opener to close the page.
    auto *bar = new ZarnAppBar(this, QStringLiteral("ZARN X · Token Listeleme & Dinamik Havuz"));
    bar->setContentsMargins(16, 12, 16, 4);
    bar->setOnBack([this] { Q_EMIT closeRequested(); });
    outer->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("token-listing-scroll"));
    // Lets the holder take the viewport's width, so the wrapped labels break at the window's edge
    // instead of forcing a sideways scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 16);
    QVBoxLayout *page = nullptr;
    QWidget *content = column(&page, 12);
    content->setMaximumWidth(960);
    centre->addWidget(content, 1);
    scroll->setWidget(holder);

    // 1. Listing an existing token by id.
    QVBoxLayout *c1 = nullptr;
    QWidget *box1 = column(&c1);
    c1->addWidget(text(zarnTr(QStringLiteral("1. Yeni Token Listeleme (RPC Doğrulamalı)")), 15, {}, 700));
    m_tokenIdField = field(m_tokenId, QStringLiteral("token-listing-id-field"), zarnTr(QStringLiteral("örn. zarn_tok_001_testnet")));
    c1->addWidget(labelled(zarnTr(QStringLiteral("Token Kimliği (token_id)")), m_tokenIdField));
    // Made without a tap action. The refresh at the end of build gives it one, and later takes it
    // away and returns it as the controller becomes busy or idle.
    m_lookUpButton = new ZarnGlowButton(QStringLiteral("Token Kimliğiyle Ara ve RPC Doğrula"), QStringLiteral("verified"));
    m_lookUpButton->setObjectName(QStringLiteral("token-listing-lookup-button"));
    c1->addWidget(m_lookUpButton);
    page->addWidget(card(box1, QStringLiteral("token-listing-lookup-card")));

    // 1B. Creating a token on the test node.
    QVBoxLayout *c2 = nullptr;
    QWidget *box2 = column(&c2);
    c2->addWidget(text(zarnTr(QStringLiteral("1B. Token Oluşturma Bağlantısı (Testnet RPC)")), 15, {}, 700));
    QLabel *note = text(zarnTr(QStringLiteral("Yalnızca zarn-testnet-lab-1 RPC düğümüne bağlanır · MAINNET=BLOCKED · DEMO verisi değildir.")), 12);
    note->setStyleSheet(QStringLiteral("color: #FBBF24;"));
    c2->addWidget(note);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    m_symbolField = field(m_symbol, QStringLiteral("token-listing-symbol-field"), zarnTr(QStringLiteral("örn. ZARNG")));
    m_nameField = field(m_name, QStringLiteral("token-listing-name-field"), zarnTr(QStringLiteral("örn. ZARN Gold Testnet")));
    m_decimalsField = field(m_decimals, QStringLiteral("token-listing-decimals-field"));
    m_supplyField = field(m_supply, QStringLiteral("token-listing-supply-field"));
    // The hint only picks the on-screen keyboard. It does not check input, so the controller
    // receives the text as it was typed.
    for (QLineEdit *numeric : {m_decimalsField, m_supplyField})
        numeric->setInputMethodHints(Qt::ImhDigitsOnly);
    grid->addWidget(labelled(zarnTr(QStringLiteral("Token Sembolü")), m_symbolField), 0, 0);
    grid->addWidget(labelled(zarnTr(QStringLiteral("Token Adı")), m_nameField), 0, 1);
    grid->addWidget(labelled(zarnTr(QStringLiteral("Ondalık")), m_decimalsField), 1, 0);
    grid->addWidget(labelled(zarnTr(QStringLiteral("Başlangıç Arzı (Birim)")), m_supplyField), 1, 1);
    c2->addLayout(grid);
    m_createTokenButton = new ZarnGlowButton(QStringLiteral("Testnet RPC ile Token Oluştur"), QStringLiteral("add_circle"));
    m_createTokenButton->setObjectName(QStringLiteral("token-listing-create-token-button"));
    c2->addWidget(m_createTokenButton);
    page->addWidget(card(box2, QStringLiteral("token-listing-create-card")));

    // 2. A dynamic pool between two known assets.
    QVBoxLayout *c3 = nullptr;
    QWidget *box3 = column(&c3);
    c3->addWidget(text(zarnTr(QStringLiteral("2. Yeni Likidite Havuzu & Dinamik İşlem Çifti Oluştur")), 15, {}, 700));
    QLabel *rules = text(zarnTr(QStringLiteral("Kurallar: SWAP_FEE=0.08% (GROSS/FLOOR) · LP_ADD_FEE=0 · LP_REMOVE_FEE=0 · MINIMUM_LP_LOCK=1000")), 12);
    rules->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
    c3->addWidget(rules);
    m_assetA = combo(QStringLiteral("token-listing-asset-a"));
    m_assetB = combo(QStringLiteral("token-listing-asset-b"));
    m_reserveAField = field(m_reserveA, QStringLiteral("token-listing-reserve-a-field"));
    m_reserveBField = field(m_reserveB, QStringLiteral("token-listing-reserve-b-field"));
    for (QLineEdit *numeric : {m_reserveAField, m_reserveBField})
        numeric->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto *poolGrid = new QGridLayout;
    poolGrid->setHorizontalSpacing(10);
    poolGrid->setVerticalSpacing(8);
    poolGrid->addWidget(labelled(zarnTr(QStringLiteral("Varlık A")), m_assetA), 0, 0);
    poolGrid->addWidget(labelled(zarnTr(QStringLiteral("Varlık B")), m_assetB), 0, 1);
    poolGrid->addWidget(labelled(QString(), m_reserveAField, &m_reserveALabel), 1, 0);
    poolGrid->addWidget(labelled(QString(), m_reserveBField, &m_reserveBLabel), 1, 1);
    m_reserveALabel->setObjectName(QStringLiteral("token-listing-reserve-a-label"));
    m_reserveBLabel->setObjectName(QStringLiteral("token-listing-reserve-b-label"));
    c3->addLayout(poolGrid);
    // Passes just the two amounts, read at the moment of the tap. The assets of the pair reached
    // the controller earlier through the combo boxes.
    auto *poolButton = new ZarnGlowButton(QStringLiteral("Dinamik Likidite Havuzu Oluştur"), QStringLiteral("water_drop"), [this] {
        m_controller->createPool(m_reserveAField->text(), m_reserveBField->text());
    });
    poolButton->setObjectName(QStringLiteral("token-listing-create-pool-button"));
    c3->addWidget(poolButton);
    page->addWidget(card(box3, QStringLiteral("token-listing-pool-card")));
    // Forwards a choice made by the user. Changes that refresh makes to the box while it fills it
    // are held back by the flag.
    connect(m_assetA, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (!m_syncingCombos)
            m_controller->setAssetA(t);
    });
    connect(m_assetB, &QComboBox::currentTextChanged, this, [this](const QString &t) {
        if (!m_syncingCombos)
            m_controller->setAssetB(t);
    });

    // The outcome of the last step.
    m_status = text(QString(), 14, QStringLiteral("token-listing-status"), 700);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusCard = card(m_status, QStringLiteral("token-listing-status-card"));
    page->addWidget(m_statusCard);

    QVBoxLayout *listCol = nullptr;
    QWidget *listBox = column(&listCol, 8);
    // Kept so that refresh can empty and refill this one card without touching the fields above
    // it.
    m_lists = listCol;
    page->addWidget(card(listBox, QStringLiteral("token-listing-lists-card")));
    page->addStretch(1);
    // The combo boxes, reserve labels, tap actions, status and lists are still blank here; this
    // first refresh fills them.
    refresh();
}

// Brings the existing widgets in line with the controller. It leaves the text fields alone, so a
// change that arrives while the user types does not disturb them.
void ZarnDynamicTokenListingPage::refresh()
{
    if (!m_status)
        return;
    ZarnDynamicTokenListingController &c = *m_controller;
    // Comes first because the asset list, the selections and the reserve labels below are read
    // from the controller after it.
    c.normaliseAssets();
    const QStringList assets = c.availableAssets();
    // Clearing and filling a box emit currentTextChanged. With assets ZARN and USDT, clear would
    // send an empty text and addItems would send ZARN, overwriting the chosen asset before it is
    // selected again below.
    m_syncingCombos = true;
    for (QComboBox *box : {m_assetA, m_assetB}) {
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        // A box whose items already match, order included, is not refilled, so an ordinary refresh
        // leaves it undisturbed.
        if (shown != assets) {
            box->clear();
            box->addItems(assets);
        }
    }
    // For a box that is not editable this selects the matching item, and does nothing if the list
    // has no such text.
    m_assetA->setCurrentText(c.assetA());
    m_assetB->setCurrentText(c.assetB());
    m_syncingCombos = false;
    m_reserveALabel->setText(zarnTrf(QString::fromUtf8("Başlangıç {0} Rezervi"), {c.assetA()}));
    m_reserveBLabel->setText(zarnTrf(QString::fromUtf8("Başlangıç {0} Rezervi"), {c.assetB()}));

    const bool busy = c.busy();
    // While a step runs the button holds an empty callback, so a tap starts no second one.
    // Otherwise the callback reads the field when tapped, not when refresh ran.
    m_lookUpButton->setOnTap(busy ? ZarnKitButton::Callback() : [this] {
        zarnStartDetached(m_controller->listTokenById(m_tokenIdField->text()), QStringLiteral("tokenListing.list"));
    });
    m_createTokenButton->setOnTap(busy ? ZarnKitButton::Callback() : [this] {
        zarnStartDetached(m_controller->createTokenViaRpc(m_symbolField->text(), m_nameField->text(),
                                                          m_decimalsField->text(), m_supplyField->text()),
                          QStringLiteral("tokenListing.create"));
    });

    // Without a status the whole card is hidden, so the text left in the label from an earlier
    // step is not seen.
    m_statusCard->setVisible(c.status().has_value());
    if (c.status()) {
        m_status->setText(zarnTr(*c.status()));
        m_status->setStyleSheet(c.isError() ? QStringLiteral("color: #F87171;") : QStringLiteral("color: #4ADE80;"));
    }

    // The rows are made anew from the service's current contents, so row names count from 0 each
    // time and follow the position, not the token.
    clearLayout(m_lists);
    const auto &tokens = c.service().listedTokens();
    m_lists->addWidget(text(zarnTrf(QStringLiteral("Listelenen Doğrulanmış Tokenlar ({0})"), {QString::number(tokens.size())}),
                            15, QStringLiteral("token-listing-tokens-heading"), 700));
    // An empty token list gets a line of its own; an empty pool list shows just its heading with a
    // count of 0.
    if (tokens.empty())
        m_lists->addWidget(text(zarnTr(QStringLiteral("Henüz yeni token listelenmedi.")), 13, QStringLiteral("token-listing-no-tokens")));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const ZarnListedToken &t = tokens[i];
        QVBoxLayout *row = nullptr;
        QWidget *rowBox = column(&row, 2);
        rowBox->setObjectName(QStringLiteral("token-listing-token-row-%1").arg(i));
        row->addWidget(text(t.symbol + QStringLiteral(" · ") + t.name, 14, {}, 600));
        QLabel *sub = text(zarnTrf(QStringLiteral("ID: {0} · Ondalık: {1} · Mint Yetkisi: {2}"),
                                   {t.tokenId, QString::number(t.decimals), t.mintAuthority}),
                           12);
        sub->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
        row->addWidget(sub);
        m_lists->addWidget(rowBox);
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #2A4670;"));
    m_lists->addWidget(divider);
    const auto &pools = c.service().dynamicPools();
    m_lists->addWidget(text(zarnTrf(QStringLiteral("Dinamik Havuzlar ({0})"), {QString::number(pools.size())}), 15,
                            QStringLiteral("token-listing-pools-heading"), 700));
    for (std::size_t i = 0; i < pools.size(); ++i) {
        const ZarnDynamicPoolCreationResult &p = pools[i];
        QVBoxLayout *row = nullptr;
        QWidget *rowBox = column(&row, 2);
        rowBox->setObjectName(QStringLiteral("token-listing-pool-row-%1").arg(i));
        row->addWidget(text(p.pool.tokenA() + QStringLiteral(" / ") + p.pool.tokenB() + QStringLiteral(" · ") + p.poolId, 14, {}, 600));
        // Only the braces are placeholders. The %0 at the end is literal text, a zero percentage
        // written with the sign in front.
        QLabel *sub = text(zarnTrf(QStringLiteral("Provider LP: {0} · Kilitli LP: {1} · LP Ücret: %0"),
                                   {exactText(p.providerLp), exactText(p.permanentlyLockedLp)}),
                           12);
        sub->setStyleSheet(QStringLiteral("color: #8FA3BF;"));
        row->addWidget(sub);
        m_lists->addWidget(rowBox);
    }
}

} // namespace zarn
