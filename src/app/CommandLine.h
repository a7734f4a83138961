#pragma once

#include <QString>
#include <QStringList>

namespace lumaro {

// The program's command line, read before the application object exists (that one needs a display).
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString error;      // Action::Error: what was wrong
    QStringList files;  // files and addresses to add or import after start
    QStringList qtArgs; // what is handed on to the application object (program name first)
};

// args as main() received them, the program name first. Qt's own display options (-platform, -display,
// -style with a value) pass through; every other word that starts with "-" is an error.
CommandLine parseCommandLine(const QStringList& args);

// The text of --help and of --version.
QString commandLineHelp(const QString& program);
QString commandLineVersion(const QString& program);

} // namespace lumaro
