/*
 * Starts a real cluster of a Redis server, two service instances and an nginx proxy, then drives
 * them over HTTP with the same link master query the client sends. fetch turns a failed connection
 * into status 0 and an empty body, so a dead port shows up as a mismatched answer. login sends the
 * guest user with the base64 of its name as password and takes the session id out of the base64
 * answer. The test checks that a session made on one instance is accepted by the other and by the
 * proxy, and that killing one instance loses neither requests nor sessions behind the proxy.
 */
#include "support/ServiceCluster.h"

#include "common/Helpers.h"
#include "settings/BuildSettings.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace lumaro::webservice::test {
namespace {

using lumaro::test::ServiceCluster;

struct Reply {
    int status = 0;
    std::string body;
};

// A null result from httplib, such as a refused connection or a timeout, becomes status 0 with an
// empty body.
Reply fetch(int port, const std::string& target) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto res = client.Get(target.c_str());
    return res ? Reply{res->status, res->body} : Reply{};
}

// The sid goes before the request parameters; extra is appended raw after the request name, so
// callers must begin it with "&" and encode its values.
std::string api(const std::string& request, const std::string& sid = {}, const std::string& extra = {}) {
    std::string target = "/linkmaster.php?prg=lumaro11&plattform=mac&version=11.16.11.26";
    if (!sid.empty())
        target += "&sid=" + sid;
    return target + "&lang=de&swid=424242&action=lumaro_api&request=" + request + extra;
}

std::string login(int port) {
    const QString user = BuildSettings::guestUser();
    const std::string data = "&data=&username=" + HTTPEncode(user).toStdString() + "&password=" +
                             HTTPEncode(QString::fromLatin1(user.toLatin1().toBase64())).toStdString();
    const Reply r = fetch(port, api("loginprog", {}, data));
    const QString answer = QString::fromLatin1(QByteArray::fromBase64(QByteArray::fromStdString(r.body)));
    // The decoded answer starts with "welcome|sid=", twelve characters, so mid(12) leaves only the
    // session id; any other answer gives an empty string, which the callers assert against.
    return answer.startsWith(QStringLiteral("welcome|sid=")) ? answer.mid(12).toStdString() : std::string();
}

TEST(ServiceCluster, InstancesBehindNginxShareSessionsThroughRedisAndSurviveTheLossOfOne) {
    // Without either tool the cluster cannot be built, so the test is skipped rather than failed.
    for (const char* tool : {"redis-server", "nginx"}) {
        if (ServiceCluster::findTool(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (./lumaro deps installs it)";
    }
    ServiceCluster cluster;
    ASSERT_TRUE(cluster.startRedis()) << cluster.error().toStdString();
    ASSERT_TRUE(cluster.startInstance()) << cluster.error().toStdString();
    ASSERT_TRUE(cluster.startInstance()) << cluster.error().toStdString();
    // nginx starts last, after both instances it forwards to are listening.
    ASSERT_TRUE(cluster.startNginx()) << cluster.error().toStdString();
    const int a = cluster.instance(0).port();
    const int b = cluster.instance(1).port();
    const int proxy = cluster.proxyPort();

    // A session created on one instance is alive on the other and through the proxy.
    const std::string onA = login(a);
    ASSERT_FALSE(onA.empty());
    EXPECT_EQ(fetch(b, api("keepalive", onA)).body, "ok|alive");
    const std::string viaProxy = login(proxy);
    ASSERT_FALSE(viaProxy.empty());
    // The proxy is asked twice, so the session must hold for more than the first request through
    // it.
    for (const int port : {a, b, proxy, proxy})
        EXPECT_EQ(fetch(port, api("keepalive", viaProxy)).body, "ok|alive") << port;
    // The server list names the proxy.
    const Reply list = fetch(b, api("serverlist"));
    // The server list answer is base64; it must contain the proxy's address, not an instance's own
    // port.
    EXPECT_NE(QByteArray::fromBase64(QByteArray::fromStdString(list.body))
                  .indexOf(QStringLiteral("http://127.0.0.1:%1/").arg(proxy).toLatin1()),
              -1);

    // One instance dies mid-session: no request through the proxy fails and no session is lost.
    cluster.instance(0).kill();
    // Ten rounds per session id give the proxy repeated chances to meet the dead instance, and
    // every request must still succeed.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(fetch(proxy, api("keepalive", viaProxy)).body, "ok|alive") << i;
        EXPECT_EQ(fetch(proxy, api("keepalive", onA)).body, "ok|alive") << i;
    }
    EXPECT_FALSE(login(proxy).empty());
    // Logging out through the proxy ends the session in the shared store, so instance b, asked
    // directly, answers "goodbye" too.
    EXPECT_EQ(fetch(proxy, api("logoutprog", onA)).body, "goodbye");
    EXPECT_EQ(fetch(b, api("keepalive", onA)).body, "goodbye");
}

} // namespace
} // namespace lumaro::webservice::test
