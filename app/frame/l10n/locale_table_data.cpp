#include "frame/l10n/locale_table_data.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <memory>

namespace zarn::l10n_data {

const nlohmann::ordered_json &tableJson(const char *file)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const nlohmann::ordered_json>> cache;
    const QMutexLocker lock(&mutex);
    const QString name = QString::fromLatin1(file);
    if (const auto it = cache.constFind(name); it != cache.constEnd())
        return **it;
    QFile f(QStringLiteral(":/zarn/l10n/") + name);
    nlohmann::ordered_json parsed = nlohmann::ordered_json::object();
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        // The tables are part of the build; a broken one must not take the module down.
        parsed = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (parsed.is_discarded())
            parsed = nlohmann::ordered_json::object();
    }
    auto stored = std::make_shared<const nlohmann::ordered_json>(std::move(parsed));
    cache.insert(name, stored);
    return *stored;
}

} // namespace zarn::l10n_data
