/*
 * Checks the centring arithmetic on fixed rectangles, then the placing of a real widget on the
 * primary screen. The first part calls centeredPosition() with numbers worked out beforehand, so
 * it does not depend on the machine's screen. The second calls centerWidget() and compares centres
 * within a tolerance, because the screen size is not known.
 */
#include "centerWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

class tst_centerWidget : public QObject
{
    Q_OBJECT

private slots:
    void position_data();
    void position();
    void onPrimaryScreen_data();
    void onPrimaryScreen();
};

void tst_centerWidget::position_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("widgetSize");
    QTest::addColumn<QPoint>("expected");

    // Corners are inclusive, so this area is 1920 by 1040. Its centre is (959, 519) and the
    // widget's is (49, 24), both rounded down; the difference is (910, 495).
    QTest::newRow("full hd without panel") << QRect(QPoint(0, 0), QPoint(1919, 1039)) << QSize(100, 50)
                                           << QPoint(910, 495);
    QTest::newRow("even sizes") << QRect(0, 0, 1000, 800) << QSize(200, 100) << QPoint(400, 350);
    QTest::newRow("panel on the left and top") << QRect(64, 30, 1216, 994) << QSize(473, 231)
                                               << QPoint(435, 411);
    // (-1920 + -1) / 2 is -960 when rounded toward zero, not -961.
    QTest::newRow("screen left of the origin") << QRect(-1920, 0, 1920, 1080) << QSize(100, 50)
                                               << QPoint(-1009, 515);
    // The area's centre (399, 299) minus the widget's (500, 350) gives (-101, -51): a widget that
    // is too large sticks out on both sides and is not pushed back to the corner.
    QTest::newRow("widget larger than the area") << QRect(0, 0, 800, 600) << QSize(1001, 701)
                                                 << QPoint(-101, -51);
}

void tst_centerWidget::position()
{
    QFETCH(QRect, available);
    QFETCH(QSize, widgetSize);
    QTEST(centeredPosition(available, QRect(QPoint(0, 0), widgetSize)), "expected");
}

void tst_centerWidget::onPrimaryScreen_data()
{
    QTest::addColumn<QSize>("widgetSize");
    QTest::newRow("small") << QSize(100, 50);
    QTest::newRow("status window") << QSize(473, 231);
    QTest::newRow("odd") << QSize(371, 451);
}

void tst_centerWidget::onPrimaryScreen()
{
    QFETCH(QSize, widgetSize);
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect available = screen->availableGeometry();

    QWidget widget;
    widget.resize(widgetSize);
    // Starts in the corner of the primary screen, so the widget belongs to that screen and a call
    // that did nothing would be noticed.
    widget.move(available.topLeft());
    centerWidget(&widget);

    // Centres agree to the pixel the rounding may cost on each side.
    const QPointF areaCentre = QRectF(available).center();
    // Uses the requested size and floating-point centres, so the comparison adds no rounding of
    // its own.
    const QPointF widgetCentre = QRectF(widget.pos(), widgetSize).center();
    QVERIFY2(qAbs(areaCentre.x() - widgetCentre.x()) <= 1.0,
             qPrintable(QStringLiteral("%1 vs %2").arg(areaCentre.x()).arg(widgetCentre.x())));
    QVERIFY2(qAbs(areaCentre.y() - widgetCentre.y()) <= 1.0,
             qPrintable(QStringLiteral("%1 vs %2").arg(areaCentre.y()).arg(widgetCentre.y())));
}

QTEST_MAIN(tst_centerWidget)
#include "tst_centerWidget.moc"
