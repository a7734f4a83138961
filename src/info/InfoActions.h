#pragma once

#include "common/Dialogs.h"
#include "common/UrlOpener.h"

#include <QString>

#include <functional>

namespace lumaro {

// The main window's information actions: about box, online help, manual, home page and account settings.
class InfoActions {
public:
    struct Services {
        Dialogs* dialogs = nullptr;                                   // required
        UrlOpener* urlOpener = nullptr;                               // required
        std::function<QString(const QString& Action)> buildScriptURL; // required
        QString executablePath;
        QString version;       // the program version
        QString copyrightLine; // the maker's copyright line
        // The designed caption of the main window, its current caption, and the translated captions of
        // the help and the settings actions.
        std::function<QString()> originalCaption, mainCaption, helpCaption, settingsCaption;
        // Shows the external player window modally with an address and a caption, back and forward
        // buttons on, and releases it when it closes.
        std::function<void(const QString& GoURL, const QString& GoName)> showExternalWindow;
        // Str_Translate with the form name "frmMain"; empty: German texts.
        std::function<QString(const QString&)> translate;
        // The working language ("de", "en", ...); empty: German.
        std::function<QString()> workingLanguage;
    };

    explicit InfoActions(Services services) : m_services(std::move(services)) {}

    void actAboutExecute();
    void actHelpExecute();
    void actSettingsExecute();
    void actHomepageExecute();
    void actHelpFileExecute();

private:
    void openExternal(const char* action, const QString& actionCaption);
    Services m_services;
};

} // namespace lumaro
