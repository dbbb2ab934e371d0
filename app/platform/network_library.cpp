/*
 * Loads the network library on first need and lends its function table to the deferred transport
 * and the address checks. They all go through functions(), which runs load() once and then returns
 * the stored result. After a failed load the table stays null and the error text is kept for each
 * later request.
 */
#include "platform/network_library.h"

#include "platform/platform.h"
#include "plugins/network/network_abi.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace zarn {
namespace {

QString libraryBesideThisCode()
{
    Dl_info info{};
    // The address of this very function makes dladdr report the binary that contains it, which may
    // be a plug-in in another folder than the executable.
    if (dladdr(reinterpret_cast<void *>(&libraryBesideThisCode), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/zarn_network.so");
    // Never a bare name: the loader would search its paths for it.
    return {};
}

} // namespace

ZarnNetworkLibrary::ZarnNetworkLibrary(QString path) : m_path(std::move(path)) {}

ZarnNetworkLibrary &ZarnNetworkLibrary::process()
{
    static ZarnNetworkLibrary library(libraryBesideThisCode());
    return library;
}

void ZarnNetworkLibrary::load()
{
    // Concurrent first callers wait here until one has finished, so both members are written
    // before they are read. A failure returns normally and uses up the flag, so it is not retried.
    std::call_once(m_once, [this] {
        if (m_path.isEmpty()) {
            m_error = QStringLiteral("network library not found");
            return;
        }
        // Kept loaded for the life of the process: its transports and their pending
        // requests run its code.
        auto *library = new QLibrary(m_path);
        if (!library->load()) {
            // The text has to be taken before the object that holds it is deleted.
            m_error = QStringLiteral("network library could not be loaded: ") + library->errorString();
            delete library;
            return;
        }
        const auto entry = reinterpret_cast<zarn_network_functions_fn>(library->resolve(kZarnNetworkFunctionsSymbol));
        const ZarnNetworkFunctions *functions = entry ? entry() : nullptr;
        // The version is tested before the pointers, because a table of another version may be
        // laid out differently. Callers rely on this check and do not test the entries again.
        if (!functions || functions->abiVersion != kZarnNetworkAbiVersion || !functions->createTransport
            || !functions->isLoopbackAddress || !functions->isLanPairingAddress || !functions->isPrivateLiteral) {
            m_error = QStringLiteral("network library is from another build: ") + m_path;
            return;
        }
        m_functions = functions;
    });
}

const ZarnNetworkFunctions *ZarnNetworkLibrary::functions()
{
    load();
    return m_functions;
}

QString ZarnNetworkLibrary::error()
{
    load();
    return m_error;
}

ZarnDeferredHttpTransport::ZarnDeferredHttpTransport(ZarnNetworkLibrary &library) : m_library(library) {}

QCoro::Task<HttpResponse> ZarnDeferredHttpTransport::send(HttpRequest request)
{
    // After a failed load this stays empty, so the next request comes through here again and gets
    // the same stored error.
    if (!m_inner) {
        if (const ZarnNetworkFunctions *functions = m_library.functions())
            m_inner.reset(functions->createTransport());
    }
    if (!m_inner) {
        HttpResponse failed;
        failed.error = HttpError::NetworkError;
        failed.errorText = m_library.error();
        co_return failed;
    }
    // The local copy keeps the inner transport alive while the coroutine is suspended, even if
    // this object is destroyed meanwhile.
    auto inner = m_inner;
    co_return co_await inner->send(std::move(request));
}

bool zarnIsLoopbackAddress(const QString &host, ZarnNetworkLibrary &library)
{
    const ZarnNetworkFunctions *f = library.functions();
    return f && f->isLoopbackAddress(host);
}

bool zarnIsLanPairingAddress(const QString &host, ZarnNetworkLibrary &library)
{
    const ZarnNetworkFunctions *f = library.functions();
    return f && f->isLanPairingAddress(host);
}

bool zarnIsPrivateAddressLiteral(const QString &host, ZarnNetworkLibrary &library)
{
    const ZarnNetworkFunctions *f = library.functions();
    // The fallback is reversed here: a null table makes `!f` true, where `f &&` above gives false.
    return !f || f->isPrivateLiteral(host);
}

std::shared_ptr<HttpTransport> createDefaultHttpTransport()
{
    return std::make_shared<ZarnDeferredHttpTransport>(ZarnNetworkLibrary::process());
}

} // namespace zarn
