/*
 * Reads, edits and writes INI text held as an ordered list of sections, each with ordered
 * key/value entries. Section and key names match without regard to case. parse builds the list
 * through walkIniText, load and save connect it to a file, value and setValue read and edit it,
 * and serialize writes it back in the stored order.
 */
#include "settings/IniFile.h"

#include "common/Helpers.h"
#include "common/SaveFile.h"

#include <QFile>

namespace lumaro {

namespace {

// Case-insensitive comparison: "Main" and "MAIN" name the same section or key.
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One physical line of output: CR and LF cannot be part of a name or value.
QString oneLine(QString text) {
    // Replaces each CR and LF with a space, so "a\r\nb" becomes "a  b". Otherwise a value
    // containing a line break would read back as a separate line.
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

} // namespace

IniFile IniFile::parse(const QByteArray& data) {
    QByteArrayView bytes(data);
    // Strips a UTF-8 byte order mark so it does not become part of the first section name.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return parse(QString::fromUtf8(bytes));
}

IniFile IniFile::parse(const QString& text) {
    IniFile ini;
    Section* current = nullptr;
    walkIniText(
        text,
        [&](QStringView sectionName) {
            const QString name = sectionName.toString();
            // A repeated section header merges into the first one: "[A] x=1" followed by "[a] y=2"
            // gives one section "A" holding x and y.
            current = ini.findSection(name);
            if (!current) {
                ini.m_sections.append(Section{name, {}});
                current = &ini.m_sections.last();
            }
            return true;
        },
        [&](QStringView keyView, QStringView value) {
            // Entries that come before any section header are dropped.
            if (!current)
                return true;
            const QString key = keyView.toString();
            // The first occurrence of a key wins, and later duplicates are ignored. setValue, by
            // contrast, overwrites.
            for (const Entry& e : current->entries) {
                if (sameName(e.key, key))
                    return true;
            }
            current->entries.append(Entry{key, value.toString()});
            return true;
        });
    return ini;
}

std::optional<IniFile> IniFile::load(const QString& path) {
    QFile file(path);
    // A missing file counts as an empty INI, while an open or read error gives nullopt. This lets
    // callers tell a new file from an unreadable one.
    if (!file.exists())
        return IniFile{};
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return parse(data);
}

QByteArray IniFile::serialize() const {
    QString out;
    bool first = true;
    for (const Section& s : m_sections) {
        // Sections are separated by a blank line, with none before the first, and every line ends
        // in "\n". The text is encoded as UTF-8 without a byte order mark.
        if (!first)
            out += u'\n';
        first = false;
        out += u'[' + oneLine(s.name) + QStringLiteral("]\n");
        for (const Entry& e : s.entries)
            out += oneLine(e.key) + u'=' + oneLine(e.value) + u'\n';
    }
    return out.toUtf8();
}

bool IniFile::save(const QString& path) const {
    SaveFile file(path);
    if (!file.open())
        return false;
    const QByteArray data = serialize();
    // A short write returns false before commit is called.
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

const IniFile::Section* IniFile::section(const QString& name) const {
    for (const Section& s : m_sections) {
        if (sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& name) {
    for (Section& s : m_sections) {
        if (sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return value(section, key).has_value();
}

// nullopt when either the section or the key is missing, which keeps a missing entry apart from
// one whose value is empty.
std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const Section* s = this->section(section);
    if (!s)
        return std::nullopt;
    for (const Entry& e : s->entries) {
        if (sameName(e.key, key))
            return e.value;
    }
    return std::nullopt;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    // A missing section is created with the spelling given here. An existing key keeps its stored
    // spelling and only its value changes.
    Section* s = findSection(section);
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.last();
    }
    for (Entry& e : s->entries) {
        if (sameName(e.key, key)) {
            e.value = value;
            return;
        }
    }
    s->entries.append(Entry{key, value});
}

} // namespace lumaro
