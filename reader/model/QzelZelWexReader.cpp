#include "QzelZelWexReader.h"

#include "QzelProtocolHandlerZEL.h"

using namespace QzelGlobal;

namespace {
// The active family answers slowly: the radio link lies between reader and tag.
constexpr int WexResponseTimeoutMs = 5000;
constexpr ushort ParamRssiEnable = 0;
constexpr int RssiMinimum = -120;
constexpr int RssiMaximum = -30;
constexpr uchar CustomAcknowledge = 1;
constexpr uchar TriggerButton = 1;
// Only this reader module with tags of this first ID byte reports state words.
constexpr int StateReaderModule = 4;
constexpr uchar StateTagPrefix = 1;

const QStringList& rssiNames()
{
    static const QStringList names = { QStringLiteral("RSSI") };
    return names;
}

QString stateName(uchar low)
{
    switch (low) {
    case 0x00:
        return QStringLiteral("Idle");
    case 0x01:
        return QStringLiteral("SOS NOK");
    case 0x02:
        return QStringLiteral("FALL NOK");
    case 0x03:
        return QStringLiteral("OS NOK");
    case 0x81:
        return QStringLiteral("SOS OK");
    case 0x82:
        return QStringLiteral("FALL OK");
    case 0x83:
        return QStringLiteral("OS OK");
    case 0x84:
        return QStringLiteral("MISSING NOK");
    default:
        return QStringLiteral("Unknown");
    }
}

struct StateFlag {
    ushort mask;
    const char* name;
};

const StateFlag StateFlags[] = { { 0x0100, "GSM" },  { 0x0200, "GPS" }, { 0x0400, "CHARGE" },
                                 { 0x1000, "FIX" },  { 0x2000, "ERR" }, { 0x4000, "WDR" },
                                 { 0x8000, "OUTDOOR" } };
} // namespace

QzelZelWexReader::QzelZelWexReader(QzelProtocolHandlerZEL* handler, QObject* parent)
    : QzelZelReader(handler, parent)
{
    handler->setResponseTimeout(WexResponseTimeoutMs);
    m_statusBitNames.insert(0, QStringLiteral("AT91_SPURIOUS_BIT"));
    m_statusBitNames.insert(4, QStringLiteral("EEPROM_STATUS_BIT"));
    m_statusBitNames.insert(16, QStringLiteral("CC110X_STATUS_BIT"));
    m_statusBitNames.insert(17, QStringLiteral("CC110X_RX_FRAME_BUFFER_OVRN"));
    m_statusBitNames.insert(18, QStringLiteral("CC110X_TX_FRAME_BUFFER_OVRN"));
    m_statusBitNames.insert(19, QStringLiteral("CC110X_ERROR_ON_INIT"));
}

QzelZelWexReader::~QzelZelWexReader() = default;

int QzelZelWexReader::readSettings()
{
    QByteArray value;
    int result = getParam(ParamRssiEnable, value);
    if (result == RES_OK && value.size() != 1)
        result = RES_ERROR;
    const bool on = result == RES_OK && uchar(value.at(0)) == 1;
    emit changedRssiEnable(on, 1, rssiNames(), RssiMinimum, RssiMaximum);
    if (result != RES_OK)
        return result;
    emit changedRssiEnable(on, 1, rssiNames(), RssiMinimum, RssiMaximum);
    return RES_OK;
}

QzelTagManipulatorInterface* QzelZelWexReader::getTagManipulator()
{
    return static_cast<QzelTagManipulatorInterface*>(this);
}

QzelReaderInterface* QzelZelWexReader::reader()
{
    return this;
}

void QzelZelWexReader::getRssiChildren(QStringList& names, QList<int>& minima, QList<int>& maxima,
                                       QStringList& units)
{
    names = rssiNames();
    minima = { RssiMinimum };
    maxima = { RssiMaximum };
    units = { QStringLiteral("dB") };
}

QString QzelZelWexReader::notificationName(uchar)
{
    return QString();
}

void QzelZelWexReader::decodeApplicationData(const QByteArray&,
                                             QMap<uint, QPair<QString, QString> >&)
{
}

bool QzelZelWexReader::handleCyclicInventory(const QzelGlobal::TagEvent& event)
{
    if (m_acknowledgeTags)
        acknowledgeTag(event.tagIdBytes);
    return true;
}

int QzelZelWexReader::acknowledgeTag(const QByteArray& tagId)
{
    QByteArray payload;
    payload.append(char(uchar(tagId.size())));
    payload.append(tagId);
    QByteArray answer;
    return runTagCommand([&] {
        return m_zelProtocolHandler->customTagCommand(CustomAcknowledge, payload, answer);
    }, 1);
}

QByteArray QzelZelWexReader::convertRssi(const QByteArray&, const QByteArray& rawRssi)
{
    if (rawRssi.size() != 2)
        return QByteArray();
    const int dbm = qint16(ushort(uchar(rawRssi.at(0)) << 8 | uchar(rawRssi.at(1))));
    QByteArray result;
    if (dbm <= RssiMinimum || dbm >= RssiMaximum) {
        result.append(char(dbm <= RssiMinimum ? 0 : 100));
        result.append(char((dbm - 120) & 0xFF));
    } else {
        result.append(char((dbm - RssiMinimum) * 100 / (RssiMaximum - RssiMinimum)));
        result.append(char(dbm & 0xFF));
    }
    return result;
}

QString QzelZelWexReader::getTriggerName(const QByteArray&, uchar trigger)
{
    return trigger == TriggerButton ? QStringLiteral("Button") : QStringLiteral("Unknown");
}

QString QzelZelWexReader::getStateName(const QByteArray& tagId, ushort state)
{
    if (m_readerModule != StateReaderModule || tagId.isEmpty()
        || uchar(tagId.at(0)) != StateTagPrefix)
        return QStringLiteral("Unknown");
    QStringList flags;
    for (const StateFlag& flag : StateFlags) {
        if (state & flag.mask)
            flags.append(QLatin1String(flag.name));
    }
    return stateName(uchar(state & 0xFF)) + QStringLiteral(" - ") + flags.join(QLatin1Char(','));
}

int QzelZelWexReader::readFromTag(const QString& tagId, uchar memBank, ushort address,
                                  const QByteArray& passwd, uchar wordCount, QByteArray& data)
{
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->readFromTag(id, memBank, address, passwd, wordCount, data);
    }, 1);
}

int QzelZelWexReader::writeToTag(const QString& tagId, uchar memBank, ushort address,
                                 const QByteArray& passwd, const QByteArray& data)
{
    return runTagCommand(tagId, [&](const QByteArray& id) {
        return m_zelProtocolHandler->writeToTag(id, memBank, address, passwd, data);
    }, 1);
}
