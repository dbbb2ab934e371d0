#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace zarn::l10n_data {

// One of the translation tables compiled into the module (Qt resources under
// ":/zarn/l10n/"), parsed anew on every call; readers keep what they build from it.
nlohmann::ordered_json tableJson(const char *file);

inline QString toQString(const nlohmann::ordered_json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace zarn::l10n_data
