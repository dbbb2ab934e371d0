#pragma once

#include <QProcess>
#include <QStringList>

#include <functional>
#include <optional>

namespace zarn::test {

// A test binary can run a named body in a child process of itself (crash and
// multi-process tests): register the body, then start it with startSubprocess.
using SubprocessBody = std::function<int(const QStringList &args)>;

bool registerSubprocess(const char *name, SubprocessBody body);
std::optional<int> runSubprocessIfRequested(int argc, char **argv);

// Starts this test binary with "--zarn-subprocess=<name>" and the arguments.
void startSubprocess(QProcess &process, const QString &name, const QStringList &args = {});

} // namespace zarn::test

#define ZARN_TEST_SUBPROCESS(name)                                                                     \
    static int zarnSubprocessBody_##name(const QStringList &args);                                     \
    static const bool zarnSubprocessRegistered_##name = ::zarn::test::registerSubprocess(#name, &zarnSubprocessBody_##name); \
    static int zarnSubprocessBody_##name(const QStringList &args)
