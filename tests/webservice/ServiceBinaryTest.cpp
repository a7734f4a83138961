/*
 * Runs the built service binary as a separate process. The first test reads the first line the
 * binary prints to learn the port chosen for port 0, makes a request, then sends SIGTERM or SIGINT
 * and expects a normal exit with code 0 and a closed port. The second checks that the help text
 * lists exactly the expected options and that the parser knows each of them. It also checks that
 * rejected arguments exit with 2 and start failures with 1, each writing something to standard
 * error.
 */
#include "ServiceConfig.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

namespace lumaro::webservice::test {
namespace {

QString binary() {
    // The path comes from the LUMARO_WEBSERVICE_BINARY macro.
    return QStringLiteral(LUMARO_WEBSERVICE_BINARY);
}

// Starts the binary; returns the first line it prints.
QString startBinary(QProcess& p, const QStringList& args) {
    p.setProgram(binary());
    p.setArguments(args);
    p.start();
    // Returns an empty string if the process does not start, or if no full line arrives within 10
    // s; the callers' regex check then fails.
    if (!p.waitForStarted(5000))
        return {};
    // Waits until a whole line is buffered, because output can arrive in pieces.
    while (!p.canReadLine())
        if (!p.waitForReadyRead(10000))
            return {};
    // trimmed removes the newline, so the regex's "$" anchors right after the slash.
    return QString::fromLocal8Bit(p.readLine()).trimmed();
}

TEST(WebServiceBinary, FirstLineNamesThePortAndSignalsStopItCleanly) {
    // Each signal runs the same sequence on a fresh process.
    for (const int sig : {SIGTERM, SIGINT}) {
        QProcess p;
        const QString first = startBinary(p, {QStringLiteral("--port"), QStringLiteral("0")});
        // Only the loopback address with an explicit port and a trailing slash matches; the
        // captured digits are the port.
        static const QRegularExpression re(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)/$"));
        const auto m = re.match(first);
        ASSERT_TRUE(m.hasMatch()) << first.toStdString();
        const int port = m.captured(1).toInt();
        ASSERT_GT(port, 0);

        httplib::Client client("127.0.0.1", port);
        // A successful answer proves the server is serving before the signal arrives.
        const auto res = client.Get("/closeextern.php");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);

        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        // A null result means the connection failed, so nothing listens on the port any more.
        EXPECT_FALSE(client.Get("/closeextern.php")) << "the port is closed";
    }
}

TEST(WebServiceBinary, HelpListsEveryOptionAndBadArgumentsFail) {
    QProcess p;
    p.start(binary(), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The help text lists exactly the options that the program's tests and scripts rely on, and the
    // parser knows each of them.
    const QRegularExpression option(QStringLiteral("(--[a-z0-9-]+)"));
    QStringList listed;
    for (auto it = option.globalMatch(help); it.hasNext();)
        listed << it.next().captured(1);
    // An option named several times counts once, and both lists are sorted so their order does not
    // matter.
    listed.removeDuplicates();
    listed.sort();
    QStringList expected{QStringLiteral("--port"),
                         QStringLiteral("--bind"),
                         QStringLiteral("--data"),
                         QStringLiteral("--media"),
                         QStringLiteral("--public-url"),
                         QStringLiteral("--delay"),
                         QStringLiteral("--verbose"),
                         QStringLiteral("--help"),
                         QStringLiteral("--maintenance"),
                         QStringLiteral("--refuse-login"),
                         QStringLiteral("--login-uppercase"),
                         QStringLiteral("--newer-version"),
                         QStringLiteral("--latest-version"),
                         QStringLiteral("--catalogue-date"),
                         QStringLiteral("--few-stations"),
                         QStringLiteral("--datafile"),
                         QStringLiteral("--end-sessions"),
                         QStringLiteral("--session-timeout"),
                         QStringLiteral("--home-country"),
                         QStringLiteral("--serverlist"),
                         QStringLiteral("--epg-short"),
                         QStringLiteral("--request-timeout"),
                         QStringLiteral("--write-timeout"),
                         QStringLiteral("--keepalive-timeout"),
                         QStringLiteral("--max-request-line"),
                         QStringLiteral("--max-headers"),
                         QStringLiteral("--max-header-bytes"),
                         QStringLiteral("--max-body"),
                         QStringLiteral("--max-connections"),
                         QStringLiteral("--max-client-connections"),
                         QStringLiteral("--workers"),
                         QStringLiteral("--trusted-proxy"),
                         QStringLiteral("--session-store"),
                         QStringLiteral("--session-key"),
                         QStringLiteral("--guest-lifetime"),
                         QStringLiteral("--max-sessions"),
                         QStringLiteral("--session-active"),
                         QStringLiteral("--login-rate"),
                         QStringLiteral("--m3u"),
                         QStringLiteral("--m3u-extra"),
                         QStringLiteral("--xmltv"),
                         QStringLiteral("--udp-demo")};
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString& name : listed) {
        ServiceConfig c;
        bool isHelp = false;
        QString error;
        // Each name is parsed alone, possibly without its value. Only an "unknown option" error
        // fails the check; other errors are accepted.
        parseCommandLine({name}, c, &isHelp, &error);
        EXPECT_FALSE(error.startsWith(QStringLiteral("unknown option"))) << name.toStdString();
    }

    struct Case {
        QStringList args;
        int exitCode;
    };
    // Code 2 is for arguments the parser rejects, including --m3u-extra on its own. Code 1 is for
    // a command line that parses but cannot start, such as one naming a missing data folder or
    // playlist.
    const Case cases[] = {
        {{QStringLiteral("--no-such-option")}, 2},
        {{QStringLiteral("--port"), QStringLiteral("x")}, 2},
        {{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
          QStringLiteral("/nonexistent/dir")},
         1},
        {{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--m3u"),
          QStringLiteral("/nonexistent.m3u")},
         1},
        {{QStringLiteral("--m3u-extra")}, 2},
    };
    for (const Case& c : cases) {
        QProcess q;
        q.start(binary(), c.args);
        ASSERT_TRUE(q.waitForFinished(5000));
        EXPECT_EQ(q.exitCode(), c.exitCode) << c.args.join(u' ').toStdString();
        // Every failure must explain itself on standard error.
        EXPECT_FALSE(q.readAllStandardError().isEmpty());
    }
}

} // namespace
} // namespace lumaro::webservice::test
