/*
 * Runs the lab page's actions against engines composed for one controller and keeps their latest
 * results for the cards. An action reads the page's fields or counters, calls an engine, stores
 * the receipt, order id, report or error that came back, and emits changed(). Later steps such as
 * confirming a transaction, filling an order or revoking a session work on the item remembered
 * from an earlier step and return at once without one. The faucet and desktop signing are
 * coroutines: they share ownership of their engines and write to the controller only after
 * checking that it still exists.
 */
#include "lab/physical_testnet_panel_controller.h"

#include "frame/tasks/async_errors.h"
#include "markets/native_dex_envelope.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "wallet/assets/address_poisoning_detector.h"

#include <QPointer>

#include <algorithm>

namespace zarn {

using boost::multiprecision::cpp_int;

namespace {

cpp_int pow10(int decimals)
{
    cpp_int v = 1;
    for (int i = 0; i < decimals; ++i)
        v *= 10;
    return v;
}

// n enters only through the nonce: n = 3 gives env_nonce_3. amount_in is the same 100000 that
// signDesktopSwap() hands to the bridge, so change both together.
ZarnUnsignedNativeDexEnvelope labSwapEnvelope(qint64 n)
{
    nlohmann::ordered_json payload;
    payload["pool_id"] = "pool_zarn_usdt";
    payload["token_in"] = "tZARN";
    payload["token_out"] = "tUSDT";
    payload["amount_in"] = 100000;
    return ZarnUnsignedNativeDexEnvelope::create(QStringLiteral("SWAP"),
                                                 QString::fromLatin1(ZarnMobileDesktopPairingController::kLabWalletAddress),
                                                 QStringLiteral("zarn-testnet-lab-1"),
                                                 QStringLiteral("env_nonce_") + QString::number(n), payload);
}

// A key pair of its own for every envelope; the seed does not outlive this call.
std::shared_ptr<const ZarnEd25519KeyPair> freshSigningKey()
{
    std::vector<std::uint8_t> seed(ZarnEd25519::kSeedSize);
    // Without this check a failed fill would go on to build a key pair from bytes that are not
    // random.
    if (!Platform::random().fill(seed))
        throw RandomSourceException("Secure random source unavailable");
    auto key = std::make_shared<const ZarnEd25519KeyPair>(seed);
    std::fill(seed.begin(), seed.end(), std::uint8_t(0));
    return key;
}

} // namespace

const std::vector<ZarnExternalIntegrationBlocker> &ZarnExternalIntegrationBlocker::all()
{
    static const std::vector<ZarnExternalIntegrationBlocker> list = {
        {QStringLiteral("EXT-STATIC-SNAPSHOT-100"), QStringLiteral("Yerel Düğüm"),
         QStringLiteral("Yerel RPC geçitleri şu an sabit snapshot yüksekliği 100 döndürüyor; canlı ilerleyen fiziksel "
                        "düğüm akışı bağlantıyı bekliyor.")},
        {QStringLiteral("EXT-PHONE-PACKAGING-SIGNING"), QStringLiteral("Telefon Paketleme ve İmzalama"),
         QStringLiteral("Telefon uygulamasının paketlenmesi ve imzalanması bu ortamda yapılamaz; ayrı bir derleme "
                        "ortamı ve geliştirici sertifikası gereklidir.")},
        {QStringLiteral("EXT-PHYSICAL-PHONE-APPROVAL"), QStringLiteral("Sahip Onayı / Fiziksel Telefon"),
         QStringLiteral("Fiziksel telefonlarda kurulum ve elle kabul testi, sahibin onayladığı bir cihaz bağlantısını "
                        "bekliyor.")},
    };
    return list;
}

QString ZarnPhysicalTestnetPanelController::initialEnvelopePreview()
{
    return QStringLiteral("Henüz imzasız masaüstü DEX zarfı seçilmedi (Otomatik yürütme kilitli · %0,08 sabit komisyon).");
}

ZarnPhysicalTestnetPanelController::ZarnPhysicalTestnetPanelController(QString accountId, QString labSenderAddress,
                                                                       QObject *parent)
    : QObject(parent), m_accountId(std::move(accountId)), m_labSenderAddress(std::move(labSenderAddress))
{
    // 1. Order journal over its own ledger and storage.
    m_journalStorage = std::make_unique<ZarnFaultInjectableJournalStorage>();
    const ExactInt scale = ZarnDexCanonicalAssets::scale;
    m_ledger = std::make_unique<ZarnWalletDexFinancialLedger>(std::map<QString, ExactInt>{
        {ZarnDexCanonicalAssets::baseAssetId(), 100 * scale},
        {ZarnDexCanonicalAssets::quoteAssetId(), 500 * scale},
    });
    // The journal is built from the ledger and storage above, and the coordinator from the
    // journal, so none of these steps can move ahead of the ones before it.
    m_journal = std::make_unique<ZarnDurableWalletDexJournal>(*m_ledger, *m_journalStorage);
    m_coordinator = std::make_unique<ZarnUnifiedWalletDexProductCoordinator>(*m_journal);
    // 2. One observed unlimited allowance.
    m_allowanceGuard.recordObservedAllowance(QString::fromLatin1(kObservedSpender), QString::fromLatin1(kObservedToken),
                                             ZarnTokenAllowanceGuard::unlimitedThresholdAtomic());
    // 3. and 4. The hub is a member; the contract fixture and its client.
    m_c49Server = std::make_shared<ZarnIsolatedC49ContractServer>();
    m_c49Client = std::make_shared<ZarnC49CanonicalClient>(*m_c49Server);
    // 5. and 6. Desktop pairing and the bridge that trusts its session keys.
    m_pairingController = std::make_shared<ZarnMobileDesktopPairingController>();
    m_nativeDexBridge = std::make_shared<ZarnSharedNativeDexBridge>(m_pairingController->sessionKeyLookup());
    // 7. Two whole native coins on every test chain.
    for (ZarnSupportedTestChain chain : chains::kAll) {
        const ZarnCanonicalChainAsset &asset = ZarnCanonicalChainAsset::nativeFor(chain);
        // Recorded under m_accountId, the same owner selectedBalance() asks for. With 18 decimals
        // the amount is 2 * 10^18.
        m_multiChainHub.recordTestBalance(m_accountId, asset, 2 * pow10(asset.decimals()));
    }
    // 8. The synthetic engine with its fixed fee policy.
    m_syntheticEngine = std::make_unique<ZarnTestnetTransactionEngine>(
        ZarnAuthoritativeL1FeePolicy::isolatedSyntheticLabFixture(),
        std::vector<std::pair<QString, LabAtomic>>{{m_labSenderAddress, LabAtomic(kSyntheticSeedAtomic)}});
    // 9. The two fixed snapshots.
    m_testnetSnap = ZarnLiveTestnetSnapshot::labSnapshot();
    m_balanceSnap = ZarnLiveBalanceHistorySnapshot::labSnapshot();
}

ZarnPhysicalTestnetPanelController::~ZarnPhysicalTestnetPanelController() = default;

// --- Send preview and synthetic transactions ---------------------------------------

void ZarnPhysicalTestnetPanelController::runDryRunPreview()
{
    // A decimal comma is accepted: "25,5" becomes 25.5. Only a copy is changed; the field keeps
    // what was typed.
    QString amountText = m_amountText.trimmed();
    amountText.replace(QLatin1Char(','), QLatin1Char('.'));
    bool parsed = false;
    double amount = amountText.toDouble(&parsed);
    // Text that is no number still gets a preview, with amount and fee at 0.
    if (!parsed)
        amount = 0;
    // The fee is 0.08 percent of the amount, so 25 gives 0.02. The preview works in double, while
    // submitSyntheticTx() parses the text to atomic units.
    m_lastPreview = ZarnTxPreviewAndRiskEngine::simulateAndAssess(QStringLiteral("ZARN"), m_recipientText, amount,
                                                                 amount * 0.0008);
    m_poisoningWarning = ZarnAddressPoisoningDetector::isLookalikePoisoningAttempt(m_recipientText);
    emit changed();
}

void ZarnPhysicalTestnetPanelController::submitSyntheticTx()
{
    const ZarnAtomicParseResult parsed = ZarnTestAsset::parseDecimalToAtomic(m_amountText);
    if (!parsed.ok) {
        m_syntheticError = parsed.errorCode.value_or(QStringLiteral("INVALID_DECIMAL_FORMAT"));
        emit changed();
        return;
    }
    // Counted up before the engine is asked, so a refused attempt uses its number too and the next
    // one gets a new id; the first is ui_synth_1.
    const qint64 n = ++m_syntheticCounter;
    const ZarnTestnetTxDraft draft = m_syntheticEngine->buildPreview(m_labSenderAddress, m_recipientText,
                                                                     parsed.valueAtomic,
                                                                     QStringLiteral("ui_synth_") + QString::number(n));
    const ZarnTestnetSubmissionResult result = m_syntheticEngine->submitSyntheticTransaction(draft, m_syntheticApproved);
    // A new receipt clears the old error. On a refusal m_lastReceipt keeps the earlier
    // transaction, which confirm and reject then still act on.
    if (result.ok && result.receipt) {
        m_lastReceipt = result.receipt;
        m_syntheticError.reset();
    } else {
        m_syntheticError = result.errorCode.value_or(QStringLiteral("SYNTHETIC_TX_REJECTED"));
    }
    emit changed();
}

void ZarnPhysicalTestnetPanelController::confirmLastSyntheticTx()
{
    if (!m_lastReceipt)
        return;
    const ZarnTestnetSubmissionResult result = m_syntheticEngine->confirmTransaction(m_lastReceipt->txId);
    // On a refusal nothing is changed or emitted, so the card keeps the receipt and error it had.
    if (!result.ok || !result.receipt)
        return;
    m_lastReceipt = result.receipt;
    m_syntheticError.reset();
    emit changed();
}

void ZarnPhysicalTestnetPanelController::rejectLastSyntheticTx()
{
    if (!m_lastReceipt)
        return;
    const ZarnTestnetSubmissionResult result = m_syntheticEngine->rejectTransaction(m_lastReceipt->txId);
    if (!result.ok || !result.receipt)
        return;
    m_lastReceipt = result.receipt;
    m_syntheticError.reset();
    emit changed();
}

QList<ZarnLabTxReceipt> ZarnPhysicalTestnetPanelController::recentReceipts() const
{
    const QList<ZarnLabTxReceipt> all = m_syntheticEngine->history();
    QList<ZarnLabTxReceipt> out;
    // Walks the history from its end: of seven receipts it takes indexes 6 down to 2. The index is
    // signed, so an empty history starts at -1 and the loop does not run.
    for (qsizetype i = all.size() - 1; i >= 0 && out.size() < 5; --i)
        out.append(all.at(i));
    return out;
}

// --- Order journal --------------------------------------------------------------------

void ZarnPhysicalTestnetPanelController::placeDurableDexOrder()
{
    // The number is spent even when the order is refused, so the next attempt gets a new order id.
    const qint64 n = ++m_dexCounter;
    const ZarnDexActionResult result = m_coordinator->placeProductOrder(
        QStringLiteral("ui_dex_ord_") + QString::number(n), ExactInt(150'000'000), 10 * ExactInt(ZarnDexCanonicalAssets::scale));
    // Only an accepted order becomes the active one; after a refusal, fill and cancel still apply
    // to the order before.
    if (result.ok && result.order) {
        m_activeDexOrderId = result.order->orderId;
        m_dexError.reset();
    } else {
        m_dexError = result.errorCode.value_or(QStringLiteral("DEX_ORDER_FAILED"));
    }
    emit changed();
}

void ZarnPhysicalTestnetPanelController::fillActiveDexOrder()
{
    if (!m_activeDexOrderId)
        return;
    const ZarnDexOrderRecord *order = m_ledger->orderById(*m_activeDexOrderId);
    if (!order)
        return;
    const ExactInt remaining = order->remainingBaseAtomic();
    if (remaining <= 0)
        return;
    // Copied before the fill, because order points at a record in the ledger that the fill works
    // on.
    const QString orderId = order->orderId;
    // Fills all that remains in one step. The fill id borrows the number of the latest placement
    // attempt without advancing it: after ui_dex_ord_3 it is ui_dex_fill_3.
    const ZarnDexActionResult result = m_coordinator->fillProductOrder(
        QStringLiteral("ui_dex_fill_") + QString::number(m_dexCounter), remaining, orderId);
    if (result.ok)
        m_dexError.reset();
    else
        m_dexError = result.errorCode.value_or(QStringLiteral("DEX_FILL_FAILED"));
    emit changed();
}

void ZarnPhysicalTestnetPanelController::cancelActiveDexOrder()
{
    if (!m_activeDexOrderId)
        return;
    // The active id is kept after a cancel, so the order can still be looked up by it.
    const ZarnDexActionResult result = m_coordinator->cancelProductOrder(*m_activeDexOrderId);
    if (result.ok)
        m_dexError.reset();
    else
        m_dexError = result.errorCode.value_or(QStringLiteral("DEX_CANCEL_FAILED"));
    emit changed();
}

void ZarnPhysicalTestnetPanelController::setDexStatusFilter(std::optional<ZarnDexOrderStatus> filter)
{
    m_dexStatusFilter = filter;
    emit changed();
}

// Counts over the whole ledger; m_dexStatusFilter plays no part.
qint64 ZarnPhysicalTestnetPanelController::pendingDexOrderCount() const
{
    const auto &orders = m_ledger->orders();
    return std::count_if(orders.begin(), orders.end(), [](const ZarnDexOrderRecord &o) {
        return o.status == ZarnDexOrderStatus::openPending || o.status == ZarnDexOrderStatus::partiallyFilled;
    });
}

// --- Allowances -----------------------------------------------------------------------

void ZarnPhysicalTestnetPanelController::revokeAllowance(const QString &spender, const QString &tokenId)
{
    // The guard takes the token first and the spender second, the reverse of this method. Both are
    // QString, so a mix-up would still compile. changed() is sent only if the second part of the
    // result is true.
    if (m_allowanceGuard.revokeAllowanceInTestEnv(tokenId, spender).second)
        emit changed();
}

// --- Multichain -----------------------------------------------------------------------

void ZarnPhysicalTestnetPanelController::selectChain(ZarnSupportedTestChain chain)
{
    m_selectedChain = chain;
    // The report was made for the chain selected before and would otherwise be read as one for the
    // new chain.
    m_riskReport.reset();
    emit changed();
}

ZarnMultiChainBalanceSnapshot ZarnPhysicalTestnetPanelController::selectedBalance() const
{
    return m_multiChainHub.queryBalance(m_accountId, ZarnCanonicalChainAsset::nativeFor(m_selectedChain));
}

ZarnMultiChainFeePreview ZarnPhysicalTestnetPanelController::selectedFee() const
{
    return m_multiChainHub.previewFee(m_selectedChain);
}

QString ZarnPhysicalTestnetPanelController::riskRecipientFor(ZarnSupportedTestChain chain)
{
    // Always an address of another chain, so the simulation shows the route refusal.
    return chain == ZarnSupportedTestChain::bitcoinTestnet ? QStringLiteral("0x71C7656EC7ab88b098defB751B7401B5f6d8976F")
                                                           : QStringLiteral("tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx");
}

// Tries a transfer of one whole native coin, half of what the constructor recorded. Asset and
// chain come from m_selectedChain while balance and fee come from the caller, so the caller must
// pass those of the chain selected now.
void ZarnPhysicalTestnetPanelController::simulateRisk(const ZarnMultiChainBalanceSnapshot &balance,
                                                      const ZarnMultiChainFeePreview &fee)
{
    const ZarnCanonicalChainAsset &asset = ZarnCanonicalChainAsset::nativeFor(m_selectedChain);
    m_riskReport = ZarnTxRiskSimulationEngine::simulateTransfer(pow10(asset.decimals()), asset, balance, fee,
                                                               !m_allowanceGuard.activeAllowances().empty(),
                                                               riskRecipientFor(m_selectedChain), m_selectedChain);
    emit changed();
}

// --- Contract client ------------------------------------------------------------------

QCoro::Task<void> ZarnPhysicalTestnetPanelController::requestFaucet()
{
    // Turns null when the controller is destroyed. The coroutine may resume after that, when using
    // a member would touch freed memory.
    QPointer<ZarnPhysicalTestnetPanelController> self(this);
    // The fixture and client stay alive for this run even if the page closes.
    const std::shared_ptr<ZarnIsolatedC49ContractServer> server = m_c49Server;
    const std::shared_ptr<ZarnC49CanonicalClient> client = m_c49Client;
    // 25 times 10^8, that is 2,500,000,000 base units.
    const cpp_int amount = cpp_int(25) * 100'000'000;
    auto granting = client->requestTestZarnFaucet(amount);
    const ZarnC49FaucetResult grant = co_await std::move(granting);
    // Asked only once the grant has come back, so that the balance shown is one read after it.
    auto balancing = client->fetchAccountBalance();
    const ZarnC49BalanceResponse balance = co_await std::move(balancing);
    // Receipt and link are not shown, but an exception from either call still ends the run before
    // any member is written.
    auto receipting = client->fetchTransactionReceipt(grant.txHash);
    const ZarnC49TxReceipt receipt = co_await std::move(receipting);
    Q_UNUSED(receipt);
    const ZarnC49ExplorerLinkResult link = client->buildExplorerTxLink(grant.txHash);
    Q_UNUSED(link);
    // Checked after the last co_await: nothing suspends between here and the writes below. An
    // earlier check alone would not cover a page closed during a later wait.
    if (!self)
        co_return;
    m_c49BalanceAtomic = balance.balanceBaseUnits;
    m_lastFaucetTxHash = grant.txHash;
    emit changed();
}

// --- Desktop pairing ------------------------------------------------------------------

QString ZarnPhysicalTestnetPanelController::pairingLink(qint64 n)
{
    // n = 1 gives challenge wc_lab_1 and nonce nonce_lab_1. feeBps=8 is the same 0.08 percent that
    // runDryRunPreview() uses.
    const QString k = QString::number(n);
    return QStringLiteral("zarnwallet://exchange/connect?challenge=wc_lab_") + k + QStringLiteral("&nonce=nonce_lab_") + k
        + QStringLiteral("&pair=ZARN/USDT&side=BUY&feeBps=8&autoExecute=false&mode=TX_PER_APPROVAL");
}

void ZarnPhysicalTestnetPanelController::pairDesktop()
{
    // The counter is shared with signDesktopSwap(): pairing, signing and pairing again use 1, 2
    // and 3.
    const qint64 n = ++m_pairingCounter;
    try {
        const ZarnDesktopQrPairingRequest request = ZarnMobileDesktopPairingController::parseQrPairingUri(pairingLink(n));
        const ZarnPairedDesktopSession session = m_pairingController->approvePairing(m_accountId, request);
        m_pairedSessionId = session.sessionId;
    } catch (...) {
        // The page's own link always passes; should it not, the card stays as it was.
        zarnReportUncaughtAsyncError(std::current_exception(), QStringLiteral("lab desktop pairing"));
        return;
    }
    emit changed();
}

QCoro::Task<void> ZarnPhysicalTestnetPanelController::signDesktopSwap()
{
    QPointer<ZarnPhysicalTestnetPanelController> self(this);
    const std::shared_ptr<ZarnMobileDesktopPairingController> pairing = m_pairingController;
    const std::shared_ptr<ZarnSharedNativeDexBridge> bridge = m_nativeDexBridge;
    // What the run needs from the controller is read into locals ahead of the co_await, so the
    // signing and the swap can finish without it.
    const qint64 n = ++m_pairingCounter;
    const QString sessionId = m_pairedSessionId.value_or(QString());
    const ZarnUnsignedNativeDexEnvelope envelope = labSwapEnvelope(n);
    const std::shared_ptr<const ZarnEd25519KeyPair> key = freshSigningKey();
    auto signing = pairing->signEnvelopeForDesktop(key, envelope, sessionId);
    const ZarnSignedNativeDexEnvelope signedEnvelope = co_await std::move(signing);
    // Runs even when the page was closed during signing; only the update of the card below is
    // skipped then.
    const ZarnNativeDexSwapResult swap = bridge->executeSignedSwap(100000, envelope, signedEnvelope);
    Q_UNUSED(swap);
    if (!self)
        co_return;
    m_envelopePreview = envelope.mobileApprovalSummary();
    m_sharedTxId = signedEnvelope.txId;
    emit changed();
}

void ZarnPhysicalTestnetPanelController::revokeDesktopSession()
{
    if (!m_pairedSessionId)
        return;
    // m_pairedSessionId is kept, so the card goes on showing the session as the pairing controller
    // holds it, and canSignDesktop() is false once that session is marked revoked.
    m_pairingController->revokeSession(*m_pairedSessionId);
    emit changed();
}

// Looks the session up on each call instead of keeping a copy that could miss a revoke. The result
// points into the pairing controller's container: read it right away and do not keep it across a
// pairing or a revoke. Null when nothing was paired or the id is not found.
const ZarnPairedDesktopSession *ZarnPhysicalTestnetPanelController::pairedSession() const
{
    if (!m_pairedSessionId)
        return nullptr;
    const auto &sessions = m_pairingController->sessions();
    const auto it = sessions.constFind(*m_pairedSessionId);
    return it == sessions.constEnd() ? nullptr : &it.value();
}

bool ZarnPhysicalTestnetPanelController::canSignDesktop() const
{
    const ZarnPairedDesktopSession *session = pairedSession();
    return session && !session->revoked;
}

} // namespace zarn
