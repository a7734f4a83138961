#pragma once

#include <QString>

namespace lumaro {

// The about box: "<caption> v<version>", two line breaks (CR LF each) and the copyright line.
QString aboutText(const QString& originalCaption, const QString& version, const QString& copyrightLine);

// The caption of the help and account windows: "<main caption> - <action caption>".
QString infoWindowCaption(const QString& mainCaption, const QString& actionCaption);

// The manual beside the executable: the executable's path with its extension replaced by ".pdf", or with
// ".pdf" appended when its file name has none.
QString manualPath(const QString& executablePath);
// The English manual beside it: the same name with "-en" before ".pdf".
QString englishManualPath(const QString& executablePath);

// The link-master actions of the information pages.
inline constexpr const char* kHelpAction = "lumaro_help";
inline constexpr const char* kAccountSettingsAction = "lumaro_accountsettings";
inline constexpr const char* kHomepageAction = "lumaro_homepage";

} // namespace lumaro
