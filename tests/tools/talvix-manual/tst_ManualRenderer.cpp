#include "ManualRenderer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {
int countMatches(const QByteArray& pdf, const char* pattern)
{
    const QString text = QString::fromLatin1(pdf);
    int count = 0;
    auto it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

int pageCount(const QByteArray& pdf)
{
    return countMatches(pdf, "/Type\\s*/Page(?!s)");
}

int imageCount(const QByteArray& pdf)
{
    return countMatches(pdf, "/Subtype\\s*/Image");
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writePicture(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(120, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    QVERIFY(picture.save(path, "PNG"));
}
} // namespace

class tst_ManualRenderer : public QObject
{
    Q_OBJECT

private slots:
    void render_data();
    void render();
    void failedRunKeepsOldManual();
    void unwritableOutput();
    void missingSource();
    void builtManual();
    void titlePageTranslated_data();
    void titlePageTranslated();
};

void tst_ManualRenderer::render_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<int>("minPages");
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<int>("images");

    const QString paragraph = QStringLiteral("<p>%1</p>").arg(QString(QStringLiteral("Lorem ipsum dolor sit amet. ")).repeated(40));

    QTest::newRow("picture beside the page") << "<p>Hello</p><img src=\"pic.png\"/>" << true << QStringList() << 1 << 1 << 1;
    QTest::newRow("picture in a sibling folder") << "<img src=\"../images/pic.png\"/>" << true << QStringList() << 1 << 1 << 1;
    QTest::newRow("same picture twice") << "<img src=\"pic.png\"/><img src=\"pic.png\"/>" << true << QStringList() << 1 << 1 << 1;
    QTest::newRow("page break") << "<p>one</p><h2 style=\"page-break-before: always\">two</h2>" << true << QStringList() << 2 << 2 << 0;
    QTest::newRow("long text flows over pages") << paragraph.repeated(12) << true << QStringList() << 3 << 100 << 0;
    QTest::newRow("missing picture") << "<img src=\"pic.png\"/><img src=\"gone.png\"/>" << false
                                     << QStringList{QStringLiteral("gone.png")} << 0 << 0 << 0;
    QTest::newRow("damaged picture") << "<img src=\"broken.png\"/>" << false
                                     << QStringList{QStringLiteral("broken.png")} << 0 << 0 << 0;
}

void tst_ManualRenderer::render()
{
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(QStringList, missing);
    QFETCH(int, minPages);
    QFETCH(int, maxPages);
    QFETCH(int, images);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writePicture(dir.filePath(QStringLiteral("manual/pic.png")));
    writePicture(dir.filePath(QStringLiteral("images/pic.png")));
    writeFile(dir.filePath(QStringLiteral("manual/broken.png")), QByteArray("\x89PNG not really", 15));
    const QString html = dir.filePath(QStringLiteral("manual/manual.html"));
    writeFile(html, QStringLiteral("<html><body>%1</body></html>").arg(body).toUtf8());
    const QString pdf = dir.filePath(QStringLiteral("out/manual.pdf"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));

    ManualRenderer renderer;
    QCOMPARE(renderer.render(html, pdf), ok);
    QCOMPARE(renderer.missingImages(), missing);
    if (!ok) {
        QVERIFY(!renderer.errorText().isEmpty());
        for (const QString& name : missing)
            QVERIFY2(renderer.errorText().contains(name), qPrintable(renderer.errorText()));
        QVERIFY(!QFile::exists(pdf));
        return;
    }
    const QByteArray bytes = readAll(pdf);
    QVERIFY(bytes.startsWith("%PDF-"));
    const int pages = pageCount(bytes);
    QVERIFY2(pages >= minPages && pages <= maxPages, qPrintable(QString::number(pages)));
    QCOMPARE(imageCount(bytes), images);
}

void tst_ManualRenderer::failedRunKeepsOldManual()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString html = dir.filePath(QStringLiteral("manual.html"));
    const QString pdf = dir.filePath(QStringLiteral("manual.pdf"));
    writeFile(pdf, "%PDF-old");
    writeFile(html, "<html><body><img src=\"gone.png\"/></body></html>");

    ManualRenderer renderer;
    QVERIFY(!renderer.render(html, pdf));
    QCOMPARE(readAll(pdf), QByteArray("%PDF-old"));
}

void tst_ManualRenderer::unwritableOutput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString html = dir.filePath(QStringLiteral("manual.html"));
    writeFile(html, "<html><body><p>text</p></body></html>");

    ManualRenderer renderer;
    QVERIFY(!renderer.render(html, dir.filePath(QStringLiteral("no/such/folder/manual.pdf"))));
    QVERIFY(renderer.errorText().contains(QStringLiteral("manual.pdf")));
}

void tst_ManualRenderer::missingSource()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ManualRenderer renderer;
    QVERIFY(!renderer.render(dir.filePath(QStringLiteral("none.html")), dir.filePath(QStringLiteral("m.pdf"))));
    QVERIFY(renderer.errorText().contains(QStringLiteral("none.html")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("m.pdf"))));
}

void tst_ManualRenderer::builtManual()
{
#ifdef TALVIX_MANUAL_PDF
    const QByteArray bytes = readAll(QStringLiteral(TALVIX_MANUAL_PDF));
    QVERIFY2(bytes.startsWith("%PDF-"), TALVIX_MANUAL_PDF);
    // The status window, the tray icons, the progress bar, the about box and both settings pages.
    QVERIFY2(imageCount(bytes) >= 6, qPrintable(QString::number(imageCount(bytes))));
    QVERIFY(pageCount(bytes) >= 5);
#else
    QSKIP("the program is not part of this build");
#endif
}

void tst_ManualRenderer::titlePageTranslated_data()
{
    QTest::addColumn<bool>("german");
    QTest::addColumn<QString>("expected");

    const QString chapters = QStringLiteral("<h2>4. The tray menu</h2><p><b>User Manual</b> opens this manual.</p>");
    QTest::newRow("English") << false
                             << "<html><head><title>TalvixApp - User Manual</title></head><body>\n"
                                "<!-- title page -->\n<h1>TalvixApp</h1>\n<p><b>User Manual</b><br/>Version 1.0.07</p>\n"
                                "<!-- end of title page -->\n" + chapters + "</body></html>";
    // Only the title page and the document's title change; the chapters stay English.
    QTest::newRow("German") << true
                            << "<html><head><title>TalvixApp - Benutzerhandbuch</title></head><body>\n"
                               "<!-- title page -->\n<h1>TalvixApp</h1>\n<p><b>Benutzerhandbuch</b><br/>Version 1.0.07</p>\n"
                               "<p><i>Die folgenden Kapitel sind in englischer Sprache verfasst.</i></p>\n"
                               "<!-- end of title page -->\n" + chapters + "</body></html>";
}

void tst_ManualRenderer::titlePageTranslated()
{
    QFETCH(bool, german);
    QFETCH(QString, expected);

#ifdef TALVIX_TRANSLATION_DE
    QTranslator translator;
    if (german) {
        QVERIFY(translator.load(QStringLiteral(TALVIX_TRANSLATION_DE)));
        QVERIFY(QCoreApplication::installTranslator(&translator));
    }
    const QString html = QStringLiteral("<html><head><title>TalvixApp - User Manual</title></head><body>\n"
                                        "<!-- title page -->\n<h1>TalvixApp</h1>\n"
                                        "<p><b>User Manual</b><br/>Version 1.0.07</p>\n<!-- end of title page -->\n"
                                        "<h2>4. The tray menu</h2><p><b>User Manual</b> opens this manual.</p>"
                                        "</body></html>");
    QCOMPARE(ManualRenderer::translateTitlePage(html), expected);
#else
    Q_UNUSED(german);
    Q_UNUSED(expected);
    QSKIP("the program's translations are not part of this build");
#endif
}

QTEST_MAIN(tst_ManualRenderer)
#include "tst_ManualRenderer.moc"
