// The scan journal as a user meets it: the real program on a private X server with the reader
// simulator, a Qt editor in its own process; talvixapp --read, --resend and --history run as
// separate processes, --history also after the program has ended.
#include "DesktopSession.h"
#include "DesktopTargets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

constexpr int WaitMs = 30000;
const QString TagA = QStringLiteral("300833B2DDD9014000000001");
const QString TagAText = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
// A prefix with a comma and a quote: CSV must quote it.
const QString Framed = QStringLiteral("ID \"A\",") + TagAText + QStringLiteral(";");

QStringList lines(const QString& output)
{
    QStringList found = output.split(QLatin1Char('\n'));
    if (!found.isEmpty() && found.last().isEmpty())
        found.removeLast();
    for (QString& line : found) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return found;
}

} // namespace

class tst_TalvixAppJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readResendHistory();

private:
    // --history with these options once it lists `count` scans (the journal is written just after
    // each answer).
    DesktopSession::Run historyOf(int count, const QStringList& options);

    std::unique_ptr<DesktopSession> m_session;
};

void tst_TalvixAppJournal::init()
{
    m_session = std::make_unique<DesktopSession>();
    QVERIFY2(m_session->start(), qPrintable(m_session->error()));
}

void tst_TalvixAppJournal::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning().noquote() << "talvixapp wrote:\n" << m_session->output();
    m_session.reset();
}

DesktopSession::Run tst_TalvixAppJournal::historyOf(int count, const QStringList& options)
{
    DesktopSession::Run run;
    DesktopSession::waitUntil([&] {
        run = m_session->runProgram(QStringList{QStringLiteral("--history"), QStringLiteral("--json")});
        return run.exitCode == 0 && lines(run.output).size() >= count;
    }, WaitMs, 50);
    return m_session->runProgram(QStringList{QStringLiteral("--history")} + options);
}

void tst_TalvixAppJournal::readResendHistory()
{
    QVERIFY(m_session->writeSettings({{QStringLiteral("Scan/TimeOut"), 2000},
                                      {QStringLiteral("Output/PrependText"), QStringLiteral("ID \"A\",")},
                                      {QStringLiteral("Output/AppendText"), QStringLiteral(";")}}));
    QVERIFY2(m_session->startSimulator({TagA}), qPrintable(m_session->error()));
    QVERIFY2(m_session->startProgram(), qPrintable(m_session->error()));
    QVERIFY(m_session->waitForReaderConnected(WaitMs));
    EditorTarget editor;
    QVERIFY(editor.start(QStringLiteral("Qt target")));

    // Nothing recorded yet, and nothing else said.
    const DesktopSession::Run empty = m_session->runProgram({QStringLiteral("--history"), QStringLiteral("--csv")});
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(lines(empty.output), QStringList{QStringLiteral("time,trigger,id,text,mode,success,reason,target")});

    // Only printed: the editor gets nothing.
    const DesktopSession::Run read = m_session->runProgram({QStringLiteral("--read")});
    QCOMPARE(read.exitCode, 0);
    QCOMPARE(read.output, TagAText + QLatin1Char('\n'));
    QCOMPARE(read.error, QString());
    // The answer comes once the hand-out has ended: a paste would be in the editor by now.
    QCOMPARE(editor.text(), QString());

    // The read is the newest success: --resend hands out its text, the ID, as the mode in force
    // (paste) does. Anything --read had pasted would stand before it.
    const DesktopSession::Run resend = m_session->runProgram({QStringLiteral("--resend")});
    QVERIFY2(resend.exitCode == 0, qPrintable(resend.error));
    QCOMPARE(resend.output, TagAText + QLatin1Char('\n'));
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText, WaitMs);

    const DesktopSession::Run scan = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(scan.exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(editor.text(), TagAText + Framed, WaitMs);

    const DesktopSession::Run json = historyOf(3, {QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 0);
    const QStringList objects = lines(json.output);
    QCOMPARE(objects.size(), 3);
    const QStringList triggers{"cli", "cli", "cli"};
    const QStringList modes{"paste", "paste", "print"};
    const QStringList texts{Framed, TagAText, TagAText};
    for (int i = 0; i < objects.size(); ++i) {
        QJsonParseError error;
        const QJsonObject entry = QJsonDocument::fromJson(objects.at(i).toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(objects.at(i)));
        QCOMPARE(entry.keys(), (QStringList{"id", "mode", "reason", "success", "target", "text", "time", "trigger"}));
        QCOMPARE(entry.value("trigger").toString(), triggers.at(i));
        QCOMPARE(entry.value("mode").toString(), modes.at(i));
        QCOMPARE(entry.value("text").toString(), texts.at(i));
        QCOMPARE(entry.value("id").toString(), TagAText);
        QCOMPARE(entry.value("success").toBool(), true);
        QCOMPARE(entry.value("reason").toString(), QString());
        const QDateTime time = QDateTime::fromString(entry.value("time").toString(), Qt::ISODateWithMs);
        QVERIFY2(time.isValid() && qAbs(time.secsTo(QDateTime::currentDateTime())) < 600,
                 qPrintable(entry.value("time").toString()));
        // The editor had the focus for the two hand-outs; a read goes to no window.
        if (i < 2)
            QVERIFY2(entry.value("target").toString().contains("talvix-test-editor", Qt::CaseInsensitive),
                     qPrintable(entry.value("target").toString()));
        else
            QCOMPARE(entry.value("target").toString(), QString());
    }

    // A failed scan: the reader's field is empty now.
    QVERIFY(m_session->unplugReader());
    const DesktopSession::Run failed = m_session->runProgram({QStringLiteral("--scan")});
    QCOMPARE(failed.exitCode, 1);
    QString reason = failed.error;
    reason.chop(1);
    QVERIFY(!reason.isEmpty());

    // After the program has gone the file is still read.
    QCOMPARE(m_session->stopProgram(SIGTERM), 0);
    const DesktopSession::Run csv = historyOf(4, {QStringLiteral("--csv"), QStringLiteral("--limit"), QStringLiteral("2")});
    QCOMPARE(csv.exitCode, 0);
    // Records end in CR LF; a line break inside a field is quoted with it.
    QString records = csv.output;
    records.replace(QRegularExpression(QStringLiteral("(^|\r\n)\\d{4}-\\d\\d-\\d\\dT[0-9:.]+(Z|[+-]\\d\\d:\\d\\d),")),
                    QStringLiteral("\\1<time>,"));
    const QString header = QStringLiteral("time,trigger,id,text,mode,success,reason,target\r\n");
    const QString failedRow = QStringLiteral("<time>,cli,,,paste,false,\"") + reason + QStringLiteral("\",\r\n");
    const QString scanRow = QStringLiteral("<time>,cli,") + TagAText + QStringLiteral(",\"ID \"\"A\"\",") + TagAText
        + QStringLiteral(";\",paste,true,,");
    QVERIFY2(records.startsWith(header + failedRow + scanRow), qPrintable(records));
    QVERIFY2(records.endsWith(QStringLiteral("\r\n")) && lines(records.mid((header + failedRow + scanRow).size())).size() == 1,
             qPrintable(records));

    const DesktopSession::Run text = m_session->runProgram({QStringLiteral("--history"), QStringLiteral("--limit"),
                                                            QStringLiteral("1")});
    QCOMPARE(text.exitCode, 0);
    const QStringList textLines = lines(text.output);
    QCOMPARE(textLines.size(), 1);
    QVERIFY2(textLines.first().contains(QStringLiteral("  cli  paste  failed  -  ")), qPrintable(textLines.first()));
    QVERIFY2(textLines.first().endsWith(QString(reason).replace(QLatin1Char('\n'), QLatin1Char(' '))),
             qPrintable(textLines.first()));
}

QTEST_GUILESS_MAIN(tst_TalvixAppJournal)

#include "tst_TalvixAppJournal.moc"
