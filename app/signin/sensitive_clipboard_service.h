#pragma once

#include <QString>

#include <chrono>

namespace zarn {

// Puts a secret (recovery phrase, authenticator setup key) on the clipboard and
// wipes it after 30 s on the platform clock. Process-wide, so the wipe still runs
// after the screen that copied has closed. Only the latest copy is wiped, and only
// while the clipboard still holds exactly what was copied: whatever the user copied
// since stays.
class ZarnSensitiveClipboardService {
public:
    static constexpr std::chrono::milliseconds kWipeAfter{30000};

    static ZarnSensitiveClipboardService &shared();

    void copy(const QString &secret);
    bool wipePending() const { return m_pending; }

private:
    void wipeIfCurrent(quint64 generation);

    quint64 m_generation = 0;
    QString m_copied;
    bool m_pending = false;
};

} // namespace zarn
