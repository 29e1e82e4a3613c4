/*
 * Table-driven checks of turning a command line into an action, an exit code and a text to print.
 * parse() compares the action, the exit code, the chosen stream and a piece of the text for each
 * row; historyOptions() checks the limit and the output format that accompany a history request.
 * Both pass the arguments as a list with the program name in front. The application name and
 * version are set before the rows run, since the version text is checked against them. No action
 * is carried out, only the returned result is examined.
 */
#include "CommandLine.h"

#include <QtTest>

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void historyOptions_data();
    void historyOptions();
};

void tst_CommandLine::initTestCase()
{
    // Qt Test runs this before the other test functions. The --version row expects exactly these
    // two strings, so a change here needs the same change there.
    QCoreApplication::setApplicationName(QStringLiteral("TalvixApp"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.07"));
}

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The enum travels as an int, which spares registering it as a meta-type; the rows and the
    // comparison both cast.
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("toStandardError");
    // A piece of what is printed; empty for the actions that print nothing here.
    QTest::addColumn<QString>("printed");

    QTest::newRow("no option") << QStringList() << int(CommandLine::Activate) << 0 << false << QString();
    QTest::newRow("--scan") << QStringList{"--scan"} << int(CommandLine::Scan) << 0 << false << QString();
    QTest::newRow("--settings") << QStringList{"--settings"} << int(CommandLine::ShowSettings) << 0 << false
                                << QString();
    QTest::newRow("--status") << QStringList{"--status"} << int(CommandLine::ShowStatus) << 0 << false << QString();
    QTest::newRow("--history-window") << QStringList{"--history-window"} << int(CommandLine::ShowRecentScans) << 0
                                      << false << QString();
    QTest::newRow("--quit") << QStringList{"--quit"} << int(CommandLine::Quit) << 0 << false << QString();
    // Repeating one action is no conflict. Only two different actions in one call are refused, as
    // the rows further down show.
    QTest::newRow("same option twice") << QStringList{"--scan", "--scan"} << int(CommandLine::Scan) << 0 << false
                                       << QString();
    // The version is printed as the string stands, with the zero in 07 kept, and a line end
    // follows it.
    QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::PrintAndExit) << 0 << false
                               << QStringLiteral("TalvixApp 1.0.07\n");
    QTest::newRow("--help") << QStringList{"--help"} << int(CommandLine::PrintAndExit) << 0 << false
                            << QStringLiteral("--scan");
    QTest::newRow("--help-all") << QStringList{"--help-all"} << int(CommandLine::PrintAndExit) << 0 << false
                                << QStringLiteral("--quit");
    QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::PrintAndExit) << 0 << false
                        << QStringLiteral("--settings");
    // Wrong calls: the usage on standard error, exit status 64.
    QTest::newRow("unknown option") << QStringList{"--scna"} << int(CommandLine::PrintAndExit) << 64 << true
                                    << QStringLiteral("Unknown option 'scna'");
    // The program takes no positional arguments, so a file name is a usage error rather than being
    // ignored.
    QTest::newRow("argument") << QStringList{"file.txt"} << int(CommandLine::PrintAndExit) << 64 << true
                              << QStringLiteral("Unexpected argument: file.txt");
    // The message names the clashing options in an order of its own, not that of the command line:
    // --history-window was given first but is listed second. The rows with --presence and --read
    // check the same.
    QTest::newRow("window and status") << QStringList{"--history-window", "--status"}
                                       << int(CommandLine::PrintAndExit) << 64 << true
                                       << QStringLiteral("--status, --history-window");
    QTest::newRow("two actions") << QStringList{"--scan", "--quit"} << int(CommandLine::PrintAndExit) << 64 << true
                                 << QStringLiteral("--scan, --quit");
    QTest::newRow("--presence on") << QStringList{"--presence", "on"} << int(CommandLine::Presence) << 0 << false
                                   << QString();
    QTest::newRow("--presence=toggle") << QStringList{"--presence=toggle"} << int(CommandLine::Presence) << 0
                                       << false << QString();
    // The value is accepted in capitals too. This row checks only that the call is taken as a
    // presence request, not which state comes out.
    QTest::newRow("--presence OFF") << QStringList{"--presence", "OFF"} << int(CommandLine::Presence) << 0 << false
                                    << QString();
    QTest::newRow("--presence without a value") << QStringList{"--presence"} << int(CommandLine::PrintAndExit) << 64
                                                << true << QStringLiteral("Missing value after '--presence'");
    QTest::newRow("--presence maybe") << QStringList{"--presence", "maybe"} << int(CommandLine::PrintAndExit) << 64
                                      << true << QStringLiteral("--presence takes on, off or toggle, not maybe");
    QTest::newRow("--presence with --scan") << QStringList{"--presence", "on", "--scan"}
                                            << int(CommandLine::PrintAndExit) << 64 << true
                                            << QStringLiteral("--scan, --presence");
    // A switch that is given a value is refused instead of the value being dropped. Only the usage
    // heading is checked here, not the wording of the error.
    QTest::newRow("value to a switch") << QStringList{"--scan=now"} << int(CommandLine::PrintAndExit) << 64 << true
                                       << QStringLiteral("Usage:");
    QTest::newRow("--read") << QStringList{"--read"} << int(CommandLine::Read) << 0 << false << QString();
    QTest::newRow("--resend") << QStringList{"--resend"} << int(CommandLine::Resend) << 0 << false << QString();
    QTest::newRow("--history") << QStringList{"--history"} << int(CommandLine::History) << 0 << false << QString();
    QTest::newRow("--help names the journal") << QStringList{"--help"} << int(CommandLine::PrintAndExit) << 0 << false
                                              << QStringLiteral("--history");
    QTest::newRow("read and scan") << QStringList{"--read", "--scan"} << int(CommandLine::PrintAndExit) << 64 << true
                                   << QStringLiteral("--scan, --read");
    // The options that shape the history output do not imply --history. Alone or beside another
    // action they are a usage error, even when their own value is valid.
    QTest::newRow("--limit alone") << QStringList{"--limit", "5"} << int(CommandLine::PrintAndExit) << 64 << true
                                   << QStringLiteral("--limit goes only with --history.");
    QTest::newRow("--json with --scan") << QStringList{"--scan", "--json"} << int(CommandLine::PrintAndExit) << 64
                                        << true << QStringLiteral("--json goes only with --history.");
    // The two formats exclude each other, and the message lists them in the same style as clashing
    // actions.
    QTest::newRow("--json and --csv") << QStringList{"--history", "--json", "--csv"} << int(CommandLine::PrintAndExit)
                                      << 64 << true << QStringLiteral("--json, --csv");
    // The smallest limit accepted is 1. The refused value is quoted back in the message, here 0
    // and in the next row the word many.
    QTest::newRow("limit of zero") << QStringList{"--history", "--limit", "0"} << int(CommandLine::PrintAndExit) << 64
                                   << true << QStringLiteral("--limit takes a whole number above 0, not 0.");
    QTest::newRow("limit no number") << QStringList{"--history", "--limit=many"} << int(CommandLine::PrintAndExit)
                                     << 64 << true << QStringLiteral("not many.");
    QTest::newRow("limit without its value") << QStringList{"--history", "--limit"} << int(CommandLine::PrintAndExit)
                                             << 64 << true << QStringLiteral("Missing value after '--limit'");
}

void tst_CommandLine::historyOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("format");

    // Without --limit and a format option the result holds 20 entries as plain text; the other
    // rows change one or both of these.
    QTest::newRow("defaults") << QStringList{"--history"} << 20 << int(CommandLine::HistoryFormat::Text);
    QTest::newRow("limit") << QStringList{"--history", "--limit", "5"} << 5 << int(CommandLine::HistoryFormat::Text);
    // The format may stand before --history, so the check that they belong together cannot depend
    // on the order of the arguments.
    QTest::newRow("json") << QStringList{"--json", "--history"} << 20 << int(CommandLine::HistoryFormat::Json);
    // A large limit comes through unchanged, with no cap at or below 100000, and the form with an
    // equals sign works like the one with a space.
    QTest::newRow("csv with limit") << QStringList{"--history", "--csv", "--limit=100000"} << 100000
                                    << int(CommandLine::HistoryFormat::Csv);
}

void tst_CommandLine::historyOptions()
{
    QFETCH(QStringList, arguments);
    // The first entry plays the part of argv[0] and is not read as an argument. Without it,
    // --history itself would be taken for the program name.
    const CommandLine::Result result = CommandLine::parse(QStringList{"talvixapp"} + arguments);
    QCOMPARE(int(result.action), int(CommandLine::History));
    // QTEST fetches the expected value from the named column by itself, so limit and format need
    // no QFETCH above.
    QTEST(result.historyLimit, "limit");
    QTEST(int(result.historyFormat), "format");
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(int, exitCode);
    QFETCH(bool, toStandardError);
    QFETCH(QString, printed);

    // The result is returned rather than printed, and the process does not exit, so the rows for
    // help and wrong calls can run inside the test program.
    const CommandLine::Result result = CommandLine::parse(QStringList{QStringLiteral("talvixapp")} + arguments);
    QCOMPARE(int(result.action), action);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.toStandardError, toStandardError);
    // An empty column is a check of its own: the text must be empty then. Searching for an empty
    // string would succeed with any text and prove nothing.
    if (printed.isEmpty())
        QVERIFY(result.text.isEmpty());
    else
        QVERIFY2(result.text.contains(printed), qPrintable(result.text));
    // A usage error shows how to call the program right.
    if (exitCode == CommandLine::UsageExitCode)
        QVERIFY(result.text.contains(QStringLiteral("--scan")));
}

// Creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
