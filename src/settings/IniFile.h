#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumaro {

// Spaces and control characters removed at both ends, without a copy.
inline QStringView trimView(QStringView v) {
    while (!v.isEmpty() && v.front().unicode() <= 0x20)
        v = v.mid(1);
    while (!v.isEmpty() && v.back().unicode() <= 0x20)
        v.chop(1);
    return v;
}

// Walks INI text line by line (lines end at CR, LF or CR LF; each is trimmed): empty lines and lines
// beginning with ";" are skipped, "[name]" calls section(name), a line holding "=" calls entry(key,
// value) with both sides trimmed, other lines are skipped. Entries before the first section are passed
// on too. A callback that returns false ends the walk.
template <typename OnSection, typename OnEntry>
void walkIniText(QStringView text, OnSection&& section, OnEntry&& entry) {
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        QStringView line = text.mid(pos, end - pos);
        pos = end;
        if (pos < size && text[pos] == u'\r')
            ++pos;
        if (pos < size && text[pos] == u'\n')
            ++pos;
        line = trimView(line);
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            if (!section(trimView(line.mid(1, line.size() - 2))))
                return;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (!entry(trimView(line.left(eq)), trimView(line.mid(eq + 1))))
            return;
    }
}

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
