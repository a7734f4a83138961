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
    QWidget* owner() const;
    QPointer<QWidget> m_parent;
};

// Opens web addresses (in their checked form) and existing files given by absolute path in the user's
// default application through xdg-open (Qt's own opener when there is none); anything else is dropped.
// Fails when nothing opens or xdg-open reports an error within a short wait.
class QtUrlOpener final : public UrlOpener {
public:
    bool OpenURL(const QString& address) override;
    void setWaitMs(int ms) { m_waitMs = ms; }

private:
    int m_waitMs = 1500;
};

} // namespace lumaro
