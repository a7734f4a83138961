/*
 * Tests IniFile, an in-memory model of sectioned key=value text. parse turns bytes into ordered
 * sections of entries, and value and contains look names up without regard to letter case.
 * setValue either replaces an entry in place or appends a new one, and serialize, load and save
 * write the model out and read it back. The tests trace exact inputs through parse and serialize
 * and compare bytes. The file tests each use a fresh temporary folder. The last test lowers the
 * process's file size limit around a single save and restores it before checking anything.
 */
#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using lumaro::IniFile;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file never equals non-empty
// expected content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from this helper, not from the calling test.
void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(IniFile, ParsesTheLineRules) {
    // The text starts with a UTF-8 byte order mark and mixes LF, CRLF and a lone CR line end. The
    // "Empty" case below shows that the lone CR also ends a line.
    const QByteArray text = "\xEF\xBB\xBF"
                            "orphan=before any section\n"
                            "  [  Main Form  ]  \r\n"
                            "\t Left = 12 \r\n"
                            "; Left=99\n"
                            "no equals sign here\n"
                            "\n"
                            "Formula = a=b=c\n"
                            "Möchtest Du die neue Version jetzt laden? = Load it now?\n"
                            "%d Einträge=%d entries\r"
                            "Empty=\n"
                            "=empty key\n"
                            "[Other]\n"
                            "Left=1\n";
    const IniFile ini = IniFile::parse(text);

    // nullopt means the key must be absent, while QString() means the key is present with an empty
    // value.
    struct Case {
        const char* section;
        const char* key;
        std::optional<QString> expected;
    } cases[] = {
        {"Main Form", "Left", QStringLiteral("12")},
        {"main form", "LEFT", QStringLiteral("12")},
        {"Main Form", "Formula", QStringLiteral("a=b=c")},
        {"Main Form", "möchtest du die neue version jetzt laden?", QStringLiteral("Load it now?")},
        {"Main Form", "%d EINTRÄGE", QStringLiteral("%d entries")},
        {"Main Form", "Empty", QString()},
        {"Main Form", "", QStringLiteral("empty key")},
        {"Main Form", "orphan", std::nullopt},
        {"Main Form", "no equals sign here", std::nullopt},
        {"Main Form", "; Left", std::nullopt},
        {"Other", "Left", QStringLiteral("1")},
        {"Missing", "Left", std::nullopt},
    };
    // Traced rules: spaces around brackets, keys and values are trimmed. A value is split at the
    // first '=' only ("a=b=c"). Matching ignores case also for non-ASCII letters ("EINTRÄGE").
    // Lines starting with ';' or lacking '=' are dropped, and "=empty key" yields the key "".
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " / " + c.key);
        EXPECT_EQ(ini.value(QString::fromUtf8(c.section), QString::fromUtf8(c.key)), c.expected);
    }
    // Only two sections: the orphan line before any header creates no unnamed section.
    ASSERT_EQ(ini.sections().size(), 2);
    EXPECT_EQ(ini.sections()[0].name, QStringLiteral("Main Form"));
}

TEST(IniFile, RepeatedSectionsMergeAndTheFirstKeyCounts) {
    // "[a]" merges into "[A]". The duplicate "X=3" is ignored because the first "x" counts, while
    // "z=4" joins A.
    const IniFile ini = IniFile::parse(QByteArray("[A]\nx=1\n[B]\ny=2\n[a]\nX=3\nz=4\n"));
    EXPECT_EQ(ini.value("A", "x"), QStringLiteral("1"));
    EXPECT_EQ(ini.value("A", "z"), QStringLiteral("4"));
    EXPECT_EQ(ini.sections().size(), 2);
}

TEST(IniFile, WritesParsedContentInFileOrderWithoutBom) {
    // Traced: the comment line is not written back, and "b = 2" comes out as "b=2". Setting "A"
    // keeps the stored spelling "a". A set value keeps its own spaces (" x "). Sections are
    // separated by one blank line, with none after the last.
    IniFile ini = IniFile::parse(QByteArray("; comment\n[B]\nb = 2\n[A]\na=1\n"));
    ini.setValue("a", "A", "one");   // existing key, other letter case: replaced in place
    ini.setValue("B", "new", " x "); // new key at the end of its section
    ini.setValue("C", "c", "3");     // new section at the end
    EXPECT_EQ(ini.serialize(), QByteArray("[B]\nb=2\nnew= x \n\n[A]\na=one\n\n[C]\nc=3\n"));
}

TEST(IniFile, LineBreaksInValuesCannotAddEntries) {
    IniFile ini;
    // "\n" becomes one space and "\r\n" becomes two, so "[Application]" stays inside the Home
    // value instead of starting a section.
    ini.setValue("Settings", "Home", "de\n[Application]\r\nSWID=1");
    const IniFile back = IniFile::parse(ini.serialize());
    EXPECT_FALSE(back.contains("Application", "SWID"));
    EXPECT_EQ(back.value("Settings", "Home"), QStringLiteral("de [Application]  SWID=1"));
}

TEST(IniFile, LoadDistinguishesMissingFromUnreadable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A missing file loads as an empty IniFile, while a folder at the path is unreadable and gives
    // nullopt.
    const std::optional<IniFile> missing = IniFile::load(dir.filePath("none.ini"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->isEmpty());

    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    EXPECT_FALSE(IniFile::load(dir.filePath("folder.ini")).has_value());
}

TEST(IniFile, SaveFailsIntoAMissingFolder) {
    QTemporaryDir dir;
    IniFile ini;
    ini.setValue("A", "a", "1");
    // save does not create parent folders.
    EXPECT_FALSE(ini.save(dir.filePath("missing/x.ini")));
    EXPECT_TRUE(ini.save(dir.filePath("x.ini")));
    EXPECT_EQ(readAll(dir.filePath("x.ini")), ini.serialize());
}

// A write that runs out of space (here: the process's file size limit, which fails writes the way a full
// disk does) leaves the old file whole and no temporary file behind.
TEST(IniFile, FailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("config.ini");
    const QByteArray old = "[Application]\nSWID=123456\n";
    writeAll(path, old);

    IniFile ini = *IniFile::load(path);
    // 64 KiB of padding is far above the 4096-byte limit set below, so the write fails partway.
    ini.setValue("Application", "Padding", QString(64 * 1024, u'x'));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring it makes
    // the write return an error instead.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = ini.save(path);
    // Restored right after the save, before any check, so the limit and the handler do not outlast
    // this test.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(path), old);
    // Hidden is included so that a leftover dot-named temporary file would also be listed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.ini"});
}
