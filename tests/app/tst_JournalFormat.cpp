// Journal entries as people, programs and spreadsheets read them: one line of text each, one JSON
// object per line, and CSV whose fields survive commas, quotes and line breaks.
#include "JournalFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
JournalEntry entry(const QString& text, bool success, const QString& reason)
{
    JournalEntry e;
    e.time = QDateTime(QDate(2027, 1, 2), QTime(9, 15, 0, 250), QTimeZone(3600));
    e.trigger = QStringLiteral("hotkey");
    e.id = success ? QStringLiteral("30-08-33-B2") : QString();
    e.text = text;
    e.mode = QStringLiteral("paste");
    e.success = success;
    e.reason = reason;
    e.target = success ? QStringLiteral("kwrite") : QString();
    return e;
}
} // namespace

class tst_JournalFormat : public QObject
{
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
};

void tst_JournalFormat::forms_data()
{
    QTest::addColumn<JournalEntry>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("csv");

    QTest::newRow("plain success") << entry("30-08-33-B2", true, "")
                                   << "2027-01-02T09:15:00.250+01:00  hotkey  paste  ok  30-08-33-B2  kwrite"
                                   << "2027-01-02T09:15:00.250+01:00,hotkey,30-08-33-B2,30-08-33-B2,paste,true,,kwrite";
    QTest::newRow("comma, quote and line break") << entry("ID \"a\",30-08-33-B2;\n", true, "")
                                                 << "2027-01-02T09:15:00.250+01:00  hotkey  paste  ok  30-08-33-B2  kwrite"
                                                 << "2027-01-02T09:15:00.250+01:00,hotkey,30-08-33-B2,"
                                                    "\"ID \"\"a\"\",30-08-33-B2;\n\",paste,true,,kwrite";
    QTest::newRow("failure on two lines") << entry("", false, "Lost connection to reader.\nApplication can not scan for tags.")
                                          << "2027-01-02T09:15:00.250+01:00  hotkey  paste  failed  -  -  "
                                             "Lost connection to reader. Application can not scan for tags."
                                          << "2027-01-02T09:15:00.250+01:00,hotkey,,,paste,false,"
                                             "\"Lost connection to reader.\nApplication can not scan for tags.\",";
    QTest::newRow("carriage return") << entry("a\rb", true, "")
                                     << "2027-01-02T09:15:00.250+01:00  hotkey  paste  ok  30-08-33-B2  kwrite"
                                     << "2027-01-02T09:15:00.250+01:00,hotkey,30-08-33-B2,\"a\rb\",paste,true,,kwrite";
}

void tst_JournalFormat::forms()
{
    QFETCH(JournalEntry, entry);

    QTEST(JournalFormat::textLine(entry), "text");
    QTEST(JournalFormat::csvLine(entry), "csv");
    QCOMPARE(JournalFormat::csvHeader(), QStringLiteral("time,trigger,id,text,mode,success,reason,target"));
    // JSON on one line, whatever the texts hold, and back to the same values.
    const QString json = JournalFormat::jsonLine(entry);
    QVERIFY(!json.contains(QLatin1Char('\n')));
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    QCOMPARE(object.size(), 8);
    QCOMPARE(QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs), entry.time);
    QCOMPARE(object.value("time").toString(), QStringLiteral("2027-01-02T09:15:00.250+01:00"));
    QCOMPARE(object.value("trigger").toString(), entry.trigger);
    QCOMPARE(object.value("id").toString(), entry.id);
    QCOMPARE(object.value("text").toString(), entry.text);
    QCOMPARE(object.value("mode").toString(), entry.mode);
    QVERIFY(object.value("success").isBool());
    QCOMPARE(object.value("success").toBool(), entry.success);
    QCOMPARE(object.value("reason").toString(), entry.reason);
    QCOMPARE(object.value("target").toString(), entry.target);
}

QTEST_GUILESS_MAIN(tst_JournalFormat)

#include "tst_JournalFormat.moc"
