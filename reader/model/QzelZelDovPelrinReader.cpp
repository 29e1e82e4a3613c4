#include "QzelZelDovPelrinReader.h"

namespace {
// Temperature of the 10-bit sensor value: raw × slope + offset, in °C.
constexpr double TemperatureSlope = 0.18;
constexpr double TemperatureOffset = -89.3;
} // namespace

QzelZelDovPelrinReader::QzelZelDovPelrinReader(QzelProtocolHandlerZEL* handler, QObject* parent)
    : QzelZelDovReader(handler, parent)
{
}

QzelZelDovPelrinReader::~QzelZelDovPelrinReader() = default;

void QzelZelDovPelrinReader::decodeApplicationData(const QByteArray& data,
                                                   QMap<uint, QPair<QString, QString> >& values)
{
    if (data.size() < 4) {
        values[1] = qMakePair(QStringLiteral("PELRIN-Data"), QString::fromLatin1(data.toHex()));
        return;
    }
    const int raw = (uchar(data.at(2)) & 0x03) * 256 + uchar(data.at(3));
    const double temperature = raw * TemperatureSlope + TemperatureOffset;
    values[1] = qMakePair(QStringLiteral("Temperature"), QString::number(temperature, 'g', 6));
}
