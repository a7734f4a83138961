/*
 * Turns the fault switches of ServiceConfig into route changes. addFaultRoutes overrides the login
 * request, the keepalive request and each page that requires a version parameter, and it adds a
 * finisher that delays replies. The login and version overrides start from the table's own answer.
 * wantsFaults tests the same switches, so it is true exactly when addFaultRoutes changes
 * something.
 */
#include "FaultRoutes.h"

#include "Routes.h"

namespace lumaro::webservice {

namespace {

// Login answers travel Base64-encoded; decoded and encoded convert between such a body and Latin-1
// text.
QString decoded(const Reply& r) {
    return QString::fromLatin1(QByteArray::fromBase64(QByteArray::fromStdString(r.body)));
}

Reply encoded(const QString& text) {
    Reply r;
    r.status = 200;
    r.setContent(text.toLatin1().toBase64().toStdString(), "text/plain; charset=utf-8");
    return r;
}

// An empty body leaves the reply without content.
Reply plain(int status, const std::string& body) {
    Reply r;
    r.status = status;
    if (!body.empty())
        r.setContent(body, "text/plain; charset=utf-8");
    return r;
}

} // namespace

bool wantsFaults(const ServiceConfig& c) {
    return c.maintenance || c.refuseLogin || c.loginUppercase || c.sessionEnd != SessionEnd::None ||
           c.newerVersion || c.delayMs > 0;
}

void addFaultRoutes(Routes& routes, const ServiceConfig& config) {
    if (config.maintenance || config.refuseLogin || config.loginUppercase) {
        routes.override(RouteTable::Request, QStringLiteral("loginprog"),
                        [config](const RouteCall& c) -> std::optional<Reply> {
                            QString text;
                            // Maintenance wins over the other two switches, though loginUppercase
                            // still applies to its text.
                            if (config.maintenance) {
                                // The program reads "maintenance" from the eleventh character on.
                                text = QStringLiteral("error    |maintenance");
                            } else {
                                text = decoded(c.tableAnswer());
                                // Only a successful answer is turned into a refusal; other answers
                                // pass through unchanged.
                                if (config.refuseLogin && text.startsWith(QStringLiteral("welcome|")))
                                    text = QStringLiteral("error|access denied");
                            }
                            return encoded(config.loginUppercase ? text.toUpper() : text);
                        });
    }
    if (config.sessionEnd != SessionEnd::None) {
        routes.override(RouteTable::Request, QStringLiteral("keepalive"),
                        [how = config.sessionEnd](const RouteCall& c) -> std::optional<Reply> {
                            // With Status401 every keepalive gets 401, and so does any request
                            // without a session id.
                            if (how == SessionEnd::Status401 || c.sid.isEmpty())
                                return plain(401, {});
                            // Every live session counts as ended by the service.
                            switch (c.session(SessionUse::Touch)) {
                            case SessionStore::State::Unknown:
                                return plain(401, {});
                            case SessionStore::State::Alive:
                                c.session(SessionUse::End);
                                break;
                            case SessionStore::State::Ended:
                                break;
                            }
                            return plain(200, "goodbye");
                        });
    }
    if (config.newerVersion) {
        // Each page route whose required parameters include version gets the override.
        for (const QString& path : routes.routeNames(RouteTable::Page)) {
            if (!routes.requiredParameters(RouteTable::Page, path).contains(QStringLiteral("version")))
                continue;
            routes.override(RouteTable::Page, path, [](const RouteCall& c) -> std::optional<Reply> {
                Reply r = c.tableAnswer();
                // Characters 5 to 8 carry the code; 7866 announces a newer version.
                if (r.status == 200 && r.body.rfind("VER:1000|", 0) == 0) {
                    // Keeps the text from the tenth character up to the next bar: VER:1000|2.5|ok
                    // becomes VER:7866|2.5|a newer version is available. Without a further bar,
                    // the rest of the body is kept.
                    const std::string latest = r.body.substr(9, r.body.find('|', 9) - 9);
                    r.body = "VER:7866|" + latest + "|a newer version is available";
                }
                return r;
            });
        }
    }
    if (config.delayMs > 0)
        routes.addFinisher([ms = config.delayMs](Reply& r) { r.delayMs = ms; });
}

} // namespace lumaro::webservice
