/*
 * Carries out reader commands as single request exchanges: a method packs its arguments into a
 * big-endian payload, describes the request with a Command, and hands both to an inherited helper
 * or straight to the engine. The answer is then unpacked into reference parameters, which are
 * written only once its checks have passed, so a failed call leaves the caller's variables as they
 * were. Results travel back as a return code, with RES_OK for success. Answers fetched through
 * statusReadCommand carry a status byte first, so their data starts at offset 1 rather than 0. The
 * one piece of state added here is the flag that rfSetter reads to choose between two sets of
 * setter codes.
 */
#include "QzelZelReaderCommands.h"

#include "QzelReaderGlobal.h"
#include "QzelSleeper.h"
#include "QzelTraceModule.h"

#include <QtEndian>

using QzelGlobal::RES_OK;

namespace {

// Trace level passed by sendHeartBeat alone; the other methods here trace their progress under
// TraceCommand.
constexpr int TraceHeartBeat = 4;

} // namespace

QzelZelReaderCommands::QzelZelReaderCommands(QzelZelEngine& engine, const QzelTraceModule& trace)
    : QzelZelCommandPattern(engine, trace)
{
}

// Only stores the choice and sends nothing to the reader. rfSetter looks at the flag on each call,
// so a change applies from the next RF setter onwards; the RF getters are not affected.
void QzelZelReaderCommands::setUseDeprecatedRfFunctions(bool use)
{
    m_trace.trace(TraceCommand, QStringLiteral("Using deprecated RF functions"));
    m_useDeprecatedRfFunctions = use;
}

bool QzelZelReaderCommands::useDeprecatedRfFunctions() const
{
    return m_useDeprecatedRfFunctions;
}

// ---------------------------------------------------------------------------------------------
// Reader identity and status

int QzelZelReaderCommands::readWord(QzelZel::Code code, const QString& name, const QString& traceName,
                                     const QString& tryingText, const QString& okText, bool exact, ulong& value)
{
    // The two names can differ: traceName goes into the trace and failure texts, while name goes
    // into the Command. The hardware revision, for example, is traced as "Get Hardware Rev" but
    // named "Get Hardware Revision".
    m_trace.trace(TraceCommand, traceName + QStringLiteral(" - Trying to ") + tryingText);
    const Command cmd = command(code, name, traceName + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    // At least four bytes are needed because be32 below reads offsets 0 to 3. With exact set, the
    // length must be 4; the -1 leaves the upper length open, and any bytes after the first four
    // are then ignored.
    const int r = readCommand(cmd, QByteArray(), 4, exact ? 4 : -1, answer);
    if (r != RES_OK)
        return r;
    value = be32(answer, 0);
    m_trace.trace(TraceCommand, traceName + QStringLiteral(" - OK : ") + okText + hex8(value));
    return RES_OK;
}

int QzelZelReaderCommands::getReaderID(ulong& id)
{
    return readWord(QzelZel::GetReaderID, QStringLiteral("Get Reader ID"), QStringLiteral("Get Reader ID"),
                           QStringLiteral("get Reader ID"), QStringLiteral("Serial Number = "), true, id);
}

int QzelZelReaderCommands::getReaderType(ulong& type)
{
    return readWord(QzelZel::GetReaderType, QStringLiteral("Get Reader Type"), QStringLiteral("Get Reader Type"),
                    QStringLiteral("get Reader Type"), QStringLiteral("Reader Type = "), true, type);
}

// Passes false for exact, as getSoftwareRevision does, so an answer longer than four bytes is
// accepted and its first four bytes become the revision. The ID, type and bootloader queries
// insist on four.
int QzelZelReaderCommands::getHardwareRevision(ulong& rev)
{
    return readWord(QzelZel::GetHardwareRevision, QStringLiteral("Get Hardware Revision"), QStringLiteral("Get Hardware Rev"),
                    QStringLiteral("get hardware ID"), QStringLiteral("Hardware Revision = "), false, rev);
}

int QzelZelReaderCommands::getSoftwareRevision(ulong& rev)
{
    return readWord(QzelZel::GetSoftwareRevision, QStringLiteral("Get Software Revision"), QStringLiteral("Get Software Rev"),
                    QStringLiteral("get software ID"), QStringLiteral("Software Revision = "), false, rev);
}

int QzelZelReaderCommands::getBootloaderRevision(ulong& rev)
{
    return readWord(QzelZel::GetBootloaderRevision, QStringLiteral("Get Bootloader Revision"), QStringLiteral("Get Bootloader Rev"),
                    QStringLiteral("get bootloader ID"), QStringLiteral("Bootloader Revision = "), true, rev);
}

int QzelZelReaderCommands::getCurrentSystem(QString& system)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Current System - Trying to get current System"));
    const Command cmd = command(QzelZel::GetCurrentSystem, QStringLiteral("Get Current System"),
                                QStringLiteral("Get Current System - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 1, 1, answer);
    if (r != RES_OK)
        return r;
    // The cast to uchar matters where char is signed: a code of 0x80 or above would otherwise turn
    // negative and could not match an unsigned constant. Reading index 0 relies on the length of 1
    // demanded above.
    switch (uchar(answer.at(0))) {
    case QzelZel::System::Firmware: system = QStringLiteral("Firmware"); break;
    case QzelZel::System::Bootloader: system = QStringLiteral("Bootloader"); break;
    // An unknown code is reported as a negative answer even though the exchange itself worked, and
    // system keeps its old text. The last argument repeats the one given to command() above.
    default: return negativeAnswer(cmd.nokText, answer, false);
    }
    m_trace.trace(TraceCommand, QStringLiteral("Get Current System - OK : System ") + system);
    return RES_OK;
}

// Translates the reader's state byte into a small number for the caller: 0 for idle, 1 for
// running, 2 for leaving. Callers depend on these numbers and not on the protocol constants, so
// they must stay fixed if the constants change.
int QzelZelReaderCommands::getCurrentState(int& state)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Current State - Trying to get current State"));
    const Command cmd = command(QzelZel::GetCurrentState, QStringLiteral("Get Current State"),
                                QStringLiteral("Get Current State - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 1, 1, answer);
    if (r != RES_OK)
        return r;
    switch (uchar(answer.at(0))) {
    case QzelZel::ReaderState::Idle: state = 0; break;
    case QzelZel::ReaderState::Running: state = 1; break;
    case QzelZel::ReaderState::Leaving: state = 2; break;
    // A state byte outside the three known ones ends as a negative answer, so state never receives
    // a number other than 0, 1 or 2 from here.
    default: return negativeAnswer(cmd.nokText, answer, false);
    }
    m_trace.trace(TraceCommand, QStringLiteral("Get Current State - OK : State ") + QString::number(state));
    return RES_OK;
}

int QzelZelReaderCommands::getStatusRegister(qulonglong& reg)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Status Register - Trying to get current State"));
    const Command cmd = command(QzelZel::GetStatusRegister, QStringLiteral("Get Status Register"),
                                QStringLiteral("Get Status Register - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 8, 8, answer);
    if (r != RES_OK)
        return r;
    // qFromBigEndian reads eight bytes from the raw pointer without any length check of its own,
    // so the length of 8 required above must stay. The conversion gives the same value on
    // little-endian and big-endian hosts.
    reg = qFromBigEndian<quint64>(answer.constData());
    m_trace.trace(TraceCommand, QStringLiteral("Get Status Register - OK : Status Register = ") + hex16(reg));
    return RES_OK;
}

int QzelZelReaderCommands::getAntennaCount(uchar& count)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Antenna Count - Trying to get Antenna Count"));
    const Command cmd = command(QzelZel::GetAntennaCount, QStringLiteral("Get Antenna Count"),
                                QStringLiteral("Get Antenna Count - NOK - Payl"), false);
    QByteArray answer;
    // Two bytes are expected: the status byte, then the count at offset 1.
    const int r = statusReadCommand(cmd, QByteArray(), 2, 2, answer);
    if (r != RES_OK)
        return r;
    count = uchar(answer.at(1));
    m_trace.trace(TraceCommand, QStringLiteral("Get Antenna Count - OK : Count = ") + QString::number(count));
    return RES_OK;
}

// ---------------------------------------------------------------------------------------------
// RF settings

int QzelZelReaderCommands::getAttenuation(ushort& max, ushort& current)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Attenuation - Trying to attenuation"));
    const Command cmd = command(QzelZel::GetAttenuation, QStringLiteral("Get Attenuatuin"),
                                QStringLiteral("Get Attenuation - NOK - Payl"), true);
    QByteArray answer;
    // Five bytes are one status byte plus two 16-bit values, maximum first. If 01 2C 00 64 follows
    // the status byte, max becomes 300 and current becomes 100.
    const int r = statusReadCommand(cmd, QByteArray(), 5, 5, answer);
    if (r != RES_OK)
        return r;
    max = be16(answer, 1);
    current = be16(answer, 3);
    m_trace.trace(TraceCommand, QStringLiteral("Get Attenuation - OK : Maximum Attenuation ") + QString::number(max)
                            + QStringLiteral(" Current Attenuation ") + QString::number(current));
    return RES_OK;
}

// Reads a list of variable length. The answer holds the status byte, the mode, the maximum count,
// the number of entries n, and then n frequencies of three bytes each.
int QzelZelReaderCommands::getFrequency(uchar& mode, uchar& maxCount, QList<uint>& freqs)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Frequency - Trying to frequency"));
    const Command cmd = command(QzelZel::GetFrequency, QStringLiteral("Get Frequency"),
                                QStringLiteral("Get Frequency - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 5, -1, answer);
    if (r != RES_OK)
        return r;
    // The fixed part is four bytes, so the answer must hold 4 + 3 * n bytes before any entry is
    // read. With n = 2 that is 10 bytes, with entries at offsets 4 and 7; a 9-byte answer is
    // refused. Without this check the loop would read past the end.
    const int n = uchar(answer.at(3));
    if (answer.size() < 4 + 3 * n)
        return negativeAnswer(cmd.nokText, answer, true);
    mode = uchar(answer.at(1));
    maxCount = uchar(answer.at(2));
    // The caller's list is replaced, not extended. Clearing it only after the length check keeps
    // the old list intact when the answer is refused.
    freqs.clear();
    for (int i = 0; i < n; ++i)
        freqs.append(be24(answer, 4 + 3 * i));
    m_trace.trace(TraceCommand, QStringLiteral("Get Frequency - OK"));
    return RES_OK;
}

int QzelZelReaderCommands::getSensitivity(short& max, short& min, short& current)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Sensitivity - Trying to get Sensitivity"));
    const Command cmd = command(QzelZel::GetSensitivity, QStringLiteral("Get Sensitivity"),
                                QStringLiteral("Get Sensitivity - NOK - Payl"), true);
    QByteArray answer;
    // Seven bytes are the status byte plus three 16-bit values in the order maximum, minimum,
    // current.
    const int r = statusReadCommand(cmd, QByteArray(), 7, 7, answer);
    if (r != RES_OK)
        return r;
    // Sensitivities are signed, so the 16 bits are reinterpreted as two's complement: FF C4 is
    // 65476 unsigned and becomes -60. Without the cast to short the trace and the caller would
    // lose the sign.
    max = short(be16(answer, 1));
    min = short(be16(answer, 3));
    current = short(be16(answer, 5));
    m_trace.trace(TraceCommand, QStringLiteral("Get Sensitivity - OK : Maximum Sensitivity ") + QString::number(max)
                            + QStringLiteral(" Minimum Sensitivity ") + QString::number(min)
                            + QStringLiteral(" Current Sensitivity ") + QString::number(current));
    return RES_OK;
}

int QzelZelReaderCommands::getLBTParams(ushort& listenTime, ushort& idleTime, ushort& maxAllocTime,
                                         short& rssiThreshold)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get LBT-Params - Trying to get LBT Params"));
    const Command cmd = command(QzelZel::GetLBTParams, QStringLiteral("Get LBT-Params"),
                                QStringLiteral("Get LBT-Params - NOK - Payl"), true);
    QByteArray answer;
    // Nine bytes are the status byte plus four 16-bit values. The three times are unsigned; only
    // the RSSI threshold at offset 7 is read as signed.
    const int r = statusReadCommand(cmd, QByteArray(), 9, 9, answer);
    if (r != RES_OK)
        return r;
    listenTime = be16(answer, 1);
    idleTime = be16(answer, 3);
    maxAllocTime = be16(answer, 5);
    rssiThreshold = short(be16(answer, 7));
    m_trace.trace(TraceCommand, QStringLiteral("Get LBT-Params - OK : Listen Time ") + QString::number(listenTime)
                            + QStringLiteral(" Idle Time ") + QString::number(idleTime)
                            + QStringLiteral(" Maximum Allocation Time ") + QString::number(maxAllocTime)
                            + QStringLiteral(" RSSI Threshold ") + QString::number(rssiThreshold));
    return RES_OK;
}

// Builds the Command for the four RF setters, choosing the code by the stored flag. Name and
// failure text are the same in both cases, so the texts built here do not show which code was
// used. A new RF setter that has both codes should come through here to follow the flag.
QzelZelCommandPattern::Command QzelZelReaderCommands::rfSetter(QzelZel::Code deprecatedCode, QzelZel::Code currentCode,
                                                             const QString& name) const
{
    return m_useDeprecatedRfFunctions
               ? command(deprecatedCode, name, name + QStringLiteral(" - NOK - Payl"), true)
               : command(currentCode, name, name + QStringLiteral(" - NOK - Payl"), true);
}

int QzelZelReaderCommands::setAttenuation(ushort value)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set Attenuation - Trying to set output power to ") + QString::number(value));
    // The payload is just the 16-bit value, high byte first: 300 is sent as 01 2C.
    QByteArray payload;
    appendBe16(payload, value);
    return statusCommand(rfSetter(QzelZel::SetAttenuationDeprecated, QzelZel::SetAttenuation, QStringLiteral("Set Attenuation")), payload,
                         QStringLiteral("Set Attenuation - OK"));
}

int QzelZelReaderCommands::setFrequency(uchar mode, QList<uint> freqs)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set Frequency - Trying to set frequency"));
    // Layout is mode, entry count, then three bytes per frequency. Mode 1 with the single
    // frequency 865700 gives 01 01 0D 35 A4. The count has one byte, which can describe at most
    // 255 entries, and each frequency has to fit in 24 bits.
    QByteArray payload;
    payload.append(char(mode));
    payload.append(char(uchar(freqs.size())));
    for (uint f : freqs)
        appendBe24(payload, f);
    return statusCommand(rfSetter(QzelZel::SetFrequencyDeprecated, QzelZel::SetFrequency, QStringLiteral("Set Frequency")), payload,
                         QStringLiteral("Set Frequency - OK"));
}

int QzelZelReaderCommands::setSensitivity(short wanted, short& set)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set Sensitivity - Trying to set sensitvity to ") + QString::number(wanted));
    QByteArray payload;
    // The cast to quint16 keeps the bit pattern of a negative value, so -60 goes out as FF C4, the
    // same form getSensitivity decodes.
    appendBe16(payload, quint16(wanted));
    const Command cmd = rfSetter(QzelZel::SetSensitivityDeprecated, QzelZel::SetSensitivity, QStringLiteral("Set Sensitivity"));
    QByteArray answer;
    // Unlike the other RF setters, this one needs data back: the status byte and the 16-bit value
    // the reader reports, hence at least three bytes. That value goes to set and need not equal
    // wanted, so callers should go on with set.
    const int r = statusReadCommand(cmd, payload, 3, -1, answer);
    if (r != RES_OK)
        return r;
    set = short(be16(answer, 1));
    m_trace.trace(TraceCommand, QStringLiteral("Set Sensitivity - OK : Set to ") + QString::number(set));
    return RES_OK;
}

int QzelZelReaderCommands::setLBTParams(ushort listenTime, ushort idleTime, ushort maxAllocTime, short rssiThreshold)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set LBT-Params - Trying to set lbt params: Listen Time ")
                            + QString::number(listenTime) + QStringLiteral(" Idle Time ") + QString::number(idleTime)
                            + QStringLiteral(" Maximum Allocation Time ") + QString::number(maxAllocTime)
                            + QStringLiteral(" RSSI Threshold ") + QString::number(rssiThreshold));
    // Eight bytes in the same order as getLBTParams reads them, without the leading status byte.
    // Both methods must change together if the layout does.
    QByteArray payload;
    appendBe16(payload, listenTime);
    appendBe16(payload, idleTime);
    appendBe16(payload, maxAllocTime);
    appendBe16(payload, quint16(rssiThreshold));
    return statusCommand(rfSetter(QzelZel::SetLBTParamsDeprecated, QzelZel::SetLBTParams, QStringLiteral("Set LBT-Params")), payload,
                         QStringLiteral("Set LBT-Params - OK"));
}

// ---------------------------------------------------------------------------------------------
// Configuration and control

int QzelZelReaderCommands::sendWithoutAnswer(QzelZel::Code code, const QString& name, const QString& tryingText)
{
    m_trace.trace(TraceCommand, tryingText);
    const int r = m_engine.sendOnly(code.group, code.code, QByteArray(), name);
    if (r != RES_OK) {
        m_trace.error(name + QStringLiteral(" - NOK - Send"));
        return r;
    }
    // The pause follows a successful send only; a failed send returns at once. Callers of reboot
    // and switchSystem are held up by this delay before they get control back.
    QzelSleeper::MSleepAlive(50);
    return RES_OK;
}

// Goes straight to the engine instead of through sendWithoutAnswer, so there is no pause after the
// send and no error trace from this method; a failure shows only in the return code.
int QzelZelReaderCommands::sendHeartBeat()
{
    m_trace.trace(TraceHeartBeat, QStringLiteral("Sending Heartbeat"));
    return m_engine.sendOnly(QzelZel::HostHeartBeat.group, QzelZel::HostHeartBeat.code, QByteArray(),
                             QStringLiteral("Heartbeat"));
}

int QzelZelReaderCommands::reboot()
{
    return sendWithoutAnswer(QzelZel::Reboot, QStringLiteral("Reboot"), QStringLiteral("Reboot - Trying to reboot"));
}

int QzelZelReaderCommands::switchSystem()
{
    return sendWithoutAnswer(QzelZel::SwitchSystem, QStringLiteral("Switch System"),
                             QStringLiteral("Switch System - Trying to switch system"));
}

int QzelZelReaderCommands::setHeartBeat(uchar type, ushort interval)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set Heartbeat - Trying to set heartbeat to type #") + QString::number(type));
    QByteArray payload;
    payload.append(char(type));
    // An interval of 0 is left out of the payload altogether, not sent as two zero bytes. Type 1
    // with interval 0 sends 01, while type 1 with interval 1000 sends 01 03 E8.
    if (interval != 0)
        appendBe16(payload, interval);
    return statusCommand(command(QzelZel::SetHeartBeat, QStringLiteral("Set Heartbeat"),
                                 QStringLiteral("Set Heartbeat - NOK - Payl"), true),
                         payload, QStringLiteral("Set Heartbeat - OK"));
}

int QzelZelReaderCommands::setAntennaPower(bool on)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set Antenna - Trying to set antenna power ")
                            + (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
    return statusCommand(command(QzelZel::SetAntennaPower, QStringLiteral("Set Antenna Power"),
                                 QStringLiteral("Set Antenna - NOK - Payl"), true),
                         QByteArray(1, on ? 0x01 : 0x00), QStringLiteral("Set Antenna - OK"));
}

int QzelZelReaderCommands::restoreSettings()
{
    m_trace.trace(TraceCommand, QStringLiteral("Restore Settings - Trying to restore settings"));
    // Neither this command nor saveSettings takes arguments, so the payload is empty and the
    // outcome rests on the answer's status.
    return statusCommand(command(QzelZel::RestoreSettings, QStringLiteral("Restore Settings"),
                                 QStringLiteral("Restore Settings - NOK - Payl"), true),
                         QByteArray(), QStringLiteral("Restore Settings - OK"));
}

int QzelZelReaderCommands::saveSettings()
{
    m_trace.trace(TraceCommand, QStringLiteral("Save Settings - Trying save settings permanent"));
    return statusCommand(command(QzelZel::SaveSettings, QStringLiteral("Save Settings"),
                                 QStringLiteral("Save Settings - NOK - Payl"), true),
                         QByteArray(), QStringLiteral("Save Settings - OK"));
}

int QzelZelReaderCommands::setParam(ushort address, QByteArray value)
{
    m_trace.traceBytes(TraceCommand,
               QStringLiteral("Set Param - Trying to set param at address ") + QString::number(address)
                   + QStringLiteral(" to "),
               value, QStringLiteral("0x%1 "));
    // Layout is the 16-bit address, one length byte, then the value. Address 5 with value AA BB
    // gives 00 05 02 AA BB. The length byte limits a value to 255 bytes.
    QByteArray payload;
    appendBe16(payload, address);
    payload.append(char(uchar(value.size())));
    payload.append(value);
    return statusCommand(command(QzelZel::SetParam, QStringLiteral("Set Param"), QStringLiteral("Set Param - NOK - Payl"),
                                 true),
                         payload, QStringLiteral("Set Param - OK"));
}

int QzelZelReaderCommands::getParam(ushort address, QByteArray& value)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Param - Trying to get param of address ") + QString::number(address));
    QByteArray payload;
    appendBe16(payload, address);
    const Command cmd = command(QzelZel::GetParam, QStringLiteral("Get Param"), QStringLiteral("Get Param - NOK - Payl"),
                                true);
    QByteArray answer;
    // Two bytes are the least that can be read: the status byte and the length byte. This also
    // keeps size() - 2 in the check below from going negative. For example, a 5-byte answer has
    // room for 3 value bytes, so an announced length of 4 is refused.
    const int r = statusReadCommand(cmd, payload, 2, -1, answer);
    if (r != RES_OK)
        return r;
    // A length byte announcing more than the answer holds is a broken answer.
    if (uchar(answer.at(1)) > answer.size() - 2)
        return negativeAnswer(cmd.nokText, answer, true);
    value = answer.mid(2);
    m_trace.trace(TraceCommand, QStringLiteral("Get Param - OK : ") + QString::fromLatin1(value.toHex()));
    return RES_OK;
}

// Common path for the reader's name and location. The text is checked, sent as Latin-1, and
// confirmed by a one-byte answer that must be the OK status.
int QzelZelReaderCommands::setText(QzelZel::Code code, const QString& name, const QString& traceName,
                                    const QString& tooLarge, const QString& tryingText, const QString& text)
{
    // The longest accepted text is 254 characters. The test comes before any trace or send, so an
    // oversized text never reaches the reader. Counting characters is enough to bound the payload
    // because Latin-1 uses one byte per character; characters outside Latin-1 do not survive the
    // conversion.
    if (text.size() >= 255) {
        return argumentError(tooLarge, true);
    }
    m_trace.trace(TraceCommand, tryingText + text);
    const Command cmd = command(code, name, traceName + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, text.toLatin1(), 1, 1, answer);
    if (r != RES_OK)
        return r;
    // readCommand is used here instead of statusReadCommand, so the status byte is still in need
    // of a check, which this method makes itself.
    if (!startsWithStatusOk(answer))
        return negativeAnswer(cmd.nokText, answer, false);
    m_trace.trace(TraceCommand, traceName + QStringLiteral(" - OK"));
    return RES_OK;
}

int QzelZelReaderCommands::getText(QzelZel::Code code, const QString& name, const QString& traceName,
                                    const QString& tryingText, const QString& okText, QString& text)
{
    m_trace.trace(TraceCommand, tryingText);
    const Command cmd = command(code, name, traceName + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    // One byte is enough, because an answer with nothing after the status byte is a valid empty
    // text.
    const int r = statusReadCommand(cmd, QByteArray(), 1, -1, answer);
    if (r != RES_OK)
        return r;
    QByteArray bytes = answer.mid(1);
    // The text ends at the first zero byte, so padding behind it is dropped: 41 42 00 00 becomes
    // "AB". If there is no zero byte, all the remaining bytes belong to the text.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    text = QString::fromLatin1(bytes);
    m_trace.trace(TraceCommand, okText + text);
    return RES_OK;
}

int QzelZelReaderCommands::setReaderName(QString name)
{
    return setText(QzelZel::SetReaderName, QStringLiteral("Set Device Name"), QStringLiteral("Set Reader Name"),
                   QStringLiteral("Set Reader Name - Given name is too large"),
                   QStringLiteral("Set Reader Name - Trying to set Reader Name to "), name);
}

int QzelZelReaderCommands::getReaderName(QString& name)
{
    return getText(QzelZel::GetReaderName, QStringLiteral("Get Reader Name"), QStringLiteral("Get Reader Name"),
                   QStringLiteral("Get Reader Name - Trying to get Reader Name"),
                   QStringLiteral("Get Reader Name - OK : Reader Name = "), name);
}

int QzelZelReaderCommands::setReaderLocation(QString location)
{
    return setText(QzelZel::SetReaderLocation, QStringLiteral("Set Device Location"), QStringLiteral("Set Reader Location"),
                   QStringLiteral("Set Reader Location - Given location is too large"),
                   QStringLiteral("Set Reader Location - Trying to set Reader Locationt to "), location);
}

int QzelZelReaderCommands::getReaderLocation(QString& location)
{
    return getText(QzelZel::GetReaderLocation, QStringLiteral("Get Device Location"), QStringLiteral("Get Reader Location"),
                   QStringLiteral("Get Reader Location - Trying to get Reader Name"),
                   QStringLiteral("Get Reader Location - OK : Reader Location = "), location);
}

int QzelZelReaderCommands::switchCommBaudrate(ulong baudrate)
{
    m_trace.trace(TraceCommand, QStringLiteral("Switch Comm Baudrate - Trying to switch comm baudrate"));
    QByteArray payload;
    // The rate travels as three bytes, so it must not exceed 16777215. For example, 115200 is sent
    // as 01 C2 00.
    appendBe24(payload, quint32(baudrate));
    return statusCommand(command(QzelZel::SwitchCommBaudrate, QStringLiteral("Switch Comm Baudrate"),
                                 QStringLiteral("Switch Comm Baudrate - NOK - Payl"), true),
                         payload, QStringLiteral("Switch Comm Baudrate - OK"));
}

int QzelZelReaderCommands::switchCommInterface(uchar interface)
{
    m_trace.trace(TraceCommand, QStringLiteral("Switch Comm Interface - Trying to switch comm interface"));
    // The interface number is sent as a single byte exactly as given; no range is checked on this
    // side.
    return statusCommand(command(QzelZel::SwitchCommInterface, QStringLiteral("Switch Comm Interface"),
                                 QStringLiteral("Switch Comm Interface - NOK - Payl"), true),
                         QByteArray(1, char(interface)), QStringLiteral("Switch Comm Interface - OK"));
}

// Passes a raw request through to the bootloader command and returns the raw reply. Neither side
// is interpreted here, so the caller must build the request and decode the answer, including any
// status it contains.
int QzelZelReaderCommands::bootloaderCommand(QByteArray request, QByteArray& answer)
{
    m_trace.trace(TraceCommand, QStringLiteral("Bootloader - Trying to get bootloader Message"));
    const Command cmd = command(QzelZel::BootloaderCommand, QStringLiteral("Bootloader"), QStringLiteral("Bootloader - NOK - Payl"),
                                false);
    QByteArray received;
    // Calls the engine directly, taking group, code, timeout and name from the Command. The reply
    // goes into a local buffer first, so the caller's answer is not touched if the exchange fails
    // or the reply is empty.
    const int r = m_engine.sendAndWait(cmd.group, cmd.code, request, QzelZelFrame::Secrets(), cmd.timeoutMs, cmd.name,
                              received);
    if (r != RES_OK)
        return r;
    // An empty reply counts as a negative answer, so a caller that gets RES_OK has at least one
    // byte to read.
    if (received.isEmpty())
        return negativeAnswer(cmd.nokText, received, false);
    answer = received;
    m_trace.trace(TraceCommand, QStringLiteral("Bootloader - OK : Received bootloader message: ")
                            + QString::fromLatin1(answer.toHex()));
    return RES_OK;
}
