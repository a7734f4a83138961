/*
 * Drives the import of external station data into a StationCatalogue, both directly through
 * ImportDataFile and through DataFileImporter's command and drag-and-drop paths. The fixture
 * stores two records in a temporary catalogue and injects services as lambdas. These log splash
 * texts, count file-dialog runs and catalogue reloads, and answer questions through scripted
 * dialogs. The tests pin down which records are accepted and how identifiers are reassigned, the
 * exact message sequence per chosen or dropped file, that a successful import is saved and
 * reloaded, and how M3U playlists are recognised and summarised.
 */
#include "catalogue/DataFileImport.h"

#include "catalogue/StationCatalogue.h"
#include "support/Fakes.h"
#include "support/Records.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace lumaro;

namespace {

// Shorthand for the address text of an entry.
QString address(const REntries& e) {
    return fieldText(e.Adress);
}

// Each expected dialog text starts with its message kind, so one string comparison of the scripted
// log checks kind and wording together; a changed wording fails these tests.
const QString kQuestion = QString::fromUtf8(
    "warning: Der Import externer Daten geschieht auf eigene Gefahr und Verantwortung.\r\n\r\n"
    "Möchtest Du diese Datendatei wirklich einlesen?");
const QString kDone = QStringLiteral("information: Die Datei wurde importiert.");
const QString kFailed = QStringLiteral("error: Es trat ein Fehler beim einlesen der Datei auf.");
const QString kNeither =
    QStringLiteral("error: Die Datei ist weder eine Playlist (M3U) noch eine Datendatei.");
const QString kPlaylistQuestion = QString::fromUtf8(
    "warning: Der Import externer Daten geschieht auf eigene Gefahr und Verantwortung.\r\n\r\n"
    "Möchtest Du diese Playlist wirklich einlesen?");

class Import : public ::testing::Test {
protected:
    // Seed 42 makes the identifiers chosen for imported records repeatable. The two stored records
    // use identifiers 10 and 20 and addresses on a.example and b.example, which later cases
    // collide with.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dialogs.otherwise = true;
        catalogue = std::make_unique<StationCatalogue>(dir.filePath("lumaro.dat"));
        catalogue->seedRandom(42);
        ASSERT_NO_FATAL_FAILURE(test::writeStoredRecords(
            catalogue->dataFile(), {test::record("Das Erste", "http://a.example/live", 10),
                                    test::record("ZDF", "http://b.example/live", 20, true)}));
        ASSERT_TRUE(catalogue->LoadStationList());
    }
    // Writes the records in the catalogue's stored format under the temporary folder and returns
    // the path.
    QString file(const QString& name, const StationList& records) {
        const QString path = dir.filePath(name);
        test::writeStoredRecords(path, records);
        return path;
    }
    // Writes arbitrary bytes; the QFile closes when it leaves scope, so the bytes are on disk
    // before an import reads them.
    QString rawFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Each importer gets its own copy of the queued choices. Every file-dialog run takes the next
    // path, and an empty queue returns an empty string, which the command treats as cancelled.
    DataFileImporter importer(std::deque<QString> choices = {}) {
        DataFileImporter::Services s;
        s.catalogue = catalogue.get();
        s.dialogs = &dialogs;
        s.chooseFile = [this, choices]() mutable {
            ++dialogRuns;
            if (choices.empty())
                return QString();
            QString c = choices.front();
            choices.pop_front();
            return c;
        };
        s.showSplash = [this](const QString& text) { splash << text; };
        // Hiding the splash logs "-", so the splash list shows showing and hiding in their order.
        s.hideSplash = [this] { splash << "-"; };
        s.catalogueReloaded = [this] { ++reloads; };
        return DataFileImporter(s);
    }
    // Reads the data file from disk, to check what was saved rather than what the catalogue holds
    // in memory.
    StationList stored() const {
        StationList l;
        readRecordFile(catalogue->dataFile(), l);
        return l;
    }

    QTemporaryDir dir;
    std::unique_ptr<StationCatalogue> catalogue;
    test::ScriptedDialogs dialogs; // questions the test does not answer get Yes (SetUp)
    QStringList splash;
    int dialogRuns = 0;
    int reloads = 0;
};

// Of seven records, four are taken. Addresses already in the catalogue are refused in any letter
// case, and so is identifier 20. Two records sharing a new address are both accepted, and
// identifier 7 repeated inside the file does not count as known. Accepted records get unique
// identifiers other than 0 and 65535, and SystemFlag 0.
TEST_F(Import, AcceptanceRules) {
    const QString path =
        file("new.lmrdatafile",
             {
                 test::record("Known address", "HTTP://A.EXAMPLE/LIVE", 30), // known, other case
                 test::record("Known scrambled", "http://B.example/live", 31, true),
                 test::record("Known ident", "http://c.example/live", 20),    // ident in use
                 test::record("New 7", "http://d.example/live", 7),           // accepted
                 test::record("Twin of 7", "http://d.example/live", 8),       // accepted too
                 test::record("Scrambled", "http://e.example/live", 9, true), // accepted, plain
                 test::record("Ident of a twin", "http://f.example/live", 7), // 7 is not noted
             });
    ImportReport report;
    ASSERT_TRUE(ImportDataFile(*catalogue, path, &report));
    EXPECT_EQ(report.read, 7);
    EXPECT_EQ(report.accepted, 4);
    EXPECT_EQ(report.knownAddress, 2);
    EXPECT_EQ(report.knownIdent, 1);

    const StationList& list = catalogue->stations();
    // Two stored entries plus four accepted ones; the accepted entries follow from index 2 in file
    // order.
    ASSERT_EQ(list.size(), 6u);
    std::set<int> idents;
    for (const REntries& e : list)
        idents.insert(e.Ident);
    EXPECT_EQ(idents.size(), 6u) << "identifiers must be unique";
    EXPECT_EQ(idents.count(0), 0u);
    EXPECT_EQ(idents.count(65535), 0u);
    EXPECT_EQ(fieldText(list[2].Sendername), "New 7");
    EXPECT_EQ(fieldText(list[3].Sendername), "Twin of 7");
    EXPECT_EQ(address(list[4]), "http://e.example/live");
    EXPECT_EQ(list[4].IsEncrypted, 1);
    for (std::size_t i = 2; i < list.size(); ++i)
        EXPECT_EQ(list[i].SystemFlag, 0);
}

// None of these yields a record: an empty file, 575 bytes of filler, a missing path and a folder.
// Each returns false and leaves the two entries in place.
TEST_F(Import, FilesThatGiveNoRecord) {
    const struct {
        QString path;
        bool result;
    } cases[] = {
        {rawFile("empty.lmrdatafile", {}), false},
        {rawFile("short.lmrdatafile", QByteArray(575, 'x')), false},
        {dir.filePath("missing.lmrdatafile"), false},
        {dir.path(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImportDataFile(*catalogue, c.path), c.result) << c.path.toStdString();
        EXPECT_EQ(catalogue->stations().size(), 2u);
    }
}

// The extension matches in mixed case. Expected: one question, one success message, the splash
// shown then hidden, one reload, and dataFileChanged false because the catalogue was saved. The
// stored identifier differs from 7 although 7 was free, so the imported identifier is not copied.
TEST_F(Import, CommandImportsSavesAndReloads) {
    const QString path = file("new.LmrDataFile", {test::record("New", "http://d.example/live", 7)});
    DataFileImporter imp = importer({path});
    imp.actImportExecute();
    EXPECT_EQ(dialogs.log(), QStringList({kQuestion, kDone}));
    EXPECT_EQ(splash, QStringList({"Importiere Datei ...", "-"}));
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(catalogue->dataFileChanged());
    const StationList file = stored();
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(fieldText(file[2].Sendername), "New");
    EXPECT_EQ(file[2].SystemFlag, 0);
    EXPECT_NE(file[2].Ident, 7);
    EXPECT_EQ(catalogue->stations().size(), 3u);
}

// Every record of a copy is already known, yet the import still reports success, and the catalogue
// file stays unchanged byte for byte.
TEST_F(Import, CopyOfTheOwnCatalogueAcceptsNothingButSucceeds) {
    const QByteArray before = [&] {
        QFile f(catalogue->dataFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(QFile::copy(catalogue->dataFile(), dir.filePath("copy.lmrdatafile")));
    DataFileImporter imp = importer({dir.filePath("copy.lmrdatafile")});
    imp.actImportExecute();
    EXPECT_EQ(dialogs.log(), QStringList({kQuestion, kDone}));
    EXPECT_EQ(imp.lastReport().accepted, 0);
    QFile f(catalogue->dataFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// Cancelling and a missing file both end without any message. A .dat file holding records is
// refused as neither kind without a question, a No answer stops after the question, and a file
// without records fails after Yes. No case reloads the catalogue.
TEST_F(Import, CommandEndsSilentlyOrReportsTheError) {
    const QString good = file("good.lmrdatafile", {test::record("New", "http://d.example/live", 7)});
    const QString empty = rawFile("empty.lmrdatafile", {});
    const QString otherExt = file("good.dat", {test::record("New", "http://d.example/live", 7)});
    const struct {
        QString chosen;
        bool answer;
        QStringList log;
        std::size_t entries;
    } cases[] = {
        {QString(), true, {}, 2},                        // cancelled
        {otherExt, true, {kNeither}, 2},                 // neither a record file nor a playlist
        {dir.filePath("gone.lmrdatafile"), true, {}, 2}, // missing
        {good, false, {kQuestion}, 2},                   // No
        {empty, true, {kQuestion, kFailed}, 2},          // no record
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        dialogs.answers = {c.answer};
        DataFileImporter imp = importer({c.chosen});
        imp.actImportExecute();
        EXPECT_EQ(dialogs.log(), c.log) << c.chosen.toStdString();
        EXPECT_EQ(catalogue->stations().size(), c.entries) << c.chosen.toStdString();
        EXPECT_EQ(reloads, 0);
    }
}

// A drag with no files is refused, and the drop that follows does nothing and shows nothing. With
// four files, each is handled in drop order: a asks and imports, the empty b fails after its
// question, c.txt is refused without a question although it holds records, and d imports. The file
// dialog never opens, and the dropped-name field is cleared afterwards.
TEST_F(Import, DroppedFilesOneQuestionEach) {
    const QString a = file("a.LMRDATAFILE", {test::record("A", "http://d.example/a", 7)});
    const QString b = rawFile("b.lmrdatafile", {});
    const QString c = file("c.txt", {test::record("C", "http://d.example/c", 8)});
    const QString d = file("d.lmrdatafile", {test::record("D", "http://d.example/d", 9)});
    DataFileImporter imp = importer();

    EXPECT_FALSE(imp.DragEnter({}));
    EXPECT_EQ(imp.DragOver(), DragOperation::None);
    EXPECT_FALSE(imp.DragDrop({a}));
    EXPECT_TRUE(dialogs.messages.empty());

    EXPECT_TRUE(imp.DragEnter({a, b, c, d}));
    EXPECT_EQ(imp.DragOver(), DragOperation::Link);
    EXPECT_TRUE(imp.DragDrop({a, b, c, d}));
    EXPECT_EQ(dialogs.log(), QStringList({kQuestion, kDone, kQuestion, kFailed, kNeither, kQuestion, kDone}));
    EXPECT_EQ(dialogRuns, 0) << "a drop never opens the file dialog";
    EXPECT_TRUE(imp.FDragDropFilename.isEmpty());
    QStringList names;
    for (const REntries& e : stored())
        names << fieldText(e.Sendername);
    EXPECT_EQ(names, QStringList({"Das Erste", "ZDF", "A", "D"}));
}

// The copied catalogue points at a folder that does not exist, so saving fails. The import still
// reports success, keeps the new entry in memory and leaves dataFileChanged set.
TEST_F(Import, FailedSaveKeepsTheImportedEntries) {
    const QString path = file("new.lmrdatafile", {test::record("New", "http://d.example/live", 7)});
    // The catalogue's folder becomes unwritable: the save fails.
    StationCatalogue elsewhere(dir.filePath("no/such/folder/lumaro.dat"));
    elsewhere.stations() = catalogue->stations();
    catalogue.reset(new StationCatalogue(elsewhere));
    DataFileImporter imp = importer({path});
    imp.actImportExecute();
    EXPECT_EQ(dialogs.log(), QStringList({kQuestion, kDone}));
    EXPECT_EQ(catalogue->stations().size(), 3u);
    EXPECT_TRUE(catalogue->dataFileChanged());
}

// Only the final extension counts, in any letter case; an empty name is refused.
TEST(ImportFileName, ExtensionInAnyLetterCase) {
    EXPECT_TRUE(isImportFileName("x.lmrdatafile"));
    EXPECT_TRUE(isImportFileName("/a/b/X.LMRDATAFILE"));
    EXPECT_TRUE(isImportFileName("x.LmrDataFile"));
    EXPECT_FALSE(isImportFileName("x.lmrdatafile.zip"));
    EXPECT_FALSE(isImportFileName("x.lmr"));
    EXPECT_FALSE(isImportFileName(""));
}

} // namespace

// Of four playlist entries, one with a non-http address and one matching a stored address in other
// letter case are skipped, and the summary lists each skip reason with its count. The group-title
// becomes Kategorie, and an entry without one gets the file's base name. Every added entry gets
// the stream player, SystemFlag 0 and a non-zero identifier, and is saved and reloaded.
TEST_F(Import, PlaylistImportAddsStreamEntriesAndSummarises) {
    const QString path = rawFile("Meine Liste.m3u", "#EXTM3U\n"
                                                    "#EXTINF:-1 group-title=\"Nachrichten\",Welt\n"
                                                    "https://w.example/live.m3u8\n"
                                                    "#EXTINF:-1,Ohne Gruppe\nhttp://o.example/x\n"
                                                    "#EXTINF:-1,Bekannt\nHTTP://A.example/live\n"
                                                    "#EXTINF:-1,Skript\njavascript:alert(1)\n");
    DataFileImporter imp = importer({path});
    imp.actImportExecute();
    EXPECT_EQ(dialogs.log(),
              QStringList(
                  {kPlaylistQuestion, QString::fromUtf8("information: 2 Sender übernommen, 2 übersprungen.\n"
                                                        "Adresse nicht http/https: 1\nschon vorhanden: 1")}));
    EXPECT_EQ(splash, QStringList({"Importiere Datei ...", "-"}));
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(catalogue->dataFileChanged());
    const StationList file = stored();
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(fieldText(file[2].Sendername), "Welt");
    EXPECT_EQ(fieldText(file[2].Kategorie), "Nachrichten");
    EXPECT_EQ(fieldText(file[3].Kategorie), "Meine Liste");
    for (std::size_t i = 2; i < file.size(); ++i) {
        EXPECT_EQ(file[i].Player, std::uint8_t(PlayerKind::Stream));
        EXPECT_EQ(file[i].SystemFlag, 0);
        EXPECT_NE(file[i].Ident, 0);
    }
}

// The extension alone does not decide: a .txt file holding #EXTM3U is imported, while binary bytes
// in a .m3u file are refused as neither kind. An empty .m3u still asks and then reports zero with
// no reason lines, and stored() checks that each outcome reached the file.
TEST_F(Import, PlaylistRecognisedOrRefused) {
    const QByteArray list = "#EXTM3U\n#EXTINF:-1,Neu\nhttp://n.example/live\n";
    const struct {
        QString path;
        bool answer;
        QStringList log;
        std::size_t entries;
    } cases[] = {
        {rawFile("nein.m3u8", list), false, {kPlaylistQuestion}, 2},
        {rawFile("notiz.txt", "hallo\n"), true, {kNeither}, 2},
        {rawFile("binaer.m3u", QByteArray("\x00\x01\x02\x03", 4)), true, {kNeither}, 2},
        {rawFile("leer.m3u", {}),
         true,
         {kPlaylistQuestion, QString::fromUtf8("information: 0 Sender übernommen, 0 übersprungen.")},
         2},
        {rawFile("inhalt.txt", list),
         true,
         {kPlaylistQuestion, QString::fromUtf8("information: 1 Sender übernommen, 0 übersprungen.")},
         3},
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        dialogs.answers = {c.answer};
        DataFileImporter imp = importer({c.path});
        imp.actImportExecute();
        EXPECT_EQ(dialogs.log(), c.log) << c.path.toStdString();
        EXPECT_EQ(catalogue->stations().size(), c.entries) << c.path.toStdString();
        EXPECT_EQ(stored().size(), c.entries) << c.path.toStdString();
    }
}
