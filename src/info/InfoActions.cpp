#include "info/InfoActions.h"

#include "common/UrlOpener.h"
#include "info/InfoTexts.h"

#include <QFileInfo>

namespace lumaro {

namespace {

QString call(const std::function<QString()>& f) {
    return f ? f() : QString();
}

} // namespace

void InfoActions::actAboutExecute() {
    m_services.dialogs->showInformation(
        aboutText(call(m_services.originalCaption), m_services.version, m_services.copyrightLine));
}

void InfoActions::openExternal(const char* action, const QString& actionCaption) {
    const QString url = m_services.buildScriptURL(QString::fromLatin1(action));
    const QString caption = infoWindowCaption(call(m_services.mainCaption), actionCaption);
    if (m_services.showExternalWindow)
        m_services.showExternalWindow(url, caption);
}

void InfoActions::actHelpExecute() {
    openExternal(kHelpAction, call(m_services.helpCaption));
}

void InfoActions::actSettingsExecute() {
    openExternal(kAccountSettingsAction, call(m_services.settingsCaption));
}

void InfoActions::actHomepageExecute() {
    openOrTell(*m_services.urlOpener, m_services.dialogs,
               m_services.buildScriptURL(QString::fromLatin1(kHomepageAction)), m_services.translate);
}

void InfoActions::actHelpFileExecute() {
    // The English manual for every working language but German, when it is there.
    QString path = manualPath(m_services.executablePath);
    const QString english = englishManualPath(m_services.executablePath);
    const QString language = call(m_services.workingLanguage);
    if (!language.isEmpty() && language != u"de" && QFileInfo::exists(english))
        path = english;
    openOrTell(*m_services.urlOpener, m_services.dialogs, path, m_services.translate);
}

} // namespace lumaro
