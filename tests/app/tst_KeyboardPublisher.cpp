#include "KeyboardPublisher.h"
#include "QzelTrace.h"
#include "test_support/RecordingPlatform.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtTest>

#include <memory>

// What the publisher asks of the desktop for a text, and what it reports, over a desktop that only
// records. Real targets receiving the text are tst_X11Platform's.
class tst_KeyboardPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pieces_data();
    void pieces();
    void unfetchedPasteStopsAndFails_data();
    void unfetchedPasteStopsAndFails();
    void desktopRefusal_data();
    void desktopRefusal();
    void typingMode_data();
    void typingMode();
    void focusMovedStops_data();
    void focusMovedStops();
    void restoreClipboard_data();
    void restoreClipboard();

private:
    bool traced(const QString& ending) const;

    QStringList m_traces;
    std::unique_ptr<RecordingPlatform> m_platform;
    std::unique_ptr<KeyboardPublisher> m_publisher;
};

void tst_KeyboardPublisher::initTestCase()
{
    connect(QzelTrace::instance(), &QzelTrace::traceSignal, this,
            [this](const QString& line) { m_traces.append(line); }, Qt::DirectConnection);
    QzelTrace::setTraceLevel(20, QzelTrace::TraceToSignal);
}

void tst_KeyboardPublisher::init()
{
    m_traces.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    m_platform = std::make_unique<RecordingPlatform>();
    m_publisher = std::make_unique<KeyboardPublisher>(m_platform.get());
}

void tst_KeyboardPublisher::cleanup()
{
    m_publisher.reset();
    m_platform.reset();
}

bool tst_KeyboardPublisher::traced(const QString& ending) const
{
    for (const QString& line : m_traces) {
        if (line.endsWith(ending))
            return true;
    }
    return false;
}

void tst_KeyboardPublisher::pieces_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("one line") << "30-08-33-B2" << QStringList{"paste 30-08-33-B2"};
    QTest::newRow("leading and trailing break") << "\nABC\n" << QStringList{"enter", "paste ABC", "enter"};
    QTest::newRow("repeated break gives one Enter") << "AB\n\nCD" << QStringList{"paste AB", "enter", "paste CD"};
    QTest::newRow("three lines") << "A\nB\nC" << QStringList{"paste A", "enter", "paste B", "enter", "paste C"};
    QTest::newRow("repeated leading break") << "\n\nA" << QStringList{"enter", "paste A"};
    QTest::newRow("repeated trailing break") << "A\n\n" << QStringList{"paste A", "enter"};
    QTest::newRow("single break") << "\n" << QStringList{"enter", "enter"};
    QTest::newRow("blank line is a piece") << " \nX" << QStringList{"paste  ", "enter", "paste X"};
    QTest::newRow("empty") << "" << QStringList{};
}

void tst_KeyboardPublisher::pieces()
{
    QFETCH(QString, data);
    QFETCH(QStringList, events);

    QVERIFY(m_publisher->publish(data));
    // Each paste records the clipboard at its Ctrl+V: the piece was there before the keys went out.
    QCOMPARE(m_platform->eventTexts(), events);
    QVERIFY(traced(QStringLiteral("| - Trying to publish string: ") + data));
    QVERIFY(traced(QStringLiteral("| - Success")));
    QCOMPARE(traced(QStringLiteral("| - Calling SendInput for string: ") + data), !data.isEmpty());

    // The clipboard is not restored: it keeps the last piece.
    const QStringList pieces = data.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(QGuiApplication::clipboard()->text(), pieces.isEmpty() ? QStringLiteral("before") : pieces.last());
}

void tst_KeyboardPublisher::unfetchedPasteStopsAndFails_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("unfetchedFrom");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("first line") << "AB\nCD\n" << 0 << QStringList{"paste AB"};
    QTest::newRow("second line") << "AB\nCD\n" << 1 << QStringList{"paste AB", "enter", "paste CD"};
    QTest::newRow("only line") << "\nAB" << 0 << QStringList{"enter", "paste AB"};
}

void tst_KeyboardPublisher::unfetchedPasteStopsAndFails()
{
    QFETCH(QString, data);
    QFETCH(int, unfetchedFrom);
    m_platform->setUnfetchedPastesFrom(unfetchedFrom);

    // Nothing arrived, so no Enter after it and no next line: the clipboard would change under a
    // target that may still ask for it.
    QVERIFY(!m_publisher->publish(data));
    QTEST(m_platform->eventTexts(), "events");
    QVERIFY(traced(QStringLiteral("ERROR: Could not publish string: ") + data));
    QVERIFY(!traced(QStringLiteral("| - Success")));
}

void tst_KeyboardPublisher::desktopRefusal_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("modifiersHeld");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("expected");

    QTest::newRow("modifiers held") << true << true << "\nAB\n" << false;
    QTest::newRow("no desktop") << false << false << "AB" << false;
    QTest::newRow("no desktop, nothing to send") << false << false << "" << true;
    QTest::newRow("modifiers held, nothing to send") << true << true << "" << true;
}

void tst_KeyboardPublisher::desktopRefusal()
{
    QFETCH(bool, available);
    QFETCH(bool, modifiersHeld);
    QFETCH(QString, data);
    m_platform->setAvailable(available);
    m_platform->setModifiersHeld(modifiersHeld);

    QTEST(m_publisher->publish(data), "expected");
    // Not one key: with a modifier still down the first Enter would already be something else.
    QVERIFY(m_platform->eventTexts().isEmpty());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void tst_KeyboardPublisher::typingMode_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("one line") << "30-08-33-B2" << QStringList{"type 30-08-33-B2"};
    QTest::newRow("lines and breaks") << "\nAB\n\nCD\n" << QStringList{"enter", "type AB", "enter", "type CD", "enter"};
}

void tst_KeyboardPublisher::typingMode()
{
    QFETCH(QString, data);
    AppSettings settings;
    settings.outputMode = AppSettings::OutputMode::Type;
    settings.typeDelay = 15;
    settings.restoreClipboard = true;
    m_publisher->configure(settings);

    QVERIFY(m_publisher->publish(data));
    QTEST(m_platform->eventTexts(), "events");
    QCOMPARE(m_platform->typeDelays(), QList<int>(data.split('\n', Qt::SkipEmptyParts).size(), 15));
    // Typing never touches the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void tst_KeyboardPublisher::focusMovedStops_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("movesAfter");
    QTest::addColumn<QStringList>("events");

    // The focus is read before the first key and before every line and Enter.
    QTest::newRow("paste, before the Enter") << int(AppSettings::OutputMode::Paste) << 1 << QStringList{"paste AB"};
    QTest::newRow("paste, before line 2") << int(AppSettings::OutputMode::Paste) << 2 << QStringList{"paste AB", "enter"};
    QTest::newRow("type, before line 2") << int(AppSettings::OutputMode::Type) << 2 << QStringList{"type AB", "enter"};
}

void tst_KeyboardPublisher::focusMovedStops()
{
    QFETCH(int, mode);
    QFETCH(int, movesAfter);
    AppSettings settings;
    settings.outputMode = AppSettings::OutputMode(mode);
    m_publisher->configure(settings);
    m_platform->setActiveWindow(0x400001);
    m_platform->moveFocusAfterEvents(movesAfter, 0x600001);

    QVERIFY(!m_publisher->publish(QStringLiteral("AB\nCD")));
    QTEST(m_platform->eventTexts(), "events");
    QVERIFY(traced(QStringLiteral("ERROR: Could not publish string: the focus moved from window 0x400001 to 0x600001: AB\nCD")));
}

void tst_KeyboardPublisher::restoreClipboard_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<int>("unfetchedFrom");
    QTest::addColumn<QString>("clipboardAfter");

    QTest::newRow("kept off: the last line stays") << false << -1 << "CD";
    QTest::newRow("restored after the last fetch") << true << -1 << "before";
    // A failed paste returns early: the user's text comes back all the same.
    QTest::newRow("restored when a line was not fetched") << true << 1 << "before";
}

void tst_KeyboardPublisher::restoreClipboard()
{
    QFETCH(bool, restore);
    QFETCH(int, unfetchedFrom);
    // The user's clipboard text comes back through the backend that pasted.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    AppSettings settings;
    settings.restoreClipboard = restore;
    m_publisher->configure(settings);
    m_platform->setUnfetchedPastesFrom(unfetchedFrom);

    QCOMPARE(m_publisher->publish(QStringLiteral("AB\nCD\n")), unfetchedFrom < 0);
    QTEST(QGuiApplication::clipboard()->text(), "clipboardAfter");
}

int main(int argc, char* argv[])
{
    // A clipboard of this process only: tests running beside this one share the X display's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    tst_KeyboardPublisher test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KeyboardPublisher.moc"
