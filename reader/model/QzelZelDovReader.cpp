#include "QzelZelDovReader.h"

#include "QzelProtocolHandlerZEL.h"
#include "QzelZelProtocol.h"

using namespace QzelGlobal;

namespace {
constexpr int MaxTagSends = 3;
// Reader parameters read by readSettings().
constexpr ushort ParamTagType = 0;
constexpr ushort ParamRssiEnable = 2;
constexpr ushort ParamReadFrequencyEnable = 5;
constexpr ushort Param18 = 18;
// Reader parameter 0 value selecting the second tag protocol.
constexpr uchar TagTypeParamAlternative = 3;
// From this kernel revision on the reader reports the read frequency.
constexpr ulong ReadFrequencyRevision = 0x109;
constexpr ulong TestBuildBit = 0x8000;
constexpr uchar AS399xStatusBit = 16;
constexpr int RssiMaximum = 32;

enum CustomCommandId : uchar {
    CustomEpc = 1,
    CustomEpcAlt = 2,
    CustomRaw = 3,
    CustomGetHandle = 4,
    CustomReadWithHandle = 5,
    CustomWriteWithHandle = 6,
    CustomBitCommand = 7,
    CustomWriteWithHandleExt = 8
};

// First 3 bytes of the user block command's header.
const char UserBlockHeader[] = { 3, 0, 127 };

const QStringList& rssiNames()
{
    static const QStringList names = { QStringLiteral("Channel Q"), QStringLiteral("Channel I") };
    return names;
}

void appendWord(QByteArray& bytes, ushort value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

void appendWithLength(QByteArray& bytes, const QByteArray& data)
{
    bytes.append(char(uchar(data.size())));
    bytes.append(data);
}

bool handleAndPasswordValid(const QByteArray& handle, const QByteArray& passwd)
{
    return handle.size() == 2 && passwd.size() == 4;
}

// handle, bank, address, password: the common head of the handle commands.
constexpr int HandlePasswdOffset = 5;
QByteArray handlePayload(const QByteArray& handle, uchar memBank, ushort address,
                         const QByteArray& passwd)
{
    QByteArray payload = handle;
    payload.append(char(memBank));
    appendWord(payload, address);
    payload.append(passwd);
    return payload;
}
} // namespace

QzelZelDovReader::QzelZelDovReader(QzelProtocolHandlerZEL* handler, QObject* parent)
    : QzelZelReader(handler, parent)
{
    m_statusBitNames.insert(0, QStringLiteral("AT91_SPURIOUS_BIT"));
    m_statusBitNames.insert(4, QStringLiteral("EEPROM_STATUS_BIT"));
    m_statusBitNames.insert(16, QStringLiteral("AS399X_STATUS_BIT"));
    m_statusBitNames.insert(17, QStringLiteral("AS399X_COM_ERROR_BIT"));
    m_statusBitNames.insert(18, QStringLiteral("AS399X_SET_FREQUENCY_PROBLEM"));
    m_statusBitNames.insert(19, QStringLiteral("AS399X_WRONG_FREQUENCY_PROBLEM"));
    m_statusBitNames.insert(20, QStringLiteral("AS399X_ANTENNA_SET_PROBLEM"));
    m_statusBitNames.insert(21, QStringLiteral("AS399X_ERROR_ON_INIT"));
    connect(handler, &QzelProtocolHandlerZEL::operationResult, this, &QzelZelDovReader::operationResult,
            Qt::DirectConnection);
}

QzelZelDovReader::~QzelZelDovReader() = default;

int QzelZelDovReader::getByteParam(ushort address, uchar& value)
{
    QByteArray bytes;
    const int result = getParam(address, bytes);
    if (result != RES_OK)
        return result;
    if (bytes.size() != 1)
        return RES_ERROR;
    value = uchar(bytes.at(0));
    return RES_OK;
}

int QzelZelDovReader::readSettings()
{
    uchar value = 0;
    int result = getByteParam(ParamRssiEnable, value);
    bool on = result == RES_OK && value == 1;
    emit changedRssiEnable(on, 2, rssiNames(), 0, RssiMaximum);
    if (result == RES_OK)
        emit changedRssiEnable(on, 2, rssiNames(), 0, RssiMaximum);

    value = 0;
    result = getByteParam(ParamTagType, value);
    if (result != RES_OK)
        m_tagType = 1;
    else if (QzelZel::ReaderType::variant(quint32(m_readerType)) == QzelZel::ReaderType::Variant::DovTagTypeZero)
        m_tagType = 0;
    else
        m_tagType = value == TagTypeParamAlternative ? 2 : 1;

    if ((m_softwareRevision & ~TestBuildBit) < ReadFrequencyRevision) {
        emit changedReadFrequencyEnable(false);
    } else {
        value = 0;
        result = getByteParam(ParamReadFrequencyEnable, value);
        on = result == RES_OK && value == 1;
        emit changedReadFrequencyEnable(on);
        if (result == RES_OK)
            emit changedReadFrequencyEnable(on);
    }

    value = 0;
    result = getByteParam(Param18, value);
    if (result == RES_OK) {
        m_parameter18 = value;
        m_parameter18Valid = true;
    }
    return result;
}

QzelTagManipulatorInterface* QzelZelDovReader::getTagManipulator()
{
    return static_cast<QzelGen2ManipulatorInterface*>(this);
}

QzelReaderInterface* QzelZelDovReader::reader()
{
    return this;
}

void QzelZelDovReader::getRssiChildren(QStringList& names, QList<int>& minima,
                                       QList<int>& maxima, QStringList& units)
{
    names = rssiNames();
    minima = { 0, 0 };
    maxima = { RssiMaximum, RssiMaximum };
    units = { QStringLiteral("dB"), QStringLiteral("dB") };
}

QString QzelZelDovReader::notificationName(uchar id)
{
    switch (id) {
    case 0:
        return QStringLiteral("Antenna Power");
    case 1:
        return QStringLiteral("Frequency");
    case 2:
        return QStringLiteral("Inventory End");
    case 3:
        return QStringLiteral("LBT RSSI Value");
    default:
        return QString();
    }
}

void QzelZelDovReader::decodeApplicationData(const QByteArray& data,
                                             QMap<uint, QPair<QString, QString> >& values)
{
    values[1] = qMakePair(QStringLiteral("APPL-Data"), QString::fromLatin1(data.toHex()));
}

QStringList QzelZelDovReader::getDiagnostics()
{
    return { QString::number(m_as3993ResetCount) + QStringLiteral(" resets of AS3993x") };
}

void QzelZelDovReader::notificationSlot(uchar id, const QByteArray& data)
{
    QzelZelReader::notificationSlot(id, data);
    switch (id) {
    case 0:
        if (data.size() == 1) {
            trace(0, QStringLiteral("Antenna power changed to ") + QString::number(uchar(data.at(0))));
            emit notification(0, QVariant(data.at(0) != 0));
        }
        break;
    case 1:
        if (data.size() == 3) {
            const uint frequency = uint(uchar(data.at(0))) << 16 | uint(uchar(data.at(1))) << 8
                | uint(uchar(data.at(2)));
            trace(0, QStringLiteral("Frequency changed to ") + QString::number(frequency));
            emit notification(1, QVariant(frequency));
        }
        break;
    case 2:
        trace(0, QStringLiteral("Inventory round ended"));
        emit notification(2, QVariant(true));
        break;
    case 3:
        if (data.size() == 2)
            emit notification(3, QVariant(int(uchar(data.at(0))) * 256 + int(uchar(data.at(1)))));
        break;
    default:
        break;
    }
}

QByteArray QzelZelDovReader::convertRssi(const QByteArray&, const QByteArray& rawRssi)
{
    if (rawRssi.size() != 2)
        return QByteArray();
    const int strongest = qMax(uchar(rawRssi.at(0)), uchar(rawRssi.at(1)));
    // Full scale is 32; stronger raw values still mean 100 percent.
    const int percent = qMin(strongest * 100 / RssiMaximum, 100);
    QByteArray result;
    result.append(char(percent));
    result.append(rawRssi);
    return result;
}

QString QzelZelDovReader::getTriggerName(const QByteArray&, uchar)
{
    return QStringLiteral("Unknown");
}

QString QzelZelDovReader::getStateName(const QByteArray&, ushort)
{
    return QStringLiteral("Unknown");
}

int QzelZelDovReader::readFromTag(const QString& tagId, uchar memBank, ushort address,
                                  const QByteArray& passwd, uchar wordCount, QByteArray& data)
{
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->readFromTag(id, memBank, address, passwd, wordCount, data);
    }, MaxTagSends);
}

int QzelZelDovReader::requestReadFromTag(const QString& tagId, uchar memBank, ushort address,
                                         const QByteArray& passwd, uchar wordCount, int timeoutMs,
                                         QByteArray& data, int& pendingId)
{
    pendingId = -1;
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->requestReadFromTag(id, memBank, address, passwd, wordCount, timeoutMs, data,
                                                        pendingId);
    }, 1);
}

int QzelZelDovReader::readFromTagResult(const QByteArray& result, QByteArray& data)
{
    return runTagCommand([&] { return m_zelProtocolHandler->readFromTagResult(result, data); }, 1);
}

int QzelZelDovReader::writeToTag(const QString& tagId, uchar memBank, ushort address,
                                 const QByteArray& passwd, const QByteArray& data)
{
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->writeToTag(id, memBank, address, passwd, data);
    }, MaxTagSends);
}

int QzelZelDovReader::lockTag(const QString& tagId, uchar lockMode, uchar memory,
                              const QByteArray& passwd)
{
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->lockTag(id, lockMode, memory, passwd);
    }, MaxTagSends);
}

int QzelZelDovReader::killTag(const QString& tagId, uchar rfu, uchar recom,
                              const QByteArray& killPasswd)
{
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->killTag(id, rfu, recom, killPasswd);
    }, 1);
}

int QzelZelDovReader::readMultipleFromTag(const QString& tagId, QList<uchar> memBanks,
                                          QList<ushort> addresses, QList<QByteArray> passwds,
                                          QList<uchar> counts, QList<QByteArray>& data)
{
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->readMultipleFromTag(id, memBanks, addresses, passwds, counts,
                                                         data);
    }, MaxTagSends);
}

int QzelZelDovReader::customTagCommand(uchar commandId, const QByteArray& payload,
                                       QByteArray& answer, int passwdOffset)
{
    return runTagCommand([&] {
        return m_zelProtocolHandler->customTagCommand(commandId, payload, answer, passwdOffset);
    }, 1);
}

int QzelZelDovReader::customCommandRaw(const QByteArray& tagId, uchar memBank, ushort address,
                                       const QByteArray& passwd, uchar count,
                                       const QByteArray& data)
{
    if (passwd.size() != 4)
        return RES_ERROR;
    QByteArray payload;
    appendWithLength(payload, tagId);
    payload.append(char(memBank));
    appendWord(payload, address);
    const int passwdOffset = int(payload.size());
    payload.append(passwd);
    payload.append(char(count));
    appendWithLength(payload, data);
    QByteArray answer;
    return customTagCommand(CustomRaw, payload, answer, passwdOffset);
}

int QzelZelDovReader::getTagHandle(const QString& tagId, QByteArray& handle)
{
    QByteArray answer;
    const int result = idCommand(CustomGetHandle, tagId, QByteArray(), &answer);
    if (result != RES_OK)
        return result;
    if (answer.size() < 2)
        return RES_ERROR;
    handle = answer.left(2);
    return RES_OK;
}

int QzelZelDovReader::readWithHandle(const QByteArray& handle, uchar memBank, ushort address,
                                     const QByteArray& passwd, uchar count, QByteArray& data)
{
    if (!handleAndPasswordValid(handle, passwd))
        return RES_ERROR;
    QByteArray payload = handlePayload(handle, memBank, address, passwd);
    payload.append(char(count));
    QByteArray answer;
    const int result = customTagCommand(CustomReadWithHandle, payload, answer, HandlePasswdOffset);
    if (result != RES_OK)
        return result;
    if (answer.isEmpty() || answer.size() - 1 < uchar(answer.at(0)))
        return RES_ERROR;
    data = answer.mid(1, uchar(answer.at(0)));
    return RES_OK;
}

int QzelZelDovReader::writeWithHandle(const QByteArray& handle, uchar memBank, ushort address,
                                      const QByteArray& passwd, const QByteArray& data)
{
    if (!handleAndPasswordValid(handle, passwd))
        return RES_ERROR;
    QByteArray payload = handlePayload(handle, memBank, address, passwd);
    appendWithLength(payload, data);
    QByteArray answer;
    return customTagCommand(CustomWriteWithHandle, payload, answer, HandlePasswdOffset);
}

int QzelZelDovReader::writeWithHandleExt(const QByteArray& handle, uchar memBank, ushort address,
                                         const QByteArray& passwd, uchar extra,
                                         const QByteArray& data)
{
    if (!handleAndPasswordValid(handle, passwd))
        return RES_ERROR;
    QByteArray payload = handlePayload(handle, memBank, address, passwd);
    payload.append(char(extra));
    appendWithLength(payload, data);
    QByteArray answer;
    return customTagCommand(CustomWriteWithHandleExt, payload, answer, HandlePasswdOffset);
}

int QzelZelDovReader::bitCommandWithHandle(const QByteArray& prefix, const QByteArray& handle,
                                           const QByteArray& passwd, uchar bitCount,
                                           const QByteArray& bits, bool& flag,
                                           QByteArray& answer)
{
    const int bitBytes = (int(bitCount) - 1) / 8 + 1;
    if (!handleAndPasswordValid(handle, passwd) || bits.size() != bitBytes) {
        trace(3, QStringLiteral("Custom Tag Command Handle - NOK - Data"));
        return RES_ERROR;
    }
    QByteArray payload = prefix;
    payload.append(handle);
    const int passwdOffset = int(payload.size());
    payload.append(passwd);
    payload.append(char(bitCount));
    payload.append(bits);
    QByteArray result;
    const int res = customTagCommand(CustomBitCommand, payload, result, passwdOffset);
    if (res != RES_OK)
        return res;
    if (result.size() < 2 || result.size() - 2 < uchar(result.at(1)))
        return RES_ERROR;
    flag = result.at(0) == 1;
    answer = result.mid(2, uchar(result.at(1)));
    return RES_OK;
}

int QzelZelDovReader::customEpcCommand(const QString& tagId, const QByteArray& data)
{
    return idCommand(CustomEpc, tagId, data);
}

int QzelZelDovReader::customEpcCommandAlt(const QString& tagId, const QByteArray& data)
{
    return idCommand(CustomEpcAlt, tagId, data);
}

int QzelZelDovReader::userBlockCommand(const QString& tagId, uchar value, const QByteArray& data)
{
    QByteArray block(UserBlockHeader, sizeof(UserBlockHeader));
    block.append(char(uchar(data.size() + 1)));
    block.append(char(value));
    block.append(data);
    // The block is written in whole words.
    if (data.size() % 2 == 0)
        block.append('\0');
    return idCommand(CustomRaw, tagId, block);
}

int QzelZelDovReader::idCommand(uchar commandId, const QString& tagId, const QByteArray& tail,
                                QByteArray* answer)
{
    bool ok = false;
    const QByteArray id = stringToBytes(tagId, &ok);
    if (!ok)
        return RES_ERROR;
    QByteArray payload;
    appendWithLength(payload, id);
    payload.append(tail);
    QByteArray scratch;
    return customTagCommand(commandId, payload, answer ? *answer : scratch);
}

void QzelZelDovReader::acknowledgeAS399xStatusBit()
{
    commandResult(m_zelProtocolHandler->acknowledgeStatusBit(AS399xStatusBit));
}
