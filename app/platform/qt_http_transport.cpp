/*
 * Supplies a default HTTP transport that touches no network: each request completes with a
 * NetworkError response and a fixed text.
 */
#include "platform/http_transport.h"
#include "platform/platform.h"

namespace zarn {
namespace {

// Placeholder until the QNetworkAccessManager transport lands.
class UnavailableHttpTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest) override
    {
        // The failure travels as a response value, not as an exception.
        HttpResponse r;
        r.error = HttpError::NetworkError;
        r.errorText = QStringLiteral("HTTP transport unavailable");
        co_return r;
    }
};

} // namespace

std::shared_ptr<HttpTransport> createDefaultHttpTransport() { return std::make_shared<UnavailableHttpTransport>(); }

} // namespace zarn
