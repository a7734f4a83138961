#include "common/SaveFile.h"
#include "support/SystemProbes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumaro {
namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

TEST(SaveFile, CommitReplacesCancelLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LumaroMac.ini"));
    writeFile(path, "old");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        SaveFile f(path);
        ASSERT_TRUE(f.open());
        EXPECT_TRUE(
            QFileInfo(f.tempPath()).fileName().startsWith(QStringLiteral("LumaroMac.ini.lumaro-tmp-")));
        f.write(QByteArray("dropped"));
    }
    EXPECT_EQ(readAll(path), "old");
    {
        SaveFile f(path);
        ASSERT_TRUE(f.open());
        f.write(QByteArray("new"));
        ASSERT_TRUE(f.commit()) << f.errorString().toStdString();
    }
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("LumaroMac.ini")});
}

// A run killed in the middle of a save leaves its temporary file; the next start removes it and nothing
// that is not a leftover of a dead run.
TEST(SaveFile, StaleLeftoversOfKilledRunsAreRemovedNothingElse) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString data = dir.filePath(QStringLiteral("lumaro.dat"));
    const QString ini = dir.filePath(QStringLiteral("LumaroMac.ini"));
    writeFile(data, "old catalogue");
    writeFile(ini, "[a]\n");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        SaveFile f(data);
        // Where the system offers unnamed temporary files, the name appears only at commit: the kill comes
        // after that moment.
        if (f.open() && f.write(QByteArray(100000, 'n')) == 100000 && f.flush() && !f.tempPath().isEmpty())
            (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    const QString dead = QString::number(test::deadPid());
    const QString live = QString::number(::getpid());
    QDir d(dir.path());
    const QStringList killedLeftovers =
        d.entryList({QStringLiteral("lumaro.dat.lumaro-tmp-%1-*").arg(writer)});
    ASSERT_EQ(killedLeftovers.size(), 1);
    EXPECT_EQ(readAll(data), "old catalogue");

    // An update folder of a dead run, holding a link to a file elsewhere: the link goes, its target stays.
    const QString folder = dir.filePath(QStringLiteral("lumaro.dat.lumaro-tmp-%1-Ab12Cd").arg(dead));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    writeFile(folder + QStringLiteral("/sub/update.zip"), "zip");
    const QString precious = outside.filePath(QStringLiteral("precious"));
    writeFile(precious, "keep");
    ASSERT_TRUE(QFile::link(precious, folder + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(outside.path(), folder + QStringLiteral("/dirlink")));

    const QStringList stale{
        killedLeftovers.front(),
        QStringLiteral("LumaroMac.ini.lumaro-tmp-%1-zzzzzz").arg(dead),
        QStringLiteral("lumaro.dat.lumaro-tmp-%1-Ab12Cd").arg(dead),
        QStringLiteral("lumaro.dat.update"),
    };
    const QStringList kept{
        QStringLiteral("LumaroMac.ini"),
        QStringLiteral("lumaro.dat"),
        QStringLiteral("lumaro.dat.backup"),                         // the user's own copy
        QStringLiteral("lumaro.dat.Ab12Cd"),                         // someone else's temporary name
        QStringLiteral("lumaro.dat.lumaro-tmp-%1-AbCdEf").arg(live), // a save in progress
        QStringLiteral("lumaro.dat.lumaro-tmp-%1-short").arg(dead),
        QStringLiteral("lumaro.dat.lumaro-tmp-%1-Ab12Cd.old").arg(dead),
        QStringLiteral("other.dat.lumaro-tmp-%1-Ab12Cd").arg(dead), // not beside one of our files
        QStringLiteral("xlumaro.dat.lumaro-tmp-%1-Ab12Cd").arg(dead),
    };
    for (const QString& name : stale + kept)
        if (!QFileInfo::exists(d.filePath(name)))
            writeFile(d.filePath(name), "x");

    EXPECT_EQ(removeStaleTempFiles({data, ini}), stale.size());
    QStringList remaining =
        d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList expected = kept;
    remaining.sort();
    expected.sort();
    EXPECT_EQ(remaining, expected);
    EXPECT_EQ(readAll(precious), "keep");
    EXPECT_EQ(readAll(data), "old catalogue");
    // Nothing left to do on the next start.
    EXPECT_EQ(removeStaleTempFiles({data, ini}), 0);
}

} // namespace
} // namespace lumaro
