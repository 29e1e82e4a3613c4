// Messages through a real notification service (dunst) on a private session bus.
#include "DesktopNotifier.h"
#include "NotificationService.h"
#include "PrivateSessionBus.h"

#include <QtTest>

#include <memory>

// Runs DesktopNotifier first on a bus without a notification service, then against a running one,
// and compares what notify() reports with the history the service keeps. Qt Test calls the slots
// in the order they are declared, and that order matters: the test without a service has to come
// before those that start one. Once started, the service stays in m_service for the remaining
// tests until cleanupTestCase().
class tst_DesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutServiceNothingIsShown();
    void messageReachesService_data();
    void messageReachesService();
    void nextMessageReplacesThePrevious();

private:
    // The history entry of the notification with this id; empty until it has ended.
    QVariantMap ended(uint id);

    // Declared before m_service, so it is destroyed after it and the bus outlives its client.
    PrivateSessionBus m_bus;
    // Null until a test first needs it, then shared by the later tests and data rows.
    std::unique_ptr<NotificationService> m_service;
};

void tst_DesktopNotifier::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("TalvixApp"));
    // Must come before the first sessionBus() call: Qt connects once and hands out that same
    // connection from then on.
    QVERIFY2(m_bus.start(), "no private session bus");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void tst_DesktopNotifier::cleanupTestCase()
{
    m_service.reset();
}

// Reads the history anew on each call, so a test can poll it. m_service must already be set.
QVariantMap tst_DesktopNotifier::ended(uint id)
{
    for (const QVariantMap& entry : m_service->history()) {
        if (entry.value(QStringLiteral("id")).toUInt() == id)
            return entry;
    }
    return QVariantMap();
}

void tst_DesktopNotifier::withoutServiceNothingIsShown()
{
    DesktopNotifier notifier(QDBusConnection::sessionBus());
    QVERIFY(!notifier.isServiceAvailable());
    const DesktopNotifier::Result result = notifier.notify(QStringLiteral("Warning"), QStringLiteral("text"), 2, 1000);
    QVERIFY(!result.shown);
    QVERIFY(!result.reason.isEmpty());
}

// The icon is 1 for information and success, 2 for a warning and 3 for an error.
void tst_DesktopNotifier::messageReachesService_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("milliseconds");

    QTest::newRow("reader connected") << QStringLiteral("Information")
                                      << QStringLiteral("Reader detected and connected.\nApplication can now be used.")
                                      << 1 << 2000;
    QTest::newRow("tag typed") << QStringLiteral("Success")
                               << QStringLiteral("Successfully scanned the tag: 30-08-33-B2") << 1 << 500;
    QTest::newRow("no clear result") << QStringLiteral("Warning")
                                     << QStringLiteral("Detected at least two tags. No clear search possible.") << 2
                                     << 1000;
    // Markup characters of a URL made from prefix and ID arrive as they are.
    QTest::newRow("URL not opened") << QStringLiteral("Error")
                                    << QStringLiteral("Could not open the URL http://x/?a=<b>&c") << 3 << 1000;
}

void tst_DesktopNotifier::messageReachesService()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(int, milliseconds);

    // Started here and not in initTestCase(), which would spoil the test without a service; later
    // rows reuse it.
    if (!m_service) {
        m_service = std::make_unique<NotificationService>();
        QVERIFY2(m_service->start(QDBusConnection::sessionBus()), "dunst did not start");
    }
    DesktopNotifier notifier(QDBusConnection::sessionBus());
    QVERIFY(notifier.isServiceAvailable());
    const DesktopNotifier::Result result = notifier.notify(title, text, icon, milliseconds);
    QVERIFY2(result.shown, qPrintable(result.reason));

    // Ended by its expire time, not by anyone closing it.
    QVariantMap entry;
    // The macro evaluates the assignment again on each try, so entry holds the match once it
    // succeeds. A 500 ms message gets up to 10500 ms to appear in the history.
    QTRY_VERIFY_WITH_TIMEOUT(!(entry = ended(result.id)).isEmpty(), milliseconds + 10000);
    QCOMPARE(entry.value(QStringLiteral("summary")).toString(), title);
    QCOMPARE(entry.value(QStringLiteral("body")).toString(), text);
    QCOMPARE(entry.value(QStringLiteral("appname")).toString(), QStringLiteral("TalvixApp"));
    // The history counts in microseconds: 2000 ms is expected as 2000000.
    QCOMPARE(entry.value(QStringLiteral("timeout")).toLongLong(), qint64(milliseconds) * 1000);
}

void tst_DesktopNotifier::nextMessageReplacesThePrevious()
{
    if (!m_service) {
        m_service = std::make_unique<NotificationService>();
        QVERIFY2(m_service->start(QDBusConnection::sessionBus()), "dunst did not start");
    }
    DesktopNotifier notifier(QDBusConnection::sessionBus());
    // Five seconds keep this message on display while the second one is sent.
    const DesktopNotifier::Result first = notifier.notify(QStringLiteral("Warning"), QStringLiteral("first"), 2, 5000);
    const DesktopNotifier::Result second = notifier.notify(QStringLiteral("Success"), QStringLiteral("second"), 1, 500);
    // Checked before the ids, since equal ids of two failed calls would prove nothing.
    QVERIFY(first.shown && second.shown);
    // Replaced in place, as a tray balloon replaces the one before it.
    QCOMPARE(second.id, first.id);
    QVariantMap entry;
    QTRY_VERIFY_WITH_TIMEOUT(!(entry = ended(second.id)).isEmpty(), 10000);
    QCOMPARE(entry.value(QStringLiteral("body")).toString(), QStringLiteral("second"));
}

QTEST_GUILESS_MAIN(tst_DesktopNotifier)
#include "tst_DesktopNotifier.moc"
