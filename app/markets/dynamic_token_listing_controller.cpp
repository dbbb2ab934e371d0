/*
 * Backs a listing screen by checking typed text, calling the listing service or the node, and
 * keeping the outcome as one status text with an error flag. The two coroutine steps share a busy
 * flag, taken in beginStep and released in endStep, so one node step runs at a time; pool creation
 * is synchronous and does not consult the flag. Both steps test a QPointer after waiting, because
 * the controller can be destroyed while a reply is pending. Creating a token ends in the same
 * service checks as listing one by id, with the creation reply as the record.
 */
#include "markets/dynamic_token_listing_controller.h"

#include "markets/engine_errors.h"
#include "platform/whole_match.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zarn {

namespace {

// Rethrowing is how the stored exception gets its type back. The pointer must not be null; callers
// pass it after a caught exception, as the service either returns a token or throws.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeEngineError(e);
    } catch (...) {
        return QStringLiteral("?");
    }
}

// A whole number that fits 64 bits.
std::optional<qint64> wholeNumber(const QString &text)
{
    const std::optional<ExactInt> value = parseExactInteger(text.trimmed(), 19);
    // The range is tested on the exact integer, before the conversion, so a value such as
    // 9223372036854775808 gives nothing instead of a changed number.
    if (!value || *value > ExactInt(std::numeric_limits<qint64>::max()) || *value < ExactInt(std::numeric_limits<qint64>::min()))
        return std::nullopt;
    return value->convert_to<qint64>();
}

// The creation reply itself stands in for the node's token record.
QCoro::Task<std::optional<nlohmann::ordered_json>> answerWith(nlohmann::ordered_json record)
{
    // The record arrives by value, so the coroutine frame owns it and it does not depend on the
    // caller's copy.
    std::optional<nlohmann::ordered_json> out = std::move(record);
    co_return out;
}

} // namespace

// The service is held by reference and must outlive the controller.
ZarnDynamicTokenListingController::ZarnDynamicTokenListingController(ZarnDynamicTokenListingService &service,
                                                                     LookUp lookUp, Create create, QObject *parent)
    : QObject(parent), m_service(service), m_lookUp(std::move(lookUp)), m_create(std::move(create))
{
}

QStringList ZarnDynamicTokenListingController::availableAssets() const
{
    // These three are present from the start, so the list is never empty and normaliseAssets can
    // take its front and back.
    QStringList out{QStringLiteral("ZARN"), QStringLiteral("USDT"), QStringLiteral("BTC")};
    for (const ZarnListedToken &token : m_service.listedTokens())
        if (!out.contains(token.symbol))
            out << token.symbol;
    return out;
}

void ZarnDynamicTokenListingController::setAssetA(const QString &symbol)
{
    m_assetA = symbol.isEmpty() ? QStringLiteral("ZARN") : symbol;
    Q_EMIT changed();
}

void ZarnDynamicTokenListingController::setAssetB(const QString &symbol)
{
    m_assetB = symbol.isEmpty() ? QStringLiteral("USDT") : symbol;
    Q_EMIT changed();
}

// With no listed tokens, an unknown A becomes "ZARN" and an unknown B becomes "BTC". No changed()
// is emitted here, so a caller that needs the signal has to send it.
void ZarnDynamicTokenListingController::normaliseAssets()
{
    const QStringList assets = availableAssets();
    if (!assets.contains(m_assetA))
        m_assetA = assets.front();
    if (!assets.contains(m_assetB))
        m_assetB = assets.back();
}

// Emits nothing; callers send changed() once the rest of their state is set.
void ZarnDynamicTokenListingController::setStatus(const QString &text, bool error)
{
    m_status = text;
    m_error = error;
}

// Every true result needs a matching endStep while the controller lives, or later node steps stay
// refused.
bool ZarnDynamicTokenListingController::beginStep()
{
    if (m_busy)
        return false;
    m_busy = true;
    m_status.reset();
    Q_EMIT changed();
    return true;
}

void ZarnDynamicTokenListingController::endStep(const QString &status, bool error)
{
    setStatus(status, error);
    // Status and busy are both final before the signal, so a slot never sees a finished status
    // with the busy flag still set.
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> ZarnDynamicTokenListingController::listTokenById(QString tokenId)
{
    const QString id = tokenId.trimmed();
    if (id.isEmpty()) {
        setStatus(QString::fromUtf8("Lütfen geçerli bir token kimliği (token_id) giriniz."), true);
        Q_EMIT changed();
        co_return;
    }
    if (!beginStep())
        co_return;

    QPointer<ZarnDynamicTokenListingController> self(this);
    std::optional<ZarnListedToken> token;
    std::exception_ptr error;
    try {
        // The look-up is copied into the service's coroutine, so that coroutine does not reach
        // back into this object for it.
        auto listing = m_service.verifyAndListTokenViaRpc(m_lookUp, id);
        token = co_await std::move(listing);
    } catch (...) {
        // Kept for later because reporting it writes members, which has to wait for the check that
        // the controller still exists.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!token) {
        endStep(QString::fromUtf8("Token doğrulama reddedildi: ") + errorText(error), true);
        co_return;
    }
    // The new token is selected as asset B before endStep emits, so one signal covers both
    // changes.
    m_assetB = token->symbol;
    endStep(QString::fromUtf8("Token RPC ile doğrulandı ve listelendi: ") + token->symbol + QStringLiteral(" (") + token->name
                + QStringLiteral(") · ID: ") + token->tokenId,
            false);
}

QCoro::Task<void> ZarnDynamicTokenListingController::createTokenViaRpc(QString symbolText, QString nameText,
                                                                       QString decimalsText, QString supplyText)
{
    const QString symbol = symbolText.trimmed().toUpper();
    const QString name = nameText.trimmed();
    const std::optional<qint64> decimals = wholeNumber(decimalsText);
    const std::optional<qint64> supply = wholeNumber(supplyText);
    // Decimals need only be a whole number here; the service applies the range 0 to 18 when it
    // admits the record.
    if (symbol.isEmpty() || name.isEmpty() || !decimals || !supply || *supply <= 0) {
        setStatus(QString::fromUtf8("Token oluşturma için geçerli sembol, ad, ondalık ve arz giriniz."), true);
        Q_EMIT changed();
        co_return;
    }
    if (!beginStep())
        co_return;

    ZarnRpcService::TokenCreation request;
    request.symbol = symbol;
    request.name = name;
    request.decimals = *decimals;
    request.initialSupplyUnits = *supply;
    request.creatorAddress = QString::fromLatin1(kCreatorAddress);
    request.expectedGenesisHash = ZarnRpcService::pinnedGenesisHash();

    // The service outlives the page; this frame may outlive the controller.
    ZarnDynamicTokenListingService &service = m_service;
    QPointer<ZarnDynamicTokenListingController> self(this);
    std::optional<ZarnListedToken> token;
    QString tokenId;
    std::exception_ptr error;
    try {
        auto creating = m_create(request);
        const nlohmann::ordered_json created = co_await std::move(creating);
        // A reply that is not an object is treated like one without the member and ends in
        // RPC_MISSING_TOKEN_ID.
        const auto id = created.is_object() ? created.find("token_id") : created.end();
        // A numeric id is taken as its JSON text, so 12345678 becomes "12345678", the same form
        // the service derives when it compares ids.
        if (id != created.end() && !id->is_null())
            tokenId = (id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString::fromStdString(id->dump()))
                          .trimmed();
        if (tokenId.isEmpty())
            throw EngineFormatError(QStringLiteral("RPC_MISSING_TOKEN_ID"));
        // Sent before the listing checks, so the page has the id even if the listing is then
        // refused. Without a controller the signal is skipped but the listing goes on.
        if (self)
            Q_EMIT tokenIdReceived(tokenId);
        // The replay ignores the id it is asked for and returns the creation reply, so that reply
        // must itself carry the chain, symbol, name, decimals, supply and mint authority the
        // service tests.
        ZarnDynamicTokenListingService::Fetch replay = [created](QString) { return answerWith(created); };
        auto listing = service.verifyAndListTokenViaRpc(replay, tokenId);
        token = co_await std::move(listing);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!token) {
        endStep(QString::fromUtf8("Token oluşturma RPC bağlantısı reddedildi: ") + errorText(error), true);
        co_return;
    }
    m_assetB = token->symbol;
    endStep(QString::fromUtf8("Testnet RPC token oluşturuldu ve listelendi: ") + token->symbol + QStringLiteral(" (")
                + token->tokenId + QStringLiteral(") · Zincir: ") + QString::fromLatin1(ZarnDynamicTokenListingService::kOwnChainId),
            false);
}

std::optional<double> ZarnDynamicTokenListingController::parseReserve(const QString &text)
{
    // Accepts forms such as "5.", ".5" and "1e5"; "1,5" and empty text do not match.
    static const QRegularExpression number(QStringLiteral("[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?"));
    static const QRegularExpression infinity(QStringLiteral("[+-]?(?:infinity|inf)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString t = text.trimmed();
    // Infinity counts as a number here, so a positive one passes the test for values above zero
    // and is refused later by reserveUnits with its own code.
    if (wholeMatch(infinity, t))
        return t.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::infinity();
    if (!wholeMatch(number, t))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (ok)
        return value;
    // The form is a number, only too large for a double.
    return t.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                          : std::numeric_limits<double>::infinity();
}

qint64 ZarnDynamicTokenListingController::reserveUnits(double reserve)
{
    // For example, 1.5 coins become 150000000 units, while 0.000000004 scales to 0.4 and rounds to
    // 0 units.
    const double scaled = reserve * kUnitsPerCoin;
    // 2^63 is the first double outside 64 bits.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9223372036854775808.0)
        throw EngineArgumentError(QStringLiteral("INVALID_RESERVE_AMOUNT"));
    const double rounded = std::round(scaled); // halves away from zero
    // Tested again on the rounded value, because converting a double outside the 64-bit range to
    // an integer is undefined.
    if (std::fabs(rounded) >= 9223372036854775808.0)
        throw EngineArgumentError(QStringLiteral("INVALID_RESERVE_AMOUNT"));
    return qint64(rounded);
}

void ZarnDynamicTokenListingController::createPool(const QString &reserveAText, const QString &reserveBText)
{
    const std::optional<double> reserveA = parseReserve(reserveAText);
    const std::optional<double> reserveB = parseReserve(reserveBText);
    // Written as "not greater than zero" so that a NaN would be refused as well.
    if (!reserveA || !reserveB || !(*reserveA > 0) || !(*reserveB > 0)) {
        setStatus(QString::fromUtf8("Geçersiz havuz rezerv miktarı: 0’dan büyük değer giriniz."), true);
        Q_EMIT changed();
        return;
    }
    try {
        // Conversion sits inside the try block so its refusal reaches the status line in the same
        // way as one from the service.
        const qint64 unitsA = reserveUnits(*reserveA);
        const qint64 unitsB = reserveUnits(*reserveB);
        const ZarnDynamicPoolCreationResult created =
            m_service.createDynamicLiquidityPool(m_assetA, m_assetB, unitsA, unitsB);
        setStatus(QString::fromUtf8("Dinamik havuz oluşturuldu: ") + created.poolId + QStringLiteral(" (") + m_assetA
                      + QLatin1Char('/') + m_assetB + QString::fromUtf8(") · Kalıcı Kilit: ")
                      + exactText(created.permanentlyLockedLp)
                      + QString::fromUtf8(" LP · LP Ücreti: %0 · Takas Komisyonu: %0.08"),
                  false);
    } catch (...) {
        setStatus(QString::fromUtf8("Havuz oluşturulamadı: ") + errorText(std::current_exception()), true);
    }
    Q_EMIT changed();
}

} // namespace zarn
