// The program's bus object and the client a second start uses, on a private session bus. The client
// runs in a thread of its own with its own connection, as the second process would.
#include "InstanceClient.h"
#include "PrivateSessionBus.h"
#include "ScanJournal.h"
#include "TalvixAppService.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <chrono>
#include <future>

namespace {
// An upper limit, not a delay: the QTRY macros go on as soon as their condition holds, so a
// passing run never waits this long. callOnBus() also uses it as the time-out of its blocking
// call.
constexpr int WaitMs = 10000;

// Asks without blocking, because the service lives in the test's own thread. A plain get() or
// wait() there would stop the event loop that has to answer the call, and both sides would wait
// for each other. Tests therefore poll this inside a QTRY macro and call get() afterwards.
template<typename T>
bool ended(const std::shared_future<T>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// std::launch::async forces a real thread; a deferred call would run inside get(), in the test's
// thread, and block the service. share() allows get() to be called several times, as the checks on
// exit code and text do. The last copy of such a future waits for its thread when it is destroyed,
// so no thread outlives the test function.
template<typename Function>
auto inThread(Function function)
{
    return std::async(std::launch::async, function).share();
}

// The members of the interface with their argument types, one line each, sorted.
QStringList interfaceMembers(const QString& xml)
{
    // One line is built per member from the stream of XML tokens. A method Foo with an argument of
    // type i going in and one of type s coming out gives "method Foo  ini outs"; the second blank
    // stands where a property would have its type. Argument names and annotations are left out, so
    // they may differ between the two texts compared.
    QStringList found;
    QXmlStreamReader reader(xml);
    bool inInterface = false;
    QString line;
    while (!reader.atEnd()) {
        reader.readNext();
        const QXmlStreamAttributes attributes = reader.attributes();
        // An introspection reply describes other interfaces too, such as the standard ones for
        // properties and introspection. The flag is set anew at each interface's start tag, so
        // only the members of the program's own interface are collected.
        if (reader.isStartElement() && reader.name() == QLatin1String("interface"))
            inInterface = attributes.value(QLatin1String("name")) == TalvixAppService::InterfaceName;
        if (!inInterface)
            continue;
        const bool member = reader.name() == QLatin1String("method") || reader.name() == QLatin1String("signal")
            || reader.name() == QLatin1String("property");
        if (reader.isStartElement() && member) {
            line = reader.name().toString() + QLatin1Char(' ') + attributes.value(QLatin1String("name")).toString()
                + QLatin1Char(' ') + attributes.value(QLatin1String("type")).toString();
        } else if (reader.isStartElement() && reader.name() == QLatin1String("arg")) {
            line += QLatin1Char(' ') + attributes.value(QLatin1String("direction")).toString()
                + attributes.value(QLatin1String("type")).toString();
        } else if (reader.isEndElement() && member) {
            // Stored at the end tag, since the arguments come between the start and end of their
            // member. An element closed in itself, like a property without annotations, is
            // reported by the reader as a start and an end as well, so it gets here too.
            found << line;
        } else if (reader.isEndElement() && reader.name() == QLatin1String("interface")) {
            inInterface = false;
        }
    }
    // The file and the reply may list the members in different orders; sorting both makes the
    // comparison depend on the members alone.
    found.sort();
    return found;
}

// What the controller would do on a scan request: end it now, or later, or never (still running).
struct FakeScanner
{
    // FinishAtOnce answers while scanRequested is still being emitted, FinishLater 200 ms later
    // from the event loop, and KeepRunning leaves the bus call open until the test itself calls
    // finishScan().
    enum Mode { FinishAtOnce, FinishLater, KeepRunning } mode = FinishLater;
    bool success = true;
    QString text = QStringLiteral("30-08-33-B2");
    // Counts the scans that got as far as scanRequested. A call refused by the service leaves it
    // as it was, which is how the tests tell a refusal from a second scan.
    int requests = 0;
    // What the controller answers when asked whether a scan runs.
    bool running = false;
};
} // namespace

// The service under test lives in this object's thread and is made anew for each test function,
// while one private bus serves the whole run. Calls come from worker threads, so a test has to
// keep its event loop turning until they have their answer.
class tst_TalvixAppService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondInstanceFindsTheName();
    void introspectionIsTheTreesXml();
    void scanAnswersWithTheOutcome_data();
    void scanAnswersWithTheOutcome();
    void scanDuringScanIsRefused();
    void scanRefusedWhateverTheStateShows_data();
    void scanRefusedWhateverTheStateShows();
    void requestsBeforeStartAreHeld();
    void otherCallsAnswerBeforeTheyRun();
    void stateIsAPropertyWithChanges();
    void presenceFromTheCommandLine_data();
    void presenceFromTheCommandLine();
    void clientWithoutInstance_data();
    void clientWithoutInstance();
    void requestsSayWhereTheyCameFrom_data();
    void requestsSayWhereTheyCameFrom();
    void resendAnswersWithTheOutcome_data();
    void resendAnswersWithTheOutcome();
    void historyReadsTheJournal();

    // Has to be a slot because QDBusConnection::connect() takes its receiver by the SLOT()
    // signature. Qt Test runs only slots without parameters, so it is not taken for a test
    // function.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    // Filled by propertiesChanged() in the order the signals arrive over the bus, and emptied by
    // init(), so each test sees just its own changes.
    QStringList m_stateChanges;
    QList<bool> m_presenceChanges;
    // The client's call made in another thread; the service answers in this one.
    std::shared_future<InstanceClient::Result> forward(CommandLine::Action action);
    // A bus method of the service called as any script would, from another connection.
    std::shared_future<QDBusMessage> callOnBus(const QString& method, const QVariantList& arguments = {});

    PrivateSessionBus m_bus;
    // Owned here: made by init(), deleted by cleanup(), and replaced by tests that need a service
    // in another condition. Whatever a test leaves in it is deleted by the cleanup() that follows.
    TalvixAppService* m_service = nullptr;
    FakeScanner m_scanner;
};

// init() registers on sessionBus() while the clients connect to m_bus.address(). Both must lead to
// the same bus, so it has to run before the first use of either. A failure here makes Qt Test skip
// all test functions.
void tst_TalvixAppService::initTestCase()
{
    QVERIFY2(m_bus.start(), "no private session bus");
}

void tst_TalvixAppService::init()
{
    m_scanner = FakeScanner();
    m_stateChanges.clear();
    m_presenceChanges.clear();
    m_service = new TalvixAppService(this);
    // Asked anew for each scan request: the lambda reads the flag at that moment, so a test
    // changes the answer by setting m_scanner.running.
    m_service->setScanQuery([this] { return m_scanner.running; });
    connect(m_service, &TalvixAppService::scanRequested, this, [this] {
        ++m_scanner.requests;
        if (m_scanner.mode == FakeScanner::KeepRunning) {
            m_scanner.running = true;
            m_service->setState(AppState::Scanning);
            return;
        }
        if (m_scanner.mode == FakeScanner::FinishAtOnce) {
            // Answers before the emission of scanRequested returns, so the service has to cope
            // with the outcome arriving while it still handles the bus call.
            m_service->finishScan(m_scanner.success, m_scanner.text);
            return;
        }
        m_scanner.running = true;
        m_service->setState(AppState::Scanning);
        // With m_service as the context object the timer is dropped when cleanup() deletes the
        // service, so it cannot call into a deleted one. The flag falls before finishScan(), so
        // that a caller who scans again right after its answer is not refused.
        QTimer::singleShot(200, m_service, [this] {
            m_scanner.running = false;
            m_service->setState(AppState::Ready);
            m_service->finishScan(m_scanner.success, m_scanner.text);
        });
    });
    const TalvixAppService::Result result = m_service->registerOn(QDBusConnection::sessionBus());
    QCOMPARE(int(result.registration), int(TalvixAppService::Registration::Registered));
    m_service->setState(AppState::Ready);
    // Comes last: until start() is called the service holds back what it is asked for, as
    // requestsBeforeStartAreHeld() shows. Without it scanRequested would not come.
    m_service->start();
}

// Name and object path have to be free again before the next init() registers a new service on the
// same shared connection. Tests also call this directly to take the program off the bus; running
// it a second time is harmless, since deleting a null pointer does nothing.
void tst_TalvixAppService::cleanup()
{
    QDBusConnection::sessionBus().unregisterService(TalvixAppService::ServiceName);
    QDBusConnection::sessionBus().unregisterObject(TalvixAppService::ObjectPath);
    delete m_service;
    m_service = nullptr;
}

// The address is copied here, so the worker thread does not touch the test object. The client is a
// temporary that is gone at the end of its statement, before the connection is closed by name; its
// result is a plain value that outlives both.
std::shared_future<InstanceClient::Result> tst_TalvixAppService::forward(CommandLine::Action action)
{
    const QString address = m_bus.address();
    return inThread([address, action] {
        // connectToBus() hands back an existing connection when the name is already in use. Two
        // clients running at the same time need names of their own, or one would close the other's
        // connection; the thread id gives them that.
        const QString name = QStringLiteral("client%1").arg(quintptr(QThread::currentThreadId()));
        InstanceClient::Result result =
            InstanceClient(QDBusConnection::connectToBus(address, name)).forward(action);
        QDBusConnection::disconnectFromBus(name);
        return result;
    });
}

// Builds the message by hand rather than through InstanceClient, so the service sees a caller it
// cannot take for the program's own command line. Blocking is fine here, because it is the worker
// thread that waits.
std::shared_future<QDBusMessage> tst_TalvixAppService::callOnBus(const QString& method, const QVariantList& arguments)
{
    const QString address = m_bus.address();
    return inThread([address, method, arguments] {
        const QString name = QStringLiteral("script%1").arg(quintptr(QThread::currentThreadId()));
        QDBusConnection client = QDBusConnection::connectToBus(address, name);
        QDBusMessage call = QDBusMessage::createMethodCall(TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
                                                           TalvixAppService::InterfaceName, method);
        call.setArguments(arguments);
        const QDBusMessage reply = client.call(call, QDBus::Block, WaitMs);
        QDBusConnection::disconnectFromBus(name);
        return reply;
    });
}

// Asks for the name over a second connection, as another process would; over the first one the bus
// would see its owner asking again. The block ends the second service's life before its connection
// is closed. A connection name that was never opened stands for a machine without a bus.
void tst_TalvixAppService::secondInstanceFindsTheName()
{
    const QString name = QStringLiteral("second");
    {
        TalvixAppService second;
        const TalvixAppService::Result result = second.registerOn(QDBusConnection::connectToBus(m_bus.address(), name));
        QCOMPARE(int(result.registration), int(TalvixAppService::Registration::NameTaken));
    }
    QDBusConnection::disconnectFromBus(name);

    TalvixAppService withoutBus;
    QCOMPARE(int(withoutBus.registerOn(QDBusConnection(QStringLiteral("none"))).registration),
             int(TalvixAppService::Registration::NoBus));
}

// Keeps the interface the running service offers and the XML file of the source tree in step: a
// member added, removed or changed in type on one side only fails here.
void tst_TalvixAppService::introspectionIsTheTreesXml()
{
    const QString address = m_bus.address();
    std::shared_future<QDBusMessage> call = inThread([address] {
        QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("introspection"));
        const QDBusMessage reply = client.call(QDBusMessage::createMethodCall(
            TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
        QDBusConnection::disconnectFromBus(QStringLiteral("introspection"));
        return reply;
    });
    QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
    const QDBusMessage reply = call.get();
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    QFile file(QStringLiteral(TALVIXAPP_DBUS_XML));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList expected = interfaceMembers(QString::fromUtf8(file.readAll()));
    // Guards the comparison below against passing on two empty lists, for instance when the
    // interface name no longer matches. It has to be changed along with the XML when a member is
    // added.
    QCOMPARE(expected.size(), 14);
    QCOMPARE(interfaceMembers(reply.arguments().value(0).toString()), expected);
}

void tst_TalvixAppService::scanAnswersWithTheOutcome_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");

    QTest::newRow("handed out") << int(FakeScanner::FinishLater) << true << QStringLiteral("30-08-33-B2");
    QTest::newRow("no clear result") << int(FakeScanner::FinishLater) << false
                                     << QStringLiteral("Timeout while scanning for tag.");
    QTest::newRow("no reader, answered in the call")
        << int(FakeScanner::FinishAtOnce) << false << QStringLiteral("No reader connected.\nCan not scan for tags.");
}

// Traces one call from client to answer: on success the text comes back as output with exit code
// 0, otherwise as error with exit code 1. One request and one ScanFinished signal are expected in
// each row, also when the outcome is given inside the call.
void tst_TalvixAppService::scanAnswersWithTheOutcome()
{
    QFETCH(int, mode);
    QFETCH(bool, success);
    QFETCH(QString, text);
    m_scanner.mode = FakeScanner::Mode(mode);
    m_scanner.success = success;
    m_scanner.text = text;
    QSignalSpy finished(m_service, &TalvixAppService::ScanFinished);

    std::shared_future<InstanceClient::Result> call = forward(CommandLine::Scan);
    QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
    const InstanceClient::Result result = call.get();
    QCOMPARE(result.exitCode, success ? 0 : 1);
    QCOMPARE(success ? result.output : result.error, text);
    QCOMPARE(m_scanner.requests, 1);
    QCOMPARE(finished.size(), 1);
}

void tst_TalvixAppService::scanDuringScanIsRefused()
{
    m_scanner.mode = FakeScanner::KeepRunning;
    std::shared_future<InstanceClient::Result> first = forward(CommandLine::Scan);
    // The second call may go out only once the first has reached the scanner. The two come from
    // different threads, so without this wait either could arrive first.
    QTRY_COMPARE_WITH_TIMEOUT(m_scanner.requests, 1, WaitMs);

    std::shared_future<InstanceClient::Result> second = forward(CommandLine::Scan);
    QTRY_VERIFY_WITH_TIMEOUT(ended(second), WaitMs);
    QCOMPARE(second.get().exitCode, 1);
    QCOMPARE(second.get().error, QStringLiteral("A scan is already running."));
    QCOMPARE(m_scanner.requests, 1);
    // The refusal must answer the second caller alone; the first call stays open until its own
    // scan ends.
    QVERIFY(!ended(first));

    // The first still gets its own answer.
    m_scanner.running = false;
    m_service->setState(AppState::Ready);
    m_service->finishScan(true, QStringLiteral("E2-80"));
    QTRY_VERIFY_WITH_TIMEOUT(ended(first), WaitMs);
    QCOMPARE(first.get().exitCode, 0);
    QCOMPARE(first.get().output, QStringLiteral("E2-80"));

    // A hot-key scan (not asked for on the bus) is refused too while it runs.
    m_scanner.running = true;
    m_service->setState(AppState::Scanning);
    std::shared_future<InstanceClient::Result> third = forward(CommandLine::Scan);
    QTRY_VERIFY_WITH_TIMEOUT(ended(third), WaitMs);
    QCOMPARE(third.get().exitCode, 1);
    QCOMPARE(m_scanner.requests, 1);
}

void tst_TalvixAppService::scanRefusedWhateverTheStateShows_data()
{
    QTest::addColumn<AppState>("shown");

    // A hot-key scan runs; the state shows this while it does.
    QTest::newRow("scanning") << AppState::Scanning;
    QTest::newRow("hot-key lost during the scan") << AppState::HotKeyProblem;
    QTest::newRow("not told yet") << AppState::Ready;
}

// The refusal has to follow the scan query and not the state: in the last row the state says Ready
// while a scan runs, and the call is refused all the same.
void tst_TalvixAppService::scanRefusedWhateverTheStateShows()
{
    QFETCH(AppState, shown);
    m_scanner.running = true;
    m_service->setState(shown);
    QSignalSpy finished(m_service, &TalvixAppService::ScanFinished);

    std::shared_future<InstanceClient::Result> call = forward(CommandLine::Scan);
    QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
    QCOMPARE(call.get().exitCode, 1);
    QCOMPARE(call.get().error, QStringLiteral("A scan is already running."));
    QCOMPARE(m_scanner.requests, 0);

    // Once that scan has ended, the next call scans.
    m_scanner.running = false;
    m_service->setState(AppState::Ready);
    std::shared_future<InstanceClient::Result> next = forward(CommandLine::Scan);
    QTRY_VERIFY_WITH_TIMEOUT(ended(next), WaitMs);
    QCOMPARE(next.get().exitCode, 0);
    QCOMPARE(m_scanner.requests, 1);
    // One signal for two calls: the refused one neither started a scan nor ended one, so it is not
    // announced as finished.
    QCOMPARE(finished.size(), 1);
}

// Replaces the started service by one that is registered but not yet started, the condition in
// which a call can reach a program still coming up. The call for the settings is answered at once
// though its signal is held; the scan's caller waits, since its answer is the outcome.
void tst_TalvixAppService::requestsBeforeStartAreHeld()
{
    cleanup();
    m_service = new TalvixAppService(this);
    int scans = 0;
    int settings = 0;
    connect(m_service, &TalvixAppService::scanRequested, this, [&] {
        ++scans;
        m_service->finishScan(true, QStringLiteral("AA-BB"));
    });
    connect(m_service, &TalvixAppService::settingsRequested, this, [&] { ++settings; });
    QCOMPARE(int(m_service->registerOn(QDBusConnection::sessionBus()).registration),
             int(TalvixAppService::Registration::Registered));

    std::shared_future<InstanceClient::Result> scan = forward(CommandLine::Scan);
    std::shared_future<InstanceClient::Result> showSettings = forward(CommandLine::ShowSettings);
    QTRY_VERIFY_WITH_TIMEOUT(ended(showSettings), WaitMs);
    // Gives a request that was wrongly let through the time to show up; the zero counts below
    // would mean little without it.
    QTest::qWait(200);
    QCOMPARE(scans, 0);
    QCOMPARE(settings, 0);
    QVERIFY(!ended(scan));

    m_service->start();
    QTRY_VERIFY_WITH_TIMEOUT(ended(scan), WaitMs);
    QCOMPARE(scan.get().exitCode, 0);
    QCOMPARE(scan.get().output, QStringLiteral("AA-BB"));
    QTRY_COMPARE(settings, 1);
    QCOMPARE(scans, 1);
}

void tst_TalvixAppService::otherCallsAnswerBeforeTheyRun()
{
    // The settings dialog runs modally: the caller must have its answer before it opens, so each
    // request waits here for its call to have ended.
    QList<std::shared_future<InstanceClient::Result>> calls;
    int runs = 0;
    // Makes the handler for the call at that index. It counts itself first and then waits for that
    // call to have ended; if the service answered only after its signal, this would run into the
    // time-out.
    const auto request = [&](int index) {
        return [&, index] {
            ++runs;
            QTRY_VERIFY_WITH_TIMEOUT(ended(calls.at(index)), WaitMs);
        };
    };
    connect(m_service, &TalvixAppService::settingsRequested, this, request(0));
    connect(m_service, &TalvixAppService::statusRequested, this, request(1));
    connect(m_service, &TalvixAppService::activateRequested, this, request(2));
    connect(m_service, &TalvixAppService::quitRequested, this, request(3));
    connect(m_service, &TalvixAppService::recentScansRequested, this, request(4));
    const QList<CommandLine::Action> actions = {CommandLine::ShowSettings, CommandLine::ShowStatus,
                                                CommandLine::Activate, CommandLine::Quit,
                                                CommandLine::ShowRecentScans};
    for (CommandLine::Action action : actions) {
        // The call is in the list before the event loop turns again, so the handler finds its
        // index there. The handlers may run after the wait below has ended, hence the separate
        // wait for all five at the end.
        calls << forward(action);
        QTRY_VERIFY_WITH_TIMEOUT(ended(calls.last()), WaitMs);
        QCOMPARE(calls.last().get().exitCode, 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(runs, 5, WaitMs);
}

// One signal can carry several properties, so State and Presence are looked at independently.
// Signals for other interfaces on the same object are passed over.
void tst_TalvixAppService::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                             const QStringList& invalidated)
{
    Q_UNUSED(invalidated);
    if (interface == TalvixAppService::InterfaceName && changed.contains(QStringLiteral("State")))
        m_stateChanges << changed.value(QStringLiteral("State")).toString();
    if (interface == TalvixAppService::InterfaceName && changed.contains(QStringLiteral("Presence")))
        m_presenceChanges << changed.value(QStringLiteral("Presence")).toBool();
}

void tst_TalvixAppService::stateIsAPropertyWithChanges()
{
    const QString address = m_bus.address();
    const auto readState = [address] {
        return inThread([address] {
            QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("reader"));
            QDBusInterface object(TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
                                  TalvixAppService::InterfaceName, client);
            const QString state = object.property("State").toString();
            QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
            return state;
        });
    };
    std::shared_future<QString> ready = readState();
    QTRY_VERIFY_WITH_TIMEOUT(ended(ready), WaitMs);
    QCOMPARE(ready.get(), QStringLiteral("ready"));

    QDBusConnection watcher = QDBusConnection::connectToBus(address, QStringLiteral("watcher"));
    QVERIFY(watcher.connect(TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                            this, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    // Setting the same state twice must give one change only: four calls, three entries in the
    // list below. The watcher has its own connection, so the entries have really travelled over
    // the bus.
    m_service->setState(AppState::Scanning);
    m_service->setState(AppState::Scanning);
    m_service->setState(AppState::HotKeyProblem);
    m_service->setState(AppState::Searching);
    QTRY_COMPARE_WITH_TIMEOUT(m_stateChanges,
                              (QStringList{QStringLiteral("scanning"), QStringLiteral("hot-key problem"),
                                           QStringLiteral("searching")}),
                              WaitMs);
    std::shared_future<QString> searching = readState();
    QTRY_VERIFY_WITH_TIMEOUT(ended(searching), WaitMs);
    QCOMPARE(searching.get(), QStringLiteral("searching"));
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

void tst_TalvixAppService::presenceFromTheCommandLine_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("before");
    // What the controller answers: empty, it does as asked; else it refuses with that reason.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QList<bool>>("asked");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("after");

    QTest::newRow("on") << "on" << false << QString() << QList<bool>{true} << 0 << true;
    QTest::newRow("off") << "off" << true << QString() << QList<bool>{false} << 0 << false;
    QTest::newRow("toggle from off") << "toggle" << false << QString() << QList<bool>{true} << 0 << true;
    QTest::newRow("toggle from on") << "toggle" << true << QString() << QList<bool>{false} << 0 << false;
    QTest::newRow("refused: the reason") << "on" << false << "No reader connected.\nCan not scan for tags."
                                         << QList<bool>{true} << 1 << false;
}

void tst_TalvixAppService::presenceFromTheCommandLine()
{
    QFETCH(QString, how);
    QFETCH(bool, before);
    QFETCH(QString, refusal);
    QFETCH(QList<bool>, asked);
    QFETCH(int, exitCode);
    QFETCH(bool, after);

    // Set before the watcher subscribes, so that only the change the client causes is expected in
    // m_presenceChanges.
    m_service->setPresence(before);
    QList<bool> calls;
    // Stands in for the controller. "toggle" never gets this far: the service turns it into on or
    // off from the current presence first, which the "asked" column checks. On a refusal the
    // presence stays and the reason travels back to the client.
    m_service->setPresenceControl([&](bool on, QString* reason) {
        calls << on;
        if (!refusal.isEmpty()) {
            *reason = refusal;
            return false;
        }
        m_service->setPresence(on);
        return true;
    });
    QDBusConnection watcher = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("watcher"));
    QVERIFY(watcher.connect(TalvixAppService::ServiceName, TalvixAppService::ObjectPath,
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                            this, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    const QString address = m_bus.address();
    std::shared_future<InstanceClient::Result> call = inThread([address, how] {
        const QString name = QStringLiteral("presence%1").arg(quintptr(QThread::currentThreadId()));
        InstanceClient::Result result = InstanceClient(QDBusConnection::connectToBus(address, name)).setPresence(how);
        QDBusConnection::disconnectFromBus(name);
        return result;
    });
    QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
    QCOMPARE(calls, asked);
    QCOMPARE(call.get().exitCode, exitCode);
    QCOMPARE(call.get().error, refusal);
    QCOMPARE(m_service->presence(), after);
    if (after != before)
        QTRY_COMPARE_WITH_TIMEOUT(m_presenceChanges, QList<bool>{after}, WaitMs);
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
}

void tst_TalvixAppService::clientWithoutInstance_data()
{
    QTest::addColumn<int>("action");
    QTest::newRow("scan") << int(CommandLine::Scan);
    QTest::newRow("quit") << int(CommandLine::Quit);
    QTest::newRow("settings") << int(CommandLine::ShowSettings);
}

// With the name gone from the bus each action must end with the same message and exit code 1.
// init() at the end puts a service back, so the test leaves the object as it found it.
void tst_TalvixAppService::clientWithoutInstance()
{
    QFETCH(int, action);
    cleanup();
    std::shared_future<InstanceClient::Result> call = forward(CommandLine::Action(action));
    QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
    QCOMPARE(call.get().exitCode, 1);
    QCOMPARE(call.get().error, QStringLiteral("TalvixApp is not running."));
    init();
}

void tst_TalvixAppService::requestsSayWhereTheyCameFrom_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("print");

    QTest::newRow("--scan") << "--scan" << "cli" << false;
    QTest::newRow("--read") << "--read" << "cli" << true;
    QTest::newRow("Scan") << "Scan" << "dbus" << false;
    QTest::newRow("Read") << "Read" << "dbus" << true;
}

void tst_TalvixAppService::requestsSayWhereTheyCameFrom()
{
    QFETCH(QString, how);
    QFETCH(QString, trigger);
    QFETCH(bool, print);
    m_scanner.mode = FakeScanner::FinishLater;
    QStringList asked;
    // Added to the handler of init(), which still ends the scan; this one only notes the
    // arguments. A request through the program's client is marked "cli", a bare bus call "dbus",
    // and reading differs from scanning only in the second argument.
    connect(m_service, &TalvixAppService::scanRequested, this,
            [&](const QString& from, bool printOnly) { asked << from + (printOnly ? " print" : " hand out"); });

    bool success = false;
    QString text;
    if (how.startsWith(QLatin1String("--"))) {
        std::shared_future<InstanceClient::Result> call =
            forward(how == QLatin1String("--read") ? CommandLine::Read : CommandLine::Scan);
        QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
        success = call.get().exitCode == 0;
        text = call.get().output;
    } else {
        std::shared_future<QDBusMessage> call = callOnBus(how);
        QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
        QCOMPARE(call.get().arguments().size(), 2);
        success = call.get().arguments().at(0).toBool();
        text = call.get().arguments().at(1).toString();
    }
    QCOMPARE(asked, QStringList{trigger + (print ? " print" : " hand out")});
    QVERIFY(success);
    QCOMPARE(text, m_scanner.text);
}

void tst_TalvixAppService::resendAnswersWithTheOutcome_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("later");

    QTest::newRow("--resend, sent") << "--resend" << true << "30-08-33-B2" << false;
    QTest::newRow("--resend, nothing to send") << "--resend" << false << "No scan has been handed out yet." << false;
    // The hand-out waits for its target: the answer follows from the event loop.
    QTest::newRow("Resend, sent after a while") << "Resend" << true << "30-08-33-B2" << true;
    QTest::newRow("Resend, failed") << "Resend" << false << "Could not forward tag Id to application!" << false;
}

void tst_TalvixAppService::resendAnswersWithTheOutcome()
{
    QFETCH(QString, how);
    QFETCH(bool, success);
    QFETCH(QString, text);
    QFETCH(bool, later);
    QStringList asked;
    connect(m_service, &TalvixAppService::resendRequested, this, [&](const QString& trigger) {
        asked << trigger;
        if (!later) {
            m_service->finishResend(success, text);
            return;
        }
        // A nested event loop, as a hand-out that waits for its target would run. The bus call
        // stays open during these 100 ms and is answered by finishResend() from inside the
        // handler.
        QEventLoop handOut;
        QTimer::singleShot(100, &handOut, &QEventLoop::quit);
        handOut.exec();
        m_service->finishResend(success, text);
    });

    InstanceClient::Result result;
    if (how == QLatin1String("--resend")) {
        std::shared_future<InstanceClient::Result> call = forward(CommandLine::Resend);
        QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
        result = call.get();
    } else {
        std::shared_future<QDBusMessage> call = callOnBus(how);
        QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
        QCOMPARE(call.get().arguments().size(), 2);
        result.exitCode = call.get().arguments().at(0).toBool() ? 0 : 1;
        (result.exitCode == 0 ? result.output : result.error) = call.get().arguments().at(1).toString();
    }
    QCOMPARE(asked, QStringList{how == QLatin1String("--resend") ? "cli" : "dbus"});
    QCOMPARE(result.exitCode, success ? 0 : 1);
    QCOMPARE(success ? result.output : result.error, text);
}

void tst_TalvixAppService::historyReadsTheJournal()
{
    QTemporaryDir data;
    // The default journal path follows XDG_DATA_HOME, so writer and service both end up in the
    // temporary folder. The guard clears the variable even when a failing check leaves the
    // function early.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto restore = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
    {
        // The inner block closes this journal before the service is asked, so the entries are read
        // back from the file. The second of the three is a failure with a reason, the others are
        // successes.
        ScanJournal journal(ScanJournal::defaultPath());
        for (int n = 1; n <= 3; ++n) {
            JournalEntry entry;
            entry.time = QDateTime(QDate(2027, 1, 2), QTime(10, 0, n), QTimeZone(7200));
            entry.trigger = QStringLiteral("hotkey");
            entry.id = QStringLiteral("30-08-0%1").arg(n);
            entry.text = entry.id;
            entry.mode = QStringLiteral("type");
            entry.success = n != 2;
            entry.reason = n == 2 ? QStringLiteral("Could not forward tag Id to application!") : QString();
            QVERIFY(journal.record(entry));
        }
    }
    // Asks for two of the three entries and gets the newest first: number 3, then the failed
    // number 2. The offset of 7200 seconds must come back as +02:00, not turned into local time or
    // UTC.
    std::shared_future<QDBusMessage> call = callOnBus(QStringLiteral("History"), {2});
    QTRY_VERIFY_WITH_TIMEOUT(ended(call), WaitMs);
    const QDBusMessage reply = call.get();
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    QCOMPARE(reply.signature(), QStringLiteral("aa{sv}"));
    const QList<QVariantMap> entries = qdbus_cast<QList<QVariantMap>>(reply.arguments().value(0));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).value("id").toString(), QStringLiteral("30-08-03"));
    QCOMPARE(entries.at(0).value("time").toString(), QStringLiteral("2027-01-02T10:00:03.000+02:00"));
    QCOMPARE(entries.at(0).value("success").toBool(), true);
    QCOMPARE(entries.at(0).value("mode").toString(), QStringLiteral("type"));
    QCOMPARE(entries.at(1).value("success").toBool(), false);
    QCOMPARE(entries.at(1).value("reason").toString(), QStringLiteral("Could not forward tag Id to application!"));
    // A QVariantMap keeps its keys sorted, so the order is fixed. "target" was never set above and
    // is there all the same: callers can count on the full set of keys.
    QCOMPARE(entries.at(1).keys(), (QStringList{"id", "mode", "reason", "success", "target", "text", "time", "trigger"}));
}

QTEST_GUILESS_MAIN(tst_TalvixAppService)
#include "tst_TalvixAppService.moc"
