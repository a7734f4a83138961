/*
 * Resolves the program's file paths and reads or writes single values in the local and global INI
 * settings files. FileLocations::fromSystem gathers the executable path, home folder and data
 * folder. SettingsStore works out every file path from these on each call, creating folders as
 * needed. Each Get goes through readEntry, and each Put through writeValue, which loads the whole
 * file with IniFile, changes one key and saves it back. Integers are written as decimal text and
 * read with parseInteger, which also accepts hexadecimal.
 */
#include "settings/SettingsStore.h"

#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <optional>

namespace lumaro {

namespace {

QString withSlash(QString folder) {
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The folder part of a path, with its trailing "/" (empty when the path holds no "/").
QString folderOf(const QString& path) {
    // With no "/", lastIndexOf gives -1 and the result is empty. "/usr/bin/prog" gives
    // "/usr/bin/".
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString fileNameOf(const QString& path) {
    // With no "/", the whole path is the name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The file name with its extension replaced (a name without extension gets it appended). A leading dot
// marks a hidden file, not an extension.
QString changeExtension(const QString& name, const QString& ext) {
    // "prog.bin" becomes "prog.ini" and "prog" becomes "prog.ini". For ".hidden", dot is 0, so the
    // result is ".hidden.ini".
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot > 0 ? name.left(dot) : name) + ext;
}

// Creates the folder when it is missing. False only when something other than a folder is in the way,
// so the folder can never exist there; a folder that cannot be created for other reasons (permissions,
// a full disk) is left to fail later on its own.
bool ensureFolder(const QString& folder) {
    QString path = folder;
    // Trailing slashes are removed before the check. Keeping at least one character leaves the
    // root "/" as it is.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QFileInfo info(path);
    // A plain file with the folder's name gives false here.
    if (info.exists())
        return info.isDir();
    // The result of mkpath is ignored, so this returns true even when creation fails.
    QDir().mkpath(folder);
    return true;
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<QString> readEntry(const QString& file, const QString& section, const QString& name) {
    // A missing file gives no value without loading anything.
    if (!QFileInfo::exists(file))
        return std::nullopt;
    const std::optional<IniFile> ini = IniFile::load(file);
    if (!ini)
        return std::nullopt;
    return ini->value(section, name);
}

} // namespace

FileLocations FileLocations::fromSystem() {
    FileLocations l;
    // applicationFilePath needs an application object. Without one, or when it is empty, the /proc
    // link is read, and that gives an empty path where it cannot be resolved.
    if (QCoreApplication::instance())
        l.executablePath = QCoreApplication::applicationFilePath();
    if (l.executablePath.isEmpty())
        l.executablePath = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));

    l.home = qEnvironmentVariable("HOME");
    if (l.home.isEmpty()) {
        // When HOME is unset or empty, the home folder comes from the password database.
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            l.home = QString::fromLocal8Bit(pw->pw_dir);
    }

    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require. With no home
    // either, appSupport stays empty.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        l.appSupport = xdg;
    else if (!l.home.isEmpty())
        l.appSupport = withSlash(l.home) + QStringLiteral(".local/share");
    return l;
}

SettingsStore::SettingsStore(FileLocations locations) : m_locations(std::move(locations)) {}

QString SettingsStore::HomeDir() const {
    // "/opt/app/prog" gives "/opt/app/". An empty executable path gives "/".
    return withSlash(folderOf(m_locations.executablePath));
}

QString SettingsStore::ConfigFile() const {
    const QString home = withSlash(m_locations.home);
    QString folder = home + QStringLiteral("Lumaro Mac/");
    // The home folder is checked first. If it, or the subfolder, cannot be a folder because
    // something else is in the way, the file goes directly in the home folder.
    if (!ensureFolder(home) || !ensureFolder(folder))
        folder = home;
    // The executable "prog" gives "prog.ini".
    return folder + changeExtension(fileNameOf(m_locations.executablePath), QStringLiteral(".ini"));
}

QString SettingsStore::ConfigFile_Global() const {
    QString base = m_locations.appSupport;
    // "~" and "~/x" are expanded against the home folder. For a lone "~", mid(2) is empty and the
    // result is the home folder with a slash.
    if (base == u'~' || base.startsWith(QStringLiteral("~/")))
        base = withSlash(m_locations.home) + base.mid(2);
    // With no application data folder, global reads and writes share the local file.
    if (base.isEmpty())
        return ConfigFile();
    const QString folder = withSlash(base) + QStringLiteral(".lumaromac/");
    // The result of mkpath is ignored; a failure shows up later when the file is read or written.
    QDir().mkpath(folder);
    return folder + QStringLiteral("config.ini");
}

QString SettingsStore::DataFile() const {
    // The data file follows ConfigFile, including its fallback to the home folder.
    return withSlash(folderOf(ConfigFile())) + QStringLiteral("lumaro.dat");
}

QStringList SettingsStore::ownFiles() const {
    QStringList files{ConfigFile(), ConfigFile_Global(), DataFile()};
    // Duplicates arise when ConfigFile_Global falls back to ConfigFile.
    files.removeDuplicates();
    return files;
}

int SettingsStore::parseInteger(const QString& text, int def) {
    // A string must be longer than two characters to count as hex. "0x" alone goes on to the
    // decimal parse, where "x" makes it return def.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        // Up to 32 bits; values above 0x7FFFFFFF stand for the negative numbers of the same bit pattern.
        quint64 v = 0;
        for (qsizetype i = 2; i < text.size(); ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                return def;
            v = v * 16 + quint64(d);
            // Checking after each digit keeps v small. Leading zeros are allowed. "0xFFFFFFFF"
            // gives -1, while "0x100000000" gives def.
            if (v > 0xFFFFFFFFull)
                return def;
        }
        return int(quint32(v));
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // A lone sign or an empty text gives def.
    if (i == text.size())
        return def;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return def;
        v = v * 10 + (text[i].unicode() - u'0');
        // Allowing INT_MAX + 1 lets "-2147483648" through. "+2147483648" gets this far, but the
        // check below rejects it.
        if (v > qint64(INT_MAX) + 1)
            return def;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return def;
    return int(v);
}

QString SettingsStore::readValue(const QString& file, const QString& section, const QString& name,
                                 const QString& def) {
    // A key that is present with an empty value gives the empty string, not def.
    return readEntry(file, section, name).value_or(def);
}

void SettingsStore::writeValue(const QString& file, const QString& section, const QString& name,
                               const QString& value) {
    // A file that exists but cannot be read is left alone: rewriting it from nothing would lose every
    // other value in it.
    std::optional<IniFile> ini = IniFile::load(file);
    if (!ini)
        return;
    ini->setValue(section, name, value);
    ini->save(file);
}

QString SettingsStore::GetConfig(const QString& section, const QString& name, const QString& def) const {
    return readValue(ConfigFile(), section, name, def);
}

int SettingsStore::GetConfig(const QString& section, const QString& name, int def) const {
    const std::optional<QString> v = readEntry(ConfigFile(), section, name);
    // A value that is not a number gives def.
    return v ? parseInteger(*v, def) : def;
}

void SettingsStore::PutConfig(const QString& section, const QString& name, const QString& value) const {
    writeValue(ConfigFile(), section, name, value);
}

void SettingsStore::PutConfig(const QString& section, const QString& name, int value) const {
    // Numbers are written in decimal, so a value once stored as hex comes back as decimal text.
    writeValue(ConfigFile(), section, name, QString::number(value));
}

QString SettingsStore::GetConfig_Global(const QString& section, const QString& name,
                                        const QString& def) const {
    return readValue(ConfigFile_Global(), section, name, def);
}

int SettingsStore::GetConfig_Global(const QString& section, const QString& name, int def) const {
    const std::optional<QString> v = readEntry(ConfigFile_Global(), section, name);
    return v ? parseInteger(*v, def) : def;
}

void SettingsStore::PutConfig_Global(const QString& section, const QString& name,
                                     const QString& value) const {
    writeValue(ConfigFile_Global(), section, name, value);
}

void SettingsStore::PutConfig_Global(const QString& section, const QString& name, int value) const {
    writeValue(ConfigFile_Global(), section, name, QString::number(value));
}

} // namespace lumaro
