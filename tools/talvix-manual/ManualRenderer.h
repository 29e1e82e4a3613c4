#ifndef MANUALRENDERER_H
#define MANUALRENDERER_H

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Turns an HTML document with its pictures into a paginated A4 PDF. Pictures are looked up
// relative to the HTML file; a picture that cannot be loaded fails the whole run, so that a
// manual never ships with holes where its screenshots belong.
class ManualRenderer
{
    Q_DECLARE_TR_FUNCTIONS(ManualRenderer)

public:
    bool render(const QString& htmlPath, const QString& pdfPath);

    // The title page, between "<!-- title page -->" and "<!-- end of title page -->", and the
    // document's title in the language of the installed translation; the chapters stay as written.
    // Without a translation the HTML comes back unchanged.
    static QString translateTitlePage(const QString& html);

    QString errorText() const { return m_errorText; }
    // Pictures the last run could not load.
    QStringList missingImages() const { return m_missingImages; }

private:
    bool fail(const QString& text);

    QString m_errorText;
    QStringList m_missingImages;
};

#endif // MANUALRENDERER_H
