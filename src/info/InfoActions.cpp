/*
 * Runs the main window's information commands from injected services: an about message, help and
 * account settings in an external window, the home page in a browser, and the PDF manual beside
 * the executable. Captions and texts come from the functions in Services, with an empty function
 * giving an empty string.
 */
#include "info/InfoActions.h"

#include "common/UrlOpener.h"
#include "info/InfoTexts.h"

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

// The address comes from the action name and the caption is "<main caption> - <action caption>".
// Without showExternalWindow, nothing is shown.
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
    // The home page opens through openWebAddress, while the manual below is passed directly to
    // OpenURL.
    openWebAddress(*m_services.urlOpener, m_services.buildScriptURL(QString::fromLatin1(kHomepageAction)));
}

void InfoActions::actHelpFileExecute() {
    m_services.urlOpener->OpenURL(manualPath(m_services.executablePath));
}

} // namespace lumaro
