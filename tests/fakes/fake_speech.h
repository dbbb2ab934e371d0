#pragma once

#include "platform/speech.h"

#include <QList>
#include <QString>

namespace zarn::test {

// Records what would have run: each start's program, arguments, extra environment
// and stdin, and each kill of a running process. Never starts anything.
class FakeSpeech final : public Speech {
public:
    bool start(const SpeechCommand &command) override
    {
        stop();
        started.append(command);
        running = startSucceeds;
        return startSucceeds;
    }
    void stop() override
    {
        if (running)
            ++kills;
        running = false;
    }
    QString findProgram(const QString &name) const override
    {
        return programsOnPath.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }

    QList<SpeechCommand> started;
    int kills = 0;
    bool running = false;
    bool startSucceeds = true;
    QStringList programsOnPath{QStringLiteral("espeak-ng")};
};

} // namespace zarn::test
