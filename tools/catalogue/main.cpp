// lumaro-catalogue: inspect, build, clean and generate catalogue and import files.

#include "RecordJson.h"

#include "catalogue/CatalogueGenerator.h"
#include "catalogue/Playlist.h"
#include "catalogue/StationCatalogue.h"
#include "settings/BuildSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace lumaro;

namespace {

// Exit codes as listed in the usage text: 0 success, 1 bad input or failure, 2 usage error.
constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// Printed unchanged to standard output for --help, -h, help, or --help anywhere after the command.
const char kUsage[] =
    "usage: lumaro-catalogue <command> [arguments]\n"
    "\n"
    "  dump FILE                    print every record of a catalogue or import file as one JSON object\n"
    "                               per line, exactly as stored (no load rules)\n"
    "  build INPUT.jsonl -o FILE    write the records of a dump (one JSON object per line) to FILE;\n"
    "                               fields left out are zero, addresses are scrambled where IsEncrypted\n"
    "                               is set; INPUT may be - for standard input\n"
    "  clean FILE                   load FILE as the program does (drop rules, identifiers, clean-up\n"
    "                               rewrite keeping the modification time) and summarise\n"
    "  generate --count N -o FILE [--seed S]\n"
    "                               write a synthetic catalogue of N entries (0 to 65534; seed 1)\n"
    "  from-m3u IN.m3u -o FILE [--category tv|radio]\n"
    "                               turn an M3U playlist into an import file of stream entries (Klasse\n"
    "                               TV, or Radio for radio entries and with --category radio; MediaTyp 3;\n"
    "                               Player 1 = stream); skips entries without name, with an address that\n"
    "                               is not http/https or longer than 220 characters, and repeated\n"
    "                               addresses; the summary goes to standard error\n"
    "  to-m3u FILE -o OUT.m3u       write the entries of a catalogue or import file as an M3U playlist\n"
    "                               (deleted and withdrawn entries, and addresses that are not\n"
    "                               http/https, are left out)\n"
    "  --help                       show this text\n"
    "\n"
    "Texts are shown as text, addresses plain with IsEncrypted kept; Padding, Reserved, VisitBefore and\n"
    "the bytes after each text (KlasseTail, ...) as hex. A length byte above a field's capacity appears\n"
    "as <Field>Length. build of a dump gives the file back byte for byte.\n"
    "Player says how the program plays an entry: 0 by the form of its address (a path ending in .m3u8,\n"
    ".m3u, .mpd, .ts, .mp4, .webm, .mp3, .aac, .ogg or .opus plays in the built-in stream player, any other\n"
    "address loads as a web page), 1 stream: always in the stream player, 2 web page: always as a page;\n"
    "other values count as 0. RefreshSek > 0 makes a webcam fetch its image again every RefreshSek\n"
    "seconds.\n"
    "Exit status: 0 success, 1 bad input or failure (nothing is written then), 2 usage error.\n";

// Each message gets the program-name prefix and is converted to the local 8-bit encoding before
// going to standard error.
void err(const QString& message) {
    std::fprintf(stderr, "lumaro-catalogue: %s\n", message.toLocal8Bit().constData());
}

// Returns kExitUsage so that every caller can return it directly after the hint is printed.
int usageError(const QString& message) {
    err(message);
    std::fputs("Try 'lumaro-catalogue --help'.\n", stderr);
    return kExitUsage;
}

// Reads the key from BuildSettings and accepts only 1..31. The key is stored through the reference
// even when it is rejected, so callers must check the result.
bool scrambleKeyUsable(int& key) {
    key = BuildSettings::scrambleKey();
    if (key >= 1 && key <= 31)
        return true;
    err(QStringLiteral("the scramble key must be from 1 to 31 (LUMARO_SCRAMBLE_KEY), not %1").arg(key));
    return false;
}

// Options after the command: positional arguments, "-o FILE", "--count N", "--seed S".
struct Options {
    // Everything that is not an option or an option's value, kept in order. A lone "-" lands here
    // as well, and build reads it as standard input.
    QStringList positional;
    QString output;
    QString count;
    QString seed;
    // Read only by from-m3u. to-m3u refuses it, and the other commands ignore it.
    QString category;
};

// Each option takes the next argument as its value even if that argument starts with '-', so "-o
// -x" sets the output to "-x". A repeated option keeps its last value.
bool parseOptions(const QStringList& args, Options& o, QString& error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        QString* target = nullptr;
        if (a == u"-o" || a == u"--output")
            target = &o.output;
        else if (a == u"--count")
            target = &o.count;
        else if (a == u"--seed")
            target = &o.seed;
        else if (a == u"--category")
            target = &o.category;
        // Example: in.jsonl -o out.dat gives positional [in.jsonl] and output out.dat.
        if (target) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *target = args.at(++i);
        } else if (a.startsWith(u'-') && a != u"-") {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            o.positional << a;
        }
    }
    return true;
}

// Needs the scramble key because recordToJson unscrambles encrypted addresses. Every record is
// read before any line is printed.
int dump(const Options& o) {
    if (o.positional.size() != 1 || !o.output.isEmpty() || !o.count.isEmpty() || !o.seed.isEmpty())
        return usageError(QStringLiteral("dump takes exactly one file"));
    int key = 0;
    if (!scrambleKeyUsable(key))
        return kExitBadInput;
    const QString path = o.positional.first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return kExitBadInput;
    }
    StationList records;
    QString error;
    qint64 trailing = 0;
    const bool ok = readRecords(file, records, &error, &trailing);
    // A reader that stops early (dump FILE | head) ends the dump quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // A short fwrite stops the loop. Whether that counts as an error is decided after the flush
    // below, using errno.
    for (const REntries& r : records) {
        const QByteArray line = tool::recordToJson(r, key) + '\n';
        if (std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout) != std::size_t(line.size()))
            break;
    }
    // With SIGPIPE ignored, a closed reader shows up as EPIPE here instead of ending the process,
    // and it is treated as success. Any other output error gives exit 1.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == EPIPE)
            return kExitOk;
        err(QStringLiteral("standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kExitBadInput;
    }
    // Records read before a read failure have already been printed; the failure is reported
    // afterwards and still gives exit 1.
    if (!ok) {
        err(QStringLiteral("%1: %2").arg(path, error));
        return kExitBadInput;
    }
    // Leftover bytes are numbered as the next record. Example: 3 full records plus 100 bytes gives
    // "record 4 is incomplete (100 of 576 bytes)", with exit 1 even though the 3 records were
    // printed.
    if (trailing > 0) {
        err(QStringLiteral("%1: record %2 is incomplete (%3 of 576 bytes) and was left out")
                .arg(path)
                .arg(records.size() + 1)
                .arg(trailing));
        return kExitBadInput;
    }
    return kExitOk;
}

// Every line is parsed before anything is written, so a bad line stops the command with the output
// file untouched. A lone "-" reads standard input.
int build(const Options& o) {
    if (o.positional.size() != 1 || o.output.isEmpty() || !o.count.isEmpty() || !o.seed.isEmpty())
        return usageError(QStringLiteral("build takes one input file and -o FILE"));
    int key = 0;
    if (!scrambleKeyUsable(key))
        return kExitBadInput;
    const QString input = o.positional.first();
    QFile in;
    const bool opened = input == u"-" ? in.open(stdin, QIODevice::ReadOnly)
                                      : (in.setFileName(input), in.open(QIODevice::ReadOnly));
    if (!opened) {
        err(QStringLiteral("%1: %2").arg(input, in.errorString()));
        return kExitBadInput;
    }
    const QString inputName = input == u"-" ? QStringLiteral("<stdin>") : input;
    StationList records;
    int lineNo = 0;
    while (!in.atEnd()) {
        QByteArray line = in.readLine();
        // Blank lines are counted too, so reported line numbers match the input as an editor shows
        // it.
        ++lineNo;
        if (line.trimmed().isEmpty())
            continue;
        REntries r;
        QString error;
        if (!tool::recordFromJson(line, key, r, error)) {
            err(QStringLiteral("%1:%2: %3").arg(inputName).arg(lineNo).arg(error));
            return kExitBadInput;
        }
        records.push_back(r);
    }
    QString error;
    // This is reached only when every non-blank line parsed; writeRecordFile reports its own
    // failure text.
    if (!writeRecordFile(o.output, records, &error)) {
        err(error);
        return kExitBadInput;
    }
    return kExitOk;
}

// Needs no scramble key. StationCatalogue applies the program's load rules and any rewrite, and
// this function only reads the two reports afterwards.
int clean(const Options& o) {
    if (o.positional.size() != 1 || !o.output.isEmpty() || !o.count.isEmpty() || !o.seed.isEmpty())
        return usageError(QStringLiteral("clean takes exactly one file"));
    const QString path = o.positional.first();
    if (!QFileInfo(path).isFile()) {
        err(QStringLiteral("%1: no such file").arg(path));
        return kExitBadInput;
    }
    StationCatalogue catalogue(path);
    // The catalogue's random source is seeded from the system generator before LoadStationList, so
    // anything the load or rewrite draws from it differs from run to run.
    catalogue.seedRandom(QRandomGenerator::system()->generate());
    catalogue.LoadStationList();
    const LoadReport& load = catalogue.lastLoadReport();
    const SaveReport& save = catalogue.lastSaveReport();
    QString summary =
        QStringLiteral("%1: %2 records, %3 kept, %4 dropped (%5 deleted, %6 withdrawn, %7 without address, "
                       "%8 for a newer program)")
            .arg(path)
            .arg(load.records)
            .arg(load.kept)
            .arg(load.dropped())
            .arg(load.droppedDeleted)
            .arg(load.droppedEsd)
            .arg(load.droppedNoAddress)
            .arg(load.droppedNewer);
    if (load.trailingBytes > 0)
        summary += QStringLiteral(", %1 trailing bytes ignored").arg(load.trailingBytes);
    // The summary still goes to standard output, and the reason goes to standard error.
    if (load.readFailed) {
        std::printf("%s; not rewritten\n", summary.toLocal8Bit().constData());
        err(load.error);
        return kExitBadInput;
    }
    // save.timeRestored says whether the rewrite managed to put back the file's modification time.
    if (load.rewritten) {
        summary +=
            QStringLiteral("; rewritten: %1 written, %2 identifiers assigned, %3 without name not written")
                .arg(save.written)
                .arg(save.identsAssigned)
                .arg(save.skippedNoName);
        if (save.skippedNoIdent > 0)
            summary += QStringLiteral(", %1 without a free identifier not written").arg(save.skippedNoIdent);
        summary += save.timeRestored ? QStringLiteral(", modification time kept")
                                     : QStringLiteral(", modification time NOT kept");
    } else if (load.dropped() > 0 || load.withoutIdent > 0) {
        std::printf("%s; rewrite failed\n", summary.toLocal8Bit().constData());
        err(save.error);
        return kExitBadInput;
    } else {
        summary += QStringLiteral("; nothing to rewrite");
    }
    std::printf("%s\n", summary.toLocal8Bit().constData());
    return kExitOk;
}

// With the default seed of 1, the same count always gives the same records. Encrypted entries get
// their addresses scrambled with the key before the file is written.
int generate(const Options& o) {
    if (!o.positional.isEmpty() || o.output.isEmpty() || o.count.isEmpty())
        return usageError(QStringLiteral("generate takes --count N and -o FILE"));
    bool ok = false;
    const int count = o.count.toInt(&ok);
    // toInt fails on any non-integer text, so "10x" and "2.5" are rejected, as are values outside
    // 0..kMaxCatalogueEntries.
    if (!ok || count < 0 || count > kMaxCatalogueEntries) {
        err(QStringLiteral("--count must be a whole number from 0 to %1, not \"%2\"")
                .arg(kMaxCatalogueEntries)
                .arg(o.count));
        return kExitBadInput;
    }
    quint32 seed = 1;
    if (!o.seed.isEmpty()) {
        seed = o.seed.toUInt(&ok);
        if (!ok) {
            err(QStringLiteral("--seed must be a whole number from 0 to 4294967295, not \"%1\"").arg(o.seed));
            return kExitBadInput;
        }
    }
    int key = 0;
    if (!scrambleKeyUsable(key))
        return kExitBadInput;
    StationList records = generateCatalogue(count, seed);
    // Changes go through records.modify with an index; only entries flagged IsEncrypted are
    // touched.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].IsEncrypted)
            records.modify(i, [key](REntries& r) { scrambleAddress(r, key); });
    }
    QString error;
    if (!writeRecordFile(o.output, records, &error)) {
        err(error);
        return kExitBadInput;
    }
    std::printf("%s: %d entries written\n", o.output.toLocal8Bit().constData(), count);
    return kExitOk;
}

// Index i of kReasons names slot i of r.skipped, so both must follow the same order. Only non-zero
// counts appear, for example " (2 without name, 1 address repeated)", and the result is empty when
// nothing was skipped.
QString skipSummary(const PlaylistImportReport& r) {
    static const char* const kReasons[kPlaylistSkipReasons] = {
        "without name",  "without address",  "not http/https",    "address over 220 characters",
        "line too long", "address repeated", "no free identifier"};
    QStringList parts;
    for (int i = 0; i < kPlaylistSkipReasons; ++i) {
        if (r.skipped[i] > 0)
            parts << QStringLiteral("%1 %2").arg(r.skipped[i]).arg(QLatin1String(kReasons[i]));
    }
    return parts.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
}

// Uses no scramble key. The catalogue is built on the output path, the playlist entries are
// appended to it, and its stations are written. The summary goes to standard error.
int fromM3u(const Options& o) {
    if (o.positional.size() != 1 || o.output.isEmpty() || !o.count.isEmpty() || !o.seed.isEmpty())
        return usageError(QStringLiteral("from-m3u takes one playlist and -o FILE"));
    PlaylistImportOptions options;
    if (o.category == u"radio")
        options.allRadio = true;
    else if (!o.category.isEmpty() && o.category != u"tv")
        return usageError(QStringLiteral("--category is tv or radio, not \"%1\"").arg(o.category));
    const QString input = o.positional.first();
    QFile in(input);
    if (!QFileInfo(input).isFile() || !in.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(input, in.errorString()));
        return kExitBadInput;
    }
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (in.size() > kMaxPlaylistFileBytes) {
        err(QStringLiteral("%1: larger than %2 bytes").arg(input).arg(kMaxPlaylistFileBytes));
        return kExitBadInput;
    }
    const QByteArray bytes = in.readAll();
    // The parser is also told whether the file name looks like a playlist; input it does not
    // accept as a playlist is rejected.
    const ParsedPlaylist playlist = parsePlaylist(bytes, isPlaylistFileName(input));
    if (!playlist.isPlaylist) {
        err(QStringLiteral("%1: not an M3U playlist").arg(input));
        return kExitBadInput;
    }
    // The group used for entries that have none is derived from the input file name.
    options.fallbackGroup = playlistFallbackGroup(input);
    StationCatalogue catalogue(o.output);
    catalogue.seedRandom(QRandomGenerator::system()->generate());
    const PlaylistImportReport r = appendPlaylist(catalogue, playlist.entries, options);
    QString error;
    if (!writeRecordFile(o.output, catalogue.stations(), &error)) {
        err(error);
        return kExitBadInput;
    }
    err(QStringLiteral("%1: %2 entries, %3 added, %4 skipped%5")
            .arg(input)
            .arg(r.entries)
            .arg(r.added)
            .arg(r.skippedTotal())
            .arg(skipSummary(r)));
    return kExitOk;
}

// Works on copies. For each record whose IsEncrypted is set, scrambleAddress is applied with the
// key. Records with DeleteFlag set or ESDFlag equal to 1 are counted as withdrawn and left out.
int toM3u(const Options& o) {
    if (o.positional.size() != 1 || o.output.isEmpty() || !o.count.isEmpty() || !o.seed.isEmpty() ||
        !o.category.isEmpty())
        return usageError(QStringLiteral("to-m3u takes one file and -o OUT.m3u"));
    int key = 0;
    if (!scrambleKeyUsable(key))
        return kExitBadInput;
    const QString input = o.positional.first();
    StationList records;
    QString error;
    if (!QFileInfo(input).isFile() || !readRecordFile(input, records, &error)) {
        err(QStringLiteral("%1: %2").arg(input, error.isEmpty() ? QStringLiteral("no such file") : error));
        return kExitBadInput;
    }
    // Holds the copies that are exported. It must stay unchanged while entries holds pointers into
    // it.
    std::vector<REntries> listed;
    int withdrawn = 0;
    for (REntries r : records) {
        if (r.IsEncrypted)
            scrambleAddress(r, key);
        if (r.DeleteFlag || r.ESDFlag == 1) {
            ++withdrawn;
            continue;
        }
        listed.push_back(r);
    }
    // The pointers are taken only after listed has stopped growing, so no reallocation can move
    // the elements they point to.
    std::vector<const REntries*> entries;
    entries.reserve(listed.size());
    for (const REntries& r : listed)
        entries.push_back(&r);
    int omitted = 0;
    // A negative return means the playlist could not be written. omitted counts the entries
    // exportPlaylist itself left out.
    const int written = exportPlaylist(o.output, entries, &omitted, &error);
    if (written < 0) {
        err(error);
        return kExitBadInput;
    }
    err(QStringLiteral("%1: %2 records, %3 written, %4 skipped (%5 deleted or withdrawn, %6 without name or "
                       "http/https address)")
            .arg(input)
            .arg(records.size())
            .arg(written)
            .arg(withdrawn + omitted)
            .arg(withdrawn)
            .arg(omitted));
    return kExitOk;
}

} // namespace

// Help is checked before the options are parsed, and the command is dispatched only after parsing.
// So a bad option is reported before an unknown command.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    // --help anywhere after the command wins, so "dump --bogus --help" prints the help and exits
    // 0.
    if (command == u"--help" || command == u"-h" || command == u"help" ||
        args.contains(QStringLiteral("--help"))) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    Options options;
    QString error;
    if (!parseOptions(args, options, error))
        return usageError(error);
    if (command == u"dump")
        return dump(options);
    if (command == u"build")
        return build(options);
    if (command == u"clean")
        return clean(options);
    if (command == u"generate")
        return generate(options);
    if (command == u"from-m3u")
        return fromM3u(options);
    if (command == u"to-m3u")
        return toM3u(options);
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}
