#include "ProgressView.h"

#include "platform/PlatformFactory.h"
#include "platform/PlatformInterface.h"
#include "runOnPrivateXServer.h"
#include "test_support/RecordingPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {
QProgressBar* theBar()
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (auto* bar = qobject_cast<QProgressBar*>(window))
            return bar;
    }
    return nullptr;
}

// A desktop on which the bar keeps the focus for the first `answers` questions.
class FocusLeavesLate : public RecordingPlatform
{
public:
    WId activeWindow() const override
    {
        ++queries;
        return queries <= answers ? bar : 0;
    }
    WId bar = 0;
    int answers = 0;
    mutable int queries = 0;
};
} // namespace

class tst_ProgressView : public QObject
{
    Q_OBJECT

private:
    FocusLeavesLate platform;
    std::unique_ptr<ProgressView> view;
    QProcess windowManager;

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void stopBeforeStartDoesNothing();
    void barLooksAndSits();
    void sweep_data();
    void sweep();
    void timerSweeps();
    void stopWaitsForFocusToLeave_data();
    void stopWaitsForFocusToLeave();
    void restartBeginsAtZero();
    void userWindowKeepsFocus();
};

void tst_ProgressView::init()
{
    platform.queries = 0;
    platform.answers = 0;
    view = std::make_unique<ProgressView>(&platform);
}

void tst_ProgressView::cleanup()
{
    view.reset();
    QVERIFY(!theBar());
}

void tst_ProgressView::cleanupTestCase()
{
    if (windowManager.state() != QProcess::NotRunning) {
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
        windowManager.waitForFinished(5000);
    }
}

void tst_ProgressView::stopBeforeStartDoesNothing()
{
    QElapsedTimer clock;
    clock.start();
    view->stop();
    QVERIFY(theBar());
    QVERIFY(!theBar()->isVisible());
    QCOMPARE(platform.queries, 0);
}

void tst_ProgressView::barLooksAndSits()
{
    view->start();
    QProgressBar* bar = theBar();
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->size(), QSize(500, 30));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 50);
    QCOMPARE(bar->text(), QStringLiteral("TalvixApp - Searching for tag"));
    QCOMPARE(bar->windowTitle(), QStringLiteral("Zelmont - TalvixApp"));
    QCOMPARE(bar->windowOpacity(), 0.8);
    QVERIFY(bar->windowFlags() & Qt::SplashScreen);
    QVERIFY(bar->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(bar->testAttribute(Qt::WA_ShowWithoutActivating));
    // In the lower right corner, off the middle of the screen where the fields being filled are.
    const QRect available = bar->screen()->availableGeometry();
    const int margin = PlatformInterface::NoticeMargin;
    QCOMPARE(bar->frameGeometry().bottomRight(), available.bottomRight() - QPoint(margin, margin));
    QVERIFY(!bar->frameGeometry().contains(available.center()));
    view->stop();
    QVERIFY(!bar->isVisible());
}

void tst_ProgressView::sweep_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("inverted");

    QTest::newRow("start") << 0 << 0 << false;
    QTest::newRow("one") << 1 << 1 << false;
    QTest::newRow("just before full") << 49 << 49 << false;
    QTest::newRow("full turns") << 50 << 50 << true;
    QTest::newRow("shrinking") << 51 << 49 << true;
    QTest::newRow("empty turns") << 100 << 0 << false;
    QTest::newRow("growing again") << 101 << 1 << false;
}

void tst_ProgressView::sweep()
{
    QFETCH(int, ticks);
    QFETCH(int, value);
    QFETCH(bool, inverted);

    view->start();
    // Ticks by hand, with no event processing in between, so the timer adds none.
    for (int i = 0; i < ticks; ++i)
        QMetaObject::invokeMethod(view.get(), "increaseProgress", Qt::DirectConnection);
    QCOMPARE(theBar()->value(), value);
    QCOMPARE(theBar()->invertedAppearance(), inverted);
    view->stop();
}

void tst_ProgressView::timerSweeps()
{
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(theBar()->invertedAppearance(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!theBar()->invertedAppearance(), 10000);
    view->stop();
    const int value = theBar()->value();
    QTest::qWait(100);
    QCOMPARE(theBar()->value(), value);
}

void tst_ProgressView::stopWaitsForFocusToLeave_data()
{
    QTest::addColumn<int>("answers");
    QTest::addColumn<int>("minimumQueries");
    QTest::addColumn<int>("maximumQueries");

    // The bar never had the focus: no wait at all.
    QTest::newRow("focus elsewhere: no sleep") << 0 << 1 << 1;
    QTest::newRow("bar focused for three looks") << 3 << 4 << 4;
    // Bounded: a desktop that never moves the focus costs about half a second.
    QTest::newRow("bar focused for ever") << 1000000 << 2 << ProgressView::FocusWaitMs / ProgressView::FocusPollMs + 1;
}

void tst_ProgressView::stopWaitsForFocusToLeave()
{
    QFETCH(int, answers);
    QFETCH(int, minimumQueries);
    QFETCH(int, maximumQueries);

    view->start();
    platform.bar = theBar()->winId();
    platform.answers = answers;
    QElapsedTimer clock;
    clock.start();
    view->stop();
    const qint64 elapsed = clock.elapsed();
    QVERIFY(!theBar()->isVisible());
    QVERIFY2(platform.queries >= minimumQueries && platform.queries <= maximumQueries,
             qPrintable(QString::number(platform.queries)));
    // A sleep after every look that found the bar focused.
    QVERIFY(elapsed >= qint64(platform.queries - 1) * ProgressView::FocusPollMs);
    if (answers > maximumQueries)
        QVERIFY(elapsed >= ProgressView::FocusWaitMs);
}

void tst_ProgressView::restartBeginsAtZero()
{
    view->start();
    for (int i = 0; i < 60; ++i)
        QMetaObject::invokeMethod(view.get(), "increaseProgress", Qt::DirectConnection);
    view->stop();
    view->start();
    QCOMPARE(theBar()->value(), 0);
    // The direction is kept.
    QVERIFY(theBar()->invertedAppearance());
    view->stop();
}

void tst_ProgressView::userWindowKeepsFocus()
{
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY(windowManager.waitForStarted(10000));
    // A window shown before the window manager runs loses the focus to it; it is running once it
    // has announced its desktops.
    QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute(QStringLiteral("xdotool"),
                                               {QStringLiteral("get_num_desktops")}) == 0, 15000);
    std::unique_ptr<PlatformInterface> desktop(PlatformFactory::create(nullptr));
    QVERIFY(desktop->isAvailable());
    view = std::make_unique<ProgressView>(desktop.get());

    QLineEdit userWindow;
    userWindow.setWindowTitle(QStringLiteral("user window"));
    userWindow.show();
    QTRY_VERIFY_WITH_TIMEOUT((userWindow.activateWindow(), userWindow.isActiveWindow()
                              && desktop->activeWindow() == userWindow.winId()), 15000);

    view->start();
    QVERIFY(QTest::qWaitForWindowExposed(theBar(), 15000));
    // Give the window manager every chance to move the focus.
    QTest::qWait(500);
    QCOMPARE(desktop->activeWindow(), userWindow.winId());
    QVERIFY(userWindow.isActiveWindow());

    QElapsedTimer clock;
    clock.start();
    view->stop();
    QVERIFY(clock.elapsed() < ProgressView::FocusWaitMs);
    QCOMPARE(desktop->activeWindow(), userWindow.winId());
    view.reset();
}

int main(int argc, char* argv[])
{
    return runOnPrivateXServer<tst_ProgressView>(argc, argv);
}

#include "tst_ProgressView.moc"
