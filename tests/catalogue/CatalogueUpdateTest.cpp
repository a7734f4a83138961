// Catalogue updates from the project's web service.
#include "support/Records.h"
#include "support/SessionTestSupport.h"

#include "catalogue/CatalogueUpdate.h"
#include "platform/ZipArchiveReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace lumaro;
using namespace lumaro::test;

namespace {

// A catalogue entry in the group "Eigene"; systemFlag 0 is the user's own.
REntries entry(const char* name, const char* address, quint16 ident, quint8 systemFlag, bool favourite,
               bool scrambled = false) {
    // Fills a record through the test helper, with media type 0 and the group "Eigene" for every
    // entry.
    return record({.name = QString::fromUtf8(name),
                   .address = QString::fromUtf8(address),
                   .ident = ident,
                   .group = QStringLiteral("Eigene"),
                   .mediaTyp = 0,
                   .systemFlag = systemFlag,
                   .favourite = favourite,
                   .encrypted = scrambled});
}

// A file that cannot be opened gives an empty array, so a missing file and an empty one compare
// alike.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is opened because setFileTime works on an open QFile; read-only access is enough for
// it.
void setModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// True when the time lies within 120 seconds of now, in either direction.
bool recent(const QDateTime& t) {
    return qAbs(t.secsTo(QDateTime::currentDateTime())) < 120;
}

// Runs updates against the test service. The data file lives in its own temporary home, and TMPDIR
// points into a second temporary tree, so leftovers on either side can be checked.
class CatalogueUpdateAgainstService : public ServiceSessionTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid() && tmpRoot.isValid());
        ASSERT_TRUE(QDir(tmpRoot.path()).mkpath(QStringLiteral("tmp/inner")));
        oldTmp = qgetenv("TMPDIR");
        // Temporary folders of the update go below tmp/inner, so an entry "../x" would land in tmp.
        qputenv("TMPDIR", QFile::encodeName(tmpRoot.filePath(QStringLiteral("tmp/inner"))));
        dataFile = home.filePath(QStringLiteral("lumaro.dat"));
    }
    // Restores the TMPDIR saved in SetUp, so later tests see the environment as it was.
    void TearDown() override { qputenv("TMPDIR", oldTmp); }

    void start(const QStringList& options = {}) {
        ASSERT_NO_FATAL_FAILURE(startService(options));
        // Each start builds the update address from the running service's script URL.
        address = session->BuildScriptURL(QStringLiteral("lumaro_updatedatafile2"));
    }
    // The catalogue the service delivers, as stored in its archive.
    QByteArray deliveredBytes() {
        QTemporaryDir dir;
        CurlHttpClient client;
        const QString zip = dir.filePath(QStringLiteral("d.zip"));
        EXPECT_TRUE(client.getToFile(address, zip));
        EXPECT_EQ(client.lastStatus(), 200);
        ZipArchiveReader reader;
        EXPECT_EQ(reader.extractEntry(zip, QStringLiteral("lumaro.dat"), dir.path()),
                  ArchiveReader::Result::Extracted);
        return fileBytes(dir.filePath(QStringLiteral("lumaro.dat")));
    }
    // Clears the recorded requests before the update. Afterwards it checks that tmp holds only
    // inner, that inner is empty, and that home holds nothing but the data file when one exists.
    bool run(StationCatalogue& catalogue, CatalogueUpdateOutcome& outcome,
             const std::function<void(int)>& delay = {}) {
        http.clearRequests();
        const bool result = CheckDataUpdates(catalogue, http, archive, address, delay, &outcome);
        EXPECT_EQ(http.ifModifiedSince(), 0) << "the request must not keep its If-Modified-Since";
        EXPECT_EQ(QDir(tmpRoot.filePath(QStringLiteral("tmp")))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("inner")})
            << "something was written beside the private folder";
        EXPECT_TRUE(QDir(tmpRoot.filePath(QStringLiteral("tmp/inner")))
                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                        .isEmpty())
            << "temporary files were left behind";
        EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QFileInfo::exists(dataFile) ? QStringList{QStringLiteral("lumaro.dat")} : QStringList())
            << "something was left beside the catalogue file";
        return result;
    }

    QTemporaryDir home;
    QTemporaryDir tmpRoot;
    QByteArray oldTmp;
    QString dataFile;
    ZipArchiveReader archive;
    QString address;
};

} // namespace

TEST(CatalogueIfModifiedSince, RoundsToTheNearestLocalMidnight) {
    struct Case {
        QDate day;
        QTime time;
        QDate expected;
    };
    const QDate jan1(2024, 1, 1); // day number 45292 counted from 1899-12-30: even
    const QDate jan2(2024, 1, 2); // 45293: odd
    // Times before noon round down to that day's midnight, and times after noon round up to the
    // next one. Exactly noon goes to whichever of the two midnights has the even day number, so
    // noon stays on the first day and moves on from the second.
    const Case cases[] = {
        {jan1, QTime(9, 0), jan1},
        {jan1, QTime(15, 0), jan2},
        {jan1, QTime(0, 0), jan1},
        {jan1, QTime(11, 59, 59, 999), jan1},
        {jan1, QTime(12, 0, 0, 1), jan2},
        {jan1, QTime(12, 0), jan1},                 // noon rounds to the even day number
        {jan2, QTime(12, 0), QDate(2024, 1, 3)},    // ... here the next day
        {QDate(2023, 12, 31), QTime(23, 59), jan1}, // into the next year
    };
    for (const Case& c : cases) {
        const QDateTime modified(c.day, c.time, Qt::LocalTime);
        EXPECT_EQ(catalogueIfModifiedSince(modified),
                  QDateTime(c.expected, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch())
            << modified.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_F(CatalogueUpdateAgainstService, FirstInstallationTakesTheDeliveredFileAsItIs) {
    start();
    const QByteArray delivered = deliveredBytes();
    ASSERT_GT(delivered.size(), 100 * kRecordSize);
    StationCatalogue catalogue(dataFile);
    CatalogueUpdateOutcome outcome;
    EXPECT_TRUE(run(catalogue, outcome));
    EXPECT_EQ(outcome, CatalogueUpdateOutcome::Installed);
    ASSERT_EQ(http.requests().size(), 1u);
    // A first request has no If-Modified-Since; the installed file must equal the delivered bytes,
    // byte for byte.
    EXPECT_EQ(http.requests()[0].ifModifiedSince, 0) << "no If-Modified-Since without a catalogue file";
    EXPECT_EQ(fileBytes(dataFile), delivered);
    EXPECT_TRUE(recent(QFileInfo(dataFile).lastModified()));
    // The update writes only the file and leaves the in-memory station list empty.
    EXPECT_TRUE(catalogue.stations().empty());
}

TEST_F(CatalogueUpdateAgainstService, MergeKeepsOwnEntriesAndFavourites) {
    start();
    StationList delivered;
    {
        const QByteArray bytes = deliveredBytes();
        // The archive's bytes are cut into whole records of kRecordSize.
        delivered.append(bytes.constData(), size_t(bytes.size() / kRecordSize));
    }
    ASSERT_GE(delivered.size(), 2u);
    const quint16 kept = delivered[0].Ident;
    const quint16 shared = delivered[1].Ident;
    ASSERT_NE(kept, 0);
    ASSERT_NE(shared, 0);
    // Neither delivered entry is a favourite, so a favourite mark on them after the merge must
    // come from the old file.
    ASSERT_FALSE(delivered[0].Favorite || delivered[1].Favorite);

    // Entries with systemFlag 1 came from the service, and those with 0 are the user's own.
    StationList old{
        entry("Alter Sender", "http://old.invalid/a", kept, 1, true),         // favourite carried over
        entry("Weg", "http://old.invalid/gone", 65000, 1, true),              // not delivered any more
        entry("Mein Sender", "http://own.invalid/tv", shared, 0, true, true), // own, scrambled, favourite
        entry("Meine Zeitung", "http://own.invalid/news", 0, 0, false),       // own, no identifier yet
        entry("Gelöscht", "http://own.invalid/deleted", 65001, 0, false),
    };
    // The last own entry is marked deleted and must not reach the merged file.
    old.modify(4, [](REntries& e) { e.DeleteFlag = 1; });
    writeStoredRecords(dataFile, old);
    // A file changed at 10:00 must send the midnight that starts the same day, as the rounding
    // test above requires.
    setModified(dataFile, QDateTime(QDate(2000, 1, 1), QTime(10, 0), Qt::LocalTime));

    StationCatalogue catalogue(dataFile);
    CatalogueUpdateOutcome outcome;
    int waited = 0;
    EXPECT_TRUE(run(catalogue, outcome, [&](int ms) { waited += ms; }));
    EXPECT_EQ(outcome, CatalogueUpdateOutcome::Merged);
    // The delay callback is handed 50 ms in total over this update.
    EXPECT_EQ(waited, 50);
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.requests()[0].ifModifiedSince,
              QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch());
    EXPECT_TRUE(catalogue.stations().empty());
    EXPECT_TRUE(recent(QFileInfo(dataFile).lastModified()));

    StationList merged;
    ASSERT_TRUE(readRecordFile(dataFile, merged));
    // Only the two own entries that are not deleted are added; the old entry whose ident is no
    // longer delivered is dropped.
    ASSERT_EQ(merged.size(), delivered.size() + 2);
    for (size_t i = 0; i < delivered.size(); ++i) {
        REntries expected = delivered[i];
        if (expected.Ident == kept || expected.Ident == shared)
            expected.Favorite = 1;
        const REntries got = merged[i];
        EXPECT_EQ(std::memcmp(&got, &expected, kRecordSize), 0) << "delivered entry " << i;
    }
    const REntries& own = merged[delivered.size()];
    EXPECT_EQ(fieldText(own.Sendername), QStringLiteral("Mein Sender"));
    EXPECT_EQ(own.Ident, shared);
    EXPECT_TRUE(own.Favorite);
    EXPECT_TRUE(own.IsEncrypted);
    REntries plain = own;
    scrambleAddress(plain);
    // Scrambling a copy once more gives the plain address, so the merged record holds the
    // scrambled form.
    EXPECT_EQ(fieldText(plain.Adress), QStringLiteral("http://own.invalid/tv")) << "stored scrambled again";
    const REntries& news = merged[delivered.size() + 1];
    EXPECT_EQ(fieldText(news.Sendername), QStringLiteral("Meine Zeitung"));
    EXPECT_EQ(fieldText(news.Adress), QStringLiteral("http://own.invalid/news"));
    // An own entry without an ident gets a new one that no other merged entry uses; the loop skips
    // only the last record, which is this entry itself.
    EXPECT_NE(news.Ident, 0);
    for (size_t i = 0; i < merged.size() - 1; ++i)
        EXPECT_NE(merged[i].Ident, news.Ident) << i;

    // A second update keeps the own entries again, after the delivered ones.
    setModified(dataFile, QDateTime(QDate(2000, 1, 1), QTime(10, 0), Qt::LocalTime));
    EXPECT_TRUE(run(catalogue, outcome));
    StationList again;
    ASSERT_TRUE(readRecordFile(dataFile, again));
    ASSERT_EQ(again.size(), merged.size());
    // The second merge gives the same records, so own entries are not duplicated.
    EXPECT_TRUE(again == merged);
}

TEST_F(CatalogueUpdateAgainstService, UnsavedChangesAreSavedBeforeTheUpdate) {
    start();
    writeStoredRecords(dataFile, {entry("Sender A", "http://a.invalid/", 64000, 1, false),
                                  entry("Sender B", "http://b.invalid/", 64001, 1, false)});
    StationCatalogue catalogue(dataFile);
    ASSERT_TRUE(catalogue.LoadStationList());
    catalogue.stations().push_back(entry("Nur im Speicher", "http://mine.invalid/", 0, 0, true));
    // Marking the catalogue changed makes the update save the in-memory entry first, so it reaches
    // the merged file.
    catalogue.setDataFileChanged(true);
    setModified(dataFile, QDateTime(QDate(2001, 6, 1), QTime(8, 0), Qt::LocalTime));

    CatalogueUpdateOutcome outcome;
    EXPECT_TRUE(run(catalogue, outcome));
    EXPECT_EQ(outcome, CatalogueUpdateOutcome::Merged);
    EXPECT_FALSE(catalogue.dataFileChanged());
    StationList merged;
    ASSERT_TRUE(readRecordFile(dataFile, merged));
    ASSERT_FALSE(merged.empty());
    EXPECT_EQ(fieldText(merged.back().Sendername), QStringLiteral("Nur im Speicher"));
    EXPECT_TRUE(merged.back().Favorite);
}

TEST_F(CatalogueUpdateAgainstService, AnswersThatLeaveTheCatalogueAlone) {
    struct Case {
        QStringList options;
        bool result;
        CatalogueUpdateOutcome outcome;
    };
    // Only the 304 case returns false; every other answer returns true while leaving the file
    // untouched.
    const Case cases[] = {
        {{}, false, CatalogueUpdateOutcome::NotModified}, // the local file is newer: 304
        {{QStringLiteral("--datafile"), QStringLiteral("not-zip")},
         true,
         CatalogueUpdateOutcome::NotAnArchive},
        {{QStringLiteral("--datafile"), QStringLiteral("no-datafile")},
         true,
         CatalogueUpdateOutcome::MissingCatalogue},
        {{QStringLiteral("--datafile"), QStringLiteral("traversal")},
         true,
         CatalogueUpdateOutcome::UnsafeArchive},
        {{QStringLiteral("--datafile"), QStringLiteral("traversal-only")},
         true,
         CatalogueUpdateOutcome::UnsafeArchive},
    };
    const StationList old{entry("Mein Sender", "http://own.invalid/tv", 7, 0, true, true),
                          entry("Sender", "http://tv.invalid/", 8, 1, true)};
    for (const Case& c : cases) {
        const std::string label = c.options.join(u' ').toStdString();
        start(c.options);
        // Each answer is tried with and without an installed catalogue file.
        for (const bool installed : {true, false}) {
            QFile::remove(dataFile);
            QDateTime modified;
            if (installed) {
                writeStoredRecords(dataFile, old);
                // Newer than the service's catalogue for the 304 case, older for the others.
                modified = c.outcome == CatalogueUpdateOutcome::NotModified
                               ? QDateTime(QDate::currentDate(), QTime(10, 0), Qt::LocalTime)
                               : QDateTime(QDate(2000, 1, 1), QTime(10, 0), Qt::LocalTime);
                setModified(dataFile, modified);
            } else if (c.outcome == CatalogueUpdateOutcome::NotModified) {
                // The 304 case needs an installed file, so it is skipped without one.
                continue; // without a catalogue file the service always delivers
            }
            const QByteArray before = fileBytes(dataFile);
            StationCatalogue catalogue(dataFile);
            CatalogueUpdateOutcome outcome;
            EXPECT_EQ(run(catalogue, outcome), c.result) << label << installed;
            EXPECT_EQ(outcome, c.outcome) << label << installed;
            // Without an installed file, none of these answers creates one.
            EXPECT_EQ(QFileInfo::exists(dataFile), installed) << label;
            if (installed) {
                // Both the bytes and the modification time must stay as written.
                EXPECT_EQ(fileBytes(dataFile), before) << label;
                EXPECT_EQ(QFileInfo(dataFile).lastModified(), modified) << label;
            }
            if (c.outcome == CatalogueUpdateOutcome::NotModified) {
                ASSERT_EQ(http.requests().size(), 1u);
                EXPECT_EQ(http.requests()[0].status, 304);
            }
        }
    }
}

TEST_F(CatalogueUpdateAgainstService, AFailureDuringTheMergeLeavesTheOldCatalogue) {
    start();
    writeStoredRecords(dataFile, {entry("Mein Sender", "http://own.invalid/tv", 7, 0, true, true),
                                  entry("Sender", "http://tv.invalid/", 8, 1, true)});
    const QDateTime modified(QDate(2000, 1, 1), QTime(10, 0), Qt::LocalTime);
    setModified(dataFile, modified);
    const QByteArray before = fileBytes(dataFile);

    StationCatalogue catalogue(dataFile);
    CatalogueUpdateOutcome outcome;
    // While the UI runs its events, the place where the new catalogue is built becomes unusable.
    const bool result = CheckDataUpdates(
        catalogue, http, archive, address,
        [&](int) {
            // Exactly one temporary folder named after the data file exists beside it while the
            // delay callback runs.
            const QStringList folders =
                QDir(home.path()).entryList({QStringLiteral("lumaro.dat.lumaro-tmp-*")});
            ASSERT_EQ(folders.size(), 1);
            // Creating lumaro.new as a folder with content in that place makes the following step
            // fail.
            ASSERT_TRUE(QDir(home.filePath(folders.front())).mkpath(QStringLiteral("lumaro.new/x")));
        },
        &outcome);
    EXPECT_TRUE(result);
    EXPECT_EQ(outcome, CatalogueUpdateOutcome::Failed);
    // The failure leaves the old file's bytes and modification time as they were.
    EXPECT_EQ(fileBytes(dataFile), before);
    EXPECT_EQ(QFileInfo(dataFile).lastModified(), modified);
    EXPECT_TRUE(catalogue.stations().empty());
}
