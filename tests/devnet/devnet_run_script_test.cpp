// scripts/run's check for a devnet that already runs (scripts/lib/devnet-answers.sh), on
// a devnet of the test's own on a free port: it finds that devnet, and nothing else.
#include "devnet_process.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// The probe's exit code against 127.0.0.1:<port>; -1 when it did not end in time.
int probe(quint16 port)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". \"$0\" && devnet_answers \"$1\""),
                                        QStringLiteral(ZARN_SOURCE_DIR "/scripts/lib/devnet-answers.sh"), QString::number(port)});
    if (!bash.waitForFinished(10000)) {
        bash.kill();
        bash.waitForFinished(2000);
        return -1;
    }
    return bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1;
}

class DevnetRunScript : public DevnetClientTest {};

TEST_F(DevnetRunScript, FindsARunningDevnetOnItsPortAndNothingElse)
{
    DevnetProcess devnet(folder());
    ASSERT_TRUE(devnet.start()) << devnet.errors().toStdString();
    quint16 closed = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
        closed = gone.serverPort();
    }
    struct Case {
        const char *name;
        quint16 port;
        bool found;
    };
    const std::vector<Case> cases = {
        {"the devnet", devnet.port(), true},
        {"the devnet's chain port", devnet.chainPort(), false},
        {"a port nobody listens on", closed, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int code = probe(c.port);
        ASSERT_NE(code, -1);
        EXPECT_EQ(code == 0, c.found) << code;
    }
}

} // namespace
} // namespace zarn::test
