#pragma once

#include <QString>
#include <QStringList>

namespace lumaro {

// Where the program runs and where the user's folders are. Injected so that tests never touch the real
// home folder.
struct FileLocations {
    QString executablePath; // full path of the running executable
    QString home;           // $HOME
    QString appSupport;     // per-user application data folder; empty = unknown

    // The running executable (/proc/self/exe, else the application's file path), $HOME (the password
    // database's home folder when unset) and $XDG_DATA_HOME (default ~/.local/share).
    static FileLocations fromSystem();
};

// The program's file locations and the two INI settings files: the local file in "Lumaro Mac" under the
// home folder and the global file ".lumaromac/config.ini" in the application data folder. Every read and
// every write opens the file, does its one step and closes it; nothing is cached. Errors are swallowed:
// reads give their default, writes are dropped.
class SettingsStore {
public:
    explicit SettingsStore(FileLocations locations = FileLocations::fromSystem());

    const FileLocations& locations() const { return m_locations; }

    // The folder of the running executable, ending in "/".
    QString HomeDir() const;
    // The local settings file; creates its folder when missing.
    QString ConfigFile() const;
    // The global settings file; creates its folder when missing. ConfigFile() when the application data
    // folder is unknown.
    QString ConfigFile_Global() const;
    // "lumaro.dat" beside the local settings file.
    QString DataFile() const;
    // The files the program saves through temporary copies: local and global settings, the catalogue.
    QStringList ownFiles() const;

    QString GetConfig(const QString& section, const QString& name, const QString& def) const;
    int GetConfig(const QString& section, const QString& name, int def) const;
    void PutConfig(const QString& section, const QString& name, const QString& value) const;
    void PutConfig(const QString& section, const QString& name, int value) const;

    QString GetConfig_Global(const QString& section, const QString& name, const QString& def) const;
    int GetConfig_Global(const QString& section, const QString& name, int def) const;
    void PutConfig_Global(const QString& section, const QString& name, const QString& value) const;
    void PutConfig_Global(const QString& section, const QString& name, int value) const;

    // Signed decimal, or hexadecimal after "0x"/"0X" when longer than two characters; def otherwise.
    static int parseInteger(const QString& text, int def);

private:
    static QString readValue(const QString& file, const QString& section, const QString& name,
                             const QString& def);
    static void writeValue(const QString& file, const QString& section, const QString& name,
                           const QString& value);

    FileLocations m_locations;
};

} // namespace lumaro
