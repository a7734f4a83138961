/*
 * Supplies the program's single dark look together with two helpers: a WCAG contrast check and a
 * loader for Qt's own translation catalogues. darkPalette and themeStyleSheet build the pieces,
 * and applyTheme puts them on the application in the order style, palette, then sheet. The colour
 * constants are shared by the palette and the sheet, so kFocus appears both as the link colour and
 * as the tool-button focus frame.
 */
#include "app/Theme.h"

#include <QApplication>
#include <QColor>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>

#include <cmath>

namespace lumaro {

namespace {

const QColor kWindow(0x2F, 0x2F, 0x2F);
const QColor kBase(0x26, 0x26, 0x26);
const QColor kAlternate(0x33, 0x33, 0x33);
const QColor kButton(0x3A, 0x3A, 0x3A);
const QColor kText(0xE6, 0xE6, 0xDE);
const QColor kDisabledText(0x9A, 0x9A, 0x94);
const QColor kHighlight(0x2F, 0x6F, 0xC8);
const QColor kFocus(0x6F, 0xA8, 0xFF);

// Linearises one 0–255 sRGB channel; low values take the linear branch, for example 0 gives 0 and
// 255 gives 1.
double channel(int v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

// Ordering the two luminances makes the result independent of argument order. For white against
// black: (1 + 0.05) / (0 + 0.05) = 21; for two equal colours the ratio is 1.
double contrastRatio(const QColor& a, const QColor& b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// setColor without a group sets the colour for every group, so the Disabled overrides must come
// after the general settings or they would be overwritten.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, kWindow);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, kBase);
    p.setColor(QPalette::AlternateBase, kAlternate);
    p.setColor(QPalette::ToolTipBase, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::PlaceholderText, kDisabledText);
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Button, kButton);
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x55));
    p.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x48));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, kHighlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, kFocus);
    p.setColor(QPalette::LinkVisited, QColor(0xB0, 0x9C, 0xFF));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kDisabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4A, 0x4A, 0x4A));
    return p;
}

// %1 becomes kFocus.name(), a "#rrggbb" string, so the frame colour follows kFocus.
QString themeStyleSheet() {
    // Fusion marks focused fields, boxes and push buttons itself; flat tool buttons get a frame.
    return QStringLiteral(
               "QToolButton:focus { border: 2px solid %1; border-radius: 4px; }"
               "QToolTip { color: #E6E6DE; background-color: #404040; border: 1px solid #6A6A6A; }")
        .arg(kFocus.name());
}

// If Fusion cannot be created, the current style stays but the palette and sheet are still
// applied. The palette is set after the style because changing the application style can reset the
// palette.
void applyTheme(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());
    app.setStyleSheet(themeStyleSheet());
}

// Returns false without touching the disk for an empty language or "en". For "de" it tries qt_de
// and qtwebengine_de in Qt's translations folder.
bool installQtTranslations(QApplication& app, const QString& language) {
    if (language.isEmpty() || language == u"en")
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    for (const char* catalogue : {"qt_", "qtwebengine_"}) {
        // Each catalogue gets its own translator, owned by the application so it lives as long as
        // the application does; a translator whose load fails is deleted at once.
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(catalogue) + language, folder)) {
            QCoreApplication::installTranslator(translator);
            any = true;
        } else {
            delete translator;
        }
    }
    return any;
}

} // namespace lumaro
