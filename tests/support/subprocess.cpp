/*
 * Lets a test binary start itself again to run one registered body: registerSubprocess fills a map
 * by name, startSubprocess passes the name in a flag, and runSubprocessIfRequested looks it up in
 * the child.
 */
#include "support/subprocess.h"

#include <QCoreApplication>
#include <QMap>

namespace zarn::test {
namespace {

QMap<QString, SubprocessBody> &bodies()
{
    // Built on first use, because registrations run during the static initialisation of other
    // source files, in no fixed order.
    static QMap<QString, SubprocessBody> m;
    return m;
}

const QString kFlag = QStringLiteral("--zarn-subprocess=");

} // namespace

bool registerSubprocess(const char *name, SubprocessBody body)
{
    bodies().insert(QString::fromUtf8(name), std::move(body));
    return true;
}

std::optional<int> runSubprocessIfRequested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(kFlag))
            continue;
        const QString name = arg.mid(kFlag.size());
        QStringList rest;
        for (int j = i + 1; j < argc; ++j)
            rest << QString::fromLocal8Bit(argv[j]);
        auto it = bodies().find(name);
        // An unknown name gives 97 rather than nullopt, so the child does not go on to run the
        // test suite.
        if (it == bodies().end())
            return 97;
        return (*it)(rest);
    }
    return std::nullopt;
}

void startSubprocess(QProcess &process, const QString &name, const QStringList &args)
{
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(QStringList{kFlag + name} + args);
    process.start();
}

} // namespace zarn::test
