// Order journal, allowance, multichain, contract client and desktop pairing cards.
#include "lab/ui/lab_panel_cards.h"

#include "frame/kit/page_frame.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/keyed_translations.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/tasks/async_errors.h"
#include "lab/physical_testnet_panel_controller.h"
#include "markets/ui/permissionless_catalog_and_listing_page.h"
#include "markets/unlimited_permissionless_asset_catalog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarn::lab_cards {

using namespace lab_ui;

namespace {

// Gives the Turkish source word, not a translated one; callers pass it through zarnTr. With no
// default case a compiler can warn about a new status, and the empty string after the switch
// covers values outside the enum.
QString orderStatusWord(ZarnDexOrderStatus status)
{
    switch (status) {
    case ZarnDexOrderStatus::openPending: return QStringLiteral("Bekliyor");
    case ZarnDexOrderStatus::partiallyFilled: return QStringLiteral("Kısmi");
    case ZarnDexOrderStatus::filled: return QStringLiteral("Onaylandı");
    case ZarnDexOrderStatus::cancelled: return QStringLiteral("İptal");
    }
    return {};
}

// Builds one toggle-style button. The checked look comes from selected at build time, so onTap has
// to change the state from which the next build derives selected. The button is also the
// connection's context object, so the callback goes away with it.
QPushButton *chip(const QString &label, const QString &key, bool selected, QWidget *parent, std::function<void()> onTap)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(key);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #E6F1FF; background: #0B1626; border: 1px solid #2A4670;"
                                         " border-radius: 12px; padding: 4px 10px; font-size: 12px; }"
                                         " QPushButton:checked { background: #0E4A5A; border-color: #22D3EE; }"));
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
    return button;
}

// A plain single row that does not break into several lines. It has no owner until the caller
// passes it to addLayout.
QHBoxLayout *wrapRow() { return new QHBoxLayout; }

// Each opening works on a fresh catalogue with its synthetic entries. The catalogue
// is a base listed before the page, so it is built before the page and outlives it.
struct CatalogueHolder {
    // The entries are loaded during construction, so the catalogue is already filled when the
    // page's constructor receives it.
    CatalogueHolder() { catalog.loadBulkSyntheticScaleEntries(); }
    ZarnUnlimitedPermissionlessAssetCatalog catalog;
};

class OwnedCataloguePage final : private CatalogueHolder, public ZarnPermissionlessCatalogAndListingPage {
public:
    // Bases are built in the order of the class's base list, not of this initializer list.
    // Swapping them in the class would hand the page a catalogue that does not exist yet.
    OwnedCataloguePage() : CatalogueHolder(), ZarnPermissionlessCatalogAndListingPage(catalog) {}
};

} // namespace

// The fill function runs on every rebuild and reads the controller afresh, so a label shows the
// state of the last rebuild and does not update by itself. The card holds the bare controller
// pointer, so the controller must outlive it. The card has no head part: everything in it, buttons
// included, is replaced each time.
ZarnLabCard *orderJournalCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-durable-dex-ui-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        const ZarnDurableWalletDexJournal &journal = c->journal();
        const ZarnWalletDexFinancialLedger &ledger = c->ledger();
        layout->addWidget(title(zarnTr(QStringLiteral("KALICI ZARN X EMİR & KAYIT DEFTERİ (SENTETİK · GERÇEK BORSA DEĞİL)")),
                                owner));
        // Both branches give the label the same object name, so it can be found by that name
        // whether or not the journal has halted. A halt without a reason shows empty brackets.
        if (journal.halted())
            layout->addWidget(text(zarnTrf(QStringLiteral("Durum: GÜVENLİ DURDURMA ({0})"),
                                           {zarnTr(journal.haltReason().value_or(QString()))}),
                                   owner, kRed, 12, true, QStringLiteral("pt-durable-status-badge")));
        else
            layout->addWidget(text(zarnTrf(QStringLiteral("Durum: Kalıcı WAL Aktif · Kayıt #{0} · Komisyon: %0,08"),
                                           {QString::number(journal.sequence())}),
                                   owner, kGreen, 12, true, QStringLiteral("pt-durable-status-badge")));
        layout->addWidget(text(zarnTrf(QStringLiteral("Ağ Adaptörü: {0} (Gerçek Bağlantı Yok · Sentetik Veri Ayrı)"),
                                       {c->coordinator().evaluateReadiness().status}),
                               owner, kAmber, 12, false, QStringLiteral("pt-network-adapter-status")));
        // The two figures use different units: the base asset goes through formatAtomic with eight
        // decimals and the symbol, while the quote asset is a bare atomic count.
        layout->addWidget(text(zarnTrf(QStringLiteral("tZARN Kullanılabilir: {0} | tUSDT Rezerv: {1} atomik"),
                                       {ZarnTestAsset::formatAtomic(ledger.availableAtomic(ZarnDexCanonicalAssets::baseAssetId())),
                                        exactText(ledger.reservedAtomic(ZarnDexCanonicalAssets::quoteAssetId()))}),
                               owner, kText, 12, false, QStringLiteral("pt-durable-balances-text")));
        // Only the pending count is asked for directly. The settled figure is the lifetime count
        // minus it, so five orders with two pending show three.
        const qint64 pending = c->pendingDexOrderCount();
        layout->addWidget(text(zarnTrf(QStringLiteral("Bekleyen Emir: {0} · Kesinleşen/İptal: {1}"),
                                       {QString::number(pending), QString::number(ledger.totalLifetimeOrderCount() - pending)}),
                               owner, kText, 12, false, QStringLiteral("pt-dex-pending-vs-final-summary")));
        auto *buttons = wrapRow();
        // The three actions pass no order id. Which order is filled or cancelled is the
        // controller's choice, not tied to a line in the list below.
        auto *place = new ZarnGlowButton(QStringLiteral("Sentetik Emir Aç"), {}, [c] { c->placeDurableDexOrder(); }, 44);
        place->setObjectName(QStringLiteral("pt-dex-place-order-button"));
        auto *fill = new ZarnGlassButton(QStringLiteral("Onayla"), {}, [c] { c->fillActiveDexOrder(); }, 44);
        fill->setObjectName(QStringLiteral("pt-dex-fill-order-button"));
        auto *cancel = new ZarnGlassButton(QStringLiteral("İptal Et"), {}, [c] { c->cancelActiveDexOrder(); }, 44);
        cancel->setObjectName(QStringLiteral("pt-dex-cancel-order-button"));
        buttons->addWidget(place);
        buttons->addWidget(fill);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        // The error line exists only while the controller holds an error, so a rebuild after it is
        // cleared drops the line.
        if (const auto &error = c->dexError())
            layout->addWidget(text(zarnTrf(QStringLiteral("Hata: {0}"), {*error}), owner, kRed, 13, true,
                                   QStringLiteral("pt-dex-error")));
        // An empty filter means all orders. That is why the first chip is checked when there is no
        // filter and resets it to nullopt.
        const std::optional<ZarnDexOrderStatus> filter = c->dexStatusFilter();
        auto *chips = wrapRow();
        chips->addWidget(chip(zarnTr(QStringLiteral("Tümü")), QStringLiteral("pt-dex-filter-all"), !filter, owner,
                              [c] { c->setDexStatusFilter(std::nullopt); }));
        // There is no chip for partiallyFilled; the list still has a word for that status when
        // such an order turns up.
        const std::pair<ZarnDexOrderStatus, const char *> statusChips[] = {
            {ZarnDexOrderStatus::openPending, "pt-dex-filter-pending"},
            {ZarnDexOrderStatus::filled, "pt-dex-filter-filled"},
            {ZarnDexOrderStatus::cancelled, "pt-dex-filter-cancelled"},
        };
        // An empty optional is unequal to every status, so none of these chips is checked while
        // "all" is. The capture copies status under its own name because it is a structured
        // binding, which lambdas cannot capture directly before C++20.
        for (const auto &[status, key] : statusChips)
            chips->addWidget(chip(zarnTr(orderStatusWord(status)), QString::fromLatin1(key), filter == status, owner,
                                  [c, status = status] { c->setDexStatusFilter(status); }));
        // Takes up the spare width, so the chips stay together at the left instead of spreading
        // out.
        chips->addStretch(1);
        layout->addLayout(chips);
        // The lines get their own named container, which is there even when no order matches the
        // filter.
        auto *list = new QWidget(owner);
        list->setObjectName(QStringLiteral("pt-dex-orders-list"));
        auto *lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        // Shows the single page that the query returns for the filter, with the query's default
        // paging. Reading the orders member directly in the loop header keeps a returned temporary
        // alive for the whole loop; a getter that returns a reference would not.
        for (const ZarnDexOrderRecord &order : journal.queryOrdersPage(filter).orders)
            lines->addWidget(mono(zarnTrf(QStringLiteral("• {0} | {1} | Komisyon: {2} atomik"),
                                          {order.orderId, zarnTr(orderStatusWord(order.status)),
                                           exactText(order.commissionChargedAtomic)}),
                                  list, kGrey));
        layout->addWidget(list);
    });
}

// Lists the allowances that are active at the time of the rebuild, each with its own revoke
// button. A revoked entry therefore leaves the card with the next rebuild, not with the click
// itself.
ZarnLabCard *allowanceCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-allowance-and-update-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        layout->addWidget(title(zarnTr(QStringLiteral("TOKEN HARCAMA İZİNLERİ & GÜNCELLEME GÜVEN KÖKÜ (TEST ORTAMI)")), owner));
        const std::vector<ZarnTokenAllowanceRecord> active = c->allowanceGuard().activeAllowances();
        for (const ZarnTokenAllowanceRecord &a : active) {
            // An unlimited allowance shows a warning in place of a number, so amountAtomic is not
            // displayed for it.
            const QString amount = a.unlimited ? zarnTr(QStringLiteral("SINIRSIZ İZİN RİSKİ"))
                                               : zarnTrf(QStringLiteral("{0} atomik"), {exactText(a.amountAtomic)});
            layout->addWidget(text(zarnTrf(QStringLiteral("Harcayıcı: {0} · {1}"), {a.spender, amount}), owner, kAmber, 12));
            // Spender and token are copied because the button outlives this function, while the
            // record and its vector end with it. Capturing the record by reference would leave the
            // click with a dangling one.
            const QString spender = a.spender;
            const QString token = a.tokenId;
            auto *revoke = new ZarnGlassButton(QStringLiteral("İzni İptal Et (Test Ortamı · İmzalama Kilitli)"), {},
                                               [c, spender, token] { c->revokeAllowance(spender, token); }, 44);
            // The name repeats for each allowance, so with several rows a lookup by name alone
            // does not tell them apart.
            revoke->setObjectName(QStringLiteral("pt-revoke-allowance-button"));
            layout->addWidget(revoke);
        }
        // Appears only when the loop above added nothing, so the card shows either allowance rows
        // or this line.
        if (active.empty())
            layout->addWidget(text(zarnTr(QStringLiteral("Aktif yüksek riskli token harcama izni yok (İptal edildi).")),
                                   owner, kGreen, 12, false, QStringLiteral("pt-allowance-empty-label")));
        // A fixed sentence that is the same on every rebuild; it does not depend on the allowances
        // above.
        layout->addWidget(text(zarnTr(QStringLiteral("Güncelleme Güven Kökü: Ed25519 + SHA-256 + Düşürme Koruması Aktif")),
                               owner, kText, 12, false, QStringLiteral("pt-update-trust-root-status")));
    });
}

// Shows one selected test chain with its balance, fee and risk result. Choosing a chip only tells
// the controller; the figures follow when the card is filled again.
ZarnLabCard *multichainCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-multichain-testnet-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        // Read at each fill, so a rebuild after a language change picks up the new texts. The
        // helper below holds lang by reference, which is fine because it is called only inside
        // this function.
        const QString lang = ZarnLocale::instance().active();
        const auto entry = [&lang](const char *key) { return ZarnMultiChainProductL10n68::t(lang, QString::fromLatin1(key)); };
        layout->addWidget(text(zarnTrf(QStringLiteral("{0} (BTC · ETH · BNB · SOL · TRON · ZARN)"),
                                       {entry("multichain_testnet").toUpper()}),
                               owner, kCyan, 14, true, QStringLiteral("pt-multichain-header")));
        // Three chips a row, so the column stays narrow.
        auto *chips = new QGridLayout;
        chips->setHorizontalSpacing(6);
        chips->setVerticalSpacing(6);
        // Row and column come from the chain's index: index 4 lands in row 4 / 3 = 1 and column 4
        // % 3 = 1. The indexes therefore have to be distinct, or two chips would share a cell. The
        // chain id completes the object name, which keeps the names apart.
        for (ZarnSupportedTestChain chain : chains::kAll)
            chips->addWidget(chip(zarnTrf(QStringLiteral("{0} ({1}d)"), {chains::symbol(chain), QString::number(chains::decimals(chain))}),
                                  QStringLiteral("pt-chain-chip-") + chains::chainId(chain), c->selectedChain() == chain,
                                  owner, [c, chain] { c->selectChain(chain); }),
                             chains::index(chain) / 3, chains::index(chain) % 3);
        layout->addLayout(chips);
        // The simulation uses the very snapshot and fee this build shows.
        const ZarnMultiChainBalanceSnapshot balance = c->selectedBalance();
        const ZarnMultiChainFeePreview fee = c->selectedFee();
        // One sentence each, in the keyed table's terms; the hub keeps its banner in Turkish.
        layout->addWidget(text(zarnTrf(QStringLiteral("Ağ Bağlantı Durumu: {0}"), {zarnTr(balance.banner)}), owner, kText, 12, false,
                               QStringLiteral("pt-multichain-status")));
        layout->addWidget(text(zarnTrf(QStringLiteral("Kanonik Varlık: {0} | Bakiye: {1}"),
                                       {balance.asset.assetId(), balance.formattedAvailable()}),
                               owner, kText, 12, false, QStringLiteral("pt-multichain-balance")));
        layout->addWidget(text(zarnTrf(QStringLiteral("Tahmini / Doğrulanmamış Ağ Ücreti: {0} (Tahmini / Kesin Değil)"), {fee.formattedFee()}),
                               owner, kAmber, 12, false, QStringLiteral("pt-multichain-fee")));
        // Balance and fee are captured by value. They are locals that end with this function, and
        // the copies make a later click simulate the displayed figures even if the controller's
        // have moved on.
        auto *simulate = new ZarnGlassButton(entry("tx_risk_simulation"), QStringLiteral("query_stats"),
                                             [c, balance, fee] { c->simulateRisk(balance, fee); }, 44);
        simulate->setObjectName(QStringLiteral("pt-multichain-simulate-risk-btn"));
        layout->addWidget(simulate);
        // Present only once the controller has a report. The line is red whatever the outcome; the
        // permission word at its end tells allowed from blocked.
        if (const auto &report = c->riskReport())
            layout->addWidget(text(zarnTrf(QStringLiteral("Risk: {0} ({1}/100) · İzin: {2}"),
                                           {memberName(report->level).toUpper(), QString::number(report->score),
                                            report->allowed ? QStringLiteral("TESTNET_OK") : zarnTr(QStringLiteral("ENGELLENDİ"))}),
                                   owner, kRed, 12, true, QStringLiteral("pt-multichain-sim-result")));
    });
}

// Combines fixed sentences about the test deployment with two live values from the controller, the
// balance and the last faucet hash.
ZarnLabCard *contractClientCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-c49-integration-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        layout->addWidget(title(zarnTr(QStringLiteral("KANONİK TEST ZARN DAĞITIM & EXPLORER HAZIRLIĞI (İZOLASYON)")), owner));
        // The address is part of the sentence handed to zarnTr, so editing it also changes the
        // text being looked up. It uses the monospaced label because a long address has no blanks
        // to break at.
        layout->addWidget(mono(zarnTr(QStringLiteral("Kanonik Test Adresi: zarn1tqpzry9x8gf2tvdw0s3jn54khce6mua7lmqqq "
                                                     "(zarn-testnet-lab-1 · 8 ondalık)")),
                               owner, kText, QStringLiteral("pt-c49-canonical-address")));
        layout->addWidget(text(zarnTr(QStringLiteral("Yetkili L1 Ücreti: 0.00001 tZARN · ZARN X Komisyonu: %0,08 (Ayrı) · "
                                                     "Gerçek İmzalama: KİLİTLİ")),
                               owner, kText, 12, false, QStringLiteral("pt-c49-fee-status")));
        // The eight decimals are passed explicitly here and have to match the "8 ondalık" in the
        // address line above.
        const QString amount = ZarnCanonicalChainAsset::formatAtomic(c->c49BalanceAtomic(), 8);
        // Uses two complete sentences instead of gluing an optional tail on, so each can be
        // translated as a whole. The hash is cut to its first 12 characters, and a shorter one is
        // shown in full.
        const QString balance = c->lastFaucetTxHash()
            ? zarnTrf(QStringLiteral("İzole Test ZARN Bakiyesi: {0} tZARN · Son Faucet: {1}..."),
                      {amount, c->lastFaucetTxHash()->left(12)})
            : zarnTrf(QStringLiteral("İzole Test ZARN Bakiyesi: {0} tZARN"), {amount});
        layout->addWidget(text(balance, owner, kGreen, 13, true, QStringLiteral("pt-c49-balance-label")));
        // A QPointer turns null once the controller is destroyed, so a late click does nothing.
        // The check covers the moment of the click only, not the request while it runs.
        QPointer<ZarnPhysicalTestnetPanelController> controller(c);
        auto *faucet = new ZarnGlowButton(QStringLiteral("Değersiz Test ZARN Dağıtımı İste (İzole Faucet)"),
                                          QStringLiteral("water_drop"), [controller] {
                                              // The click does not wait for the request. The task
                                              // is started detached, with a label that names it.
                                              if (controller)
                                                  zarnStartDetached(controller->requestFaucet(), QStringLiteral("lab faucet"));
                                          });
        faucet->setObjectName(QStringLiteral("pt-c49-faucet-button"));
        layout->addWidget(faucet);
        // Shown on every rebuild as fixed text; it does not react to a faucet request. The
        // deployment line below works the same way.
        layout->addWidget(text(zarnTr(QStringLiteral("Doğrulanmamış Explorer bağlantısı canlı gösterilmez (fiziksel dağıtım onayı "
                                                     "bekleniyor).")),
                               owner, kAmber, 12, false, QStringLiteral("pt-c49-explorer-status")));
        layout->addWidget(text(zarnTr(QStringLiteral("Fiziksel Dağıtım: Bekliyor (Canlı Kabul Verilmedi · Bağımsız Kabul: "
                                                     "PENDING_INDEPENDENT_VERIFICATION)")),
                               owner, kGrey, 12, false, QStringLiteral("pt-c49-deployment-status")));
    });
}

// Shows the state of a desktop pairing and offers pairing, signing, revoking and the catalogue
// page. Signing and revoking get a callback only while the controller allows signing, so a change
// of that condition needs a rebuild before the buttons follow.
ZarnLabCard *desktopPairingCard(ZarnPhysicalTestnetPanelController *c)
{
    return new ZarnLabCard(QStringLiteral("pt-desktop-qr-native-dex-card"), [c](QVBoxLayout *layout, QWidget *owner) {
        layout->addWidget(title(zarnTr(QStringLiteral("MASAÜSTÜ DEX QR EŞLEŞTİRME & İMZASIZ ZARF ONAYI (TEK FİNANSAL MOTOR)")),
                                owner));
        QString status;
        // Three cases in a needed order: no session, a revoked one, a live one. The null test must
        // come first because the other two read through the pointer, which stays in scope for the
        // whole chain.
        if (const ZarnPairedDesktopSession *s = c->pairedSession(); !s)
            status = zarnTr(QStringLiteral("Durum: Masaüstü DEX bağlı değil · Özel anahtar & 24 kelime web sitesine ASLA aktarılmaz."));
        else if (s->revoked)
            status = zarnTrf(QStringLiteral("Durum: Oturum İptal Edildi ({0})"), {s->sessionId});
        else
            status = zarnTrf(QStringLiteral("Durum: Eşleşti ({0}) · Tip: SİMÜLE TEST · Site: {1} · Yetki: {2} · Süre: {3} dk · Cüzdan: {4}"),
                             {s->sessionId, s->origin, s->scopes.join(QStringLiteral(", ")),
                              QString::number(s->createdAtUtc.secsTo(s->expiresAtUtc) / 60), s->walletAddress});
        // Kept in a variable, unlike the other lines, because the accessible name is set on it.
        // That name stays the same while the visible text changes with the session.
        QLabel *statusLine = text(status, owner, kText, 12, false, QStringLiteral("pt-desktop-qr-status"));
        statusLine->setAccessibleName(zarnTr(QStringLiteral("Masaüstü DEX QR bağlantı durumu")));
        layout->addWidget(statusLine);
        // Shown in every state, also without a paired session.
        layout->addWidget(mono(c->shownEnvelopePreview().shown(), owner, kGrey, QStringLiteral("pt-desktop-envelope-preview")));
        // Appears only once the controller holds a shared transaction id; the pool count is read
        // from the bridge at the same moment.
        if (const auto &txId = c->sharedTxId())
            layout->addWidget(text(zarnTrf(QStringLiteral("Paylaşımlı Mobil/Masaüstü İşlem Kimliği: {0} · Havuzlar: {1}"),
                                           {*txId, QString::number(c->nativeDexBridge().listPools().size())}),
                                   owner, kGreen, 12, false, QStringLiteral("pt-desktop-signed-txid")));
        // Read once per fill and used for both signing and revoking, so the two buttons always
        // agree with each other.
        const bool live = c->canSignDesktop();
        QPointer<ZarnPhysicalTestnetPanelController> controller(c);
        auto *pair = new ZarnGlowButton(QStringLiteral("QR Eşleştir (Tek Kullanımlık)"), QStringLiteral("qr_code_2"),
                                        [c] { c->pairDesktop(); }, 44);
        pair->setObjectName(QStringLiteral("pt-desktop-qr-pair-button"));
        // Both arms of the choice are spelled out as Callback because a lambda and an empty
        // callback are different types. The empty one leaves the button without an action.
        auto *sign = new ZarnGlassButton(QStringLiteral("Zarfı Onayla & Takas İmzala (%0,08)"), QStringLiteral("draw"),
                                         live ? ZarnKitButton::Callback([controller] {
                                             // The same guard as for the faucet: the controller is
                                             // checked at the click, then the signing task runs
                                             // detached under its own label.
                                             if (controller)
                                                 zarnStartDetached(controller->signDesktopSwap(),
                                                                   QStringLiteral("lab desktop signing"));
                                         })
                                              : ZarnKitButton::Callback(),
                                         44);
        sign->setObjectName(QStringLiteral("pt-desktop-sign-swap-button"));
        // Revoking is a direct call rather than a task, so it uses the plain controller pointer,
        // as pairing does.
        auto *revoke = new ZarnGlassButton(QStringLiteral("Bağlantıyı İptal Et"), QStringLiteral("link_off"),
                                           live ? ZarnKitButton::Callback([c] { c->revokeDesktopSession(); })
                                                : ZarnKitButton::Callback(),
                                           44);
        revoke->setObjectName(QStringLiteral("pt-desktop-qr-revoke-button"));
        // Each click creates a new page with its own catalogue, so nothing entered there carries
        // over to the next opening. owner is the card part that holds this button and serves as
        // the starting widget for opening the page.
        auto *catalog = new ZarnGlassButton(QStringLiteral("Sınırsız Varlık Kataloğu & Listeleme"), QStringLiteral("apps"),
                                            [owner] { zarnOpenPage(owner, new OwnedCataloguePage); }, 44);
        catalog->setObjectName(QStringLiteral("pt-open-permissionless-catalog-btn"));
        // The casts give the list one element type, since the glow and glass buttons are different
        // classes. The buttons go straight into the column, one below the other, in this order.
        for (QWidget *b : {static_cast<QWidget *>(pair), static_cast<QWidget *>(sign), static_cast<QWidget *>(revoke),
                           static_cast<QWidget *>(catalog)})
            layout->addWidget(b);
    });
}

} // namespace zarn::lab_cards
