#pragma once

#include "common/Dialogs.h"
#include "common/UrlOpener.h"

#include <QPointer>
#include <QWidget>

namespace lumaro {

// Message boxes over the main window: errors and information with one OK button, questions with Yes
// and No.
class QtDialogs final : public Dialogs {
public:
    void setParentWindow(QWidget* parent) { m_parent = parent; }
    void showError(const QString& text) override;
    void showInformation(const QString& text) override;
    bool confirm(const QString& text) override;
    bool confirmWarning(const QString& text) override;

private:
    QPointer<QWidget> m_parent;
};

// Opens web addresses (in their checked form) and existing files given by absolute path in the user's
// default application; anything else is dropped. Falls back to xdg-open, started without a shell and not
// waited for.
class QtUrlOpener final : public UrlOpener {
public:
    void OpenURL(const QString& address) override;
};

} // namespace lumaro
