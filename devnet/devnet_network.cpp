#include "devnet/devnet_network.h"

#include "accounts/relay/relay_configuration.h"
#include "chain/node/node_configuration.h"
#include "devnet/devnet_door.h"
#include "devnet/devnet_lab_server.h"
#include "devnet/devnet_log.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "devnet/services/fake_own_node.h"
#include "devnet/services/devnet_limits.h"
#include "devnet/services/fake_sync_relay.h"
#include "devnet/services/own_chain_address.h"
#include "devnet_config.h"
#include "platform/app_data_location.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform_config.h"
#include "platform/random_source.h"
#include "chain/node/rpc_service.h"

#include <QCoreApplication>
#include <QtConcurrent>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstring>
#include <stdexcept>

namespace zarn::devnet {

using zarn::test::FakeResponse;
using zarn::test::RecordedRequest;
using Json = DevnetNetwork::Json;

namespace {

// E-mail codes are kept for reading: a few per address, for an hour, for so many addresses.
constexpr int kMaxMailAddresses = 1024;
constexpr int kMaxMailCodesPerAddress = 5;
constexpr qint64 kMailKeptMs = 60 * 60 * 1000;
constexpr qint64 kPruneEveryMs = 60 * 1000;
constexpr qsizetype kMaxControlBody = 64 * 1024;
const QString kChainPrefix = QStringLiteral("/api/v52/kw6");

std::string ss(const QString &s) { return s.toStdString(); }

FakeResponse refusal(int status, const char *code) { return devnetRefusal(status, code); }

// One size and one depth for every request body, below what the journal and snapshot
// hold once they wrap it; the services see nothing larger or deeper.
std::optional<FakeResponse> refuseOversizedBody(const RecordedRequest &request)
{
    if (request.body.isEmpty())
        return std::nullopt;
    const JsonBounds bounds = checkJsonBounds(std::string_view(request.body.constData(), std::size_t(request.body.size())),
                                              std::size_t(devnet_limits::kMaxRequestBytes), devnet_limits::kMaxRequestDepth);
    if (bounds == JsonBounds::TooLarge)
        return refusal(413, "REQUEST_TOO_LARGE");
    if (bounds == JsonBounds::TooDeep)
        return refusal(400, "JSON_TOO_DEEP");
    return std::nullopt;
}

// How an entry that stays an object changed: {"set": {member: value}, "in": {member:
// change}, "drop": [member]}. Objects are followed this many levels down (the entry, an
// account's record, one of its maps), so a change nests no deeper than the value it
// carries by more than a stored record's wrap allows, and writes what a request changed
// rather than the whole entry again.
constexpr int kChangeLevels = 3;

Json changeOf(const Json &before, const Json &after, int levels)
{
    Json set = Json::object(), in = Json::object(), drop = Json::array();
    for (const auto &[k, v] : after.items()) {
        const auto old = before.find(k);
        if (old == before.end()) {
            set[k] = v;
        } else if (*old == v) {
            continue;
        } else if (levels > 1 && old->is_object() && v.is_object()) {
            Json inner = changeOf(*old, v, levels - 1);
            if (!inner.empty())
                in[k] = std::move(inner);
        } else {
            set[k] = v;
        }
    }
    for (const auto &[k, v] : before.items())
        if (!after.contains(k))
            drop.push_back(k);
    Json change = Json::object();
    if (!set.empty())
        change["set"] = std::move(set);
    if (!in.empty())
        change["in"] = std::move(in);
    if (!drop.empty())
        change["drop"] = std::move(drop);
    return change;
}

void applyChange(Json &target, const Json &change, int levels)
{
    if (levels <= 0 || !target.is_object() || !change.is_object())
        throw std::runtime_error("entry change that does not fit its entry");
    for (const auto &[part, members] : change.items()) {
        if (part == "set" && members.is_object()) {
            for (const auto &[k, v] : members.items())
                target[k] = v;
        } else if (part == "in" && members.is_object()) {
            for (const auto &[k, v] : members.items()) {
                const auto it = target.find(k);
                if (it == target.end())
                    throw std::runtime_error("entry change for a member the entry lacks");
                applyChange(*it, v, levels - 1);
            }
        } else if (part == "drop" && members.is_array()) {
            for (const Json &k : members) {
                if (!k.is_string())
                    throw std::runtime_error("entry change drops no member");
                target.erase(k.get<std::string>());
            }
        } else {
            throw std::runtime_error("entry change of an unknown shape");
        }
    }
}

} // namespace

// One listening server whose answers come from a function.
class DevnetNetwork::Router final : public zarn::test::FakeHttpServer {
public:
    Router(quint16 port, std::function<FakeResponse(const RecordedRequest &)> answer)
        : FakeHttpServer(Options{false, port, true, false, devnetHttpLimits()}), m_answer(std::move(answer))
    {
    }
    FakeResponse handle(const RecordedRequest &request) override
    {
        if (auto refused = refuseBrowserRequest(request, port()))
            return *refused;
        if (auto refused = refuseOversizedBody(request))
            return *refused;
        return m_answer(request);
    }

private:
    std::function<FakeResponse(const RecordedRequest &)> m_answer;
};

QString DevnetOptions::defaultDataDir()
{
    return AppDataLocation::applicationSupportDirectory(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                                        QString::fromUtf8(zarn::build::kCompanyName), QStringLiteral("zarn_devnet"));
}

DevnetNetwork::DevnetNetwork(DevnetOptions options, DevnetStore &store)
    : m_options(std::move(options)), m_store(store),
      m_ledger(std::make_shared<Ledger>(NodeConfiguration::builtIn().pinnedGenesisHash))
{
    if (m_options.faucetUnits <= 0)
        m_options.faucetUnits = build::kFaucetUnits;
    if (m_options.powRewardUnits < 0)
        m_options.powRewardUnits = build::kPowRewardUnits;
    const zarn::test::FakeHttpServer::Options behind{false, 0, false, false};
    m_node = std::make_unique<zarn::test::FakeOwnNode>(behind);
    m_chain = std::make_unique<zarn::test::FakeAuthoritativeChain>(QString(), behind);
    m_relay = std::make_unique<zarn::test::FakeSyncRelay>(behind);

    const QByteArray seed = QByteArray::fromHex(build::kValidatorSeedHex);
    m_node->setValidatorSeed(seed);
    // The node's genesis demo account holds the supply, so the app's history of that
    // account lists every grant.
    m_genesisAddress = QString::fromLatin1(ZarnRpcService::kGenesisDemoAccount);
    m_node->useLedger(m_ledger);
    m_chain->useLedger(m_ledger);
    m_chain->resolveName = [this](const QString &query) { return m_relay->addressForName(query); };
    m_node->issueEmailCode = [this](const QString &email) {
        const QString code = QStringLiteral("%1").arg(Platform::random().uniform(1000000), 6, 10, QLatin1Char('0'));
        keepMailCode(email.trimmed().toLower(), code);
        say(QStringLiteral("e-mail code for %1: %2").arg(logText(email.trimmed()), code));
        return code;
    };
    m_node->maxEmailEntries = kMaxMailAddresses;
    // Mining pays the wallet the start names, when it is the own address of an account
    // signed in on this devnet: a start from anyone else has no one to pay.
    m_node->refusePayout = [this](const QString &address) -> std::optional<QString> {
        if (m_relay->signedInAccountHolds(address))
            return std::nullopt;
        return QString::fromLatin1(zarn::test::FakeOwnNode::kNoPayoutAccount);
    };
    m_relay->onAddressLearned = [this](const QString &address) {
        if (m_restoring || m_ledger->hasHistory(address))
            return;
        QString code;
        if (grant(address, QString::fromLatin1(Ledger::kOwnAsset), m_options.faucetUnits, &code).isEmpty())
            say(QStringLiteral("faucet refused for %1: %2").arg(logText(address), code));
    };
    m_ledger->setJournal([this](const Json &record) {
        if (!m_restoring)
            m_store.append(Json{{"kind", "ledger"}, {"record", record}});
    });
    QObject::connect(&m_snapshotWatcher, &QFutureWatcher<DevnetStore::SnapshotResult>::finished, &m_blockTimer, [this] {
        if (m_snapshotRunning)
            finishSnapshot(m_snapshot.result());
    });
    m_blockTimer.setInterval(std::max(1, m_options.blockIntervalMs));
    QObject::connect(&m_blockTimer, &QTimer::timeout, [this] {
        try {
            sealBlock();
            // Sessions that ended go now and then, not only when someone signs in.
            const qint64 now = Platform::clock().nowUtcMs();
            if (!m_failed && now - m_lastPruneMs >= kPruneEveryMs) {
                m_lastPruneMs = now;
                m_relay->pruneSessions(now);
                persistChanges();
            }
        } catch (const std::exception &e) {
            stopAfterStorageFailure((std::string("cannot seal a block: ") + e.what()).c_str(), false);
        }
    });
}

DevnetNetwork::~DevnetNetwork() = default;

void DevnetNetwork::say(const QString &line) const
{
    if (log)
        log(line);
}

quint16 DevnetNetwork::port() const { return m_main ? m_main->port() : 0; }
quint16 DevnetNetwork::chainPort() const { return m_chainServer ? m_chainServer->port() : 0; }
quint16 DevnetNetwork::labPort() const { return m_labServer ? m_labServer->port() : 0; }

void DevnetNetwork::restore(const DevnetStore::Loaded &loaded)
{
    m_restoring = true;
    const auto done = qScopeGuard([this] { m_restoring = false; });
    std::map<std::string, Json> relay, node;
    // Every entry is checked as it comes in, so a refusal names the record that holds it.
    auto put = [](std::map<std::string, Json> &into, const std::string &name, const Json &value, const std::string &service) {
        if (value.is_null()) {
            into.erase(name);
            return;
        }
        const std::optional<QString> wrong = service == "relay" ? zarn::test::FakeSyncRelay::checkEntry(name, value)
                                                                : zarn::test::FakeOwnNode::checkEntry(name, value);
        if (wrong)
            throw std::runtime_error(wrong->toStdString());
        into[name] = value;
    };
    auto merge = [&](const Json &entries, const std::string &service) {
        if (!entries.is_object())
            throw std::runtime_error("state entries are no object");
        for (const auto &[k, v] : entries.items())
            put(service == "relay" ? relay : node, k, v, service);
    };
    const auto damaged = [](const QString &file, qint64 offset, const std::exception &e) {
        return DevnetDamagedError(file, offset, QString::fromUtf8(e.what()));
    };
    if (loaded.legacyState) {
        // An older devnet's whole state in one document; the next snapshot replaces it.
        try {
            m_ledger->restore(loaded.legacyState->at("ledger"));
            merge(loaded.legacyState->at("relay"), "relay");
            merge(loaded.legacyState->at("node"), "node");
        } catch (const std::exception &e) {
            throw damaged(m_store.legacySnapshotPath(), 0, e);
        }
        m_convertLegacy = true;
    }
    for (const DevnetStore::Entry &e : loaded.entries) {
        try {
            put(e.service == "relay" ? relay : node, e.name, e.value, e.service);
        } catch (const std::exception &error) {
            throw damaged(m_store.snapshotPath(), e.offset, error);
        }
    }
    m_ledger->reserve(loaded.snapshotLseq + qint64(loaded.records.size()));
    for (const DevnetStore::HistorySegment &segment : loaded.history) {
        qint64 payloadOffset = 0;
        const QByteArray records = DevnetStore::readHistory(segment, &payloadOffset);
        try {
            m_ledger->applyEncoded(records, segment.firstLseq);
        } catch (const Ledger::RecordError &e) {
            throw damaged(segment.path, payloadOffset + e.offset(), e);
        }
    }
    if (loaded.checkpoint) {
        try {
            m_ledger->verify(*loaded.checkpoint);
        } catch (const std::exception &e) {
            throw damaged(m_store.snapshotPath(), loaded.checkpointOffset, e);
        }
    }
    for (const DevnetStore::Record &r : loaded.records) {
        try {
            const std::string kind = r.json.at("kind").get<std::string>();
            if (kind == "ledger")
                m_ledger->apply(r.json.at("record"));
            else if (kind == "state" && (r.json.at("service") == "relay" || r.json.at("service") == "node")) {
                const std::string service = r.json.at("service").get<std::string>();
                merge(r.json.at("puts"), service);
                // Changes to entries held already, written by a devnet that journals them.
                if (const auto changes = r.json.find("changes"); changes != r.json.end()) {
                    if (!changes->is_object())
                        throw std::runtime_error("state changes are no object");
                    auto &into = service == "relay" ? relay : node;
                    for (const auto &[k, change] : changes->items()) {
                        const auto it = into.find(k);
                        if (it == into.end())
                            throw std::runtime_error("change to an entry the state does not hold: " + k.substr(0, 64));
                        Json value = it->second;
                        applyChange(value, change, kChangeLevels);
                        put(into, k, value, service);
                    }
                }
            } else
                throw std::runtime_error("unknown devnet record " + kind);
        } catch (const std::exception &e) {
            throw damaged(r.file, r.offset, e);
        }
    }
    Json relayEntries = Json::object(), nodeEntries = Json::object();
    for (const auto &[k, v] : relay)
        relayEntries[k] = v;
    for (const auto &[k, v] : node)
        nodeEntries[k] = v;
    try {
        m_relay->restoreState(relayEntries);
        m_node->restoreState(nodeEntries);
    } catch (const std::exception &e) {
        throw damaged(m_store.folder(), 0, e);
    }
    m_relayEntries.clear();
    m_nodeEntries.clear();
    for (auto &[k, v] : relay)
        m_relayEntries[k] = std::make_shared<const Json>(std::move(v));
    for (auto &[k, v] : node)
        m_nodeEntries[k] = std::make_shared<const Json>(std::move(v));
}

bool DevnetNetwork::listen(QString *error, quint16 *failedPort)
{
    m_main = std::make_unique<Router>(m_options.port,
                                      [this](const RecordedRequest &r) { return served(r, guarded(r.path, [&] { return route(r); })); });
    if (!m_main->listening()) {
        *error = m_main->listenError();
        *failedPort = m_options.port;
        return false;
    }
    m_chainServer = std::make_unique<Router>(m_options.chainPort,
                                             [this](const RecordedRequest &r) { return served(r, guarded(r.path, [&] { return m_chain->handle(r); })); });
    if (!m_chainServer->listening()) {
        *error = m_chainServer->listenError();
        *failedPort = m_options.chainPort;
        return false;
    }
    if (m_options.labPort) {
        // Its state is in memory only, so it needs neither the guard nor the journal.
        m_labServer = std::make_unique<DevnetLabServer>(*m_options.labPort);
        if (!m_labServer->listening()) {
            *error = m_labServer->listenError();
            *failedPort = *m_options.labPort;
            return false;
        }
    }
    return true;
}

void DevnetNetwork::start()
{
    if (m_ledger->transferCount() == 0)
        m_ledger->mint(m_genesisAddress, QString::fromLatin1(Ledger::kOwnAsset), build::kGenesisSupplyUnits, QStringLiteral("genesis"));
    // An older devnet's state.json gives way to a snapshot and its history at once.
    if (m_convertLegacy)
        startSnapshot(true);
    m_blockTimer.start();
}

void DevnetNetwork::creditParticipation()
{
    // While the node mines, each block brings one miner in turn the reward the hub and
    // the chain report, out of the genesis supply like any grant: one booking a block,
    // however many mine.
    if (m_options.powRewardUnits <= 0)
        return;
    const std::optional<QString> payout = m_node->takeMiningTurn();
    if (!payout)
        return;
    const QString txId = QStringLiteral("reward_%1").arg(m_ledger->transferCount() + 1, 8, 10, QLatin1Char('0'));
    const auto booking = m_ledger->book(m_genesisAddress, *payout, QString::fromLatin1(Ledger::kOwnAsset), m_options.powRewardUnits, 0,
                                        QStringLiteral("reward"), txId, Platform::clock().nowUtcMs());
    if (!booking.ok && !m_rewardRefused) {
        m_rewardRefused = true;
        say(QStringLiteral("no mining reward for %1: %2").arg(logText(*payout), booking.code));
    }
}

bool DevnetNetwork::sealBlock()
{
    if (m_failed)
        return false;
    creditParticipation();
    const auto block = m_ledger->sealBlock(Platform::clock().nowUtcMs());
    compactIfDue();
    return block.has_value();
}

QString DevnetNetwork::grant(const QString &address, const QString &asset, qint64 units, QString *code)
{
    const QString txId = QStringLiteral("faucet_%1").arg(m_ledger->transferCount() + 1, 8, 10, QLatin1Char('0'));
    const auto booking = m_ledger->book(m_genesisAddress, address, asset, units, 0, QStringLiteral("faucet"), txId,
                                        Platform::clock().nowUtcMs());
    if (!booking.ok) {
        *code = booking.code;
        return {};
    }
    say(QStringLiteral("faucet: %1 units of %2 to %3 (%4)").arg(units).arg(logText(asset), logText(address), txId));
    return txId;
}

FakeResponse DevnetNetwork::served(const RecordedRequest &request, FakeResponse response) const
{
    if (m_options.logRequests)
        // As sent (escapes kept, so a decoded line feed cannot forge a log line), cut short.
        // One arg() call: a second would read "%0A" in the path as its placeholder.
        say(QStringLiteral("served %1 %2: %3")
                .arg(QString::fromLatin1(request.method.left(16)), request.rawPath.left(200), QString::number(response.status)));
    return response;
}

FakeResponse DevnetNetwork::guarded(const QString &path, const std::function<FakeResponse()> &answer)
{
    if (m_failed)
        return refusal(503, "DEVNET_STORAGE_FAILED");
    try {
        FakeResponse response;
        try {
            response = answer();
        } catch (const DevnetStorageError &) {
            throw;
        } catch (const DevnetRecordRefused &) {
            // Nothing of it reached the disk: nothing of it stays.
            undoUnpersistedChanges();
            response = refusal(413, "STATE_TOO_LARGE");
        } catch (const std::exception &e) {
            // A request the services could not take (a member of the wrong type, say):
            // refuse it and keep serving; whatever it changed is still kept below.
            say(QStringLiteral("refused a request to %1: %2").arg(logText(path), logText(QString::fromUtf8(e.what()), 300)));
            response = refusal(400, "BAD_REQUEST");
        }
        try {
            persistChanges();
        } catch (const DevnetRecordRefused &) {
            // What the services hold now cannot be written: they went back to what was.
            response = refusal(413, "STATE_TOO_LARGE");
        }
        compactIfDue();
        return response;
    } catch (const DevnetStorageError &e) {
        return stopAfterStorageFailure(e.what(), e.recordTakenBack());
    } catch (const std::exception &e) {
        return stopAfterStorageFailure(e.what(), true);
    }
}

FakeResponse DevnetNetwork::stopAfterStorageFailure(const char *why, bool recordTakenBack)
{
    // What the services hold may be ahead of the disk now: answer nothing more.
    say(QStringLiteral("cannot keep the state: %1; stopping").arg(logText(QString::fromUtf8(why), 300)));
    m_failed = true;
    m_blockTimer.stop();
    if (onStorageFailure)
        onStorageFailure();
    if (recordTakenBack)
        return refusal(503, "DEVNET_STORAGE_FAILED");
    // The record may still reach the disk and be booked at the next start: no answer
    // at all, rather than a refusal the client could take as "not booked" and resend.
    FakeResponse none;
    none.dropConnection = true;
    return none;
}

FakeResponse DevnetNetwork::route(const RecordedRequest &request)
{
    if (request.path == QLatin1String("/rpc"))
        return m_node->handle(request);
    if (request.path == kChainPrefix || request.path.startsWith(kChainPrefix + QLatin1Char('/'))) {
        RecordedRequest inner = request;
        inner.path = request.path.mid(kChainPrefix.size());
        return m_chain->handle(inner);
    }
    if (request.path.startsWith(QLatin1String("/devnet/v1/")))
        return control(request);
    return m_relay->handle(request);
}

FakeResponse DevnetNetwork::control(const RecordedRequest &request)
{
    const QString what = request.path.mid(11);
    if (request.method == "GET" && what == QLatin1String("status"))
        return FakeResponse::orderedJson(status());
    if (request.method == "GET" && what == QLatin1String("mail")) {
        const QString email = request.query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded).trimmed().toLower();
        Json codes = Json::array();
        for (const auto &[code, at] : m_mail.value(email))
            codes.push_back(Json{{"code", ss(code)}, {"sent_at_ms", at}});
        return FakeResponse::orderedJson(Json{{"ok", true}, {"email", ss(email)}, {"codes", codes}});
    }
    if (request.method == "POST" && what == QLatin1String("faucet")) {
        if (request.body.size() > kMaxControlBody)
            return refusal(413, "BODY_TOO_LARGE");
        const Json body = parseBoundedJson<Json>(request.body, std::size_t(kMaxControlBody));
        if (!body.is_object())
            return refusal(400, "INVALID_JSON_BODY");
        const Json address = body.value("address", Json());
        const Json asset = body.value("asset", Json(Ledger::kOwnAsset));
        const Json amount = body.value("amount_units", Json(m_options.faucetUnits));
        if (!address.is_string() || !zarn::test::isOwnChainAddress(QString::fromStdString(address.get<std::string>())))
            return refusal(400, "INVALID_ADDRESS");
        static const QRegularExpression assetShape(QStringLiteral("\\A[A-Z0-9]{1,16}\\z"));
        if (!asset.is_string() || !assetShape.match(QString::fromStdString(asset.get<std::string>())).hasMatch())
            return refusal(400, "INVALID_ASSET");
        if (!amount.is_number_integer() || amount.get<qint64>() <= 0)
            return refusal(400, "INVALID_AMOUNT");
        // Grants come from the genesis supply, which holds the own coin only.
        if (m_ledger->balance(m_genesisAddress, QString::fromStdString(asset.get<std::string>())) == 0)
            return refusal(409, "NO_SUPPLY_OF_ASSET");
        QString code;
        const QString txId = grant(QString::fromStdString(address.get<std::string>()), QString::fromStdString(asset.get<std::string>()),
                                   amount.get<qint64>(), &code);
        if (txId.isEmpty())
            return refusal(409, code.toUtf8().constData());
        return FakeResponse::orderedJson(Json{{"ok", true}, {"tx_id", ss(txId)}, {"address", address}, {"asset", asset}, {"amount_units", amount}});
    }
    return refusal(404, "NOT_FOUND");
}

void DevnetNetwork::keepMailCode(const QString &email, const QString &code)
{
    const qint64 now = Platform::clock().nowUtcMs();
    auto &codes = m_mail[email];
    codes.append({code, now});
    while (codes.size() > kMaxMailCodesPerAddress)
        codes.removeFirst();
    if (m_mail.size() <= kMaxMailAddresses)
        return;
    // Over the bound: first what is old, then the address that heard from us longest ago.
    for (auto it = m_mail.begin(); it != m_mail.end();)
        it = now - it->last().second > kMailKeptMs ? m_mail.erase(it) : std::next(it);
    while (m_mail.size() > kMaxMailAddresses) {
        auto oldest = m_mail.begin();
        for (auto it = m_mail.begin(); it != m_mail.end(); ++it)
            if (it->last().second < oldest->last().second)
                oldest = it;
        m_mail.erase(oldest);
    }
}

Json DevnetNetwork::status() const
{
    Json j;
    j["ok"] = true;
    j["network"] = kRelayLabNetworkId;
    j["pid"] = QCoreApplication::applicationPid();
    j["port"] = port();
    j["chain_port"] = chainPort();
    if (m_labServer)
        j["lab_port"] = labPort();
    j["data_dir"] = ss(m_store.folder());
    j["height"] = m_ledger->height();
    j["head_hash"] = ss(m_ledger->headHash());
    j["pending"] = m_ledger->pendingCount();
    j["genesis_address"] = ss(m_genesisAddress);
    j["total_units"] = m_ledger->totalUnits();
    j["genesis_supply_units"] = build::kGenesisSupplyUnits;
    return j;
}

bool DevnetNetwork::persist(const char *service, Json puts, DevnetStore::Entries &kept)
{
    // Only entries that changed: a request that touched an entry and left it as it was
    // writes nothing.
    for (auto it = puts.begin(); it != puts.end();) {
        const auto k = kept.find(it.key());
        const bool same = it->is_null() ? k == kept.end() : k != kept.end() && *k->second == *it;
        it = same ? puts.erase(it) : std::next(it);
    }
    if (puts.empty())
        return false;
    // An entry that stays an object is written as its change: a small push to a large
    // account writes what it changed. Each entry must still fit the snapshot that will
    // hold it whole, under the limits the loader reads it with.
    Json whole = Json::object(), changes = Json::object();
    for (const auto &[k, v] : puts.items()) {
        if (!v.is_null()) {
            const std::string framed = std::string(R"({"service":")") + service + R"(","name":)" + Json(k).dump() + R"(,"value":)" + v.dump() + "}";
            if (checkJsonBounds(framed, std::size_t(DevnetJournal::kMaxPayload), devnet_limits::kMaxStoredDepth) != JsonBounds::Fits)
                throw DevnetRecordRefused("entry larger or deeper than a snapshot takes");
        }
        const auto old = kept.find(k);
        if (old != kept.end() && old->second->is_object() && v.is_object())
            changes[k] = changeOf(*old->second, v, kChangeLevels);
        else
            whole[k] = v;
    }
    Json record{{"kind", "state"}, {"service", service}, {"puts", std::move(whole)}};
    if (!changes.empty())
        record["changes"] = std::move(changes);
    m_store.append(std::move(record));
    for (auto &[k, v] : puts.items()) {
        if (v.is_null())
            kept.erase(k);
        else
            kept[k] = std::make_shared<const Json>(std::move(v));
    }
    return true;
}

void DevnetNetwork::persistChanges()
{
    // What the disk refuses goes back to what the disk holds: the entries this request
    // changed return to their last kept value.
    const auto undo = [](const Json &puts, const DevnetStore::Entries &kept) {
        Json back = Json::object();
        for (const auto &[k, v] : puts.items()) {
            const auto it = kept.find(k);
            back[k] = it == kept.end() ? Json() : *it->second;
        }
        return back;
    };
    const Json relay = m_relay->takeChanges();
    const Json node = m_node->takeChanges();
    try {
        persist("relay", relay, m_relayEntries);
    } catch (const DevnetRecordRefused &) {
        m_relay->applyChanges(undo(relay, m_relayEntries));
        m_node->applyChanges(undo(node, m_nodeEntries));
        throw;
    }
    try {
        persist("node", node, m_nodeEntries);
    } catch (const DevnetRecordRefused &) {
        m_node->applyChanges(undo(node, m_nodeEntries));
        throw;
    }
}

void DevnetNetwork::undoUnpersistedChanges()
{
    const auto undo = [](const Json &puts, const DevnetStore::Entries &kept) {
        Json back = Json::object();
        for (const auto &[k, v] : puts.items()) {
            const auto it = kept.find(k);
            back[k] = it == kept.end() ? Json() : *it->second;
        }
        return back;
    };
    m_relay->applyChanges(undo(m_relay->takeChanges(), m_relayEntries));
    m_node->applyChanges(undo(m_node->takeChanges(), m_nodeEntries));
}

void DevnetNetwork::compactIfDue()
{
    if (m_snapshotRunning || m_snapshotQueued || m_store.recordsSinceSnapshot() < m_options.snapshotEveryRecords)
        return;
    // After the answer that made it due has left.
    m_snapshotQueued = true;
    QTimer::singleShot(0, &m_blockTimer, [this] {
        m_snapshotQueued = false;
        if (m_failed || m_snapshotRunning)
            return;
        try {
            startSnapshot(false);
        } catch (const DevnetStorageError &e) {
            stopAfterStorageFailure(e.what(), true);
        } catch (const std::exception &e) {
            // Nothing was lost: the journal goes on and the next one tries again.
            m_snapshotRunning = false;
            say(QStringLiteral("cannot start a snapshot: %1").arg(logText(QString::fromUtf8(e.what()), 300)));
        }
    });
}

DevnetStore::SnapshotInput DevnetNetwork::snapshotInput()
{
    // A copy of what a snapshot holds, made at once on this thread; the entries are
    // shared and never changed in place, the ledger's rows are copied.
    DevnetStore::SnapshotInput input;
    m_store.beginSnapshot(input);
    input.lseq = m_ledger->lastSequence();
    input.relay = m_relayEntries;
    input.node = m_nodeEntries;
    input.checkpoint = m_ledger->checkpoint();
    input.newHistory = DevnetStore::historyChunks(*m_ledger, m_store.historyLastLseq(), input.lseq);
    return input;
}

void DevnetNetwork::startSnapshot(bool wait)
{
    DevnetStore::SnapshotInput input = snapshotInput();
    const QString folder = m_store.folder();
    if (wait) {
        const DevnetStore::SnapshotResult result = DevnetStore::writeSnapshot(folder, std::move(input));
        finishSnapshot(result);
        if (!result.ok)
            throw DevnetStorageError(result.error.toStdString());
        return;
    }
    m_snapshotRunning = true;
    m_snapshot = QtConcurrent::run([folder, input = std::move(input)]() mutable { return DevnetStore::writeSnapshot(folder, std::move(input)); });
    m_snapshotWatcher.setFuture(m_snapshot);
}

void DevnetNetwork::finishSnapshot(const DevnetStore::SnapshotResult &result)
{
    m_snapshotRunning = false;
    m_store.finishSnapshot(result);
    // In place, it is the snapshot the next start reads, even when its flush failed.
    m_convertLegacy = m_convertLegacy && !result.ok && !result.published;
    // The journals it would have replaced stay: nothing is lost, the next one tries again.
    if (!result.ok && result.published)
        say(QStringLiteral("wrote a snapshot the disk did not confirm: %1 (the journals it holds are kept)").arg(result.error));
    else if (!result.ok)
        say(QStringLiteral("cannot write a snapshot: %1 (the journal keeps everything)").arg(result.error));
    if (onSnapshotWritten)
        onSnapshotWritten(result.ok);
}

void DevnetNetwork::flush()
{
    if (m_failed)
        return; // the disk holds the last state that was told; keep it
    m_blockTimer.stop();
    persistChanges();
    if (m_snapshotRunning) {
        m_snapshot.waitForFinished();
        finishSnapshot(m_snapshot.result());
    }
    if (m_store.recordsSinceSnapshot() > 0 || m_convertLegacy || m_store.history().empty())
        startSnapshot(true);
}

} // namespace zarn::devnet
