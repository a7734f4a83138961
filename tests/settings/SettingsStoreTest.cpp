/*
 * Tests SettingsStore, which derives its paths from FileLocations (executable path, home folder
 * and data folder). It reads and writes string and integer values in a local and a global
 * sectioned settings file. Construction creates the two folders but no files; a file appears only
 * at the first write. Each Get and Put reads the file anew, so stores on the same paths see each
 * other's writes and outside edits. The fixture puts all three locations under one temporary
 * folder, so paths compare as exact strings.
 */
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>

using lumaro::FileLocations;
using lumaro::SettingsStore;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders first, so a file can be placed where the store will look before
// the store is built. ASSERT_TRUE here returns only from this helper.
void writeAll(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    // Ends in "/", so the helpers below append relative paths directly.
    QString root() const { return tmp.path() + "/"; }
    // exeName changes only the executable's file name, which determines the local file's name.
    FileLocations locations(const QString& exeName = "LumaroMac") const {
        return FileLocations{root() + "app/" + exeName, root() + "home", root() + "data"};
    }
    QString localFile() const { return root() + "home/Lumaro Mac/LumaroMac.ini"; }
    QString globalFile() const { return root() + "data/.lumaromac/config.ini"; }

    QTemporaryDir tmp;
};

} // namespace

// HomeDir is the executable's folder with a trailing slash, and the data file sits beside the
// local file.
TEST_F(SettingsStoreTest, PathsAndTheFoldersTheyCreate) {
    const SettingsStore store(locations());
    EXPECT_EQ(store.HomeDir(), root() + "app/");
    EXPECT_EQ(store.ConfigFile(), localFile());
    EXPECT_EQ(store.ConfigFile_Global(), globalFile());
    EXPECT_EQ(store.DataFile(), root() + "home/Lumaro Mac/lumaro.dat");
    EXPECT_TRUE(QFileInfo(root() + "home/Lumaro Mac").isDir());
    EXPECT_TRUE(QFileInfo(root() + "data/.lumaromac").isDir());
    EXPECT_FALSE(QFileInfo::exists(localFile()));
    EXPECT_FALSE(QFileInfo::exists(globalFile()));
}

// Traced: the last extension is replaced by ".ini" ("lumaro.v2.run" gives "lumaro.v2.ini"), a name
// without one gets ".ini" added, and a leading dot does not count as an extension (".hidden" gives
// ".hidden.ini").
TEST_F(SettingsStoreTest, LocalFileIsNamedAfterTheExecutable) {
    const struct {
        const char* exe;
        const char* ini;
    } cases[] = {
        {"LumaroMac", "LumaroMac.ini"},
        {"LumaroMac.bin", "LumaroMac.ini"},
        {"lumaro.v2.run", "lumaro.v2.ini"},
        {".hidden", ".hidden.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        const SettingsStore store(locations(c.exe));
        EXPECT_EQ(store.ConfigFile(), root() + "home/Lumaro Mac/" + c.ini);
    }
}

// A trailing slash on home does not double the separator. A leading "~" in the data folder expands
// to home: "~/share" becomes root/home/share.
TEST_F(SettingsStoreTest, HomeWithTrailingSlashAndTildeInTheDataFolder) {
    FileLocations l = locations();
    l.home += "/";
    l.appSupport = "~/share";
    const SettingsStore store(l);
    EXPECT_EQ(store.ConfigFile(), localFile());
    EXPECT_EQ(store.ConfigFile_Global(), root() + "home/share/.lumaromac/config.ini");
}

// When a file sits where the "Lumaro Mac" folder should be, the local file and the data file move
// to home itself, and reading and writing still work.
TEST_F(SettingsStoreTest, SomethingInTheWayOfTheLocalFolderFallsBackToHome) {
    writeAll(root() + "home/Lumaro Mac", "not a folder");
    const SettingsStore store(locations());
    EXPECT_EQ(store.ConfigFile(), root() + "home/LumaroMac.ini");
    EXPECT_EQ(store.DataFile(), root() + "home/lumaro.dat");
    store.PutConfig("Settings", "Home", "de");
    EXPECT_EQ(store.GetConfig("Settings", "Home", ""), "de");
}

// With no data folder, the global file is the local file, so a global write can be read with
// GetConfig, and no data folder is created.
TEST_F(SettingsStoreTest, UnknownDataFolderKeepsGlobalValuesInTheLocalFile) {
    FileLocations l = locations();
    l.appSupport.clear();
    const SettingsStore store(l);
    EXPECT_EQ(store.ConfigFile_Global(), localFile());
    store.PutConfig_Global("Application", "SWID", "4711");
    EXPECT_EQ(store.GetConfig("Application", "SWID", ""), "4711");
    EXPECT_FALSE(QFileInfo::exists(root() + "data"));
}

// Reading a missing file returns the given default and does not create the file; the first Put
// does.
TEST_F(SettingsStoreTest, FirstStartReadsDefaultsAndTheFirstWriteCreatesTheLocalFile) {
    const SettingsStore store(locations());
    EXPECT_EQ(store.GetConfig("MainForm", "Left", 0), 0);
    EXPECT_EQ(store.GetConfig("Hints", "EPG", "0"), "0");
    EXPECT_EQ(store.GetConfig("Settings", "Home", ""), "");
    EXPECT_FALSE(QFileInfo::exists(localFile()));

    store.PutConfig("Settings", "Home", "uk");
    EXPECT_TRUE(QFileInfo::exists(localFile()));
    EXPECT_EQ(store.GetConfig("Settings", "Home", ""), "uk");
}

// Reading the global file as a string or as an integer does not create the local file.
TEST_F(SettingsStoreTest, GlobalFileWithoutLocalFile) {
    writeAll(globalFile(), "[Application]\nSWID=123456789\n");
    const SettingsStore store(locations());
    EXPECT_EQ(store.GetConfig_Global("Application", "SWID", ""), "123456789");
    EXPECT_EQ(store.GetConfig_Global("Application", "SWID", 0), 123456789);
    EXPECT_FALSE(QFileInfo::exists(localFile()));
}

// A read creates nothing inside the global folder. The first write produces exactly one section
// with no trailing blank line.
TEST_F(SettingsStoreTest, MissingGlobalFileCreatesOnlyItsFolderUntilWritten) {
    const SettingsStore store(locations());
    EXPECT_EQ(store.GetConfig_Global("Application", "SWID", "none"), "none");
    EXPECT_TRUE(QFileInfo(root() + "data/.lumaromac").isDir());
    EXPECT_TRUE(
        QDir(root() + "data/.lumaromac").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    store.PutConfig_Global("Application", "SWID", "42");
    EXPECT_EQ(readAll(globalFile()), QByteArray("[Application]\nSWID=42\n"));
    EXPECT_FALSE(QFileInfo::exists(localFile()));
}

// A stored empty value comes back as "" rather than the default. Spaces around a value are dropped
// on reading, including for a value written with them.
TEST_F(SettingsStoreTest, StringReadsKeepEmptyValuesAndTrimSpaces) {
    writeAll(localFile(), "[Hints]\nEPG=\n[MainForm]\nLastSelCountry_TVCable =   Deutschland  \n");
    const SettingsStore store(locations());
    EXPECT_EQ(store.GetConfig("Hints", "EPG", "0"), "");
    EXPECT_EQ(store.GetConfig("MainForm", "LastSelCountry_TVCable", ""), "Deutschland");

    store.PutConfig("MainForm", "LastSelCountry_Newspaper", "  Schweiz  ");
    EXPECT_EQ(store.GetConfig("MainForm", "LastSelCountry_Newspaper", ""), "Schweiz");
}

// Traced: decimal text with an optional sign must fit int exactly. 0x/0X hex of up to 32 bits is
// taken as the bit pattern ("0xFFFFFFFF" gives -1). Signed hex, trailing text, fractions, empty
// text, "0x" alone and out-of-range numbers all give the default.
TEST_F(SettingsStoreTest, IntegerReads) {
    constexpr int def = 12345;
    const struct {
        const char* stored;
        int expected;
    } cases[] = {
        {"120", 120},
        {"-7", -7},
        {"+3", 3},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0x7fffffff", INT_MAX},
        {"0xFFFFFFFF", -1},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"0x", def},
        {"0xZZ", def},
        {"0x100000000", def},
        {"-0x10", def},
        {"abc", def},
        {"", def},
        {"12abc", def},
        {"1.5", def},
        {"2147483648", def},
    };
    const SettingsStore store(locations());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store.PutConfig("MainForm", "Width", QString::fromUtf8(c.stored));
        EXPECT_EQ(store.GetConfig("MainForm", "Width", def), c.expected);
    }
    EXPECT_EQ(store.GetConfig("MainForm", "Missing", 77), 77);
    // Integers are stored as decimal text, so a string read returns "-645".
    store.PutConfig("MainForm", "Height", -645);
    EXPECT_EQ(store.GetConfig("MainForm", "Height", ""), "-645");
    store.PutConfig_Global("Application", "Count", 9);
    EXPECT_EQ(store.GetConfig_Global("Application", "Count", 0), 9);
}

// Names match without case, but the file keeps its own spellings "MainForm" and "Top". A new
// section is appended after a blank line, and the "; remark" line is not written back.
TEST_F(SettingsStoreTest, WritesKeepOtherEntriesAndMatchNamesWithoutCase) {
    writeAll(localFile(), "; remark\n[MainForm]\nLeft=10\nTop=20\n[Settings]\nHome=de\n");
    const SettingsStore store(locations());
    store.PutConfig("mainform", "TOP", 30);
    store.PutConfig("Hints", "EPG", "1");

    EXPECT_EQ(store.GetConfig("MAINFORM", "top", 0), 30);
    EXPECT_EQ(store.GetConfig("MainForm", "Left", 0), 10);
    EXPECT_EQ(store.GetConfig("SETTINGS", "home", ""), "de");
    EXPECT_EQ(store.GetConfig("hints", "epg", "0"), "1");
    EXPECT_EQ(readAll(localFile()),
              QByteArray("[MainForm]\nLeft=10\nTop=30\n\n[Settings]\nHome=de\n\n[Hints]\nEPG=1\n"));
}

// Two separate stores on the same paths show that nothing is cached between accesses.
TEST_F(SettingsStoreTest, EveryAccessSeesTheFileAsItIsNow) {
    const SettingsStore a(locations());
    const SettingsStore b(locations());
    a.PutConfig("Settings", "Home", "de");
    EXPECT_EQ(b.GetConfig("Settings", "Home", ""), "de");
    writeAll(localFile(), "[Settings]\nHome=tr\n");
    EXPECT_EQ(a.GetConfig("Settings", "Home", ""), "tr");
}

// With a folder where the file should be, reads return their defaults and the write changes
// nothing: the path is still a folder.
TEST_F(SettingsStoreTest, UnusableSettingsFileGivesDefaultsAndDropsWrites) {
    ASSERT_TRUE(QDir().mkpath(localFile())); // a folder where the file should be
    const SettingsStore store(locations());
    EXPECT_EQ(store.GetConfig("Settings", "Home", "x"), "x");
    EXPECT_EQ(store.GetConfig("MainForm", "Left", 5), 5);
    store.PutConfig("Settings", "Home", "de");
    EXPECT_TRUE(QFileInfo(localFile()).isDir());
}
