/*
 * Checks that frames are built and parsed byte for byte as in a table of known examples.
 * encode_data serves three tests: encoding, decoding in one read, and decoding with the bytes
 * split at each possible place. Further tests feed noise and damaged frames and watch the parser's
 * two error counters, then check that it accepts a good frame afterwards. The last ones cover the
 * payload limit and the element list a tag is turned into.
 */
#include "ZelSimFrame.h"
#include "ZelSimFrameParser.h"
#include "ZelSimTag.h"

#include <QtTest>

namespace {
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A table row that starts with the command's group and code columns.
QTestData& row(const char* name, QzelZel::Code command)
{
    return QTest::newRow(name) << int(command.group) << int(command.code);
}
} // namespace

// Frame codec and parser against the frames of the protocol's worked examples.
class tst_ZelSimFrame : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decodeWhole_data() { encode_data(); }
    void decodeWhole();
    void decodeSplitAtEveryByte_data() { encode_data(); }
    void decodeSplitAtEveryByte();
    void twoFramesInOneRead();
    void badFrames_data();
    void badFrames();
    void payloadTooLong();
    void tagElementList_data();
    void tagElementList();
};

void tst_ZelSimFrame::encode_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    // The last byte of each frame in this table is the XOR of the bytes before it, the 04 marker
    // included; here that gives 54. With an empty payload the length 00 is followed directly by
    // 04, and the 03 marker appears only in front of payload bytes.
    row("get reader id request", QzelZel::GetReaderID) << QByteArray() << hex("5A 45 4C 01 01 01 02 00 04 54");
    row("four-byte answer", QzelZel::GetReaderID) << hex("12 34 56 78")
                                      << hex("5A 45 4C 01 01 01 02 04 03 12 34 56 78 04 5B");
    row("set attenuation 300", QzelZel::SetAttenuationDeprecated) << hex("01 2C")
                                         << hex("5A 45 4C 01 03 04 02 02 03 01 2C 04 7F");
    row("inventory interrupt", QzelZel::CyclicInventoryInterrupt) << hex("01 04 30 00 11 22 05 02 02 D5 C1")
                                         << hex("5A 45 4C 01 90 02 02 0B 03 01 04 30 00 11 22 05 02 02 D5 C1 04 D9");
    row("state running", QzelZel::StateChangedInterrupt) << hex("10") << hex("5A 45 4C 01 90 03 02 01 03 10 04 D5");
    row("read pending", QzelZel::ReadFromTag) << hex("01 55") << hex("5A 45 4C 01 50 03 02 02 03 01 55 04 52");
    row("operation result", QzelZel::OperationResultInterrupt) << hex("55 00 02 AB CD")
                                      << hex("5A 45 4C 01 90 08 02 05 03 55 00 02 AB CD 04 FB");
}

void tst_ZelSimFrame::encode()
{
    QFETCH(int, group);
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    // Compared as spaced hex so that a mismatch can be read byte by byte in the log.
    QCOMPARE(ZelSimFrame::encode(quint8(group), quint8(code), payload).toHex(' '), frame.toHex(' '));
    QCOMPARE(ZelSimFrame(quint8(group), quint8(code), payload).encode(), frame);
}

void tst_ZelSimFrame::decodeWhole()
{
    QFETCH(int, group);
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    ZelSimFrameParser parser;
    const QList<ZelSimFrame> frames = parser.feed(frame);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first(), ZelSimFrame(quint8(group), quint8(code), payload));
    // The group takes the high byte: group 0x90 with code 0x02 gives 0x9002.
    QCOMPARE(frames.first().key(), quint16((group << 8) | code));
    QCOMPARE(parser.checksumErrors() + parser.framingErrors(), 0);
    QVERIFY(!parser.inFrame());
}

void tst_ZelSimFrame::decodeSplitAtEveryByte()
{
    QFETCH(int, group);
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    // Both parts hold at least one byte, so a frame of 10 bytes is cut in 9 ways. A new parser for
    // each cut keeps one failure from affecting the next.
    for (int cut = 1; cut < frame.size(); ++cut) {
        ZelSimFrameParser parser;
        QVERIFY(parser.feed(frame.left(cut)).isEmpty());
        // Must hold even after the first byte alone, since a cut of 1 delivers just the 5A.
        QVERIFY(parser.inFrame());
        const QList<ZelSimFrame> frames = parser.feed(frame.mid(cut));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first(), ZelSimFrame(quint8(group), quint8(code), payload));
    }
}

void tst_ZelSimFrame::twoFramesInOneRead()
{
    ZelSimFrameParser parser;
    // Two stray bytes come before the first frame and one FF between the frames; the parser has to
    // skip them and still return both frames, in order, from one call.
    const QList<ZelSimFrame> frames = parser.feed(hex("00 13 5A 45 4C 01 01 01 02 00 04 54 FF"
                                                      "5A 45 4C 01 90 03 02 01 03 10 04 D5"));
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0), ZelSimFrame(QzelZel::GetReaderID));
    QCOMPARE(frames.at(1), ZelSimFrame(QzelZel::StateChangedInterrupt, hex("10")));
    // Noise between frames is not a framing error.
    QCOMPARE(parser.framingErrors(), 0);
}

void tst_ZelSimFrame::badFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("framingErrors");
    QTest::addColumn<int>("checksumErrors");
    QTest::addColumn<int>("framesAfter");

    // The byte that breaks a frame is not looked at again, so a 0x5A there starts nothing.
    QTest::newRow("double start byte loses the frame")
        << hex("5A 5A 45 4C 01 01 01 02 00 04 54") << 1 << 0 << 0;
    // A length of 00 makes the parser expect 04 next, so the 03 ends the frame. The 04 54 left
    // over must not count as a second error.
    QTest::newRow("payload start byte where the checksum start belongs")
        << hex("5A 45 4C 01 01 01 02 00 03 04 54") << 1 << 0 << 0;
    QTest::newRow("wrong command start byte") << hex("5A 45 4C 02 01 01 02 00 04 54") << 1 << 0 << 0;
    QTest::newRow("wrong length start byte") << hex("5A 45 4C 01 01 01 03 00 04 54") << 1 << 0 << 0;
    // The frame is complete and well formed, but 55 stands where 54 is due, so the checksum
    // counter rises and the framing counter does not.
    QTest::newRow("wrong checksum") << hex("5A 45 4C 01 01 01 02 00 04 55") << 0 << 1 << 0;
    // A 0x5A inside the payload is data.
    QTest::newRow("start byte inside the payload")
        << ZelSimFrame::encode(QzelZel::ApplicationCommand, hex("5A 45 4C 01")) << 0 << 0 << 1;
    // The bad checksum uses up exactly its own frame, so the 5A right behind it starts the good
    // one.
    QTest::newRow("broken frame, then a good one")
        << hex("5A 45 4C 01 01 01 02 00 04 55 5A 45 4C 01 01 01 02 00 04 54") << 0 << 1 << 1;
}

void tst_ZelSimFrame::badFrames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, framingErrors);
    QFETCH(int, checksumErrors);
    QFETCH(int, framesAfter);
    ZelSimFrameParser parser;
    QCOMPARE(parser.feed(bytes).size(), framesAfter);
    QCOMPARE(parser.framingErrors(), framingErrors);
    QCOMPARE(parser.checksumErrors(), checksumErrors);
    // The parser is ready for the next frame.
    QCOMPARE(parser.feed(hex("5A 45 4C 01 01 01 02 00 04 54")).size(), 1);
}

void tst_ZelSimFrame::payloadTooLong()
{
    // The framing around a non-empty payload takes 11 bytes. 255 is the most a one-byte length can
    // state; a longer payload yields an empty result, not a shortened frame.
    QCOMPARE(ZelSimFrame::encode(QzelZel::ApplicationCommand, QByteArray(255, 'x')).size(), 11 + 255);
    QVERIFY(ZelSimFrame::encode(QzelZel::ApplicationCommand, QByteArray(256, 'x')).isEmpty());
}

void tst_ZelSimFrame::tagElementList_data()
{
    QTest::addColumn<ZelSimTag>("tag");
    QTest::addColumn<QByteArray>("list");
    // The antenna stands before the RSSI length: 05, antenna 02, length 02, then D5 C1. The two 02
    // bytes look alike here; the last row, with antenna 1, tells them apart.
    QTest::newRow("id, antenna, rssi") << ZelSimTag(hex("30 00 11 22"), 2, hex("D5 C1"))
                                       << hex("01 04 30 00 11 22 05 02 02 D5 C1");
    // With antenna 0 and an empty RSSI the 05 element is left out altogether, not written with
    // zero length.
    QTest::newRow("no antenna, no rssi") << ZelSimTag(hex("AB CD"), 0, QByteArray()) << hex("01 02 AB CD");
    // The extra bytes already form an element and are appended unchanged after the others.
    QTest::newRow("extra elements") << ZelSimTag(hex("AB"), 1, hex("01 02"), hex("06 00 01 02"))
                                    << hex("01 01 AB 05 01 02 01 02 06 00 01 02");
}

void tst_ZelSimFrame::tagElementList()
{
    QFETCH(ZelSimTag, tag);
    QFETCH(QByteArray, list);
    QCOMPARE(tag.elementList().toHex(' '), list.toHex(' '));
}

// Runs without an application object, so the codec and parser must not come to depend on an event
// loop.
QTEST_APPLESS_MAIN(tst_ZelSimFrame)
#include "tst_ZelSimFrame.moc"
