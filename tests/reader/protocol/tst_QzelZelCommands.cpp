// The command set of the vendor protocol handler, against a scripted reader on an in-process pipe:
// request payloads, answer checks, outputs, last reader status and trace lines; argument checks;
// oversized payloads; tag passwords kept out of every trace line.

#include "ZelTestRig.h"

#include <QtTest>

#include <functional>

using namespace zeltest;

using Call = std::function<int(QzelProtocolHandlerZEL*, QString&)>;
// Lets a Call be stored in a test data column and read back with QFETCH, both of which go through
// QMetaType.
Q_DECLARE_METATYPE(Call)

namespace {

// Lower-case digits without separators, the form in which the expected trace lines show frames and
// payloads, so A1 02 becomes a102.
QString hexText(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex());
}

// Request as group, code and payload in one hex text.
QByteArray req(const char* text)
{
    return hex(text);
}

// Four bytes, the length the tag commands accept. The pattern is distinctive, so a search for
// a1b2c3d4 in a request finds the password and nothing else; commands() and passwordsMasked()
// count on that when they replace it by stars.
const QByteArray password = hex("A1 B2 C3 D4");

} // namespace

// Each data row runs against its own handler and scripted reader. A row supplies the handler call
// as a function, and the shared test bodies compare the bytes sent, the return value, the outputs
// and the trace. Across the rows, result 1 stands for a refused argument or a negative or
// malformed answer, and 3 for no answer.
class tst_QzelZelCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commands_data();
    void commands();

    void singleInventory_data();
    void singleInventory();

    void oversizedPayloadRefused_data();
    void oversizedPayloadRefused();

    void passwordsMasked_data();
    void passwordsMasked();

private:
    TraceCapture* m_trace = nullptr;
    PipeRig* m_rig = nullptr;
};

// Qt Test calls this before each data row, so a switch such as setUseDeprecatedRfFunctions(false)
// or a changed timeout stays within the row that set it.
void tst_QzelZelCommands::init()
{
    m_trace = new TraceCapture;
    m_rig = new PipeRig;
    m_trace->clear();
}

void tst_QzelZelCommands::cleanup()
{
    // The rig goes before the trace capture, in reverse of init(), so anything the handler traces
    // while it is torn down still has its receiver.
    delete m_rig;
    m_rig = nullptr;
    delete m_trace;
    m_trace = nullptr;
}

// A row is one handler call with the request it must put on the wire, the frames the reader
// answers with, and what must be seen afterwards. An output that still has its starting value in a
// failing row shows that the handler handed out nothing on that path. To add a command, write a
// Call that turns its outputs into text, then a success row and rows for the answers it refuses.
void tst_QzelZelCommands::commands_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("request");          // group, code, payload; empty: nothing sent
    QTest::addColumn<QList<QByteArray> >("replies");  // frames the reader sends back
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("outputs");
    QTest::addColumn<int>("status");                  // last reader status afterwards
    QTest::addColumn<QStringList>("lines");           // in this order; %SENT% is the request frame

    // The two spaces after the colon belong to the text, since lines are compared as whole
    // strings. Rows append the answer payload in hex, and commands() puts the request frame in
    // place of %SENT%.
    const QString sent = QStringLiteral("WARNING:  Sent: %SENT% | Recvd: ");
    // Taking a Call parameter converts a bare lambda to the column's type before it is streamed;
    // without the conversion the lambda would not match the Call column.
    auto row = [](const char* name, Call call, const QByteArray& request, const QList<QByteArray>& replies,
                  int result, const QString& outputs, int status, const QStringList& lines) {
        QTest::newRow(name) << call << request << replies << result << outputs << status << lines;
    };
    // Builds the reply with the group and code from the request's first two bytes and ignores the
    // payload after them, so a full request such as readReq can be passed as well.
    auto answer = [](const QByteArray& request, const char* payload) {
        return frame(uchar(request.at(0)), uchar(request.at(1)), hex(payload));
    };

    // --- identity and status
    Call readerId = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong v = 0;
        const int r = h->getReaderID(v);
        out = QString::number(v, 16);
        return r;
    };
    row("getReaderID", readerId, req("01 01"), { answer(req("01 01"), "12 34 56 78") }, 0, "12345678", 0,
        { "Get Reader ID - Trying to get Reader ID", "Get Reader ID - OK : Serial Number = 12345678" });
    // A fifth byte makes the whole answer invalid instead of being cut off, and the trace shows
    // the full payload received.
    row("getReaderID 5 bytes", readerId, req("01 01"), { answer(req("01 01"), "A1 02 03 04 05") }, 1, "0", 0,
        { "WARNING: Get Reader ID - NOK - Payl", sent + "a102030405" });
    row("getReaderID no answer", readerId, req("01 01"), {}, 3, "0", 0,
        { "ERROR: Get Reader ID - NOK - Resp | Sent: %SENT%" });

    Call readerType = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong v = 0;
        const int r = h->getReaderType(v);
        out = QString::number(v, 16);
        return r;
    };
    row("getReaderType", readerType, req("01 02"), { answer(req("01 02"), "80 00 06 01") }, 0, "80000601", 0,
        { "Get Reader Type - Trying to get Reader Type", "Get Reader Type - OK : Reader Type = 80000601" });

    Call hwRev = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong v = 0;
        const int r = h->getHardwareRevision(v);
        out = QString::number(v, 16);
        return r;
    };
    // Unlike the reader ID, this answer may be longer than 4 bytes: the first four give 00000003
    // and FF is ignored. The next row shows that 3 bytes are too few.
    row("getHardwareRevision 5 bytes", hwRev, req("01 03"), { answer(req("01 03"), "00 00 00 03 FF") }, 0, "3", 0,
        { "Get Hardware Rev - Trying to get hardware ID", "Get Hardware Rev - OK : Hardware Revision = 00000003" });
    row("getHardwareRevision 3 bytes", hwRev, req("01 03"), { answer(req("01 03"), "00 00 03") }, 1, "0", 0,
        { "WARNING: Get Hardware Rev - NOK - Payl", sent + "000003" });

    Call swRev = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong v = 0;
        const int r = h->getSoftwareRevision(v);
        out = QString::number(v, 16);
        return r;
    };
    row("getSoftwareRevision", swRev, req("01 04"), { answer(req("01 04"), "01 02 01 09") }, 0, "1020109", 0,
        { "Get Software Rev - Trying to get software ID", "Get Software Rev - OK : Software Revision = 01020109" });
    row("getSoftwareRevision 1 byte", swRev, req("01 04"), { answer(req("01 04"), "01") }, 1, "0", 0,
        { "WARNING: Get Software Rev - NOK - Payl", sent + "01" });

    Call blRev = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong v = 0;
        const int r = h->getBootloaderRevision(v);
        out = QString::number(v, 16);
        return r;
    };
    row("getBootloaderRevision", blRev, req("01 05"), { answer(req("01 05"), "00 00 01 02") }, 0, "102", 0,
        { "Get Bootloader Rev - Trying to get bootloader ID",
          "Get Bootloader Rev - OK : Bootloader Revision = 00000102" });
    row("getBootloaderRevision 5 bytes", blRev, req("01 05"), { answer(req("01 05"), "00 00 01 02 03") }, 1, "0", 0,
        { "WARNING: Get Bootloader Rev - NOK - Payl" });

    Call system = [](QzelProtocolHandlerZEL* h, QString& out) { return h->getCurrentSystem(out); };
    // The answer is one code byte: BB gives Firmware and 22 gives Bootloader. A value such as 21
    // is refused and leaves the output empty.
    row("getCurrentSystem firmware", system, req("01 06"), { answer(req("01 06"), "BB") }, 0, "Firmware", 0,
        { "Get Current System - Trying to get current System", "Get Current System - OK : System Firmware" });
    row("getCurrentSystem 0x22", system, req("01 06"), { answer(req("01 06"), "22") }, 0, "Bootloader", 0,
        { "Get Current System - OK : System Bootloader" });
    row("getCurrentSystem 0x21", system, req("01 06"), { answer(req("01 06"), "21") }, 1, "", 0,
        { "WARNING: Get Current System - NOK - Payl", sent + "21" });

    Call state = [](QzelProtocolHandlerZEL* h, QString& out) {
        // Starts at -1 because 0 is a valid state; a refused answer can then be told from state 0.
        int s = -1;
        const int r = h->getCurrentState(s);
        out = QString::number(s);
        return r;
    };
    row("getCurrentState idle", state, req("01 07"), { answer(req("01 07"), "00") }, 0, "0", 0,
        { "Get Current State - Trying to get current State", "Get Current State - OK : State 0" });
    // The handler maps reader codes to its own numbers: 00 to 0, 10 to 1 and 01 to 2. The byte is
    // not passed through, and 02 is refused even though 2 is a valid result.
    row("getCurrentState running", state, req("01 07"), { answer(req("01 07"), "10") }, 0, "1", 0,
        { "Get Current State - OK : State 1" });
    row("getCurrentState leaving", state, req("01 07"), { answer(req("01 07"), "01") }, 0, "2", 0,
        { "Get Current State - OK : State 2" });
    row("getCurrentState other", state, req("01 07"), { answer(req("01 07"), "02") }, 1, "-1", 0,
        { "WARNING: Get Current State - NOK - Payl" });

    Call statusReg = [](QzelProtocolHandlerZEL* h, QString& out) {
        qulonglong v = 0;
        const int r = h->getStatusRegister(v);
        out = QString::number(v, 16);
        return r;
    };
    // All 8 bytes form one big-endian number without a leading status byte, so 00 00 00 00 00 01
    // 00 0A reads as 0x1000a. One byte less is refused.
    row("getStatusRegister", statusReg, req("01 08"), { answer(req("01 08"), "00 00 00 00 00 01 00 0A") }, 0, "1000a",
        0, { "Get Status Register - Trying to get current State",
             "Get Status Register - OK : Status Register = 000000000001000a" });
    row("getStatusRegister 7 bytes", statusReg, req("01 08"), { answer(req("01 08"), "00 00 00 00 01 00 0A") }, 1,
        "0", 0, { "WARNING: Get Status Register - NOK - Payl" });

    Call antennaCount = [](QzelProtocolHandlerZEL* h, QString& out) {
        uchar c = 0;
        const int r = h->getAntennaCount(c);
        out = QString::number(c);
        return r;
    };
    row("getAntennaCount", antennaCount, req("01 10"), { answer(req("01 10"), "00 04") }, 0, "4", 0,
        { "Get Antenna Count - Trying to get Antenna Count", "Get Antenna Count - OK : Count = 4" });
    // Here the first byte is a status and F2 refuses the answer, but the expected last reader
    // status stays 0: this command does not record it. getAttenuation below does, so the status
    // column differs between commands even for the same kind of failure.
    row("getAntennaCount error status", antennaCount, req("01 10"), { answer(req("01 10"), "F2 04") }, 1, "0", 0,
        { "WARNING: Get Antenna Count - NOK - Payl", sent + "f204" });
    row("getAntennaCount 1 byte", antennaCount, req("01 10"), { answer(req("01 10"), "00") }, 1, "0", 0,
        { "WARNING: Get Antenna Count - NOK - Payl" });

    // --- RF settings
    Call attenuation = [](QzelProtocolHandlerZEL* h, QString& out) {
        ushort max = 0, cur = 0;
        const int r = h->getAttenuation(max, cur);
        out = QStringLiteral("%1 %2").arg(max).arg(cur);
        return r;
    };
    row("getAttenuation", attenuation, req("02 01"), { answer(req("02 01"), "00 00 13 00 05") }, 0, "19 5", 0,
        { "Get Attenuation - Trying to attenuation",
          "Get Attenuation - OK : Maximum Attenuation 19 Current Attenuation 5" });
    // A lone error byte is shorter than a full answer, yet its value still reaches
    // lastReaderStatus(), here 0xA3.
    row("getAttenuation error status", attenuation, req("02 01"), { answer(req("02 01"), "A3") }, 1, "0 0", 0xA3,
        { "WARNING: Get Attenuation - NOK - Payl", sent + "a3" });
    row("getAttenuation no answer", attenuation, req("02 01"), {}, 3, "0 0", 0,
        { "ERROR: Get Attenuatuin - NOK - Resp | Sent: %SENT%" });

    Call frequency = [](QzelProtocolHandlerZEL* h, QString& out) {
        uchar mode = 0, maxCount = 0;
        QList<uint> freqs;
        const int r = h->getFrequency(mode, maxCount, freqs);
        QStringList f;
        for (uint v : freqs)
            f.append(QString::number(v));
        out = QStringLiteral("%1 %2 %3").arg(mode).arg(maxCount).arg(f.join(','));
        return r;
    };
    // The payload holds status 00, mode 1, maximum count 16, entry count 2, then 3 big-endian
    // bytes per frequency: 0D 3F 40 is 868160 and 0D 41 28 is 868648. The header takes 4 bytes, so
    // two entries need 10 in total.
    row("getFrequency", frequency, req("02 02"), { answer(req("02 02"), "00 01 10 02 0D 3F 40 0D 41 28") }, 0,
        "1 16 868160,868648", 0, { "Get Frequency - Trying to frequency", "Get Frequency - OK" });
    // Two entries are announced but 8 of the 10 bytes arrive. Nothing is handed out, not even the
    // first complete entry; the trailing space in the expected output is the empty list. The next
    // row shows that a count of 0 is refused too.
    row("getFrequency list cut short", frequency, req("02 02"), { answer(req("02 02"), "00 01 10 02 0D 3F 40 0D") }, 1,
        "0 0 ", 0, { "WARNING: Get Frequency - NOK - Payl", sent + "000110020d3f400d" });
    row("getFrequency 4 bytes", frequency, req("02 02"), { answer(req("02 02"), "00 01 10 00") }, 1, "0 0 ", 0,
        { "WARNING: Get Frequency - NOK - Payl" });

    Call sensitivity = [](QzelProtocolHandlerZEL* h, QString& out) {
        short max = 0, min = 0, cur = 0;
        const int r = h->getSensitivity(max, min, cur);
        out = QStringLiteral("%1 %2 %3").arg(max).arg(min).arg(cur);
        return r;
    };
    // The values are signed 16-bit numbers in two's complement, ordered maximum, minimum, current:
    // FF D8 is 65496 - 65536 = -40, FF A6 is -90 and FF BA is -70.
    row("getSensitivity", sensitivity, req("02 03"), { answer(req("02 03"), "00 FF D8 FF A6 FF BA") }, 0,
        "-40 -90 -70", 0,
        { "Get Sensitivity - Trying to get Sensitivity",
          "Get Sensitivity - OK : Maximum Sensitivity -40 Minimum Sensitivity -90 Current Sensitivity -70" });

    Call lbt = [](QzelProtocolHandlerZEL* h, QString& out) {
        ushort listen = 0, idle = 0, alloc = 0;
        short rssi = 0;
        const int r = h->getLBTParams(listen, idle, alloc, rssi);
        out = QStringLiteral("%1 %2 %3 %4").arg(listen).arg(idle).arg(alloc).arg(rssi);
        return r;
    };
    // Nine bytes are needed: the status, then 00 01 = 1, 00 00 = 0, 01 90 = 400 and the signed FF
    // A6 = -90. The next row drops the last byte, and none of the four outputs is set.
    row("getLBTParams", lbt, req("02 04"), { answer(req("02 04"), "00 00 01 00 00 01 90 FF A6") }, 0, "1 0 400 -90",
        0, { "Get LBT-Params - Trying to get LBT Params",
             "Get LBT-Params - OK : Listen Time 1 Idle Time 0 Maximum Allocation Time 400 RSSI Threshold -90" });
    row("getLBTParams 8 bytes", lbt, req("02 04"), { answer(req("02 04"), "00 00 01 00 00 01 90 FF") }, 1,
        "0 0 0 0", 0, { "WARNING: Get LBT-Params - NOK - Payl" });

    Call setAtt = [](QzelProtocolHandlerZEL* h, QString&) { return h->setAttenuation(300); };
    // The RF setters have two code sets. Without this switch they use group 03, and with it the
    // same payload goes to group 02, from 03 04 to 02 81 here. The switch has to come before the
    // setter to take effect for its request.
    Call setAttCurrent = [](QzelProtocolHandlerZEL* h, QString&) {
        h->setUseDeprecatedRfFunctions(false);
        return h->setAttenuation(300);
    };
    // 300 is 01 2C. The Sending line spells out the frame: 5a454c01, group 03, code 04, 02, length
    // 02, 03, the payload 012c, 04, and a last byte equal to the XOR of those before it, 7f. A
    // frame without payload has no 03 after the length, as in the inventory request further down.
    row("setAttenuation(300)", setAtt, req("03 04 01 2C"), { answer(req("03 04"), "00") }, 0, "", 0,
        { "Set Attenuation - Trying to set output power to 300", "Sending: 5a454c010304020203012c047f",
          "Set Attenuation - OK" });
    row("setAttenuation(300) current codes", setAttCurrent, req("02 81 01 2C"), { answer(req("02 81"), "00") }, 0,
        "", 0, { "Set Attenuation - OK" });
    row("setAttenuation error status", setAtt, req("03 04 01 2C"), { answer(req("03 04"), "05") }, 1, "", 5,
        { "WARNING: Set Attenuation - NOK - Payl", sent + "05" });
    // An empty answer has no status byte to read, so it is refused with the last reader status at
    // 0, and nothing follows Recvd: in the trace.
    row("setAttenuation empty answer", setAtt, req("03 04 01 2C"), { answer(req("03 04"), "") }, 1, "", 0,
        { "WARNING: Set Attenuation - NOK - Payl", sent });

    Call setFreq = [](QzelProtocolHandlerZEL* h, QString&) { return h->setFrequency(2, { 868160, 0x0D4128 }); };
    Call setFreqCurrent = [](QzelProtocolHandlerZEL* h, QString&) {
        h->setUseDeprecatedRfFunctions(false);
        return h->setFrequency(2, { 868160 });
    };
    row("setFrequency", setFreq, req("03 05 02 02 0D 3F 40 0D 41 28"), { answer(req("03 05"), "00") }, 0, "", 0,
        { "Set Frequency - Trying to set frequency", "Set Frequency - OK" });
    row("setFrequency current codes", setFreqCurrent, req("02 82 02 01 0D 3F 40"), { answer(req("02 82"), "00") }, 0,
        "", 0, { "Set Frequency - OK" });

    Call setSens = [](QzelProtocolHandlerZEL* h, QString& out) {
        short set = 0;
        const int r = h->setSensitivity(-70, set);
        out = QString::number(set);
        return r;
    };
    Call setSensCurrent = [](QzelProtocolHandlerZEL* h, QString& out) {
        h->setUseDeprecatedRfFunctions(false);
        short set = 0;
        const int r = h->setSensitivity(-70, set);
        out = QString::number(set);
        return r;
    };
    // The answer carries the value the reader really set, which may differ from the request: -70
    // goes out as FF BA, FF BB comes back and the output is -69. An answer without the full 16-bit
    // value is refused.
    row("setSensitivity", setSens, req("03 06 FF BA"), { answer(req("03 06"), "00 FF BB") }, 0, "-69", 0,
        { "Set Sensitivity - Trying to set sensitvity to -70", "Set Sensitivity - OK : Set to -69" });
    row("setSensitivity current codes", setSensCurrent, req("02 83 FF BA"), { answer(req("02 83"), "00 FF BA") }, 0,
        "-70", 0, { "Set Sensitivity - OK : Set to -70" });
    row("setSensitivity 2 bytes", setSens, req("03 06 FF BA"), { answer(req("03 06"), "00 FF") }, 1, "0", 0,
        { "WARNING: Set Sensitivity - NOK - Payl", sent + "00ff" });

    Call setLbt = [](QzelProtocolHandlerZEL* h, QString&) { return h->setLBTParams(1, 0, 400, -90); };
    Call setLbtCurrent = [](QzelProtocolHandlerZEL* h, QString&) {
        h->setUseDeprecatedRfFunctions(false);
        return h->setLBTParams(1, 0, 400, -90);
    };
    row("setLBTParams", setLbt, req("03 07 00 01 00 00 01 90 FF A6"), { answer(req("03 07"), "00") }, 0, "", 0,
        { "Set LBT-Params - Trying to set lbt params: Listen Time 1 Idle Time 0 Maximum Allocation Time 400 RSSI "
          "Threshold -90",
          "Set LBT-Params - OK" });
    row("setLBTParams current codes", setLbtCurrent, req("02 84 00 01 00 00 01 90 FF A6"),
        { answer(req("02 84"), "00") }, 0, "", 0, { "Set LBT-Params - OK" });

    // --- configuration and control
    row("reboot", [](QzelProtocolHandlerZEL* h, QString&) { return h->reboot(); }, req("03 01"), {}, 0, "", 0,
        { "Reboot - Trying to reboot" });
    // No reply is scripted and the result is 0: like reboot above and the heartbeat at the end of
    // the table, this command counts as done once it is sent.
    row("switchSystem", [](QzelProtocolHandlerZEL* h, QString&) { return h->switchSystem(); }, req("03 FE"), {}, 0,
        "", 0, { "Switch System - Trying to switch system" });

    // A second argument of 0 is left out of the payload, so just the type byte is sent. With 500
    // in the next row it follows as two bytes, 01 F4.
    row("setHeartBeat(1, 0)", [](QzelProtocolHandlerZEL* h, QString&) { return h->setHeartBeat(1, 0); },
        req("03 02 01"), { answer(req("03 02"), "00") }, 0, "", 0,
        { "Set Heartbeat - Trying to set heartbeat to type #1", "Set Heartbeat - OK" });
    row("setHeartBeat(1, 500)", [](QzelProtocolHandlerZEL* h, QString&) { return h->setHeartBeat(1, 500); },
        req("03 02 01 01 F4"), { answer(req("03 02"), "00") }, 0, "", 0, { "Set Heartbeat - OK" });
    row("setHeartBeat error status", [](QzelProtocolHandlerZEL* h, QString&) { return h->setHeartBeat(1, 0); },
        req("03 02 01"), { answer(req("03 02"), "F1") }, 1, "", 0xF1, { "WARNING: Set Heartbeat - NOK - Payl" });

    row("setAntennaPower on", [](QzelProtocolHandlerZEL* h, QString&) { return h->setAntennaPower(true); },
        req("03 03 01"), { answer(req("03 03"), "00") }, 0, "", 0,
        { "Set Antenna - Trying to set antenna power ON", "Set Antenna - OK" });
    row("setAntennaPower off", [](QzelProtocolHandlerZEL* h, QString&) { return h->setAntennaPower(false); },
        req("03 03 00"), { answer(req("03 03"), "00") }, 0, "", 0, { "Set Antenna - Trying to set antenna power OFF" });
    row("setAntennaPower no answer", [](QzelProtocolHandlerZEL* h, QString&) { return h->setAntennaPower(true); },
        req("03 03 01"), {}, 3, "", 0, { "ERROR: Set Antenna Power - NOK - Resp | Sent: %SENT%" });

    row("restoreSettings", [](QzelProtocolHandlerZEL* h, QString&) { return h->restoreSettings(); }, req("03 20"),
        { answer(req("03 20"), "00") }, 0, "", 0,
        { "Restore Settings - Trying to restore settings", "Restore Settings - OK" });
    row("saveSettings", [](QzelProtocolHandlerZEL* h, QString&) { return h->saveSettings(); }, req("03 21"),
        { answer(req("03 21"), "00") }, 0, "", 0,
        { "Save Settings - Trying save settings permanent", "Save Settings - OK" });
    row("saveSettings error status", [](QzelProtocolHandlerZEL* h, QString&) { return h->saveSettings(); },
        req("03 21"), { answer(req("03 21"), "E0") }, 1, "", 0xE0, { "WARNING: Save Settings - NOK - Payl" });

    // The address is sent as 01 02 but traced in decimal as 258. Then come the data length 02 and
    // the data; the trace text ends in a space that has to be kept.
    row("setParam", [](QzelProtocolHandlerZEL* h, QString&) { return h->setParam(0x0102, hex("AA BB")); },
        req("03 30 01 02 02 AA BB"), { answer(req("03 30"), "00") }, 0, "", 0,
        { "Set Param - Trying to set param at address 258 to  2 Bytes: 0xaa 0xbb ", "Set Param - OK" });

    Call getParam = [](QzelProtocolHandlerZEL* h, QString& out) {
        QByteArray v;
        const int r = h->getParam(0x0102, v);
        out = hexText(v);
        return r;
    };
    // Status 00, a length byte and the data. The answer has to cover the length: in the next row
    // it says 5 while a single byte follows, and the output stays empty.
    row("getParam", getParam, req("03 31 01 02"), { answer(req("03 31"), "00 02 AA BB") }, 0, "aabb", 0,
        { "Get Param - Trying to get param of address 258", "Get Param - OK : aabb" });
    row("getParam length beyond answer", getParam, req("03 31 01 02"), { answer(req("03 31"), "00 05 AA") }, 1, "", 0,
        { "WARNING: Get Param - NOK - Payl", sent + "0005aa" });
    row("getParam error status", getParam, req("03 31 01 02"), { answer(req("03 31"), "F2") }, 1, "", 0xF2,
        { "WARNING: Get Param - NOK - Payl", sent + "f2" });

    // 254 and 255 characters sit on both sides of the limit. The longer one is stopped by the
    // argument check before anything is sent, which the empty request column expresses.
    const QString name254(254, QLatin1Char('n'));
    const QString name255(255, QLatin1Char('n'));
    row("setReaderName 254", [name254](QzelProtocolHandlerZEL* h, QString&) { return h->setReaderName(name254); },
        req("03 32") + QByteArray(254, 'n'), { answer(req("03 32"), "00") }, 0, "", 0,
        { "Set Reader Name - Trying to set Reader Name to " + name254, "Set Reader Name - OK" });
    row("setReaderName 255", [name255](QzelProtocolHandlerZEL* h, QString&) { return h->setReaderName(name255); },
        QByteArray(), {}, 1, "", 0, { "ERROR: Set Reader Name - Given name is too large" });
    // The answer has to be the single byte 00. Extra bytes are refused even behind a good status,
    // and in the next row the error status F1 does not reach lastReaderStatus().
    row("setReaderName 2-byte answer", [](QzelProtocolHandlerZEL* h, QString&) { return h->setReaderName("a"); },
        req("03 32 61"), { answer(req("03 32"), "00 00") }, 1, "", 0,
        { "WARNING: Set Reader Name - NOK - Payl", sent + "0000" });
    row("setReaderName error status", [](QzelProtocolHandlerZEL* h, QString&) { return h->setReaderName("a"); },
        req("03 32 61"), { answer(req("03 32"), "F1") }, 1, "", 0, { "WARNING: Set Reader Name - NOK - Payl" });
    // The line for a missing answer uses the label Set Device Name, not Set Reader Name as in the
    // other rows, and the comparison is exact.
    row("setReaderName no answer", [](QzelProtocolHandlerZEL* h, QString&) { return h->setReaderName("a"); },
        req("03 32 61"), {}, 3, "", 0, { "ERROR: Set Device Name - NOK - Resp | Sent: %SENT%" });
    // The status is followed by the text, which ends at the first zero byte: 44 4F 56 gives DOV,
    // and the 78 78 behind the zero is dropped.
    row("getReaderName", [](QzelProtocolHandlerZEL* h, QString& out) { return h->getReaderName(out); }, req("03 33"),
        { answer(req("03 33"), "00 44 4F 56 00 78 78") }, 0, "DOV", 0,
        { "Get Reader Name - Trying to get Reader Name", "Get Reader Name - OK : Reader Name = DOV" });
    row("setReaderLocation",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->setReaderLocation(QStringLiteral("Hall")); },
        req("03 34 48 61 6C 6C"), { answer(req("03 34"), "00") }, 0, "", 0,
        { "Set Reader Location - Trying to set Reader Locationt to Hall", "Set Reader Location - OK" });
    row("setReaderLocation 255",
        [name255](QzelProtocolHandlerZEL* h, QString&) { return h->setReaderLocation(name255); }, QByteArray(), {}, 1,
        "", 0, { "ERROR: Set Reader Location - Given location is too large" });
    row("getReaderLocation", [](QzelProtocolHandlerZEL* h, QString& out) { return h->getReaderLocation(out); },
        req("03 35"), { answer(req("03 35"), "00 48 61 6C 6C") }, 0, "Hall", 0,
        { "Get Reader Location - Trying to get Reader Name", "Get Reader Location - OK : Reader Location = Hall" });

    // The rate is sent in 3 bytes: 01 C2 00 is 65536 + 49664 = 115200.
    row("switchCommBaudrate", [](QzelProtocolHandlerZEL* h, QString&) { return h->switchCommBaudrate(115200); },
        req("03 FC 01 C2 00"), { answer(req("03 FC"), "00") }, 0, "", 0,
        { "Switch Comm Baudrate - Trying to switch comm baudrate", "Switch Comm Baudrate - OK" });
    row("switchCommInterface", [](QzelProtocolHandlerZEL* h, QString&) { return h->switchCommInterface(2); },
        req("03 FD 02"), { answer(req("03 FD"), "00") }, 0, "", 0,
        { "Switch Comm Interface - Trying to switch comm interface", "Switch Comm Interface - OK" });

    Call bootloader = [](QzelProtocolHandlerZEL* h, QString& out) {
        QByteArray a;
        const int r = h->bootloaderCommand(hex("01 02"), a);
        out = hexText(a);
        return r;
    };
    // The answer is passed on whole, with no byte taken as a status: it starts with the non-zero
    // AB, yet the result is 0. An empty answer is refused.
    row("bootloaderCommand", bootloader, req("03 FF 01 02"), { answer(req("03 FF"), "AB 00") }, 0, "ab00", 0,
        { "Bootloader - Trying to get bootloader Message",
          "Bootloader - OK : Received bootloader message: ab00" });
    row("bootloaderCommand empty answer", bootloader, req("03 FF 01 02"), { answer(req("03 FF"), "") }, 1, "", 0,
        { "WARNING: Bootloader - NOK - Payl" });

    // --- GPIO
    Call caps = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong m = 0, o = 0, i = 0;
        const int r = h->getGPIOCaps(m, o, i);
        out = QStringLiteral("%1 %2 %3").arg(m).arg(o).arg(i);
        return r;
    };
    // Three big-endian 32-bit words without a status byte: mask 0F = 15, output 07 = 7 and input
    // 08 = 8, 12 bytes together. At 11 bytes none of the three outputs is set.
    row("getGPIOCaps", caps, req("05 01"), { answer(req("05 01"), "00 00 00 0F 00 00 00 07 00 00 00 08") }, 0,
        "15 7 8", 0,
        { "Get GPIO Caps - Trying to get GPIO Caps",
          "Get GPIO Caps - OK : Mask   = 0000000f Output = 00000007 Input  = 00000008" });
    row("getGPIOCaps 11 bytes", caps, req("05 01"), { answer(req("05 01"), "00 00 00 0F 00 00 00 07 00 00 00") }, 1,
        "0 0 0", 0, { "WARNING: Get GPIO Caps - NOK - Payl" });
    Call direction = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong d = 0;
        const int r = h->getGPIODirection(d);
        out = QString::number(d);
        return r;
    };
    row("getGPIODirection", direction, req("05 02"), { answer(req("05 02"), "00 00 00 07") }, 0, "7", 0,
        { "Get GPIO Direction - Trying to get GPIO Direction", "Get GPIO Direction - OK : Direction = 00000007" });
    row("setGPIODirection", [](QzelProtocolHandlerZEL* h, QString&) { return h->setGPIODirection(7); },
        req("05 03 00 00 00 07"), { answer(req("05 03"), "00") }, 0, "", 0,
        { "Set GPIO Direction - Trying to set GPIO Direction: Direction = 00000007", "Set GPIO Direction - OK" });
    Call gpio = [](QzelProtocolHandlerZEL* h, QString& out) {
        ulong v = 0;
        const int r = h->getGPIO(v);
        out = QString::number(v);
        return r;
    };
    row("getGPIO", gpio, req("05 04"), { answer(req("05 04"), "00 00 00 05") }, 0, "5", 0,
        { "Get GPIO - Trying to get GPIO Value", "Get GPIO Value - OK : Mask = 00000005" });
    row("getGPIO 3 bytes", gpio, req("05 04"), { answer(req("05 04"), "00 00 05") }, 1, "0", 0,
        { "WARNING: Get GPIO - NOK - Payl" });
    row("setGPIO", [](QzelProtocolHandlerZEL* h, QString&) { return h->setGPIO(0x80000001); },
        req("05 05 80 00 00 01"), { answer(req("05 05"), "00") }, 0, "", 0,
        { "Set GPIO - Trying to set GPIO: Mask = 80000001", "Set GPIO - OK" });
    // The error status 05 makes the call fail but is not recorded: the expected last reader status
    // is 0, where setAttenuation gives 5 for the same byte.
    row("setGPIO error status", [](QzelProtocolHandlerZEL* h, QString&) { return h->setGPIO(1); },
        req("05 05 00 00 00 01"), { answer(req("05 05"), "05") }, 1, "", 0, { "WARNING: Set GPIO - NOK - Payl" });
    row("clearGPIO", [](QzelProtocolHandlerZEL* h, QString&) { return h->clearGPIO(3); }, req("05 06 00 00 00 03"),
        { answer(req("05 06"), "00") }, 0, "", 0,
        { "Clear GPIO - Trying to clear GPIO: Mask = 00000003", "Clear GPIO - OK " });

    // --- antennas
    row("setAntennaSequence",
        [](QzelProtocolHandlerZEL* h, QString&) {
            // The pairs are antenna number and time in ms. On the wire a count comes first, then 5
            // bytes per pair: 01 and 00 00 00 64 for 100, 02 and 00 00 00 C8 for 200.
            return h->setAntennaSequence({ qMakePair(uchar(1), ulong(100)), qMakePair(uchar(2), ulong(200)) });
        },
        req("06 01 02 01 00 00 00 64 02 00 00 00 C8"), { answer(req("06 01"), "00") }, 0, "", 0,
        { "Set Antenna Sequence - Trying to set antenna sequence", "[0] Antenna #1 for 100ms",
          "[1] Antenna #2 for 200ms", "Set Antenna Sequence - OK" });
    Call getSeq = [](QzelProtocolHandlerZEL* h, QString& out) {
        QList<QPair<uchar, ulong> > seq;
        const int r = h->getAntennaSequence(seq);
        QStringList s;
        for (const auto& e : seq)
            s.append(QStringLiteral("%1:%2").arg(e.first).arg(e.second));
        out = s.join(',');
        return r;
    };
    row("getAntennaSequence", getSeq, req("06 02"), { answer(req("06 02"), "00 02 01 00 00 00 64 02 00 00 00 C8") },
        0, "1:100,2:200", 0,
        { "Get Antenna Sequence - Trying to get antenna sequence",
          "Get Antenna Sequence - OK: [0] Antenna #1 for 100ms [1] Antenna #2 for 200ms" });
    // The count fixes the length: 2 + 2 * 5 = 12 bytes. Both the 13 bytes here and the 11 in the
    // next row are refused, and the list stays empty.
    row("getAntennaSequence one byte too many", getSeq, req("06 02"),
        { answer(req("06 02"), "00 02 01 00 00 00 64 02 00 00 00 C8 00") }, 1, "", 0,
        { "WARNING: Get Antenna Sequence - NOK - Payl" });
    row("getAntennaSequence one byte short", getSeq, req("06 02"),
        { answer(req("06 02"), "00 02 01 00 00 00 64 02 00 00 00") }, 1, "", 0,
        { "WARNING: Get Antenna Sequence - NOK - Payl" });
    row("getAntennaSequence error status", getSeq, req("06 02"), { answer(req("06 02"), "F1") }, 1, "", 0xF1,
        { "WARNING: Get Antenna Sequence - NOK - Payl" });
    row("setWorkingAntenna", [](QzelProtocolHandlerZEL* h, QString&) { return h->setWorkingAntenna(2); },
        req("06 03 02"), { answer(req("06 03"), "00") }, 0, "", 0,
        { "Set Working Antenna - Trying to set antenna single to #2", "Set Working Antenna - OK" });
    Call working = [](QzelProtocolHandlerZEL* h, QString& out) {
        uchar a = 0;
        const int r = h->getWorkingAntenna(a);
        out = QString::number(a);
        return r;
    };
    // A byte after the antenna number is tolerated here, in contrast to the exact length check of
    // getAntennaSequence. The number itself must be there.
    row("getWorkingAntenna", working, req("06 04"), { answer(req("06 04"), "00 02 FF") }, 0, "2", 0,
        { "Get Working Antenna - Trying to get antenna sequence", "Get Working Antenna - OK: 2" });
    row("getWorkingAntenna 1 byte", working, req("06 04"), { answer(req("06 04"), "00") }, 1, "0", 0,
        { "WARNING: Get Working Antenna - NOK - Payl" });

    // --- notifications
    row("activateNotification", [](QzelProtocolHandlerZEL* h, QString&) { return h->activateNotification(2); },
        req("10 01 02"), { answer(req("10 01"), "00") }, 0, "", 0,
        { "Activate Notfication - Trying to activate notifcation: Id = 2", "Activate Notfication - OK" });
    row("activateNotification error status",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->activateNotification(2); }, req("10 01 02"),
        { answer(req("10 01"), "F2") }, 1, "", 0, { "WARNING: Activate Notfication - NOK - Payl" });
    row("deactivateNotification", [](QzelProtocolHandlerZEL* h, QString&) { return h->deactivateNotification(2); },
        req("10 02 02"), { answer(req("10 02"), "00") }, 0, "", 0,
        { "Deactivate Notfication - Trying to deactivate notifcation: Id = 2", "Deactivate Notfication - OK" });

    // --- tag functions
    row("setCyclicInventory(true, 0)",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->setCyclicInventory(true, 0); }, req("50 02 01"),
        { answer(req("50 02"), "00") }, 0, "", 0,
        { "Cyclic Inventory - Trying to set cyclic inventory to 1", "Cyclic Inventory - OK" });
    // When switching off, the time is dropped: 1000 does not appear in the payload. It is sent as
    // 4 bytes when switching on with a non-zero value, 5000 being 00 00 13 88 in the next row.
    row("setCyclicInventory(false, 1000)",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->setCyclicInventory(false, 1000); }, req("50 02 00"),
        { answer(req("50 02"), "00") }, 0, "", 0, { "Cyclic Inventory - Trying to set cyclic inventory to 0" });
    row("setCyclicInventory(true, 5000)",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->setCyclicInventory(true, 5000); },
        req("50 02 01 00 00 13 88"), { answer(req("50 02"), "00") }, 0, "", 0, { "Cyclic Inventory - OK" });
    row("setCyclicInventory error status",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->setCyclicInventory(true, 0); }, req("50 02 01"),
        { answer(req("50 02"), "B0") }, 1, "", 0xB0, { "WARNING: Cyclic Inventory - NOK - Payl", sent + "b0" });

    Call readTag = [](QzelProtocolHandlerZEL* h, QString& out) {
        QByteArray d;
        const int r = h->readFromTag(hex("30 08"), 3, 0x0102, password, 2, d);
        out = hexText(d);
        return r;
    };
    // The payload is the length-prefixed tag ID 02 30 08, bank 03, address 01 02, the 4 password
    // bytes and count 02.
    const QByteArray readReq = req("50 03 02 30 08 03 01 02 A1 B2 C3 D4 02");
    row("readFromTag", readTag, readReq, { answer(readReq, "00 02 AB CD") }, 0, "abcd", 0,
        { "Read From Tag - Trying to read from tag 3008 from memory bank 3 and address 258 the count 2",
          "Read From Tag - OK : Read the data from the tag: abcd" });
    row("readFromTag tag error", readTag, readReq, { answer(readReq, "A0") }, 1, "", 0xA0,
        { "WARNING: Read From Tag - NOK - Payl", sent + "a0" });
    row("readFromTag data cut short", readTag, readReq, { answer(readReq, "00 03 AB CD") }, 1, "", 0,
        { "WARNING: Read From Tag - NOK - Payl", sent + "0003abcd" });
    // Status 01 means the result comes later, under the ID in the second byte, 07. The interrupt
    // frame then starts with this ID, and the rest, 00 01 EE, is read like a direct answer:
    // status, length 1, data ee.
    row("readFromTag pending", readTag, readReq,
        { answer(readReq, "01 07"), frame(QzelZel::OperationResultInterrupt, hex("07 00 01 EE")) }, 0, "ee", 0,
        { "WARNING: Read From Tag - OK - Result Pending", "Read From Tag - OK : Read the data from the tag: ee" });
    // The ID is stripped from the late result before it is checked and traced, so the line shows
    // a3 and not 07a3. The status left behind is the final one, A3, not the interim 01.
    row("readFromTag pending fails", readTag, readReq,
        { answer(readReq, "01 07"), frame(QzelZel::OperationResultInterrupt, hex("07 A3")) }, 1, "", 0xA3,
        { "WARNING: Read From Tag - OK - Result Pending", "WARNING: Read From Tag - NOK - Payl", sent + "a3" });
    // A third byte makes the pending notice invalid. The pending line has been traced by then, and
    // the status 1 stays recorded.
    row("readFromTag pending notice too long", readTag, readReq, { answer(readReq, "01 07 00") }, 1, "", 1,
        { "WARNING: Read From Tag - OK - Result Pending", "WARNING: Read From Tag - NOK - Payl", sent + "010700" });
    // The password must be 4 bytes long. The check comes before sending, so the request column is
    // empty.
    row("readFromTag 3-byte password",
        [](QzelProtocolHandlerZEL* h, QString&) {
            QByteArray d;
            return h->readFromTag(hex("30 08"), 3, 0, hex("00 00 00"), 2, d);
        },
        QByteArray(), {}, 1, "", 0, { "ERROR: Read From Tag - NOK - Data" });

    const QByteArray writeReq = req("50 04 02 30 08 03 00 02 A1 B2 C3 D4 02 11 22");
    Call writeTag = [](QzelProtocolHandlerZEL* h, QString&) {
        return h->writeToTag(hex("30 08"), 3, 2, password, hex("11 22"));
    };
    row("writeToTag", writeTag, writeReq, { answer(writeReq, "00") }, 0, "", 0,
        { "Write To Tag - Trying to write to tag 3008 at bank 3 and address 2 the bytes  2 Bytes: 0x11 0x22 ",
          "Write To Tag - OK" });
    row("writeToTag pending", writeTag, writeReq, { answer(writeReq, "01 09"), frame(QzelZel::OperationResultInterrupt, hex("09 00")) }, 0,
        "", 0, { "WARNING: Write To Tag - OK - Result Pending", "Write To Tag - OK" });
    row("writeToTag tag error", writeTag, writeReq, { answer(writeReq, "A4") }, 1, "", 0xA4,
        { "WARNING: Write To Tag - NOK - Payl" });
    row("writeToTag 5-byte password",
        [](QzelProtocolHandlerZEL* h, QString&) {
            return h->writeToTag(hex("30 08"), 3, 2, hex("00 00 00 00 00"), hex("11 22"));
        },
        QByteArray(), {}, 1, "", 0, { "Write To Tag - NOK - Data" });

    row("lockTag", [](QzelProtocolHandlerZEL* h, QString&) { return h->lockTag(hex("30 08"), 1, 2, hex("00 00 00 01")); },
        req("50 05 02 30 08 01 02 00 00 00 01"), { answer(req("50 05"), "00") }, 0, "", 0,
        { "Lock Tag - Trying to lock tag 3008 with the mode 1 the memory 2", "Lock Tag - OK" });
    row("lockTag 3-byte password",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->lockTag(hex("30 08"), 1, 2, hex("00 00 01")); },
        QByteArray(), {}, 1, "", 0, { "ERROR: Lock Tag - NOK - Data" });
    // The recom argument 0x12 is traced in decimal as 18; on the wire a single byte, 12, stands
    // between tag and password.
    row("killTag", [](QzelProtocolHandlerZEL* h, QString&) { return h->killTag(hex("30 08"), 1, 0x12, hex("00 00 00 01")); },
        req("50 06 02 30 08 12 00 00 00 01"), { answer(req("50 06"), "00") }, 0, "", 0,
        { "Kill Tag - Trying to kill tag 3008 with the rfu 1 the recom 18", "Kill Tag - OK" });
    row("killTag tag error",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->killTag(hex("30 08"), 0, 0, hex("00 00 00 01")); },
        req("50 06 02 30 08 00 00 00 00 01"), { answer(req("50 06"), "A2") }, 1, "", 0xA2,
        { "WARNING: Kill Tag - NOK - Payl" });
    row("killTag empty password",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->killTag(hex("30 08"), 0, 0, QByteArray()); },
        QByteArray(), {}, 1, "", 0, { "ERROR: Kill Tag - NOK - Data" });

    Call custom = [](QzelProtocolHandlerZEL* h, QString& out) {
        QByteArray result;
        const int r = h->customTagCommand(4, hex("02 30 08"), result);
        out = hexText(result);
        return r;
    };
    row("customTagCommand", custom, req("50 10 04 02 30 08"), { answer(req("50 10"), "00 30 08") }, 0, "3008", 0,
        { "Custom Tag Command 04 - Trying to execute custom tag command 4 with data 023008",
          "Custom Tag Command 04 - OK : Result data: 3008" });
    row("customTagCommand error status", custom, req("50 10 04 02 30 08"), { answer(req("50 10"), "A1") }, 1, "",
        0xA1, { "WARNING: Custom Tag Command 04 - NOK - Payl" });
    row("customTagCommand no answer", custom, req("50 10 04 02 30 08"), {}, 3, "", 0,
        { "ERROR: Custom Tag Command 04 - NOK - Resp | Sent: %SENT%" });

    Call readMulti = [](QzelProtocolHandlerZEL* h, QString& out) {
        // The list starts with an entry of its own, so the rows can tell replacing from appending:
        // success gives abcd,ef without the ff, and a refused answer leaves ff in place.
        QList<QByteArray> d{ hex("FF") };
        const int r = h->readMultipleFromTag(hex("30 08"), { 1, 3 }, { 2, 0 }, { hex("00 00 00 00"), hex("00 00 00 01") },
                                             { 2, 1 }, d);
        QStringList s;
        for (const QByteArray& b : d)
            s.append(hexText(b));
        out = s.join(',');
        return r;
    };
    // After the tag come 8 bytes per read: bank, 2 address bytes, 4 password bytes and count. The
    // first is 01, 00 02, 00 00 00 00, 02 and the second 03, 00 00, 00 00 00 01, 01.
    const QByteArray multiReq = req("50 20 02 30 08 01 00 02 00 00 00 00 02 03 00 00 00 00 00 01 01");
    row("readMultipleFromTag", readMulti, multiReq, { answer(multiReq, "00 02 AB CD 01 EF") }, 0, "abcd,ef", 0,
        { "Read Multiple From Tag - Trying to read from tag 3008", "     From memory bank 1 and address 2 the count 2",
          "     From memory bank 3 and address 0 the count 1", "Read Multiple From Tag - OK : Read the data from the tag:",
          "     -> abcd", "     -> ef" });
    // The first entry is complete, but the second announces 2 bytes and has one. The whole answer
    // is refused and the first entry is not handed out.
    row("readMultipleFromTag entry cut short", readMulti, multiReq, { answer(multiReq, "00 02 AB CD 02 EF") }, 1, "ff",
        0, { "WARNING: Read Multiple From Tag - NOK - Payl" });
    // The lists describe the reads by position, so they must have the same length; two banks with
    // one address are refused before sending.
    row("readMultipleFromTag lists differ",
        [](QzelProtocolHandlerZEL* h, QString&) {
            QList<QByteArray> d;
            return h->readMultipleFromTag(hex("30 08"), { 1, 3 }, { 2 }, { hex("00 00 00 00"), hex("00 00 00 00") },
                                          { 2, 1 }, d);
        },
        QByteArray(), {}, 1, "", 0, { "ERROR: Read Multiple From Tag - NOK - Data" });
    // One password of the wrong length is enough to refuse the whole call. This line has no ERROR
    // prefix, unlike the row above, and the comparison is exact.
    row("readMultipleFromTag 3-byte password",
        [](QzelProtocolHandlerZEL* h, QString&) {
            QList<QByteArray> d;
            return h->readMultipleFromTag(hex("30 08"), { 1, 3 }, { 2, 0 }, { hex("00 00 00 00"), hex("00 00 00") },
                                          { 2, 1 }, d);
        },
        QByteArray(), {}, 1, "", 0, { "Read Multiple From Tag - NOK - Data" });

    // --- application and status bits
    Call app = [](QzelProtocolHandlerZEL* h, QString& out) {
        QByteArray result;
        const int r = h->applicationCommand(hex("01 02"), result);
        out = hexText(result);
        return r;
    };
    row("applicationCommand", app, req("70 01 01 02"), { answer(req("70 01"), "00 99") }, 0, "99", 0,
        { "App Command - Trying to send application command 0102", "App Command - OK" });
    row("applicationCommand pending", app, req("70 01 01 02"),
        { answer(req("70 01"), "01 07"), frame(QzelZel::OperationResultInterrupt, hex("07 00 55")) }, 0, "55", 0,
        { "WARNING: App Command - OK - Result Pending", "App Command - OK" });
    // Both received payloads appear in the trace line here, 0107 and then a2 without its ID,
    // whereas readFromTag traces the late one alone.
    row("applicationCommand pending fails", app, req("70 01 01 02"),
        { answer(req("70 01"), "01 07"), frame(QzelZel::OperationResultInterrupt, hex("07 A2")) }, 1, "", 0xA2,
        { "WARNING: App Command - OK - Result Pending", "WARNING: App Command - NOK - Payl",
          "WARNING:  Sent: %SENT% | Recvd: 0107 | Recvd: a2" });
    // This overload has no result argument; the data byte 99 after the status is accepted and
    // dropped.
    row("applicationCommand without result",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->applicationCommand(hex("03")); }, req("70 01 03"),
        { answer(req("70 01"), "00 99") }, 0, "", 0, { "App Command - OK" });
    row("acknowledgeStatusBit", [](QzelProtocolHandlerZEL* h, QString&) { return h->acknowledgeStatusBit(16); },
        req("F0 01 10"), { answer(req("F0 01"), "00") }, 0, "", 0,
        { "Acknowledge Status Bit - Trying to Acknowledge Status Bit 16", "Acknowledge Status Bit - OK" });
    row("acknowledgeStatusBit error status",
        [](QzelProtocolHandlerZEL* h, QString&) { return h->acknowledgeStatusBit(16); }, req("F0 01 10"),
        { answer(req("F0 01"), "F3") }, 1, "", 0xF3, { "WARNING: Acknowledge Status Bit - NOK - Payl" });
    row("heartbeat", [](QzelProtocolHandlerZEL* h, QString&) { return h->sendHeartBeat(); }, req("90 01"), {}, 0, "",
        0, { "Sending Heartbeat" });
}

// Runs a row in two steps. First an acknowledge command is answered with EE to plant a known
// non-zero status, then the row's call is made and its result, outputs, status, request frame and
// trace are checked in turn. The first step accounts for frame 0 at the reader, so the request
// under test is frame 1.
void tst_QzelZelCommands::commands()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, request);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, result);
    QFETCH(QString, outputs);
    QFETCH(int, status);
    QFETCH(QStringList, lines);

    QzelProtocolHandlerZEL* h = m_rig->handler;
    // A stale status from an earlier command must not survive.
    m_rig->peer->react({ frame(QzelZel::AcknowledgeStatusBit, hex("EE")) });
    h->acknowledgeStatusBit(0);
    QCOMPARE(h->lastReaderStatus(), 0xEE);
    QVERIFY(m_rig->peer->waitForFrames(1));
    m_trace->clear();

    m_rig->peer->react(replies, 20);
    QString out;
    QCOMPARE(call(h, out), result);
    QCOMPARE(out, outputs);
    QCOMPARE(h->lastReaderStatus(), status);

    QByteArray requestFrame;
    if (request.isEmpty()) {
        // There is no event to wait for when no frame is expected, so the test allows 50 ms for
        // one to turn up and then finds just the frame of the first step.
        QTest::qWait(50);
        QCOMPARE(m_rig->peer->frames().size(), 1);
    } else {
        QVERIFY(m_rig->peer->waitForFrames(2));
        const Frame f = m_rig->peer->frames().at(1);
        QCOMPARE(f.group, uchar(request.at(0)));
        QCOMPARE(f.code, uchar(request.at(1)));
        QCOMPARE(f.payload, request.mid(2));
        QVERIFY(f.checksumOk);
        requestFrame = f.raw;
    }

    // The expected lines appear in this order.
    QTest::qWait(20);
    const QStringList texts = m_trace->texts();
    qsizetype from = 0;
    for (QString line : lines) {
        // Tag passwords never show in trace lines.
        line.replace(QLatin1String("%SENT%"), hexText(requestFrame).replace(hexText(password), QString(8, '*')));
        // indexOf compares whole lines and starts behind the previous match. Other lines may lie
        // between, but a text listed twice needs two separate trace lines.
        const qsizetype at = texts.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing: ") + line + QStringLiteral("\nin:\n") + texts.join('\n')));
        from = at + 1;
    }
}

void tst_QzelZelCommands::singleInventory_data()
{
    QTest::addColumn<QList<QByteArray> >("answers");  // payloads under 50 01
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("line");

    // Status 00, total 5, count in this frame 3, then length-prefixed tag blocks. A block is an
    // element list: 04 announces 01 02 AA 01, the tag ID aa01, and the 06 block adds antenna 1 as
    // 05 01. The second frame repeats the total with its own count of 2.
    const QByteArray three = hex("00 05 03 04 01 02 AA 01 04 01 02 AA 02 06 01 02 AA 03 05 01");
    const QByteArray two = hex("00 05 02 04 01 02 AA 04 04 01 02 AA 05");
    QTest::newRow("5 tags in frames of 3 and 2")
        << QList<QByteArray>{ three, two } << 0 << "aa01,aa02,aa03,aa04,aa05" << "Single Inventory - OK";
    // The total of 5 is not reached, so the handler waits for more and ends with 3; the three tags
    // already read stay in the list.
    QTest::newRow("second frame missing")
        << QList<QByteArray>{ three } << 3 << "aa01,aa02,aa03"
        << "ERROR: Single Inventory - NOK - Resp | Sent: 5a454c01500102000405";
    QTest::newRow("no tags") << QList<QByteArray>{ hex("00 00 00") } << 0 << "" << "Single Inventory - OK";
    QTest::newRow("error status") << QList<QByteArray>{ hex("A0") } << 1 << "" << "WARNING: Single Inventory - NOK - Payl";
    QTest::newRow("2 bytes") << QList<QByteArray>{ hex("00 01") } << 1 << "" << "WARNING: Single Inventory - NOK - Payl";
    QTest::newRow("tag block cut short") << QList<QByteArray>{ hex("00 01 01 05 01 02 AA") } << 1 << ""
                                         << "WARNING: Single Inventory - NOK - Payl";
    // The frame announces 2 blocks and holds 1. That tag is kept even though the call fails.
    QTest::newRow("fewer blocks than announced") << QList<QByteArray>{ hex("00 02 02 04 01 02 AA 01") } << 1 << "aa01"
                                                 << "WARNING: Single Inventory - NOK - Payl";
    // The frame is well formed, but inside the block the tag ID claims 5 bytes and has 1, which
    // TagEvent::fromElementList reports as not ok. The result is 1 without a payload warning, so
    // the expected line is the opening one, and singleInventory() checks that the warning is
    // absent.
    QTest::newRow("broken element list") << QList<QByteArray>{ hex("00 01 01 03 01 05 AA") } << 1 << ""
                                         << "Single Inventory - Trying to do an inventory";
}

void tst_QzelZelCommands::singleInventory()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(int, result);
    QFETCH(QString, tags);
    QFETCH(QString, line);

    QList<QByteArray> frames;
    for (const QByteArray& a : answers)
        frames.append(frame(QzelZel::SingleInventory, a));
    m_rig->peer->react(frames, 50);

    // Starts with a blank entry that the handler has to clear; left in place it would show as a
    // leading comma, as in ,aa01.
    QList<QzelGlobal::TagEvent> found{ QzelGlobal::TagEvent() };
    QCOMPARE(m_rig->handler->doSingleInventory(found), result);
    QStringList ids;
    for (const auto& t : found)
        ids.append(hexText(t.tagIdBytes));
    QCOMPARE(ids.join(','), tags);
    QVERIFY(m_rig->peer->waitForFrames(1));
    // The whole frame is compared: there is no payload, so length 00 is followed by 04 and the XOR
    // of the bytes before it, 05.
    QCOMPARE(m_rig->peer->frames().first().raw, hex("5A 45 4C 01 50 01 02 00 04 05"));
    QVERIFY2(m_trace->waitFor(line), qPrintable(m_trace->texts().join('\n')));
    // This picks out the broken element list row: result 1 with a good status and an expected line
    // that is no warning.
    if (result == 1 && answers.first().startsWith(char(0x00)) && !line.startsWith(QLatin1String("WARNING")))
        QCOMPARE(m_trace->count(QStringLiteral("WARNING: Single Inventory - NOK - Payl")), 0);
}

void tst_QzelZelCommands::oversizedPayloadRefused_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("payloadSize");

    QTest::newRow("app command 256") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        QByteArray r;
        return h->applicationCommand(QByteArray(256, 'a'), r);
    }) << "App Command" << 256;
    QTest::newRow("bootloader 300") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        QByteArray r;
        return h->bootloaderCommand(QByteArray(300, 'b'), r);
    }) << "Bootloader" << 300;
    // The limit applies to the payload as built, not to the data argument: 240 data bytes would
    // fit, but tag length, tag, bank, address, password and data length add 21, giving 261.
    QTest::newRow("write to tag") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        return h->writeToTag(QByteArray(12, 't'), 3, 0, hex("00 00 00 00"), QByteArray(240, 'd'));
    }) << "Write To Tag" << 1 + 12 + 1 + 2 + 4 + 1 + 240;
    // Mode and count take 2 bytes and the 85 frequencies 255, so the sum of 257 is too large.
    QTest::newRow("frequency list of 85") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        return h->setFrequency(0, QList<uint>(85, 868000));
    }) << "Set Frequency" << 2 + 85 * 3;
    // Goes straight to sendOnly, which shows that the size check also applies below the individual
    // commands; the given text becomes the name in the trace.
    QTest::newRow("raw send") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        return h->sendOnly(QzelZel::ApplicationCommand.group, QzelZel::ApplicationCommand.code, QByteArray(1000, 'x'), QStringLiteral("Raw"));
    }) << "Raw" << 1000;
}

// The size has to be checked before the first byte is written. Two trace lines are expected, one
// with the payload size and one with the command name, and the raw byte stream at the reader then
// shows that no part of the refused frame went out.
void tst_QzelZelCommands::oversizedPayloadRefused()
{
    QFETCH(Call, call);
    QFETCH(QString, name);
    QFETCH(int, payloadSize);

    QString out;
    QCOMPARE(call(m_rig->handler, out), int(QzelGlobal::RES_ERROR));
    QVERIFY(m_trace->waitForStart(QStringLiteral("ERROR: Payload of %1 bytes").arg(payloadSize)));
    QVERIFY(m_trace->waitFor(QStringLiteral("ERROR: ") + name + QStringLiteral(" - NOK - Send")));

    // Nothing went out: the next frame is the first the reader sees.
    m_rig->peer->react({ frame(QzelZel::interrupt(0x0A), hex("00")) });
    // A small valid frame is sent as a marker. Had part of the refused frame been written, it
    // would stand before these bytes in the stream.
    QCOMPARE(m_rig->handler->sendFrame(QzelZel::GetReaderID.group, QzelZel::GetReaderID.code, QByteArray()), 0);
    QVERIFY(m_rig->peer->waitForFrames(1));
    QTest::qWait(50);
    // Compares raw bytes and not parsed frames, since a fragment might not show up as a frame. The
    // last byte, 54, is the XOR of the nine before it.
    QCOMPARE(m_rig->peer->rawReceived(), hex("5A 45 4C 01 01 01 02 00 04 54"));
}

void tst_QzelZelCommands::passwordsMasked_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<int>("code");
    // How many times the password occurs in the request: 2 for the multiple read, which carries
    // one per entry.
    QTest::addColumn<int>("passwords");

    QTest::newRow("read from tag") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        QByteArray d;
        // The tag ID ends in A1, the first byte of the password. It has to stay readable, because
        // the mask covers the 4-byte sequence and not its single bytes.
        return h->readFromTag(hex("30 08 A1"), 3, 0, password, 2, d);
    }) << int(QzelZel::ReadFromTag.code) << 1;
    QTest::newRow("write to tag") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        return h->writeToTag(hex("30 08"), 3, 0, password, hex("11 22"));
    }) << int(QzelZel::WriteToTag.code) << 1;
    QTest::newRow("lock tag") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        return h->lockTag(hex("30 08"), 1, 2, password);
    }) << int(QzelZel::LockTag.code) << 1;
    QTest::newRow("kill tag") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        return h->killTag(hex("30 08"), 0, 0, password);
    }) << int(QzelZel::KillTag.code) << 1;
    QTest::newRow("custom tag command") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        QByteArray r;
        // The last argument, 3, is the index at which the password starts in the custom data,
        // behind 02 30 08. The 01 after the password has to stay visible.
        return h->customTagCommand(0x20, hex("02 30 08") + password + hex("01"), r, 3);
    }) << int(QzelZel::CustomTagCommand.code) << 1;
    QTest::newRow("read multiple from tag") << Call([](QzelProtocolHandlerZEL* h, QString&) {
        QList<QByteArray> d;
        return h->readMultipleFromTag(hex("30 08"), { 1, 3 }, { 2, 0 }, { password, password }, { 2, 1 }, d);
    }) << int(QzelZel::ReadMultipleFromTag.code) << 2;
}

// Drives a tag command through sending, resending, a refused answer and a missing one. The
// expected lines are built from the frame the reader really received, with the password starred
// out, so the test shows both that the password went over the wire intact and that the trace hides
// it. The first two frames belong to the first call, the resend included, and the third to the
// second call.
void tst_QzelZelCommands::passwordsMasked()
{
    QFETCH(Call, call);
    QFETCH(int, code);
    QFETCH(int, passwords);

    QzelProtocolHandlerZEL* h = m_rig->handler;
    // The second call waits for an answer that does not come, so this value bounds how long the
    // row takes.
    h->setResponseTimeout(300);
    const QString secret = hexText(password);
    const QString masked(8, QLatin1Char('*'));

    // A damaged answer (resend), a negative answer, then a command without answer.
    const QByteArray negative = frame(QzelZel::Group::Tag, uchar(code), hex("A0"));
    // Script for the first call: the damaged answer meets the first frame and causes a resend, and
    // the intact frame with status A0 meets that resend and ends the call.
    m_rig->peer->react({ damaged(negative) });
    m_rig->peer->react({ negative });
    QString out;
    QCOMPARE(call(h, out), int(QzelGlobal::RES_ERROR));
    // Has to come before the second call, whose request the reader then leaves unanswered.
    m_rig->peer->ignoreNext();
    QCOMPARE(call(h, out), int(QzelGlobal::RES_NORESPONSE));

    // The real bytes went over the wire.
    QVERIFY(m_rig->peer->waitForFrames(3));
    const QByteArray wire = m_rig->peer->frames().first().raw;
    // Checked on the real bytes first: if the password were missing here, its absence from the
    // trace would prove nothing.
    QCOMPARE(int(wire.count(password)), passwords);
    QString maskedHex = hexText(wire);
    maskedHex.replace(secret, masked);
    QString bytesLine;
    // The cast to uchar matters where char is signed: A1 would otherwise widen to ffffffa1.
    for (char c : wire)
        bytesLine += QStringLiteral("0x%1 ").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    bytesLine.replace(QStringLiteral("0xa1 0xb2 0xc3 0xd4 "), QStringLiteral("0x** 0x** 0x** 0x** "));
    bytesLine = QStringLiteral("Sent %1 Bytes: ").arg(wire.size()) + bytesLine;

    QVERIFY(m_trace->waitFor(QStringLiteral("Sending: ") + maskedHex));
    QVERIFY(m_trace->waitFor(bytesLine));
    QVERIFY(m_trace->waitFor(QStringLiteral("WARNING: Trying to resend the last message of type 50-%1  ")
                                 .arg(code, 2, 16, QLatin1Char('0'))
                             + maskedHex));
    QVERIFY(m_trace->waitFor(QStringLiteral("WARNING:  Sent: ") + maskedHex + QStringLiteral(" | Recvd: a0")));
    QVERIFY(m_trace->waitForStart(QStringLiteral("ERROR: ")));
    bool respLine = false;
    for (const QString& text : m_trace->texts()) {
        // The command names differ from row to row, so just the end of the line for a missing
        // answer is compared.
        if (text.endsWith(QLatin1String(" - NOK - Resp | Sent: ") + maskedHex))
            respLine = true;
        // Every captured line is searched, not just the expected ones, and upper-case digits count
        // as a match too.
        QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("0xa1 0xb2 0xc3 0xd4")), qPrintable(text));
    }
    QVERIFY(respLine);
    // Every other byte is shown as it is.
    QCOMPARE(maskedHex.count(QLatin1Char('*')), 8 * passwords);
}

// Runs under a QCoreApplication, whose event loop the waits in these tests need, without a GUI.
QTEST_GUILESS_MAIN(tst_QzelZelCommands)
#include "tst_QzelZelCommands.moc"
