#include "ZelReaderOutput.h"

#include "QzelReaderGlobal.h"
#include "QzelSerialPortInfo.h"
#include "QzelTagReadEvent.h"

#include <QJsonDocument>
#include <QStringList>
#include <QTextStream>

#include <tuple>

ZelReaderOutput::ZelReaderOutput(QTextStream* out, bool json)
    : m_out(out)
    , m_json(json)
{
}

void ZelReaderOutput::line(const QJsonObject& json, const QString& text)
{
    if (m_json)
        *m_out << QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) << '\n';
    else
        *m_out << text << '\n';
    m_out->flush();
}

bool ZelReaderOutput::failed() const
{
    return m_out->status() != QTextStream::Ok;
}

QString ZelReaderOutput::field(const QString& label, const QString& value)
{
    return QStringLiteral("%1 %2").arg(label + QLatin1Char(':'), -20).arg(value);
}

QString ZelReaderOutput::hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

void ZelReaderOutput::port(const QzelSerialPortInfo& info, bool isReader)
{
    QJsonObject json{
        {QStringLiteral("portName"), info.portName},
        {QStringLiteral("friendName"), info.friendName},
        {QStringLiteral("vendorID"), int(info.vendorID)},
        {QStringLiteral("productID"), int(info.productID)},
        {QStringLiteral("isReader"), isReader},
    };
    QString text = QStringLiteral("%1  %2:%3  %4")
                       .arg(info.portName)
                       .arg(info.vendorID, 4, 16, QLatin1Char('0'))
                       .arg(info.productID, 4, 16, QLatin1Char('0'))
                       .arg(info.friendName);
    if (isReader)
        text += QStringLiteral("  ") + tr("[Zelmont reader]");
    line(json, text);
}

void ZelReaderOutput::tag(const QzelGlobal::TagReadEvent& tag)
{
    QJsonObject json{{QStringLiteral("tagId"), tag.tagId}};
    QStringList text{tag.tagId};
    if (tag.rssi && !tag.rssi->isEmpty()) {
        const int percent = quint8(tag.rssi->at(0));
        json.insert(QStringLiteral("rssi"), percent);
        text << tr("rssi %1%").arg(percent);
    }
    if (tag.antennaId) {
        json.insert(QStringLiteral("antennaId"), int(*tag.antennaId));
        text << tr("antenna %1").arg(*tag.antennaId);
    }
    if (tag.readFrequency) {
        json.insert(QStringLiteral("readFrequency"), qint64(*tag.readFrequency));
        text << tr("frequency %1").arg(*tag.readFrequency);
    }
    if (tag.memory) {
        json.insert(QStringLiteral("memBank"), int(tag.memory->bank));
        json.insert(QStringLiteral("memAddr"), int(tag.memory->address));
        json.insert(QStringLiteral("memData"), hex(tag.memory->data));
        text << tr("bank %1 address %2 data %3").arg(tag.memory->bank).arg(tag.memory->address).arg(hex(tag.memory->data));
    }
    line(json, text.join(QStringLiteral("  ")));
}

void ZelReaderOutput::identity(const ZelReaderIdentity& identity)
{
    const QJsonObject json{
        {QStringLiteral("readerId"), identity.readerId},
        {QStringLiteral("serialNumber"), identity.serialNumber},
        {QStringLiteral("readerType"), qint64(identity.readerType)},
        {QStringLiteral("readerTypeString"), identity.readerTypeString},
        {QStringLiteral("readerTypeText"), identity.readerTypeText},
        {QStringLiteral("hardwareRevisionString"), identity.hardwareRevisionString},
        {QStringLiteral("softwareRevisionString"), identity.softwareRevisionString},
        {QStringLiteral("bootloaderRevisionString"), identity.bootloaderRevisionString},
        {QStringLiteral("currentSystem"), identity.currentSystem},
        {QStringLiteral("currentSystemString"), identity.currentSystemString},
        {QStringLiteral("antennaCount"), identity.antennaCount},
        {QStringLiteral("readerName"), identity.readerName},
        {QStringLiteral("readerLocation"), identity.readerLocation},
        {QStringLiteral("tagType"), identity.tagType},
    };
    const QStringList text{
        field(tr("Reader id"), identity.readerId),
        field(tr("Serial number"), identity.serialNumber),
        field(tr("Reader type"), QStringLiteral("%1 (%2)").arg(identity.readerTypeString, identity.readerTypeText)),
        field(tr("Hardware"), identity.hardwareRevisionString),
        field(tr("Software"), identity.softwareRevisionString),
        field(tr("Bootloader"), identity.bootloaderRevisionString),
        field(tr("Current system"), identity.currentSystemString),
        field(tr("Antennas"), QString::number(identity.antennaCount)),
        field(tr("Name"), identity.readerName),
        field(tr("Location"), identity.readerLocation),
        field(tr("Tag type"), QString::number(identity.tagType)),
    };
    line(json, text.join(QLatin1Char('\n')));
}

void ZelReaderOutput::attenuation(ushort maximum, ushort current)
{
    const QJsonObject json{
        {QStringLiteral("maxAttenuation"), int(maximum)},
        {QStringLiteral("currentAttenuation"), int(current)},
    };
    line(json, field(tr("Maximum attenuation"), QString::number(maximum)) + QLatin1Char('\n')
                   + field(tr("Current attenuation"), QString::number(current)));
}

void ZelReaderOutput::tagMemory(const QString& tagId, uchar bank, ushort address, const QByteArray& data)
{
    const QJsonObject json{
        {QStringLiteral("tagId"), tagId},
        {QStringLiteral("memBank"), int(bank)},
        {QStringLiteral("memAddr"), int(address)},
        {QStringLiteral("memData"), hex(data)},
    };
    line(json, hex(data));
}

void ZelReaderOutput::gpio(quint32 values)
{
    const QJsonObject json{{QStringLiteral("gpioValues"), qint64(values)}};
    line(json, QStringLiteral("0x%1").arg(values, 8, 16, QLatin1Char('0')));
}

void ZelReaderOutput::param(ushort address, const QByteArray& value)
{
    const QJsonObject json{
        {QStringLiteral("address"), int(address)},
        {QStringLiteral("value"), hex(value)},
    };
    line(json, hex(value));
}

void ZelReaderOutput::epcIdentity(const QzelGlobal::EpcIdentity& identity)
{
    QJsonObject json{{QStringLiteral("scheme"), identity.scheme}};
    QStringList text{field(tr("Scheme"), identity.scheme)};
    if (identity.filter >= 0) {
        json.insert(QStringLiteral("filter"), identity.filter);
        text << field(tr("Filter"), QString::number(identity.filter));
    }
    const QList<std::tuple<const char*, QString, QString>> fields = {
        {"pureIdentity", tr("Pure identity"), identity.pureIdentity},
        {"tagUri", tr("Tag URI"), identity.tagUri},
        {"elementString", tr("Element string"), identity.elementString},
        {"gtin", tr("GTIN"), identity.gtin},
        {"sscc", tr("SSCC"), identity.sscc},
        {"gln", tr("GLN"), identity.gln},
        {"extension", tr("Extension"), identity.extension},
        {"grai", tr("GRAI"), identity.grai},
        {"giai", tr("GIAI"), identity.giai},
        {"gdti", tr("GDTI"), identity.gdti},
        {"serial", tr("Serial"), identity.serial},
    };
    for (const auto& [key, label, value] : fields) {
        if (value.isEmpty())
            continue;
        json.insert(QLatin1String(key), value);
        text << field(label, value);
    }
    line(json, text.join(QLatin1Char('\n')));
}

QString ZelReaderOutput::resultName(int result)
{
    switch (result) {
    case QzelGlobal::RES_OK:
        return QStringLiteral("RES_OK");
    case QzelGlobal::RES_ERROR:
        return QStringLiteral("RES_ERROR");
    case QzelGlobal::RES_COMMERROR:
        return QStringLiteral("RES_COMMERROR");
    case QzelGlobal::RES_NORESPONSE:
        return QStringLiteral("RES_NORESPONSE");
    case QzelGlobal::RES_NA:
        return QStringLiteral("RES_NA");
    case QzelGlobal::RES_TAG_A0:
    case QzelGlobal::RES_TAG_A1:
    case QzelGlobal::RES_TAG_A2:
    case QzelGlobal::RES_TAG_A3:
    case QzelGlobal::RES_TAG_A4:
        return QStringLiteral("RES_TAG_A%1").arg(result - QzelGlobal::RES_TAG_A0);
    default:
        return QString::number(result);
    }
}

QString ZelReaderOutput::failureMessage(const QString& operation, int result)
{
    QString meaning;
    switch (result) {
    case QzelGlobal::RES_ERROR:
        meaning = tr("the reader answered with an error, or the request could not be sent");
        break;
    case QzelGlobal::RES_COMMERROR:
        meaning = tr("the connection to the reader is gone");
        break;
    case QzelGlobal::RES_NORESPONSE:
        meaning = tr("the reader did not answer in time");
        break;
    case QzelGlobal::RES_NA:
        meaning = tr("not available on this reader");
        break;
    case QzelGlobal::RES_TAG_A0:
    case QzelGlobal::RES_TAG_A1:
    case QzelGlobal::RES_TAG_A2:
    case QzelGlobal::RES_TAG_A3:
    case QzelGlobal::RES_TAG_A4:
        meaning = tr("the tag operation failed with reader status 0xA%1").arg(result - QzelGlobal::RES_TAG_A0);
        break;
    default:
        meaning = tr("unexpected result");
        break;
    }
    return tr("%1 failed: %2 (%3)").arg(operation, resultName(result), meaning);
}
