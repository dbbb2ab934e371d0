/*
 * Connects three message channels of an engine to native answers. Every register function goes
 * through one helper, which wraps a handler coroutine in a plug-in object and hands that object to
 * the engine's registrar. The file picker and local authentication choose their answer by method
 * name; secure storage gives the same error to every call. Only the file picker does real work,
 * through Qt's modal file dialogs. The handlers keep no state between calls.
 */
#include "host/native_plugins.h"

#include "engine/engine.h"
#include "engine/plugin_channels.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace zarn::host {
namespace ch = engine::channels;
namespace {

// Keeps a channel handler registered exactly as long as the plug-in lives.
class ChannelPlugin final : public engine::Plugin {
public:
    ChannelPlugin(engine::BinaryMessenger &messenger, QString channel, engine::MethodHandler handler)
        : m_messenger(messenger), m_channel(std::move(channel))
    {
        // Uses the member, not the parameter: channel has already been moved from here.
        m_messenger.setHandler(m_channel, std::move(handler));
    }
    // An empty handler takes the place of the registered one, under the name kept since
    // construction.
    ~ChannelPlugin() override { m_messenger.setHandler(m_channel, {}); }

private:
    // Held by reference and used again in the destructor, so the messenger must outlive the
    // plug-in.
    engine::BinaryMessenger &m_messenger;
    QString m_channel;
};

// pluginName selects the registrar, channel is the name the handler listens on. The registrar
// takes ownership of the plug-in, so the handler stays until the registrar lets go of it.
void registerChannelPlugin(engine::Engine &engine, const char *pluginName, const char *channel, engine::MethodHandler handler)
{
    engine::PluginRegistrar *registrar = engine.registrarForPlugin(QString::fromLatin1(pluginName));
    registrar->addPlugin(std::make_unique<ChannelPlugin>(registrar->messenger(), QString::fromLatin1(channel), std::move(handler)));
}

// "*.zarnbackup" style patterns from a list of bare extensions; anything but letters
// and digits is dropped so a caller cannot shape the dialog's filter.
QString nameFilter(const QVariant &extensions)
{
    QStringList patterns;
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    for (const QVariant &e : extensions.toList()) {
        // An entry is kept or dropped whole, after losing one leading dot: ".zarnbackup",
        // "tar.gz", "zip" gives "*.zarnbackup *.zip", since the inner dot of "tar.gz" fails the
        // pattern.
        QString ext = e.toString();
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        if (plain.match(ext).hasMatch())
            patterns << QStringLiteral("*.") + ext;
    }
    // A null string means no filter to the dialogs, so they then list all files.
    return patterns.isEmpty() ? QString() : patterns.join(QLatin1Char(' '));
}

// Nothing is awaited here: the static dialog calls return only once the user has closed the
// dialog, running an event loop of their own meanwhile. They need the GUI thread.
QCoro::Task<engine::MethodResult> filePicker(engine::MethodCall call)
{
    const QVariantMap args = call.arguments.toMap();
    const QString title = args.value(QStringLiteral("dialogTitle")).toString();
    const QString filter = nameFilter(args.value(QStringLiteral("allowedExtensions")));
    if (call.method == QLatin1String(ch::kPickFiles)) {
        QStringList files;
        if (args.value(QStringLiteral("allowMultiple")).toBool()) {
            files = QFileDialog::getOpenFileNames(nullptr, title, {}, filter);
        } else {
            const QString one = QFileDialog::getOpenFileName(nullptr, title, {}, filter);
            if (!one.isEmpty())
                files << one;
        }
        // Cancelling is a success with a null value, not an error. A single choice is still sent
        // as a list of one.
        co_return engine::MethodResult::success(files.isEmpty() ? QVariant() : QVariant(files));
    }
    if (call.method == QLatin1String(ch::kSaveFile)) {
        // Only the last path component is kept, so "/tmp/a/b.zip" suggests "b.zip" and the caller
        // does not pick the folder. The reply is the chosen path; no file is written here.
        const QString suggested = QFileInfo(args.value(QStringLiteral("fileName")).toString()).fileName();
        const QString path = QFileDialog::getSaveFileName(nullptr, title, suggested, filter);
        co_return engine::MethodResult::success(path.isEmpty() ? QVariant() : QVariant(path));
    }
    co_return engine::MethodResult::notImplemented();
}

QCoro::Task<engine::MethodResult> secureStorage(engine::MethodCall)
{
    // The module keeps its store itself; the native side exists for registration only.
    co_return engine::MethodResult::error(QString::fromLatin1(ch::kNotAvailable),
                                          QStringLiteral("The module keeps the secure store itself"));
}

// Questions about support succeed with a negative answer; only an actual attempt to authenticate
// is an error.
QCoro::Task<engine::MethodResult> localAuth(engine::MethodCall call)
{
    // No biometric service on this platform: report it plainly so callers fall back
    // to the password.
    if (call.method == QLatin1String(ch::kIsDeviceSupported) || call.method == QLatin1String(ch::kCanCheckBiometrics))
        co_return engine::MethodResult::success(false);
    if (call.method == QLatin1String(ch::kGetAvailableBiometrics))
        co_return engine::MethodResult::success(QVariantList());
    if (call.method == QLatin1String(ch::kAuthenticate))
        co_return engine::MethodResult::error(QString::fromLatin1(ch::kNotAvailable),
                                              QStringLiteral("Local authentication is not available on this system"));
    co_return engine::MethodResult::notImplemented();
}

} // namespace

void registerFilePickerPlugin(engine::Engine &engine) { registerChannelPlugin(engine, ch::kFilePickerPlugin, ch::kFilePicker, filePicker); }

void registerSecureStoragePlugin(engine::Engine &engine)
{
    registerChannelPlugin(engine, ch::kSecureStoragePlugin, ch::kSecureStorage, secureStorage);
}

void registerLocalAuthPlugin(engine::Engine &engine) { registerChannelPlugin(engine, ch::kLocalAuthPlugin, ch::kLocalAuth, localAuth); }

void registerNativePlugins(engine::Engine &engine)
{
    registerFilePickerPlugin(engine);
    registerSecureStoragePlugin(engine);
    registerLocalAuthPlugin(engine);
}

} // namespace zarn::host
