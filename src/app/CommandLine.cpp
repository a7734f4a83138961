/*
 * Splits main()'s arguments into what Qt receives, the files and addresses to open after the
 * start, and the action to take. A help, version or error word ends parsing at once, so words
 * after it are never looked at. The value-taking display options are copied into qtArgs with their
 * value, in order, behind the program name.
 */
#include "app/CommandLine.h"

#include "settings/BuildSettings.h"

namespace lumaro {

namespace {

// Only these six spellings take a value; any other word starting with "-" that is not handled
// below is reported as unknown.
bool isQtOptionWithValue(const QString& a) {
    static const QStringList options = {QStringLiteral("-platform"), QStringLiteral("-display"),
                                        QStringLiteral("-style"),    QStringLiteral("--platform"),
                                        QStringLiteral("--display"), QStringLiteral("--style")};
    return options.contains(a);
}

} // namespace

CommandLine parseCommandLine(const QStringList& args) {
    CommandLine cl;
    // The program name stays first in qtArgs; an empty list gives empty qtArgs, no files and the
    // action Run.
    if (!args.isEmpty())
        cl.qtArgs << args.first();
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // A word is a file or address when it does not start with "-", when it is a lone "-", or
        // when it comes after "--"; for example "a.m3u -- -x" gives the files "a.m3u" and "-x".
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == u"-") {
            cl.files << a;
            continue;
        }
        if (a == u"--") {
            optionsEnded = true;
        } else if (a == u"--help" || a == u"-h") {
            cl.action = CommandLine::Action::Help;
            return cl;
        } else if (a == u"--version" || a == u"-v") {
            cl.action = CommandLine::Action::Version;
            return cl;
        } else if (isQtOptionWithValue(a)) {
            // An option at the very end with no value after it is an error rather than being
            // passed on without one.
            if (i + 1 >= args.size()) {
                cl.action = CommandLine::Action::Error;
                cl.error = QStringLiteral("option '%1' needs a value").arg(a);
                return cl;
            }
            // The next word is taken as the value whatever it looks like: "-style --help" hands
            // "--help" to Qt as the style and does not show the help.
            cl.qtArgs << a << args[++i];
        } else {
            cl.action = CommandLine::Action::Error;
            cl.error = QStringLiteral("unknown option '%1'").arg(a);
            return cl;
        }
    }
    return cl;
}

QString commandLineHelp(const QString& program) {
    return QStringLiteral(
               "Usage: %1 [OPTION]... [FILE|ADDRESS]...\n"
               "Live TV, online newspapers, webcams and music videos in one window.\n"
               "Playlists (M3U files or http/https addresses) given are added as lists and read after\n"
               "the start; station files (.lmrdatafile) are imported into the station list.\n"
               "\n"
               "  -h, --help         show this help and exit\n"
               "  -v, --version      show the program version and exit\n"
               "  -platform NAME     Qt platform plug-in (e.g. xcb, wayland, offscreen)\n"
               "  -display DISPLAY   X display to use\n"
               "  -style NAME        Qt widget style\n"
               "\n"
               "Environment: LUMARO_SCRIPTS_URL and LUMARO_APP_HOST point the program at another\n"
               "web service; without them it uses the local one and starts it when needed.\n")
        .arg(program);
}

QString commandLineVersion(const QString& program) {
    return QStringLiteral("%1 %2\n%3\n")
        .arg(program, BuildSettings::programVersion(), BuildSettings::copyrightLine());
}

} // namespace lumaro
