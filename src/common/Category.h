#pragma once

#include <array>
#include <cstddef>

namespace lumaro {

// The four categories of the program, in the fixed order of their pages, of their start buttons' keyboard
// shortcuts and of their bits in an entry's classification.
enum class Category { TV = 0, Zeitungen = 1, Webcam = 2, Musicvideo = 3 };
inline constexpr int kCategoryCount = 4;
inline constexpr unsigned categoryBit(Category c) {
    return 1u << unsigned(c);
}

// What differs between the categories, in one place. Code that treats a category differently reads its
// row here instead of switching on the category; a new category or per-category setting is a new row or
// column. The names are the program's own: widgets are found (and translated by the language file) by
// their object names, settings keys are stored in the user's settings file, modules are the web service's.
struct CategoryInfo {
    Category category;
    // The suffix of the page's widget names: "cbCountries_TV", "lvStations_TV", "Browser_TV", ...
    const char* suffix;
    const char* pageName;        // object name of the category page
    const char* countLabelName;  // object name of the page's entry count label
    const char* startButtonName; // the start page's button that opens the page
    const char* title;           // the start button's text, also the page's keyboard command (German)
    const char* image;           // the start button's image resource
    int startColumn, startRow;   // the start button's place on the start page (2 x 2)
    const char* welcomeModule;   // module of the service's welcome page: the page's idle page
    const char* waitModule;      // module of the wait page shown before playing; empty: none
    // Key in the settings section "MainForm" remembering the country left last; empty: not remembered.
    const char* lastCountryKey;
    int listWidth;       // width of the page's navigation column (country box, filter, list)
    int countryListRows; // rows the opened country box shows
    bool showsImages;    // plays still images (webcams): image and wait tabs, no Extern button
};

inline constexpr std::array<CategoryInfo, kCategoryCount> kCategories{{
    {Category::TV, "_TV", "pageTV", "labStations_TV_Count", "btnGoto_TV", "Fernsehen", ":/images/tv.png", 0,
     0, "tv", "tv", "LastSelCountry_TVCable", 240, 10, false},
    {Category::Zeitungen, "_Zeitungen", "pageZeitungen", "labStations_Zeitungen_Count", "btnGoto_Zeitungen",
     "Zeitungen", ":/images/news.png", 0, 1, "news", "news", "LastSelCountry_Newspaper", 280, 16, false},
    {Category::Webcam, "_Webcam", "pageWebcam", "labStations_Webcam_Count", "btnGoto_Webcam", "Webcam",
     ":/images/webcam.png", 1, 0, "webcam", "", "", 280, 16, true},
    {Category::Musicvideo, "_Musicvideo", "pageMusicVideo", "labStations_Musikvideos_Count",
     "btnGoto_Musicvideo", "Musikvideos", ":/images/music.png", 1, 1, "music", "music", "", 280, 16, false},
}};

static_assert(kCategories[int(Category::TV)].category == Category::TV);
static_assert(kCategories[int(Category::Zeitungen)].category == Category::Zeitungen);
static_assert(kCategories[int(Category::Webcam)].category == Category::Webcam);
static_assert(kCategories[int(Category::Musicvideo)].category == Category::Musicvideo);

inline constexpr const CategoryInfo& categoryInfo(Category c) {
    return kCategories[std::size_t(c)];
}

} // namespace lumaro
