/*
 * Tests how LastCountry stores the country last chosen on a category page and picks the row to
 * restore from a shown country list. Each test gets a SettingsStore over a fresh temporary
 * directory, so no stored value reaches another test. For the TV and newspaper pages, remember
 * trims the shown text and writes it under that page's own key, while group labels and codes store
 * an empty value. rowToSelect compares trimmed texts and returns the matching row, or -1.
 */
#include "browser/LastCountry.h"

#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumaro {
namespace {

class LastCountryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The file the store writes for these locations; its absence shows that nothing was saved.
    QString settingsFile() const { return m_dir.path() + "/home/Lumaro Mac/LumaroMac.ini"; }
    QString stored(const char* key) const { return m_store.GetConfig("MainForm", key, QString("none")); }

    QTemporaryDir m_dir;
    // Declared after m_dir and so built after it, since its paths come from m_dir.path(); m_last
    // in turn needs m_store.
    SettingsStore m_store{
        FileLocations{m_dir.path() + "/app/LumaroMac", m_dir.path() + "/home", m_dir.path() + "/data"}};
    LastCountry m_last{m_store};
};

// Entries carry stray blanks and include two list labels and the "--" separator, so matching trims
// both sides: "  Deutschland" is row 2 and "Österreich " row 3.
const QStringList kTvCountries{"Alle Sender", "Meine Favoriten", "  Deutschland", "Österreich ", "--"};

TEST_F(LastCountryTest, ThePageLeftLastOpensWithItsCountryUnderItsOwnKey) {
    m_last.remember(Category::TV, "  Österreich ");
    m_last.remember(Category::Zeitungen, "Schweiz");
    // The keys the settings file has always used.
    EXPECT_EQ(stored("LastSelCountry_TVCable"), "Österreich");
    EXPECT_EQ(stored("LastSelCountry_Newspaper"), "Schweiz");
    EXPECT_EQ(m_last.rowToSelect(Category::TV, kTvCountries), 3);
    EXPECT_EQ(m_last.rowToSelect(Category::Zeitungen, {"Alle Sender", "Deutschland", " Schweiz"}), 2);
    // A value written by hand with blanks around it still matches.
    m_store.PutConfig("MainForm", "LastSelCountry_TVCable", "Deutschland");
    EXPECT_EQ(m_last.rowToSelect(Category::TV, kTvCountries), 2);
}

TEST_F(LastCountryTest, NothingUsableRememberedKeepsTheListsOwnChoice) {
    EXPECT_EQ(m_last.rowToSelect(Category::TV, kTvCountries), -1); // nothing stored yet
    const struct {
        const char* shown;
        const char* stored;
    } cases[] = {{"--", ""}, {"  AT ", ""}, {"", ""}, {"Atlantis", "Atlantis"}};
    for (const auto& c : cases) {
        m_last.remember(Category::TV, c.shown);
        EXPECT_EQ(stored("LastSelCountry_TVCable"), c.stored) << c.shown;
        // A group label or a country no longer listed selects nothing.
        EXPECT_EQ(m_last.rowToSelect(Category::TV, kTvCountries), -1) << c.shown;
    }
}

TEST_F(LastCountryTest, WebcamsAndMusicVideosRememberNothing) {
    for (Category c : {Category::Webcam, Category::Musicvideo}) {
        m_last.remember(c, "Deutschland");
        // Even though "Deutschland" is in the list, these categories return -1.
        EXPECT_EQ(m_last.rowToSelect(c, kTvCountries), -1);
    }
    EXPECT_FALSE(QFile::exists(settingsFile())) << "nothing written";
}

} // namespace
} // namespace lumaro
