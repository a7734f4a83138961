// lumaro-catalogue: inspect, build, clean and generate catalogue and import files.

#include "RecordJson.h"

#include "catalogue/CatalogueGenerator.h"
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

constexpr int kExitOk = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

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
    "  --help                       show this text\n"
    "\n"
    "Texts are shown as text, addresses plain with IsEncrypted kept; Padding, Reserved, VisitBefore and\n"
    "the bytes after each text (KlasseTail, ...) as hex. A length byte above a field's capacity appears\n"
    "as <Field>Length. build of a dump gives the file back byte for byte.\n"
    "Player says how the program plays an entry: 0 by the form of its address (a path ending in .m3u8,\n"
    ".m3u, .mpd, .ts, .mp4, .webm, .mp3, .aac, .ogg or .opus plays in the built-in stream player, any other\n"
    "address loads as a web page), 1 always in the stream player, 2 always as a web page; other values\n"
    "count as 0. RefreshSek > 0 makes a webcam fetch its image again every RefreshSek seconds.\n"
    "Exit status: 0 success, 1 bad input or failure (nothing is written then), 2 usage error.\n";

void err(const QString& message) {
    std::fprintf(stderr, "lumaro-catalogue: %s\n", message.toLocal8Bit().constData());
}

int usageError(const QString& message) {
    err(message);
    std::fputs("Try 'lumaro-catalogue --help'.\n", stderr);
    return kExitUsage;
}

bool scrambleKeyUsable(int& key) {
    key = BuildSettings::scrambleKey();
    if (key >= 1 && key <= 31)
        return true;
    err(QStringLiteral("the scramble key must be from 1 to 31 (LUMARO_SCRAMBLE_KEY), not %1").arg(key));
    return false;
}

// Options after the command: positional arguments, "-o FILE", "--count N", "--seed S".
struct Options {
    QStringList positional;
    QString output;
    QString count;
    QString seed;
};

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
    for (const REntries& r : records) {
        const QByteArray line = tool::recordToJson(r, key) + '\n';
        if (std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout) != std::size_t(line.size()))
            break;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno == EPIPE)
            return kExitOk;
        err(QStringLiteral("standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kExitBadInput;
    }
    if (!ok) {
        err(QStringLiteral("%1: %2").arg(path, error));
        return kExitBadInput;
    }
    if (trailing > 0) {
        err(QStringLiteral("%1: record %2 is incomplete (%3 of 576 bytes) and was left out")
                .arg(path)
                .arg(records.size() + 1)
                .arg(trailing));
        return kExitBadInput;
    }
    return kExitOk;
}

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
    if (!writeRecordFile(o.output, records, &error)) {
        err(error);
        return kExitBadInput;
    }
    return kExitOk;
}

int clean(const Options& o) {
    if (o.positional.size() != 1 || !o.output.isEmpty() || !o.count.isEmpty() || !o.seed.isEmpty())
        return usageError(QStringLiteral("clean takes exactly one file"));
    const QString path = o.positional.first();
    if (!QFileInfo(path).isFile()) {
        err(QStringLiteral("%1: no such file").arg(path));
        return kExitBadInput;
    }
    StationCatalogue catalogue(path);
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
    if (load.readFailed) {
        std::printf("%s; not rewritten\n", summary.toLocal8Bit().constData());
        err(load.error);
        return kExitBadInput;
    }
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

int generate(const Options& o) {
    if (!o.positional.isEmpty() || o.output.isEmpty() || o.count.isEmpty())
        return usageError(QStringLiteral("generate takes --count N and -o FILE"));
    bool ok = false;
    const int count = o.count.toInt(&ok);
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
    for (REntries& r : records) {
        if (r.IsEncrypted)
            scrambleAddress(r, key);
    }
    QString error;
    if (!writeRecordFile(o.output, records, &error)) {
        err(error);
        return kExitBadInput;
    }
    std::printf("%s: %d entries written\n", o.output.toLocal8Bit().constData(), count);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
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
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}
