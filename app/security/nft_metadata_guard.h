#pragma once

#include <QString>

namespace zarn {

// Whether an https address points at a private or local host. Judges https only: any
// other scheme, and text that is no URI, gives false (callers refuse those themselves).
class ZarnNftMetadataGuard {
public:
    ZarnNftMetadataGuard() = delete;
    static bool isPrivateOrLocalHost(const QString &url);
};

} // namespace zarn
