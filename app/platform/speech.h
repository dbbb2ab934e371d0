#pragma once

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zarn {

// One run of the speech synthesiser: the program, its arguments, extra environment
// entries ("NAME=value") on top of the inherited ones, and what goes to its stdin.
struct SpeechCommand {
    QString program;
    QStringList arguments;
    QStringList extraEnvironment;
    QByteArray standardInput;
    bool operator==(const SpeechCommand &) const = default;
};

enum class SpeechPlatform { windows, other };

// The command that reads text aloud here, or none. On Windows the system
// synthesiser through powershell with the text in ZARN_TTS_TEXT; elsewhere espeak-ng
// with the text on stdin when it is on PATH. The text never goes on a command line,
// and no shell is involved. `findProgram` resolves a program name on PATH (empty:
// not found).
std::optional<SpeechCommand> speechCommandFor(const QString &text, SpeechPlatform platform,
                                              const std::function<QString(const QString &)> &findProgram);
// For this machine, looking programs up through the installed speech seam.
std::optional<SpeechCommand> speechCommandFor(const QString &text);

// Starts and kills the speech process. At most one runs: start() kills the one before.
class Speech {
public:
    virtual ~Speech() = default;
    // False when the process could not be started.
    virtual bool start(const SpeechCommand &command) = 0;
    // Kills the running process, if any; failures are ignored.
    virtual void stop() = 0;
    // The program's full path when it is on PATH, else empty.
    virtual QString findProgram(const QString &name) const;
};


// QProcess without a shell.
class ProcessSpeech final : public Speech {
public:
    ~ProcessSpeech() override;
    bool start(const SpeechCommand &command) override;
    void stop() override;

private:
    QPointer<QProcess> m_process;
};

} // namespace zarn
