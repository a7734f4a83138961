#pragma once

#include <QPalette>
#include <QString>

class QApplication;

namespace lumaro {

// The program's one look: the Fusion style with a dark palette and a small style sheet for what the
// palette cannot reach (focus marks of picture buttons, tool tips). Applied once to the application, so
// every window, message box and file dialog shares it.
QPalette darkPalette();
QString themeStyleSheet();
void applyTheme(QApplication& app);

// The contrast ratio of two colours (1 to 21) after the relative-luminance formula of the web's
// accessibility guidelines.
double contrastRatio(const QColor& a, const QColor& b);

// Loads Qt's own translations (dialog buttons, file dialog, context menus) for a working language; English
// needs none. True when a translation was installed.
bool installQtTranslations(QApplication& app, const QString& language);

} // namespace lumaro
