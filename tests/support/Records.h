#pragma once

#include "catalogue/REntries.h"
#include "catalogue/StationCatalogue.h"

#include <QString>

#include <gtest/gtest.h>

namespace lumaro::test {

// The fields a test gives a catalogue record; every other byte stays zero. The defaults make a TV
// stream the service delivered, in the group "Deutschland".
struct RecordSpec {
    QString name;
    QString address;
    int ident = 0;
    QString klasse = QStringLiteral("TV");
    QString group = QStringLiteral("Deutschland");
    int mediaTyp = 3;
    int systemFlag = 1; // 0: the user's own entry
    bool favourite = false;
    bool encrypted = false; // the flag only: the address stays plain, as the catalogue holds it in memory
    int player = 0;
    int refreshSeconds = 0;
};

inline REntries record(const RecordSpec& f) {
    REntries e = emptyEntry();
    setFieldText(e.Klasse, f.klasse);
    setFieldText(e.Kategorie, f.group);
    setFieldText(e.Sendername, f.name);
    setFieldText(e.Adress, f.address);
    e.MediaTyp = std::uint8_t(f.mediaTyp);
    e.SystemFlag = std::uint8_t(f.systemFlag);
    e.Favorite = f.favourite ? 1 : 0;
    e.IsEncrypted = f.encrypted ? 1 : 0;
    e.Ident = quint16(f.ident);
    e.Player = std::uint8_t(f.player);
    e.RefreshSek = std::uint8_t(f.refreshSeconds);
    return e;
}

// A delivered TV stream in "Deutschland".
inline REntries record(const QString& name, const QString& address, int ident, bool encrypted = false) {
    return record({.name = name, .address = address, .ident = ident, .encrypted = encrypted});
}

// Writes the records as the catalogue file stores them: the addresses of encrypted records scrambled.
inline void writeStoredRecords(const QString& path, StationList records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].IsEncrypted)
            records.modify(i, [](REntries& e) { scrambleAddress(e); });
    }
    ASSERT_TRUE(writeRecordFile(path, records)) << path.toStdString();
}

} // namespace lumaro::test
