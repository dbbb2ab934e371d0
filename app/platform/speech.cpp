/*
 * Turns text into a command for a speech program and runs it as a child process.
 * speechCommandFor() only describes the run; ProcessSpeech::start() carries it out, after killing
 * the run before. Each QProcess deletes itself once it ends or fails to start, and m_process, a
 * QPointer, then turns null by itself.
 */
#include "platform/speech.h"

#include "platform/platform.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace zarn {

std::optional<SpeechCommand> speechCommandFor(const QString &text, SpeechPlatform platform,
                                              const std::function<QString(const QString &)> &findProgram)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    SpeechCommand command;
    // The script is a constant that reads the text from the environment, so quotes or $ in the
    // text are never parsed as PowerShell. findProgram is not consulted on this branch.
    if (platform == SpeechPlatform::windows) {
        command.program = QStringLiteral("powershell.exe");
        command.arguments = QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                                        QStringLiteral("Add-Type -AssemblyName System.Speech; $s = New-Object "
                                                       "System.Speech.Synthesis.SpeechSynthesizer; $s.Speak($env:ZARN_TTS_TEXT)")};
        command.extraEnvironment = QStringList{QStringLiteral("ZARN_TTS_TEXT=") + trimmed};
        return command;
    }
    // Calling an empty std::function would throw, so a missing lookup counts as program not found.
    const QString program = findProgram ? findProgram(QStringLiteral("espeak-ng")) : QString();
    if (program.isEmpty())
        return std::nullopt;
    command.program = program;
    command.arguments = QStringList{QStringLiteral("--stdin")};
    command.standardInput = trimmed.toUtf8();
    return command;
}

std::optional<SpeechCommand> speechCommandFor(const QString &text)
{
#ifdef Q_OS_WIN
    const SpeechPlatform platform = SpeechPlatform::windows;
#else
    const SpeechPlatform platform = SpeechPlatform::other;
#endif
    const Speech &speech = Platform::speech();
    return speechCommandFor(text, platform, [&speech](const QString &name) { return speech.findProgram(name); });
}

QString Speech::findProgram(const QString &name) const { return QStandardPaths::findExecutable(name); }

ProcessSpeech::~ProcessSpeech() { stop(); }

bool ProcessSpeech::start(const SpeechCommand &command)
{
    stop();
    auto *process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : command.extraEnvironment) {
        // Only the first '=' splits, so "A=b=c" sets A to "b=c"; an entry with no name is skipped.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process->setProcessEnvironment(env);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // finished is not emitted when the start fails, so that case needs its own deletion. Other
    // errors must not delete here, as the process may still be running.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(QIODevice::ReadWrite);
    // Written once the process runs; a failed start is reported through errorOccurred.
    if (!command.standardInput.isEmpty())
        process->write(command.standardInput);
    // The channel closes only after pending data is written; the program then sees the end of its
    // input.
    process->closeWriteChannel();
    m_process = process;
    return true;
}

void ProcessSpeech::stop()
{
    QPointer<QProcess> process = m_process;
    m_process.clear();
    // kill() does not wait; the finished signal deletes the object later, from the event loop.
    if (process && process->state() != QProcess::NotRunning)
        process->kill();
}

} // namespace zarn
