#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumaro {

// A small INI document as the settings files and the language file use it.
//
// Reading: UTF-8 (a leading byte-order mark is skipped); every line is trimmed; empty lines and lines
// beginning with ";" are ignored; "[name]" opens a section (name trimmed); lines before the first
// section are ignored; any other line holding "=" sets a key: the text before the first "=", trimmed,
// is the key, the rest, trimmed, the value. Lines without "=" are ignored. Section and key names are
// matched without regard to letter case. A section that occurs twice is merged into its first
// occurrence; of a key that occurs twice in a section the first value counts.
//
// Writing rewrites the whole document from its parsed content (comments are not kept), in the order
// of the file, as UTF-8 without a byte-order mark, "\n" line ends and an empty line between sections.
// Line breaks inside names and values are written as spaces, so that a value can never add lines,
// keys or sections of its own.
class IniFile {
public:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };

    static IniFile parse(const QByteArray& data);
    static IniFile parse(const QString& text);

    // Reads a file. A missing file reads as an empty document and counts as success; a file that exists
    // but cannot be read gives std::nullopt.
    static std::optional<IniFile> load(const QString& path);

    QByteArray serialize() const;
    // Replaces the file atomically (a temporary file in the same folder, then a rename), so that a failed
    // write leaves the old file as it was. False when anything fails.
    bool save(const QString& path) const;

    bool isEmpty() const { return m_sections.isEmpty(); }
    const QList<Section>& sections() const { return m_sections; }
    const Section* section(const QString& name) const;

    bool contains(const QString& section, const QString& key) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& def) const;
    // Sets the key, adding the section at the end and the key at the end of its section when missing.
    void setValue(const QString& section, const QString& key, const QString& value);

private:
    Section* findSection(const QString& name);
    QList<Section> m_sections;
};

} // namespace lumaro
