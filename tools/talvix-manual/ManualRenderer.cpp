/*
 * Builds the PDF in one pass through render(): the HTML is read, its title page translated, the
 * result laid out by a QTextDocument, its pictures loaded and checked, and the pages printed. The
 * steps depend on each other, as the pictures are known only once the HTML is parsed and must be
 * in the document before it is printed. A failing step stores its text through fail() and ends the
 * run before the target file is replaced.
 */
#include "ManualRenderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace {
// Every picture the document refers to, in order of appearance.
QStringList imageNames(const QTextDocument& document)
{
    // A picture used twice is listed twice, so a missing one can also be named twice in the error
    // text.
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                names.append(format.toImageFormat().name());
        }
    }
    return names;
}

const char* const StyleSheet =
    "body { font-family: 'DejaVu Sans'; font-size: 10pt; }"
    "h1 { font-size: 20pt; color: #0d47a1; }"
    "h2 { font-size: 14pt; color: #0d47a1; }"
    "h3 { font-size: 11pt; }"
    "code, pre { font-family: 'DejaVu Sans Mono'; }"
    "th { background-color: #e3ecf7; }";
} // namespace

QString ManualRenderer::translateTitlePage(const QString& html)
{
    // The macro only marks the texts for the translation tools; tr() looks them up later. The
    // first entry doubles as the document title, so its place in the array matters.
    static const char* const Texts[] = {
        QT_TR_NOOP("TalvixApp - User Manual"),
        QT_TR_NOOP("User Manual"),
    };
    const QString begin = QStringLiteral("<!-- title page -->");
    const QString end = QStringLiteral("<!-- end of title page -->");
    const qsizetype from = html.indexOf(begin);
    const qsizetype to = html.indexOf(end, from);
    // tr() hands back its source text when no translation is installed, so an unchanged note is
    // the sign to leave the page alone.
    const QString note = tr("The chapters that follow are written in English.");
    if (from < 0 || to < 0 || note == QLatin1String("The chapters that follow are written in English."))
        return html;

    QString titlePage = html.mid(from, to - from);
    for (const char* text : Texts) {
        const QString source = QString::fromUtf8(text);
        // With the brackets included, only the whole text of an element matches: ">User Manual<"
        // is not found inside ">TalvixApp - User Manual<".
        titlePage.replace(QLatin1Char('>') + source + QLatin1Char('<'), QLatin1Char('>') + tr(text) + QLatin1Char('<'));
    }
    titlePage += QStringLiteral("<p><i>") + note.toHtmlEscaped() + QStringLiteral("</i></p>\n");
    QString result = html.left(from) + titlePage + html.mid(to);
    // The PDF's title, as a viewer shows it in its window.
    const QString title = QStringLiteral("<title>") + QString::fromUtf8(Texts[0]) + QStringLiteral("</title>");
    return result.replace(title, QStringLiteral("<title>") + tr(Texts[0]) + QStringLiteral("</title>"));
}

// Returns false so that a caller can store the text and leave in one statement.
bool ManualRenderer::fail(const QString& text)
{
    m_errorText = text;
    return false;
}

bool ManualRenderer::render(const QString& htmlPath, const QString& pdfPath)
{
    m_errorText.clear();
    m_missingImages.clear();

    QFile source(htmlPath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(htmlPath, source.errorString()));

    QTextDocument document;
    // Has to come before setHtml(), as a default style sheet applies only to HTML set after it.
    document.setDefaultStyleSheet(QString::fromLatin1(StyleSheet));
    document.setHtml(translateTitlePage(QString::fromUtf8(source.readAll())));

    // Pictures are loaded here, relative to the HTML file, and handed to the document, so that
    // printing draws exactly what was checked.
    const QDir folder = QFileInfo(htmlPath).absoluteDir();
    for (const QString& name : imageNames(document)) {
        const QImage picture(folder.filePath(name));
        if (picture.isNull())
            m_missingImages.append(name);
        else
            document.addResource(QTextDocument::ImageResource, QUrl(name), picture);
    }
    if (!m_missingImages.isEmpty())
        return fail(QStringLiteral("pictures not found: %1").arg(m_missingImages.join(QStringLiteral(", "))));

    // Written to a temporary file first: a failed run leaves no half-written manual behind.
    QSaveFile output(pdfPath);
    if (!output.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(pdfPath, output.errorString()));
    {
        // The inner block ends the writer before commit(), so that the PDF is written out in full
        // while the file is still open.
        QPdfWriter writer(&output);
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("talvix-manual"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter));
        document.print(&writer);
    }
    if (!output.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(pdfPath, output.errorString()));
    return true;
}
