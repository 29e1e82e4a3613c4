// Frame building and the receive parser of the vendor protocol handler, through an in-process pipe.

#include "ZelTestRig.h"

#include "QzelZelFrame.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zeltest;

// Pins the wire format in both directions by exact bytes. In one direction sendFrame writes a
// frame and the peer end of the pipe reports what arrived. In the other the peer writes raw bytes,
// which surface as a response from waitForResponse, as a signal, or as an error line in the
// captured trace. Answers need a preceding sendOnly for the same group and code, while interrupt
// frames reach their signals without one. Qt Test runs init and cleanup around each data row, so
// parser state left by a broken frame cannot leak into the next row.
class tst_QzelZelFrameParser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sentFrames_data();
    void sentFrames();
    void largestPayload();

    void splitAnswer_data();
    void splitAnswer();
    void splitInterrupt_data();
    void splitInterrupt();
    void mergedFrames();
    void noiseIsDropped();
    void startByteInsideFrameIsData();

    void framingErrors_data();
    void framingErrors();
    void checksumError();

    void stateNames_data();
    void stateNames();

private:
    TraceCapture* m_trace = nullptr;
    PipeRig* m_rig = nullptr;
};

void tst_QzelZelFrameParser::init()
{
    // The trace exists before the rig and is cleared after it, so lines logged while the rig is
    // being built cannot satisfy or upset a later check.
    m_trace = new TraceCapture;
    m_rig = new PipeRig;
    m_trace->clear();
}

void tst_QzelZelFrameParser::cleanup()
{
    // Reverse order of init: the rig goes first, so the trace capture is still alive while the rig
    // is torn down.
    delete m_rig;
    m_rig = nullptr;
    delete m_trace;
    m_trace = nullptr;
}

// The layout is 5A 45 4C, 01 group code, 02 length, then 03 and the payload if there is one, then
// 04 and the checksum. The checksum is the XOR of the bytes before it, the 04 included: for the
// first row 5A^45^4C^01^01^01^02^00^04 = 54. With an empty payload the 03 is left out as well.
void tst_QzelZelFrameParser::sentFrames_data()
{
    QTest::addColumn<int>("command");   // QzelZel::Code::key()
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("no payload") << QzelZel::GetReaderID.key() << QByteArray() << hex("5A 45 4C 01 01 01 02 00 04 54");
    // 300 is 0x012C and travels high byte first.
    QTest::newRow("set attenuation 300") << QzelZel::SetAttenuationDeprecated.key() << hex("01 2C")
                                         << hex("5A 45 4C 01 03 04 02 02 03 01 2C 04 7F");
    QTest::newRow("heartbeat") << QzelZel::HostHeartBeat.key() << QByteArray() << hex("5A 45 4C 01 90 01 02 00 04 C5");
    QTest::newRow("cyclic inventory on") << QzelZel::CyclicInventory.key() << hex("01")
                                         << hex("5A 45 4C 01 50 02 02 01 03 01 04 05");
    // Payload bytes equal to the start sequence go out unescaped; the length field alone tells
    // where the payload ends.
    QTest::newRow("start byte in payload") << QzelZel::ApplicationCommand.key() << hex("5A 45 4C")
                                           << hex("5A 45 4C 01 70 01 02 03 03 5A 45 4C 04 76");
}

void tst_QzelZelFrameParser::sentFrames()
{
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);

    // The key holds the group in its high byte and the code in its low byte, so 0x0304 is sent as
    // group 03, code 04.
    QCOMPARE(m_rig->handler->sendFrame(uchar(command >> 8), uchar(command), payload), int(QzelGlobal::RES_OK));
    QVERIFY(m_rig->peer->waitForFrames(1));
    QCOMPARE(m_rig->peer->rawReceived(), wire);
    QVERIFY(m_trace->waitFor(QStringLiteral("Sending: ") + QString::fromLatin1(wire.toHex())));
}

void tst_QzelZelFrameParser::largestPayload()
{
    // 255 is the most that the one-byte length field can express.
    const QByteArray payload(255, char(0xA5));
    QCOMPARE(m_rig->handler->sendFrame(QzelZel::ApplicationCommand.group, QzelZel::ApplicationCommand.code, payload), int(QzelGlobal::RES_OK));
    QVERIFY(m_rig->peer->waitForFrames(1));
    const Frame f = m_rig->peer->frames().first();
    // 3 start bytes, 3 for the command, 2 for the length, 1 + 255 for the payload and 2 for the
    // checksum make 266. Index 7 is the length byte.
    QCOMPARE(f.raw.size(), 266);
    QCOMPARE(uchar(f.raw.at(7)), uchar(255));
    QCOMPARE(f.payload, payload);
    QVERIFY(f.checksumOk);
}

// The worked example of an answer, cut into two reads at every position.
void tst_QzelZelFrameParser::splitAnswer_data()
{
    QTest::addColumn<int>("at");
    const QByteArray f = hex("5A 45 4C 01 01 01 02 04 03 12 34 56 78 04 5B");
    // The cut runs from 1 to size - 1, so neither part is empty. The 15-byte frame gives 14 rows.
    for (int at = 1; at < f.size(); ++at)
        QTest::addRow("after byte %d", at) << at;
}

void tst_QzelZelFrameParser::splitAnswer()
{
    QFETCH(int, at);
    const QByteArray f = hex("5A 45 4C 01 01 01 02 04 03 12 34 56 78 04 5B");
    // An answer is only kept for a command in progress.
    QCOMPARE(m_rig->handler->sendOnly(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, QStringLiteral("Get Reader ID")), 0);
    m_rig->peer->sendChunks({ f.left(at), f.mid(at) }, 20);

    QByteArray response;
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 5000, QStringLiteral("Get Reader ID"), response),
             int(QzelGlobal::RES_OK));
    QCOMPARE(response, hex("12 34 56 78"));
    // The trace line shows 14 of the 15 bytes: it stops at the 04 and leaves out the checksum 5B.
    QVERIFY(m_trace->waitFor(QStringLiteral("Received 5a454c0101010204031234567804")));

    // Delivered once.
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 100, QStringLiteral("Get Reader ID"), response),
             int(QzelGlobal::RES_NORESPONSE));
    // A cut frame must simply be resumed. A parser that gave up at the end of a read would leave
    // an error line here even if the answer still got through.
    for (const QString& text : m_trace->texts())
        QVERIFY2(!text.startsWith(QLatin1String("ERROR: Got a parser error")), qPrintable(text));
}

void tst_QzelZelFrameParser::splitInterrupt_data()
{
    QTest::addColumn<int>("at");
    const QByteArray f = hex("5A 45 4C 01 90 02 02 0B 03 01 04 30 00 11 22 05 02 02 D5 C1 04 D9");
    for (int at = 1; at < f.size(); ++at)
        QTest::addRow("after byte %d", at) << at;
}

// Same cutting as for the answer, but for a frame the reader sends unasked. There is no sendOnly
// here, and the result comes as a signal instead of through waitForResponse.
void tst_QzelZelFrameParser::splitInterrupt()
{
    QFETCH(int, at);
    QSignalSpy spy(m_rig->handler, &QzelProtocolHandlerZEL::cyclicInventory);
    const QByteArray f = hex("5A 45 4C 01 90 02 02 0B 03 01 04 30 00 11 22 05 02 02 D5 C1 04 D9");
    m_rig->peer->sendChunks({ f.left(at), f.mid(at) }, 20);

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    const auto event = spy.first().first().value<QzelGlobal::TagEvent>();
    QCOMPARE(event.tagIdBytes, hex("30 00 11 22"));
    QCOMPARE(event.antennaId, std::optional<uchar>(2));
    QCOMPARE(event.rssi, std::optional<QByteArray>(hex("D5 C1")));
    // The wait gives a second, duplicate signal time to show up; the comparison above would
    // already be content with the first.
    QTest::qWait(30);
    QCOMPARE(spy.count(), 1);
}

void tst_QzelZelFrameParser::mergedFrames()
{
    // Both signals write into one list, because two separate spies would not show their order
    // relative to each other.
    QList<QString> seen;
    connect(m_rig->handler, &QzelProtocolHandlerZEL::stateChanged, this,
            [&seen](int s) { seen.append(QStringLiteral("state %1").arg(s)); });
    connect(m_rig->handler, &QzelProtocolHandlerZEL::cyclicInventory, this,
            [&seen](const QzelGlobal::TagEvent& e) { seen.append(QStringLiteral("tag ") + QString::fromLatin1(e.tagIdBytes.toHex())); });

    QByteArray chunk;
    chunk += frame(QzelZel::StateChangedInterrupt, hex("10"));
    chunk += frame(QzelZel::GetReaderID, hex("12 34 56 78"));
    chunk += frame(QzelZel::CyclicInventoryInterrupt, hex("01 02 AA BB"));
    chunk += frame(QzelZel::GetReaderID, hex("9A BC DE F0"));
    chunk += frame(QzelZel::CyclicInventoryInterrupt, hex("01 02 CC DD"));
    chunk += frame(QzelZel::StateChangedInterrupt, hex("00"));
    // One sendOnly covers both answers in the chunk; they are queued and handed out below in order
    // of arrival.
    QCOMPARE(m_rig->handler->sendOnly(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, QStringLiteral("x")), 0);
    m_rig->peer->send(chunk);

    // The last frame of the chunk is a state change, so once four entries are in, the two answers
    // between the interrupts have been parsed too.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, 5000);
    QCOMPARE(seen, (QList<QString>{ "state 1", "tag aabb", "tag ccdd", "state 0" }));

    QByteArray response;
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 1000, QStringLiteral("x"), response), 0);
    QCOMPARE(response, hex("12 34 56 78"));
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 1000, QStringLiteral("x"), response), 0);
    QCOMPARE(response, hex("9A BC DE F0"));
}

void tst_QzelZelFrameParser::noiseIsDropped()
{
    QSignalSpy spy(m_rig->handler, &QzelProtocolHandlerZEL::stateChanged);
    // The noise must not contain 5A. Even 45 4C 01, the continuation of a real header, is skipped
    // while the parser waits for a first start byte. A stray 5A would instead begin a frame and
    // end in an error line, which the final loop forbids.
    QByteArray bytes = hex("00 11 45 4C 01 FF");
    bytes += frame(QzelZel::StateChangedInterrupt, hex("10"));
    bytes += hex("45 4C 01 02 03 04");
    bytes += frame(QzelZel::StateChangedInterrupt, hex("00"));
    m_rig->peer->send(bytes);
    // A long run of noise without any start byte.
    m_rig->peer->send(QByteArray(100000, char(0x11)));
    m_rig->peer->send(frame(QzelZel::StateChangedInterrupt, hex("01")));

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 5000);
    // The payload byte is not the state itself: 10 arrives as 1, 00 as 0 and 01 as 2.
    QCOMPARE(spy.at(0).first().toInt(), 1);
    QCOMPARE(spy.at(1).first().toInt(), 0);
    QCOMPARE(spy.at(2).first().toInt(), 2);
    for (const QString& text : m_trace->texts())
        QVERIFY2(!text.startsWith(QLatin1String("ERROR:")), qPrintable(text));
}

// Once past the header, the parser must go by position and length, not search for 5A. Restarting
// on that value would lose this frame, whose payload is 0x5A = 90 such bytes.
void tst_QzelZelFrameParser::startByteInsideFrameIsData()
{
    // 0x5A as group, code, length and payload bytes.
    const QByteArray f = frame(0x5A, 0x5A, QByteArray(0x5A, char(0x5A)));
    QCOMPARE(m_rig->handler->sendOnly(0x5A, 0x5A, QStringLiteral("x")), 0);
    m_rig->peer->send(f);
    QByteArray response;
    QCOMPARE(m_rig->handler->waitForResponse(0x5A, 0x5A, 5000, QStringLiteral("x"), response), 0);
    QCOMPARE(response, QByteArray(0x5A, char(0x5A)));
}

// The number in parentheses counts the bytes accepted before the offending one, and the hex dump
// shows just those. The state named is the one that refused the byte: 5A 45 00 fails in
// START_BYTE_3 with 2 bytes held.
void tst_QzelZelFrameParser::framingErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("errorLine");

    // The second start byte breaks the frame, and with it the frame that follows.
    QTest::newRow("start byte twice")
        << hex("5A 5A 45 4C 01 01 01 02 04 03 12 34 56 78 04 5B")
        << "ERROR: Got a parser error in state START_BYTE_2 MSG: (1)  5a";
    QTest::newRow("third start byte") << hex("5A 45 00") << "ERROR: Got a parser error in state START_BYTE_3 MSG: (2)  5a45";
    QTest::newRow("command start byte")
        << hex("5A 45 4C 02") << "ERROR: Got a parser error in state COMMAND_START_BYTE MSG: (3)  5a454c";
    QTest::newRow("length start byte")
        << hex("5A 45 4C 01 01 01 05") << "ERROR: Got a parser error in state LENGTH_START_BYTE MSG: (6)  5a454c010101";
    QTest::newRow("payload start byte")
        << hex("5A 45 4C 01 01 01 02 04 05")
        << "ERROR: Got a parser error in state PAYLOAD_START_BYTE MSG: (8)  5a454c0101010204";
    // Length 0 takes the parser straight to CHECKSUM_START_BYTE, so an 03 is refused there, not in
    // PAYLOAD_START_BYTE.
    QTest::newRow("payload start byte without payload")
        << hex("5A 45 4C 01 01 01 02 00 03 04 54")
        << "ERROR: Got a parser error in state CHECKSUM_START_BYTE MSG: (8)  5a454c0101010200";
    QTest::newRow("checksum start byte after payload")
        << hex("5A 45 4C 01 01 01 02 01 03 AA 05")
        << "ERROR: Got a parser error in state CHECKSUM_START_BYTE MSG: (10)  5a454c010101020103aa";
}

void tst_QzelZelFrameParser::framingErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, errorLine);
    m_rig->peer->send(bytes);
    QVERIFY2(m_trace->waitFor(errorLine), qPrintable(m_trace->texts().join('\n')));

    // Nothing was delivered, and the parser finds the next frame.
    QByteArray response;
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 100, QStringLiteral("x"), response),
             int(QzelGlobal::RES_NORESPONSE));
    // Registers the command before the good frame is sent; without it the answer would not be kept
    // and the recovery check would fail.
    QCOMPARE(m_rig->handler->sendOnly(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, QStringLiteral("x")), 0);
    m_rig->peer->send(frame(QzelZel::GetReaderID, hex("01 02 03 04")));
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 5000, QStringLiteral("x"), response), 0);
    QCOMPARE(response, hex("01 02 03 04"));
    // No command was sent under that key when the frame broke, so nothing is resent.
    for (const QString& text : m_trace->texts())
        QVERIFY2(!text.contains(QLatin1String("resend")), qPrintable(text));
}

void tst_QzelZelFrameParser::checksumError()
{
    m_rig->peer->send(damaged(hex("5A 45 4C 01 01 01 02 04 03 12 34 56 78 04 5B")));
    // This line is the later of the two, so waiting for it ensures the parser error is already in
    // the list copied below.
    QVERIFY(m_trace->waitFor(QStringLiteral("ERROR: CHECKSUM NOK!!")));
    const QStringList texts = m_trace->texts();
    const qsizetype report =
        texts.indexOf(QStringLiteral("ERROR: Got a parser error in state CHECKSUM MSG: (14)  5a454c0101010204031234567804"));
    // Needed before the next comparison: a missing report gives -1, and -1 + 1 = 0 would match a
    // checksum line at the very start.
    QVERIFY(report >= 0);
    QCOMPARE(texts.indexOf(QStringLiteral("ERROR: CHECKSUM NOK!!")), report + 1);

    QByteArray response;
    QCOMPARE(m_rig->handler->waitForResponse(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, 100, QStringLiteral("x"), response),
             int(QzelGlobal::RES_NORESPONSE));
}

void tst_QzelZelFrameParser::stateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    // The position in the array is the state number, so the order must follow the handler's
    // numbering; a new state also means raising the loop bound of 12.
    const char* names[] = { "START_BYTE_1", "START_BYTE_2", "START_BYTE_3", "COMMAND_START_BYTE",
                            "COMMAND_1", "COMMAND_2", "LENGTH_START_BYTE", "LENGTH",
                            "PAYLOAD_START_BYTE", "PAYLOAD", "CHECKSUM_START_BYTE", "CHECKSUM" };
    for (int i = 0; i < 12; ++i)
        QTest::addRow("%d", i) << i << QString::fromLatin1(names[i]);
    // -1 and 12 lie just outside the valid range 0 to 11 and must give a fallback name.
    QTest::newRow("-1") << -1 << "UNKNOWN";
    QTest::newRow("12") << 12 << "UNKNOWN";
}

void tst_QzelZelFrameParser::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(QzelProtocolHandlerZEL::stateName(state), name);
}

// Runs with a QCoreApplication, which supplies the event loop without needing a display. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_QzelZelFrameParser)
#include "tst_QzelZelFrameParser.moc"
