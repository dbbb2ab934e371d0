#pragma once

#include <QString>
#include <QStringList>

namespace zarn::host {

// What the command line asks of the program before any window exists. Every other
// argument goes to the module untouched.
enum class HostRequest { run, help, version };

// "--help"/"-h" or "--version", whichever comes first; else run.
HostRequest hostRequest(const QStringList &arguments);

// "zarn_x_app <version>" and the usage text, each ending in a line feed.
QString versionText();
QString helpText();

} // namespace zarn::host
