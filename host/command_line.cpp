/*
 * Answers the options that need no window, by scanning the arguments and by building the texts to
 * print from the build's configured names and version.
 */
#include "host/command_line.h"

#include "platform_config.h"

namespace zarn::host {

HostRequest hostRequest(const QStringList &arguments)
{
    // Matches are exact and case-sensitive, and the first one decides: --version --help gives
    // version. Anything else, such as --initial-tab=wallet, is passed over without an error.
    for (const QString &a : arguments) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return HostRequest::help;
        if (a == QLatin1String("--version"))
            return HostRequest::version;
    }
    return HostRequest::run;
}

QString versionText()
{
    return QStringLiteral("zarn_x_app %1\n").arg(QString::fromUtf8(build::kProductVersion));
}

QString helpText()
{
    const QString folder = QString::fromUtf8(build::kCompanyName) + QLatin1Char('/') + QString::fromUtf8(build::kProductName);
    // Both values go in with one arg() call, so a percent sign and digit inside the folder name
    // are not taken for a placeholder; each %2 gets the same folder.
    return QStringLiteral("Usage: zarn_x_app [options]\n"
                          "ZARN X %1: desktop wallet and exchange for the ZARN test coin.\n"
                          "\n"
                          "Options:\n"
                          "  --initial-tab=exchange  open the exchange tab first (also --exchange)\n"
                          "  --initial-tab=wallet    open the wallet tab first (also --wallet; the default)\n"
                          "  -h, --help              print this help and exit\n"
                          "  --version               print the version and exit\n"
                          "Qt's own options, such as -platform <name>, are understood as well.\n"
                          "\n"
                          "The wallet's store: $XDG_DATA_HOME/%2 (default ~/.local/share/%2);\n"
                          "its key: $XDG_CONFIG_HOME/%2 (default ~/.config/%2).\n"
                          "Exit status: 0 after the window is closed, 1 when it cannot be created.\n")
        .arg(QString::fromUtf8(build::kProductVersion), folder);
}

} // namespace zarn::host
