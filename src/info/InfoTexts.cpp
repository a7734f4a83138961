/*
 * Builds the texts and file paths used by the information actions.
 */
#include "info/InfoTexts.h"

#include "common/Helpers.h"

namespace lumaro {

QString aboutText(const QString& originalCaption, const QString& version, const QString& copyrightLine) {
    return Format(QStringLiteral("%s v%s"), originalCaption, version) + QStringLiteral("\r\n\r\n") +
           copyrightLine;
}

QString infoWindowCaption(const QString& mainCaption, const QString& actionCaption) {
    return Format(QStringLiteral("%s - %s"), mainCaption, actionCaption);
}

// Only a dot after the last slash counts as an extension. For example, "/opt/app/lumaro.bin" gives
// "/opt/app/lumaro.pdf", while "/opt/a.b/lumaro" has its dot before the slash and gives
// "/opt/a.b/lumaro.pdf".
QString manualPath(const QString& executablePath) {
    const qsizetype slash = executablePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = executablePath.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return executablePath.left(dot) + QStringLiteral(".pdf");
    return executablePath + QStringLiteral(".pdf");
}

QString englishManualPath(const QString& executablePath) {
    QString path = manualPath(executablePath);
    // The insertion point is 4 characters before the end, just before ".pdf", so "lumaro.pdf"
    // becomes "lumaro-en.pdf".
    path.insert(path.size() - 4, QStringLiteral("-en"));
    return path;
}

} // namespace lumaro
