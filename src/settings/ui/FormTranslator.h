#pragma once

#include <QString>

class QWidget;

namespace lumaro {

class Localisation;

// Translates a window's texts from the language file, once, when the window is made. Nothing happens
// for German or without a language file. Other windows than the main window take their title from
// section "frmMain.Form". Then the window's child objects are walked depth-first in creation order and
// translated from section formName + ".Form", the current text being the key and the default:
//   buttons: tool tip, then text (not the text of a picture button, dynamic property "pictureButton",
//            unless its object name begins with "btngoto_" in any letter case);
//   labels: tool tip, then text (line edits are left alone);
//   table and tree views: every horizontal header section;
//   menus: title;
//   actions: an explicitly set tool tip, then text (separators and menu actions are skipped).
// Other windows below the form (dialogs, splashes) are skipped; they are translated on their own.
void Str_TranslateForm(Localisation& loc, const QString& formName, QWidget* form, bool isMainWindow);

} // namespace lumaro
