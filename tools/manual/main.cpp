// lumaro-manual: renders the user manual (Markdown) to a PDF file.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

// A table of contents under the given title before the first section: the sections ("## ") with their
// subsections ("### ") indented.
QString withContents(const QString& markdown, const QString& title) {
    QStringList lines = markdown.split(QLatin1Char('\n'));
    QStringList contents;
    int firstSection = -1;
    bool inCode = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // A fence line toggles inCode, and every line until the closing fence, including the fence
        // lines themselves, is passed over. This keeps "## " inside code blocks out of the
        // contents.
        if (line.startsWith(QStringLiteral("```")))
            inCode = !inCode;
        if (inCode)
            continue;
        if (line.startsWith(QStringLiteral("## "))) {
            if (firstSection < 0)
                firstSection = i;
            contents << QStringLiteral("- ") + line.mid(3).trimmed();
        } else if (line.startsWith(QStringLiteral("### "))) {
            contents << QStringLiteral("    - ") + line.mid(4).trimmed();
        }
    }
    // With no "## " heading, the text comes back unchanged and no contents list is added.
    if (firstSection < 0)
        return markdown;
    QStringList block{QStringLiteral("## ") + title, QString()};
    block << contents << QString();
    // Inserting from the last element back to the first at the same index leaves the block in its
    // own order. Example: C, then B, then A, inserted at index k read A, B, C.
    for (int i = block.size() - 1; i >= 0; --i)
        lines.insert(firstSection, block[i]);
    return lines.join(QLatin1Char('\n'));
}

int main(int argc, char** argv) {
    // The offscreen platform lets the tool run without a display; a platform set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args includes the program name, so 3 means both paths and 5 means both paths plus --contents
    // TITLE.
    if (args.size() != 3 && !(args.size() == 5 && args[3] == u"--contents")) {
        std::fprintf(stderr, "usage: lumaro-manual MANUAL.md OUTPUT.pdf [--contents TITLE]\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "lumaro-manual: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QString markdown = QString::fromUtf8(in.readAll());
    if (markdown.trimmed().isEmpty()) {
        std::fprintf(stderr, "lumaro-manual: %s is empty\n", qPrintable(args[1]));
        return 1;
    }

    if (args.size() == 5)
        markdown = withContents(markdown, args[4]);

    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(QStringLiteral("h1 { color: #2f2f2f; } h2 { color: #2f2f2f; }"));
    doc.setMarkdown(markdown);
    // The first heading is the document's title.
    const QString title = markdown.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('#')).trimmed();

    // Written beside the target and renamed, so that a failed run leaves no half file.
    const QString tmp = args[2] + QStringLiteral(".part");
    {
        // The scope closes the writer, which finishes the PDF before the rename below.
        QPdfWriter pdf(tmp);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("lumaro-manual"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter));
        pdf.setResolution(300);
        doc.print(&pdf);
    }
    // The target is removed first because QFile::rename does not replace an existing file.
    QFile::remove(args[2]);
    if (!QFile::rename(tmp, args[2])) {
        QFile::remove(tmp);
        std::fprintf(stderr, "lumaro-manual: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
