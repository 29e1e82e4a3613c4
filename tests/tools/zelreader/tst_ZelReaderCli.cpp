#include "ZelReaderCli.h"

#include <QtTest>

// Command lines are checked as a table: each good line against a short description of the
// request it yields, each bad line against the part of its message that names the problem.
class tst_ZelReaderCli : public QObject
{
    Q_OBJECT

private slots:
    void goodLines_data();
    void goodLines();
    void badLines_data();
    void badLines();
    void helpWinsOverErrors();
    void numbers_data();
    void numbers();
    void hexBytes_data();
    void hexBytes();
    void seconds_data();
    void seconds();

private:
    static QString describe(const ZelReaderRequest& request);
};

QString tst_ZelReaderCli::describe(const ZelReaderRequest& r)
{
    static const char* const names[] = {"none", "help", "ports", "info", "inventory", "watch",
                                        "attenuation-get", "attenuation-set", "read-tag", "write-tag",
                                        "gpio-get", "gpio-set", "gpio-clear", "param-get", "param-set",
                                        "reboot", "decode"};
    QStringList parts{QString::fromLatin1(names[r.command])};
    switch (r.connection) {
    case ZelReaderRequest::CONNECT_AUTO:
        break;
    case ZelReaderRequest::CONNECT_PORT:
        parts << QStringLiteral("port=") + r.portName;
        break;
    case ZelReaderRequest::CONNECT_TCP:
        parts << QStringLiteral("tcp=%1:%2").arg(r.tcpHost).arg(r.tcpPort);
        break;
    }
    if (r.json)
        parts << QStringLiteral("json");
    if (r.traceLevel >= 0)
        parts << QStringLiteral("trace=%1").arg(r.traceLevel);
    switch (r.command) {
    case ZelReaderRequest::CMD_WATCH:
        parts << QStringLiteral("reads=%1 ms=%2").arg(r.maxReads).arg(r.watchMs);
        break;
    case ZelReaderRequest::CMD_ATTENUATION_SET:
        parts << QStringLiteral("value=%1").arg(r.attenuation);
        break;
    case ZelReaderRequest::CMD_READ_TAG:
        parts << QStringLiteral("id=%1 bank=%2 addr=%3 count=%4 pw=%5")
                     .arg(QString::fromLatin1(r.tagId.toHex()))
                     .arg(r.bank)
                     .arg(r.address)
                     .arg(r.wordCount)
                     .arg(QString::fromLatin1(r.password.toHex()));
        break;
    case ZelReaderRequest::CMD_WRITE_TAG:
        parts << QStringLiteral("id=%1 bank=%2 addr=%3 data=%4 pw=%5")
                     .arg(QString::fromLatin1(r.tagId.toHex()))
                     .arg(r.bank)
                     .arg(r.address)
                     .arg(QString::fromLatin1(r.data.toHex()))
                     .arg(QString::fromLatin1(r.password.toHex()));
        break;
    case ZelReaderRequest::CMD_DECODE:
        parts << QStringLiteral("epc=%1").arg(QString::fromLatin1(r.tagId.toHex()));
        break;
    case ZelReaderRequest::CMD_GPIO_SET:
    case ZelReaderRequest::CMD_GPIO_CLEAR:
        parts << QStringLiteral("mask=%1").arg(r.mask, 0, 16);
        break;
    case ZelReaderRequest::CMD_PARAM_GET:
        parts << QStringLiteral("addr=%1").arg(r.address);
        break;
    case ZelReaderRequest::CMD_PARAM_SET:
        parts << QStringLiteral("addr=%1 data=%2").arg(r.address).arg(QString::fromLatin1(r.data.toHex()));
        break;
    default:
        break;
    }
    return parts.join(QLatin1Char(' '));
}

static QStringList split(const char* line)
{
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void tst_ZelReaderCli::goodLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* line, const char* expected) {
        QTest::newRow(line) << split(line) << QString::fromLatin1(expected);
    };
    row("--help", "help");
    row("info -h", "help");
    row("ports", "ports");
    row("--json ports", "ports json");
    row("info", "info");
    row("--port /dev/ttyUSB0 info", "info port=/dev/ttyUSB0");
    row("--port=/dev/ttyUSB0 info", "info port=/dev/ttyUSB0");
    row("info --port /dev/ttyUSB0 --json", "info port=/dev/ttyUSB0 json");
    row("--tcp 192.168.1.5 inventory", "inventory tcp=192.168.1.5:12345");
    row("--tcp reader.local:4000 inventory", "inventory tcp=reader.local:4000");
    row("--trace 9 inventory", "inventory trace=9");
    row("watch", "watch reads=0 ms=10000");
    row("watch --reads 3", "watch reads=3 ms=10000");
    row("watch --seconds 2.5 --reads=7", "watch reads=7 ms=2500");
    row("watch --seconds 0", "watch reads=0 ms=0");
    row("attenuation", "attenuation-get");
    row("attenuation 0", "attenuation-set value=0");
    row("attenuation 65535", "attenuation-set value=65535");
    row("attenuation 0x12c", "attenuation-set value=300");
    row("read-tag 30-08-33-B2 1 2 4", "read-tag id=300833b2 bank=1 addr=2 count=4 pw=00000000");
    row("read-tag 300833b2 3 65535 255 --password 11223344",
        "read-tag id=300833b2 bank=3 addr=65535 count=255 pw=11223344");
    row("read-tag --password=aa-bb-cc-dd E2 0 0 0", "read-tag id=e2 bank=0 addr=0 count=0 pw=aabbccdd");
    row("write-tag 30-08 3 0 DEADBEEF", "write-tag id=3008 bank=3 addr=0 data=deadbeef pw=00000000");
    row("write-tag 3008 1 2 de-ad --password 01020304",
        "write-tag id=3008 bank=1 addr=2 data=dead pw=01020304");
    row("gpio", "gpio-get");
    row("gpio set 0x3", "gpio-set mask=3");
    row("gpio clear 4294967295", "gpio-clear mask=ffffffff");
    row("param get 18", "param-get addr=18");
    row("param get 0xFFF0", "param-get addr=65520");
    row("param set 2 01", "param-set addr=2 data=01");
    row("reboot", "reboot");
    row("-- info", "info");
    row("decode 30-74-25-7B-F7-19-4E-40-00-00-1A-85", "decode epc=3074257bf7194e4000001a85");
    row("--json decode 3074257bf7194e4000001a85", "decode json epc=3074257bf7194e4000001a85");
    // Any number of bytes: whether they fit a scheme is the decoder's to say.
    row("decode 00", "decode epc=00");
}

void tst_ZelReaderCli::goodLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    ZelReaderCli cli;
    QVERIFY2(cli.parse(arguments), qPrintable(cli.errorMessage()));
    QCOMPARE(describe(cli.request()), expected);
    QVERIFY(cli.errorMessage().isEmpty());
}

void tst_ZelReaderCli::badLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("messagePart");

    auto row = [](const char* line, const char* part) {
        QTest::newRow(*line ? line : "(empty)") << split(line) << QString::fromLatin1(part);
    };
    row("", "no command");
    row("--json", "no command");
    row("frobnicate", "unknown command \"frobnicate\"");
    row("--verbose info", "unknown option --verbose");
    row("-x info", "unknown option -x");
    row("info extra", "too many arguments for info: \"extra\"");
    row("--port", "option --port needs a value");
    row("--port= info", "--port needs a port name");
    row("--json=1 info", "option --json takes no value");
    row("--json --json info", "option --json given twice");
    row("--port /dev/a --tcp 1.2.3.4 info", "either --port or --tcp");
    row("--port /dev/a ports", "takes no --port or --tcp");
    row("--tcp 1.2.3.4:0 info", "the TCP port must be a number from 1 to 65535");
    row("--tcp 1.2.3.4:70000 info", "the TCP port must be a number from 1 to 65535");
    row("--tcp ::1 info", "IPv4 address or a host name");
    row("--tcp :4000 info", "--tcp needs a host name or IPv4 address");
    row("--trace 0 info", "--trace must be a number from 1 to 99");
    row("--trace x info", "--trace must be a number from 1 to 99, not \"x\"");
    row("info --password 00000000", "option --password does not apply to info");
    row("watch --reads 0", "--reads must be a number from 1");
    row("watch --reads -3", "--reads must be a number from 1");
    row("watch --seconds 1e3", "--seconds must be a number of seconds");
    row("watch --seconds 1.2345", "--seconds must be a number of seconds");
    row("attenuation 65536", "the attenuation must be a number from 0 to 65535");
    row("attenuation -1", "the attenuation must be a number from 0 to 65535, not \"-1\"");
    row("attenuation 1 2", "too many arguments for attenuation");
    row("read-tag 3008 1 2", "read-tag needs more arguments");
    row("read-tag 300 1 2 4", "the tag ID must be hex bytes");
    row("read-tag 30--08 1 2 4", "the tag ID must be hex bytes");
    row("read-tag 1FF-00 1 2 4", "the tag ID must be hex bytes");
    row("read-tag 3g08 1 2 4", "the tag ID must be hex bytes");
    row("read-tag 3008 4 2 4", "the memory bank must be a number from 0 to 3, not \"4\"");
    row("read-tag 3008 1 65536 4", "the address must be a number from 0 to 65535");
    row("read-tag 3008 1 2 256", "the word count must be a number from 0 to 255");
    row("read-tag 3008 1 2 4 --password 001122", "password must be exactly 4 bytes");
    row("read-tag 3008 1 2 4 --password 0011223344", "password must be exactly 4 bytes");
    row("read-tag 3008 1 2 4 --password 0011223", "password must be exactly 4 bytes");
    row("write-tag 3008 1 2 ABC", "the data must be hex bytes");
    row("write-tag 3008 1 2 AB", "the data must be whole 16-bit words (an even number of bytes)");
    row("write-tag 3008 1 2 AABBCC", "the data must be whole 16-bit words (an even number of bytes)");
    row("write-tag 3008 1 2 AB 00", "too many arguments for write-tag");
    row("write-tag 3008 1 2 AB --reads 3", "option --reads does not apply to write-tag");
    row("gpio toggle 1", "gpio takes no argument, \"set MASK\" or \"clear MASK\"");
    row("gpio set", "gpio set needs a MASK");
    row("gpio set 0x100000000", "the GPIO mask must be a number from 0 to 4294967295");
    row("param", "param needs more arguments");
    row("param put 1", "param takes \"get ADDRESS\" or \"set ADDRESS HEX\"");
    row("param get 1 AA", "param get takes only ADDRESS");
    row("param set 1", "param set needs ADDRESS and HEX");
    row("param set 1 A", "the parameter value must be hex bytes");
    row("param get 010x", "the parameter address must be a number");
    row("decode", "decode needs more arguments");
    row("decode 3074 00", "too many arguments for decode");
    row("decode 3074257BF7194E4000001A8", "the EPC must be hex bytes such as 30-74-25-7B or 3074257B, not");
    row("decode 30-74-2G", "the EPC must be hex bytes");
    row("decode urn:epc:id:sgtin:0614141.812345.6789", "the EPC must be hex bytes");
    row("--port /dev/a decode 3074", "decode needs no reader and takes no --port or --tcp");
    row("decode 3074 --password 00000000", "option --password does not apply to decode");
}

void tst_ZelReaderCli::badLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, messagePart);

    ZelReaderCli cli;
    QVERIFY(!cli.parse(arguments));
    QVERIFY2(cli.errorMessage().contains(messagePart), qPrintable(cli.errorMessage()));
    QCOMPARE(int(cli.request().command), int(ZelReaderRequest::CMD_NONE));
}

void tst_ZelReaderCli::helpWinsOverErrors()
{
    ZelReaderCli cli;
    QVERIFY(cli.parse({QStringLiteral("--bogus"), QStringLiteral("frobnicate"), QStringLiteral("--help")}));
    QCOMPARE(int(cli.request().command), int(ZelReaderRequest::CMD_HELP));
    QVERIFY(ZelReaderCli::usage().startsWith(QLatin1String("Usage: zelreader")));

    // After "--" it is an argument like any other.
    QVERIFY(!cli.parse({QStringLiteral("info"), QStringLiteral("--"), QStringLiteral("--help")}));
}

void tst_ZelReaderCli::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint64>("value");

    QTest::newRow("decimal") << "42" << true << quint64(42);
    QTest::newRow("leading zero is decimal") << "010" << true << quint64(10);
    QTest::newRow("hex") << "0xFF" << true << quint64(255);
    QTest::newRow("upper X") << "0X1f" << true << quint64(31);
    QTest::newRow("max") << "1000" << true << quint64(1000);
    QTest::newRow("above max") << "1001" << false << quint64(0);
    QTest::newRow("below min") << "1" << false << quint64(0);
    QTest::newRow("empty") << "" << false << quint64(0);
    QTest::newRow("bare 0x") << "0x" << false << quint64(0);
    QTest::newRow("sign") << "+5" << false << quint64(0);
    QTest::newRow("blank") << " 5" << false << quint64(0);
    QTest::newRow("overflow") << "99999999999999999999" << false << quint64(0);
    QTest::newRow("hex without prefix") << "ff" << false << quint64(0);
}

void tst_ZelReaderCli::numbers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint64, value);

    quint64 result = 777;
    QCOMPARE(ZelReaderCli::parseNumber(text, 2, 1000, &result), ok);
    QCOMPARE(result, ok ? value : quint64(777));
}

void tst_ZelReaderCli::hexBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("separated") << "30-08-33-B2" << true << QByteArray::fromHex("300833b2");
    QTest::newRow("plain lower") << "300833b2" << true << QByteArray::fromHex("300833b2");
    QTest::newRow("one byte") << "0a" << true << QByteArray::fromHex("0a");
    QTest::newRow("odd digits") << "300" << false << QByteArray();
    QTest::newRow("single digit parts") << "3-8" << false << QByteArray();
    QTest::newRow("trailing dash") << "30-" << false << QByteArray();
    QTest::newRow("mixed forms") << "3008-33" << false << QByteArray();
    QTest::newRow("empty") << "" << false << QByteArray();
    QTest::newRow("zero literal") << "<zero>" << false << QByteArray();
    QTest::newRow("0x prefix") << "0x3008" << false << QByteArray();
}

void tst_ZelReaderCli::hexBytes()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);

    QByteArray result("untouched");
    QCOMPARE(ZelReaderCli::parseHexBytes(text, &result), ok);
    QCOMPARE(result, ok ? bytes : QByteArray("untouched"));
}

void tst_ZelReaderCli::seconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("ms");

    QTest::newRow("whole") << "10" << true << 10000;
    QTest::newRow("fraction") << "0.25" << true << 250;
    QTest::newRow("one decimal") << "1.5" << true << 1500;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("largest") << "2000000" << true << 2000000000;
    QTest::newRow("too large") << "2000001" << false << 0;
    QTest::newRow("bare point") << "1." << false << 0;
    QTest::newRow("negative") << "-1" << false << 0;
    QTest::newRow("exponent") << "1e2" << false << 0;
}

void tst_ZelReaderCli::seconds()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, ms);

    int result = -5;
    QCOMPARE(ZelReaderCli::parseSeconds(text, &result), ok);
    QCOMPARE(result, ok ? ms : -5);
}

QTEST_APPLESS_MAIN(tst_ZelReaderCli)
#include "tst_ZelReaderCli.moc"
