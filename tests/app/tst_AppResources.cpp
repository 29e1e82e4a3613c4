#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QtTest>

// The compiled-in pictures: every path the windows and the tray ask for must load, at the sizes
// the tray and the menus draw them.
class tst_AppResources : public QObject
{
    Q_OBJECT

private slots:
    void picture_data();
    void picture();
    void iconSizes_data();
    void iconSizes();
};

void tst_AppResources::picture_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    QTest::newRow("tray icon") << ":/logo-icon/zel-wave-icon" << QSize(64, 64);
    QTest::newRow("tray icon grey") << ":/logo-icon/zel-wave-icon_bw" << QSize(64, 64);
    QTest::newRow("tray icon red") << ":/logo-icon/zel-wave-icon_red" << QSize(64, 64);
    // The status window's logo label is at most 128 x 128.
    QTest::newRow("application logo") << ":/logo/talvixAppIcon" << QSize(128, 128);
    QTest::newRow("about button") << ":/button/about" << QSize(32, 32);
    QTest::newRow("settings button") << ":/button/settings" << QSize(32, 32);
    QTest::newRow("quit button") << ":/button/quit" << QSize(32, 32);
    QTest::newRow("meta key") << ":/icons/meta" << QSize(56, 56);
    QTest::newRow("i key") << ":/icons/i" << QSize(56, 56);
    QTest::newRow("arrow") << ":/icons/next" << QSize(40, 32);
    QTest::newRow("wave") << ":/icons/wave" << QSize(56, 56);
    QTest::newRow("keyboard") << ":/icons/keyboard" << QSize(88, 56);
    QTest::newRow("about logo") << ":/QzelGuiLib/logo/zelAboutLogo" << QSize(400, 118);
}

void tst_AppResources::picture()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    QVERIFY2(QFile::exists(path), qPrintable(path));
    QImageReader reader(path);
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    const QPixmap pixmap(path);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), size);

    // Something is drawn: not a blank or fully transparent square.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    QVERIFY(opaque > image.width() * image.height() / 20);
}

void tst_AppResources::iconSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("extent");

    for (const char* path : {":/logo-icon/zel-wave-icon", ":/logo-icon/zel-wave-icon_bw",
                             ":/logo-icon/zel-wave-icon_red", ":/button/about", ":/button/settings",
                             ":/button/quit"}) {
        for (int extent : {16, 22, 24, 48}) {
            QTest::addRow("%s at %d", path, extent) << QString::fromLatin1(path) << extent;
        }
    }
}

void tst_AppResources::iconSizes()
{
    QFETCH(QString, path);
    QFETCH(int, extent);
    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    const QPixmap pixmap = icon.pixmap(extent, extent);
    QVERIFY(!pixmap.isNull());
    // The tray asks for small sizes; the icon must fill them, not come back empty or smaller.
    QCOMPARE(pixmap.size(), QSize(extent, extent));
}

QTEST_MAIN(tst_AppResources)
#include "tst_AppResources.moc"
