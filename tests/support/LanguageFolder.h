#pragma once

#include "settings/Localisation.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumaro::test {

// A test with a folder of its own for the language file: it writes the file and makes Localisations that
// read it.
class LanguageFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    void writeLanguageFile(const QByteArray& text) {
        QFile f(tmp.filePath("english.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A Localisation over the folder for a user who prefers this language.
    Localisation make(const QString& language) const {
        return Localisation(tmp.path(), [language] { return QStringList{language}; });
    }

    QTemporaryDir tmp;
};

} // namespace lumaro::test
