// zarn_devnet --log-requests: one line per request, as an operator reads it to see
// whether a program reaches the devnet at all.
#include "devnet_process.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

// Method, path as sent and status; never the query or the body, which carry e-mail
// addresses, passwords and codes, and never a decoded line feed that would forge a
// line of its own.
TEST(DevnetRequestLog, OneLinePerRequestWithoutItsQueryOrBody)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Platform::setHttp(std::make_shared<QtHttpTransport>());
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging ? "--log-requests" : "quiet");
        DevnetProcess devnet(dir.filePath(logging ? QStringLiteral("logging") : QStringLiteral("quiet")));
        ASSERT_TRUE(devnet.start(logging ? QStringList{QStringLiteral("--log-requests")} : QStringList{})) << devnet.errors().toStdString();
        struct Request {
            QByteArray method;
            QString url;
            QByteArray body;
            QString line;
        };
        const std::vector<Request> requests = {
            {"GET", devnet.mainUrl() + QStringLiteral("/devnet/v1/mail?email=secret-mail%40example.com"), {},
             QStringLiteral("served GET /devnet/v1/mail: 200")},
            {"POST", devnet.nodeUrl(), R"({"jsonrpc":"2.0","id":1,"method":"zarn_login","params":{"password":"secret-password"}})",
             QStringLiteral("served POST /rpc: ")},
            {"GET", devnet.mainUrl() + QStringLiteral("/no/such%0Aserved%20GET%20/forged"), {},
             QStringLiteral("served GET /no/such%0Aserved%20GET%20/forged: ")},
            {"GET", devnet.chainUrl() + QStringLiteral("/status?token=secret-token"), {}, QStringLiteral("served GET /status: ")},
        };
        for (const auto &r : requests) {
            HttpRequest request;
            request.method = r.method;
            request.url = QUrl(r.url);
            request.body = r.body;
            if (!r.body.isEmpty())
                request.headers.push_back({"Content-Type", "application/json"});
            const HttpResponse answer = runTask(Platform::http().send(request));
            ASSERT_TRUE(answer.transportOk()) << r.url.toStdString() << ": " << answer.errorText.toStdString();
        }
        devnet.stop(SIGTERM);
        const QString log = devnet.errors();
        EXPECT_FALSE(log.contains(QStringLiteral("secret"))) << log.toStdString();
        const QStringList served = log.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^zarn_devnet: served ")));
        ASSERT_EQ(served.size(), logging ? qsizetype(requests.size()) : 0) << log.toStdString();
        for (qsizetype i = 0; i < served.size(); ++i)
            EXPECT_TRUE(served[i].startsWith(QStringLiteral("zarn_devnet: ") + requests[std::size_t(i)].line)) << served[i].toStdString();
    }
    Platform::reset();
}

} // namespace
} // namespace zarn::test
