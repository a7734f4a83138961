#pragma once

#include <QString>

namespace lumaro {

// Modal message dialogs of the program. The window implements them with message boxes; tests answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // An error with one OK button.
    virtual void showError(const QString& text) = 0;
    // An information with one OK button.
    virtual void showInformation(const QString& text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool confirm(const QString& text) = 0;
    // A warning that asks, with Yes and No; true for Yes.
    virtual bool confirmWarning(const QString& text) { return confirm(text); }
};

} // namespace lumaro
