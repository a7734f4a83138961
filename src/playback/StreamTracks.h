#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lumaro {

// The tags a stream may give a language's tracks: ISO 639-2/T, 639-2/B and 639-1 (e.g. "deu", "ger",
// "de"), for a code in any of these forms; an unknown code stands for itself, an empty one for none.
QStringList languageTagsFor(const QString& code);

// The track preference: the tags of the chosen language first, then those of the user's language.
QStringList preferredLanguageTags(const QString& chosen, const QString& userLanguage);

// A language's own name for a track list ("Deutsch", "English", "français"); the tag itself when it names
// no known language.
QString languageDisplayName(const QString& code);

// The file a recording goes to inside the videos folder: "Lumaro/<station> <yyyy-mm-dd hh-mm>.ts", the
// station's name made safe as a file name (no folders, no hidden file, no control characters).
QString recordingRelativePath(const QString& station, const QDateTime& localTime);

} // namespace lumaro
