// zarn_devnet: the local test network the app's built-in endpoints point at.
#include "devnet/devnet_network.h"
#include "devnet/devnet_store.h"
#include "security/runtime/canonical_precision_accounting_bridge.h"
#include "platform_config.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zarn::devnet::DevnetNetwork;
using zarn::devnet::DevnetOptions;
using zarn::devnet::DevnetStore;
using Json = nlohmann::ordered_json;

// Exit codes: 1 bad arguments or a failed write, 2 a port is taken, 3 the data folder
// is in use, damaged or holds history past its snapshot.
constexpr int kExitUsage = 1;
constexpr int kExitPort = 2;
constexpr int kExitFolder = 3;

// Both ends stay -1 until socketpair() in main fills them, and the handlers are set only after
// that, so onSignal has an open descriptor to write to. The handler writes to [1]; the notifier in
// main reads from [0].
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed. It sends
// one byte and leaves the quitting to the event loop, which wakes through the notifier in main.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void say(const QString &line)
{
    // One message, one line: whatever outside text it holds was escaped on its way here.
    QString text = line;
    text.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    std::fprintf(stderr, "zarn_devnet: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Takes 0 to 65535; "65536", "-1" and an empty text are refused and leave *out as it was. 0
// passes, since the options use it for any free port.
bool parsePort(const QString &text, quint16 *out)
{
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v > 65535)
        return false;
    *out = quint16(v);
    return true;
}

// "zarn_devnet faucet <address> [amount in ZARN]" against a running instance.
int runFaucet(const QStringList &args, quint16 port)
{
    // args no longer holds the word "faucet": main passes what follows it, so the sizes allowed
    // are 1 and 2.
    if (args.isEmpty() || args.size() > 2) {
        say(QStringLiteral("usage: zarn_devnet [--port N] faucet <address> [amount]"));
        return kExitUsage;
    }
    Json body;
    body["address"] = args[0].toStdString();
    // Without an amount the body has no "amount_units" at all, which leaves the size of the grant
    // to the devnet that answers.
    if (args.size() == 2) {
        try {
            // With 8 decimals "1.5" becomes 150000000 units. The bounds are tested before
            // convert_to, so the narrowing only sees values from 1 to the largest qint64.
            const auto units = zarn::ZarnCanonicalPrecisionAccountingBridge::toAtomicExact(args[1].trimmed(), 8);
            if (units <= 0 || units > std::numeric_limits<qint64>::max())
                throw zarn::ZarnPrecisionFormatException(QStringLiteral("out of range"));
            body["amount_units"] = units.convert_to<qint64>();
        } catch (const std::exception &) {
            say(QStringLiteral("amount must be a positive ZARN amount with at most 8 decimals: %1").arg(args[1]));
            return kExitUsage;
        }
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/devnet/v1/faucet").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Bounds the wait: when the other side accepts the connection but stays silent, the request is
    // aborted after five seconds, finished is emitted and the loop below ends.
    request.setTransferTimeout(5000);
    QNetworkReply *reply = manager.post(request, QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status attribute is unset when no HTTP answer came, and toInt() then gives 0. An answer
    // with an error status goes on instead: its body is printed and only the exit code tells the
    // difference.
    if (status == 0) {
        say(QStringLiteral("no devnet answers on 127.0.0.1:%1 (%2)").arg(port).arg(reply->errorString()));
        return kExitUsage;
    }
    std::printf("%s\n", answer.constData());
    return status == 200 ? 0 : kExitUsage;
}

// QSaveFile writes beside the target and renames at commit(), so whoever waits for the path finds
// the whole JSON or none of it. A write that failed shows up as false from commit().
bool writeReadyFile(const QString &path, const DevnetNetwork &network, const QString &folder)
{
    Json j;
    j["pid"] = QCoreApplication::applicationPid();
    // The ports are asked of the network and not taken from the options, where 0 stands for any
    // free port.
    j["port"] = network.port();
    j["chain_port"] = network.chainPort();
    if (network.labPort() != 0)
        j["lab_port"] = network.labPort();
    j["data_dir"] = folder.toStdString();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::fromStdString(j.dump()) + '\n');
    return file.commit();
}

} // namespace

// The order of the steps matters: lock the folder, load it, take the ports, and only then open the
// store for writing. A damaged folder or a taken port thus ends the run before the journals are
// cut or appended to. Signals and the ready file come last, when there is something to stop and to
// connect to.
int main(int argc, char **argv)
{
    // The folder holds test accounts' verifiers and authenticator secrets.
    ::umask(077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarn_devnet"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(zarn::build::kProductVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local ZARN test network: own test node, authoritative chain and sync relay on 127.0.0.1.\n"
                       "State: %1 unless --data-dir names another.\n"
                       "Exit codes: 1 bad arguments or a failed write, 2 a port is taken, 3 the state folder is in use, damaged or holds history past its snapshot.")
            .arg(DevnetOptions::defaultDataDir()));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("State folder."), QStringLiteral("path"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Node, relay and control port (0: any free)."), QStringLiteral("port"),
                                        QStringLiteral("8549"));
    const QCommandLineOption chainPortOption(QStringLiteral("chain-port"), QStringLiteral("Authoritative chain port (0: any free)."),
                                             QStringLiteral("port"), QStringLiteral("18545"));
    const QCommandLineOption blockOption(QStringLiteral("block-interval-ms"), QStringLiteral("Time between blocks."), QStringLiteral("ms"),
                                         QStringLiteral("1000"));
    const QCommandLineOption faucetOption(QStringLiteral("faucet-units"), QStringLiteral("Grant for a new address, in 1e-8 ZARN."),
                                          QStringLiteral("units"));
    const QCommandLineOption readyOption(QStringLiteral("ready-file"), QStringLiteral("Written once every port listens."), QStringLiteral("path"));
    const QCommandLineOption labOption(QStringLiteral("lab-port"), QStringLiteral("Serve the lab's contract fixture, in memory, on this port (0: any free)."),
                                     QStringLiteral("port"));
    const QCommandLineOption snapshotOption(QStringLiteral("snapshot-every"), QStringLiteral("Write a snapshot after this many journal records."),
                                            QStringLiteral("records"), QStringLiteral("4096"));
    const QCommandLineOption printDir(QStringLiteral("print-data-dir"), QStringLiteral("Print the default state folder and exit."));
    const QCommandLineOption logRequests(QStringLiteral("log-requests"),
                                         QStringLiteral("Log the method, path and status of every request (never its query or body)."));
    parser.addOptions({dataDir, portOption, chainPortOption, blockOption, faucetOption, readyOption, labOption, snapshotOption, printDir, logRequests});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("Optional: faucet <address> [amount]"));
    // process() ends the program itself for --help, --version and options it does not know, so the
    // code below sees only declared ones.
    parser.process(app);

    // Answered before the values are checked, so it works next to a bad port too. An empty default
    // folder prints an empty line and exits with 1.
    if (parser.isSet(printDir)) {
        std::printf("%s\n", DevnetOptions::defaultDataDir().toLocal8Bit().constData());
        return DevnetOptions::defaultDataDir().isEmpty() ? kExitUsage : 0;
    }
    DevnetOptions options;
    bool ok = parsePort(parser.value(portOption), &options.port) && parsePort(parser.value(chainPortOption), &options.chainPort);
    bool intervalOk = false;
    options.blockIntervalMs = parser.value(blockOption).toInt(&intervalOk);
    ok = ok && intervalOk && options.blockIntervalMs > 0;
    bool snapshotOk = false;
    options.snapshotEveryRecords = parser.value(snapshotOption).toLongLong(&snapshotOk);
    ok = ok && snapshotOk && options.snapshotEveryRecords > 0;
    // This option has no default text, so without it the value DevnetOptions starts with stays in
    // force.
    if (parser.isSet(faucetOption)) {
        bool unitsOk = false;
        options.faucetUnits = parser.value(faucetOption).toLongLong(&unitsOk);
        ok = ok && unitsOk && options.faucetUnits > 0;
    }
    if (!ok) {
        say(QStringLiteral("bad option value; see --help"));
        return kExitUsage;
    }
    // The faucet command is a client of a devnet that already runs and holds the folder's lock, so
    // it has to branch off before the store is made and locked. It uses nothing but the port.
    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        if (positional.first() == QLatin1String("faucet"))
            return runFaucet(positional.mid(1), options.port);
        say(QStringLiteral("unknown command %1").arg(positional.first()));
        return kExitUsage;
    }
    if (parser.isSet(labOption)) {
        quint16 lab = 0;
        if (!parsePort(parser.value(labOption), &lab)) {
            say(QStringLiteral("bad option value; see --help"));
            return kExitUsage;
        }
        options.labPort = lab;
    }
    options.dataDir = parser.isSet(dataDir) ? parser.value(dataDir) : DevnetOptions::defaultDataDir();
    options.readyFile = parser.value(readyOption);
    options.logRequests = parser.isSet(logRequests);
    if (options.dataDir.isEmpty()) {
        say(QStringLiteral("no data folder: set --data-dir"));
        return kExitUsage;
    }

    // Declared before the network that is built on it, so it is destroyed after it.
    DevnetStore store(options.dataDir);
    QString error;
    bool inUse = false;
    if (!store.lock(&error, &inUse)) {
        say(error);
        // A folder held by another process gives 3; one that cannot be made or belongs to another
        // user gives 1.
        return inUse ? kExitFolder : kExitUsage;
    }
    DevnetNetwork network(options, store);
    network.log = [](const QString &line) { say(line); };
    try {
        // Scoped to this block, so the loaded records are freed once restore() has taken them in,
        // not kept for the whole run.
        const DevnetStore::Loaded loaded = store.load();
        network.restore(loaded);
        if (loaded.tornTail)
            say(QStringLiteral("dropped a torn last record of %1").arg(store.journalPath()));
    } catch (const zarn::devnet::DevnetDamagedError &e) {
        // A damaged record cannot be read past: what it held is in a copy or nowhere.
        say(QStringLiteral("%1; nothing was changed. Put back a copy of %2 from before the damage, or reset the devnet: stop the app "
                           "and the devnet, then remove %2 and the app's store together (README.md, Reset)")
                .arg(QString::fromUtf8(e.what()), store.folder()));
        return kExitFolder;
    } catch (const std::exception &e) {
        say(QStringLiteral("cannot load %1: %2; nothing was changed").arg(store.folder(), QString::fromUtf8(e.what())));
        return kExitFolder;
    }
    quint16 failedPort = 0;
    // Listening comes before store.open(), so a port that is taken ends the run with the folder
    // still as load() found it.
    if (!network.listen(&error, &failedPort)) {
        say(QStringLiteral("cannot listen on 127.0.0.1:%1 (%2). Stop the program holding it, or use scripts/run --no-devnet.")
                .arg(failedPort)
                .arg(error));
        return kExitPort;
    }
    try {
        // The first step that changes the journals: it cuts a torn tail and clears away an
        // unfinished snapshot. start() has to follow it, as the store takes records only once it
        // is open.
        const QStringList removed = store.open();
        if (!removed.isEmpty())
            say(QStringLiteral("removed %1 of a snapshot that did not finish (the journals hold their records)").arg(removed.join(QStringLiteral(", "))));
        network.start();
    } catch (const std::exception &e) {
        say(QStringLiteral("cannot write %1: %2").arg(store.folder(), QString::fromUtf8(e.what())));
        return kExitUsage;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        say(QStringLiteral("cannot set up signal handling"));
        return kExitUsage;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    // exit(0) only ends app.exec(), so the flush at the end of main still runs after SIGTERM or
    // SIGINT.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        app.exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // The exit is queued and not called at once: QCoreApplication::exit() does nothing while no
    // event loop runs, so a failure reported before app.exec() would be lost. The timer fires once
    // the loop is running.
    network.onStorageFailure = [&app] { QTimer::singleShot(0, &app, [&app] { app.exit(kExitUsage); }); };

    // Written after the ports listen and the handlers are set, so a script that sees the file can
    // connect at once or send SIGTERM and get an orderly stop.
    if (!options.readyFile.isEmpty() && !writeReadyFile(options.readyFile, network, store.folder())) {
        say(QStringLiteral("cannot write the ready file %1").arg(options.readyFile));
        return kExitUsage;
    }
    say(QStringLiteral("listening on 127.0.0.1:%1 (node /rpc, relay, chain /api/v52/kw6, control /devnet/v1) and 127.0.0.1:%2 (chain); data in %3")
            .arg(network.port())
            .arg(network.chainPort())
            .arg(store.folder()));
    if (network.labPort() != 0)
        say(QStringLiteral("lab contract fixture on 127.0.0.1:%1 (in memory)").arg(network.labPort()));
    const int code = app.exec();
    // A snapshot that fails here turns even a stop by signal into exit code 1, though no change is
    // lost, as the journal still has them.
    try {
        network.flush();
    } catch (const std::exception &e) {
        say(QStringLiteral("cannot write the snapshot: %1 (the journal keeps everything)").arg(QString::fromUtf8(e.what())));
        return kExitUsage;
    }
    return code;
}
