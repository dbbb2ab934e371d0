#include "frame/l10n/locale_table_data.h"

#include <QFile>

namespace zarn::l10n_data {

nlohmann::ordered_json tableJson(const char *file)
{
    // Parsed on each call and not kept: every reader builds its own lookup table once,
    // after which the parsed document is only memory.
    QFile f(QStringLiteral(":/zarn/l10n/") + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return nlohmann::ordered_json::object();
    const QByteArray bytes = f.readAll();
    // The tables are part of the build; a broken one must not take the module down.
    auto parsed = nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded())
        return nlohmann::ordered_json::object();
    return parsed;
}

} // namespace zarn::l10n_data
