// The service's answers as the program reads them: Base64 with the 8-bit rule, the server list, the
// login/keepalive/logout answers, the version answer, and addresses from answers and pages on their way
// to the system browser.
#include "FuzzSupport.h"

#include "common/Helpers.h"
#include "common/UrlOpener.h"
#include "service/ApiText.h"
#include "service/ServerSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumaro;
    const QByteArray body = fuzz::bytes(data, size);
    const QString decoded = base64Decode8Bit(body).value_or(QString());
    const QString text = QString::fromUtf8(body);

    const QString current = QStringLiteral("http://default.invalid/");
    const QString server = applyServerList(lowerText(decoded), current, [](int n) { return n - 1; });
    FUZZ_CHECK(server == current || isWebBaseAddress(server));
    FUZZ_CHECK(server.endsWith(u'/'));

    SessionServices services;
    services.workingLanguage = [] { return QStringLiteral("de"); };
    ServerSession session(services, SessionConfig{current, QStringLiteral("http://app.invalid/"),
                                                  QStringLiteral("versioncheck.php"), QStringLiteral("guest"),
                                                  QStringLiteral("http://maker.invalid/")});
    session.ParseAPIServerResult(lowerText(decoded));
    session.ParseAPIServerResult(text);
    (void)session.welcomePage(QStringLiteral("tv"));
    (void)versionAnswerIsNewer(text);
    (void)redactAddress(text);

    // The one form handed to the system is a fixed point of the check.
    if (const std::optional<QString> checked = checkedWebAddress(text)) {
        FUZZ_CHECK(checkedWebAddress(*checked) == checked);
        for (QChar c : *checked)
            FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7f);
    }
    return 0;
}
