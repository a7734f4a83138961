/*
 * Tests ZipArchiveReader on archives built with libzip. It must extract a single named entry into
 * a nested output folder and refuse archives whose entry names could leave that folder. It must
 * also report why nothing was extracted and reject an oversized entry. isSafeEntryName is tested
 * on its own. After each test the fixture lists every file in root and its nested folders, except
 * root's .zip files, to prove that nothing else was written.
 */
#include "platform/ZipArchiveReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <utility>
#include <vector>

using namespace lumaro;
using Result = ArchiveReader::Result;

namespace {

// Writes a zip archive with the given entries (name, content).
bool writeZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& entries) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    // libzip reads the buffer sources only at zip_close, so each content is held in keep until
    // then.
    std::vector<QByteArray> keep;
    for (const auto& [name, content] : entries) {
        keep.push_back(content);
        zip_source_t* src =
            zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        // On failure the source is freed and the archive discarded, so no half-written zip is left
        // and false is returned.
        if (!src || zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    // zip_close writes the archive, so only its success makes the archive usable.
    return zip_close(z) == 0;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A marker that never equals catalogue makes a missing output file fail the comparison instead
    // of comparing as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

class ZipArchiveReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // out sits two levels down, so names like "../evil" and "../../evil" would land in a/b or
        // a, both of which filesOutsideArchives checks.
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("a/b/out")));
    }
    QString path(const char* name) const { return root.filePath(QString::fromUtf8(name)); }
    QString out() const { return path("a/b/out"); }
    // Every file below root except the archives themselves.
    QStringList filesOutsideArchives() const {
        QStringList found;
        QDir dir(root.path());
        for (const QString& f : dir.entryList(QDir::Files)) {
            if (!f.endsWith(QLatin1String(".zip")))
                found << f;
        }
        for (const char* sub : {"a", "a/b", "a/b/out"}) {
            for (const QString& f : QDir(path(sub)).entryList(QDir::Files))
                found << QString::fromUtf8(sub) + u'/' + f;
        }
        return found;
    }

    QTemporaryDir root;
    ZipArchiveReader reader;
    const QByteArray catalogue = QByteArray(576 * 3, 'c');
};

} // namespace

TEST_F(ZipArchiveReaderTest, ExtractsOnlyTheNamedEntry) {
    ASSERT_TRUE(
        writeZip(path("ok.zip"), {{"readme.txt", "hello"}, {"lumaro.dat", catalogue}, {"sub/x", "y"}}));
    EXPECT_TRUE(reader.isValidArchive(path("ok.zip")));
    EXPECT_EQ(reader.extractEntry(path("ok.zip"), QStringLiteral("lumaro.dat"), out()), Result::Extracted);
    EXPECT_EQ(readFile(path("a/b/out/lumaro.dat")), catalogue);
    EXPECT_EQ(filesOutsideArchives(), QStringList{QStringLiteral("a/b/out/lumaro.dat")});
}

TEST_F(ZipArchiveReaderTest, RefusesArchivesThatTryToLeaveTheFolder) {
    struct Case {
        const char* evilName;
    };
    // Every archive also holds a valid lumaro.dat, and nothing may be written, not even that file;
    // so the whole archive must be rejected before any extraction.
    for (const Case& c : {Case{"../evil"}, Case{"../../evil"}, Case{"/tmp/evil"}, Case{"sub/../../evil"},
                          Case{"..\\evil"}, Case{"../lumaro.dat"}, Case{"C:/evil"}}) {
        // ZIP_TRUNCATE replaces evil.zip each round, so each case's archive holds only its own two
        // entries.
        ASSERT_TRUE(writeZip(path("evil.zip"), {{"lumaro.dat", catalogue}, {c.evilName, "payload"}}));
        EXPECT_EQ(reader.extractEntry(path("evil.zip"), QStringLiteral("lumaro.dat"), out()),
                  Result::UnsafeEntryName)
            << c.evilName;
        EXPECT_TRUE(filesOutsideArchives().isEmpty())
            << c.evilName << ": " << filesOutsideArchives().join(u',').toStdString();
    }
}

// text.zip has a zip name but no zip content. other.zip has lumaro.dat only under dir/, so asking
// for the bare name gives EntryMissing, while asking for the path is refused as Failed.
TEST_F(ZipArchiveReaderTest, ReportsWhyNothingWasExtracted) {
    QFile notZip(path("text.zip"));
    ASSERT_TRUE(notZip.open(QIODevice::WriteOnly));
    notZip.write("<html>this is no archive</html>");
    notZip.close();
    ASSERT_TRUE(writeZip(path("other.zip"), {{"catalogue.dat", catalogue}, {"dir/lumaro.dat", catalogue}}));

    EXPECT_FALSE(reader.isValidArchive(path("text.zip")));
    EXPECT_FALSE(reader.isValidArchive(path("missing.zip")));
    EXPECT_EQ(reader.extractEntry(path("text.zip"), QStringLiteral("lumaro.dat"), out()),
              Result::NotAnArchive);
    EXPECT_EQ(reader.extractEntry(path("other.zip"), QStringLiteral("lumaro.dat"), out()),
              Result::EntryMissing);
    // The caller cannot ask for a path either.
    EXPECT_EQ(reader.extractEntry(path("other.zip"), QStringLiteral("dir/lumaro.dat"), out()),
              Result::Failed);
    EXPECT_TRUE(filesOutsideArchives().isEmpty());
}

TEST_F(ZipArchiveReaderTest, RefusesAnOversizedEntry) {
    // One byte over kMaxEntrySize is enough to be refused, and no output file may be left behind.
    const QByteArray huge(ZipArchiveReader::kMaxEntrySize + 1, '\0');
    ASSERT_TRUE(writeZip(path("bomb.zip"), {{"lumaro.dat", huge}}));
    EXPECT_EQ(reader.extractEntry(path("bomb.zip"), QStringLiteral("lumaro.dat"), out()), Result::Failed);
    EXPECT_TRUE(filesOutsideArchives().isEmpty());
}

TEST(ZipEntryNames, SafeAndUnsafe) {
    struct Case {
        const char* name;
        bool safe;
    };
    // Only a whole ".." component counts, so "..dat" and "a..b/c" are safe. Empty names, leading
    // slashes or backslashes, backslash separators and a drive prefix like "c:" are unsafe.
    for (const Case& c : {Case{"lumaro.dat", true}, Case{"dir/file", true}, Case{"..dat", true},
                          Case{"a..b/c", true}, Case{"", false}, Case{"..", false}, Case{"../x", false},
                          Case{"a/../../x", false}, Case{"a/..", false}, Case{"/x", false},
                          Case{"\\x", false}, Case{"a\\..\\x", false}, Case{"c:x", false}}) {
        EXPECT_EQ(ZipArchiveReader::isSafeEntryName(QString::fromUtf8(c.name)), c.safe) << c.name;
    }
}
