/*
 * Builds the inputs of the guide tests: catalogue entries made through record(), and the text of a
 * guide answer, one bracketed section of key=value lines per Programme.
 */
#pragma once

#include "catalogue/REntries.h"
#include "guide/GuideData.h"
#include "settings/BuildSettings.h"
#include "support/Records.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace lumaro::test {

// A catalogue entry; TV entries get an address on the first TV stream host.
inline REntries guideEntry(const QString& name, int mediaTyp = 3, bool tv = true, quint16 ident = 1) {
    const QString host = tv ? BuildSettings::tvStreamMarkers().constFirst() : QStringLiteral("example.org");
    return record(
        {.name = name,
         .address = QStringLiteral("http://") + host + QStringLiteral("/live/") + QString::number(ident),
         .ident = ident,
         .mediaTyp = mediaTyp,
         .systemFlag = 0});
}

struct Programme {
    QString station, title, start, end;
    // A value of -1 leaves the matching numeric line out of the answer.
    int startH = -1, startM = -1, endH = -1, endM = -1;
    QString description = QStringLiteral("Beschreibung");
};

// A guide answer of the programmes (12 lines each, CR LF), padded with comment lines to at least
// minLines lines.
inline QByteArray guideAnswer(const std::vector<Programme>& programmes, int minLines = 0) {
    QByteArray out;
    int lines = 0;
    int n = 0;
    auto line = [&](const QString& text) {
        out += text.toUtf8() + "\r\n";
        ++lines;
    };
    for (const Programme& p : programmes) {
        line(QStringLiteral("[Programme%1]").arg(++n));
        line(QStringLiteral("StationDisp=") + p.station);
        line(QStringLiteral("Title=") + p.title);
        line(QStringLiteral("Genre=Show"));
        line(QStringLiteral("StartTime=") + p.start);
        line(QStringLiteral("EndTime=") + p.end);
        // So a programme gives 8 lines when no numeric field is set and 12 only with all four.
        if (p.startH != -1)
            line(QStringLiteral("StartTimeH=%1").arg(p.startH));
        if (p.startM != -1)
            line(QStringLiteral("StartTimeM=%1").arg(p.startM));
        if (p.endH != -1)
            line(QStringLiteral("EndTimeH=%1").arg(p.endH));
        if (p.endM != -1)
            line(QStringLiteral("EndTimeM=%1").arg(p.endM));
        line(QStringLiteral("Description=") + p.description);
        line(QString());
    }
    // The count includes the programme lines: one programme without numbers gives 8, so minLines
    // 10 adds two filler lines.
    while (lines < minLines)
        line(QStringLiteral("; filler"));
    return out;
}

} // namespace lumaro::test
