#include "QzelZelIoCommands.h"

#include "QzelReaderGlobal.h"
#include "QzelTraceModule.h"

using QzelGlobal::RES_OK;

QzelZelIoCommands::QzelZelIoCommands(QzelZelEngine& engine, const QzelTraceModule& trace)
    : QzelZelCommandPattern(engine, trace)
{
}

// ---------------------------------------------------------------------------------------------
// GPIO

int QzelZelIoCommands::getGPIOCaps(ulong& mask, ulong& output, ulong& input)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get GPIO Caps - Trying to get GPIO Caps"));
    const Command cmd = command(QzelZel::GetGPIOCaps, QStringLiteral("Get GPIO Caps"),
                                QStringLiteral("Get GPIO Caps - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 12, 12, answer);
    if (r != RES_OK)
        return r;
    mask = be32(answer, 0);
    output = be32(answer, 4);
    input = be32(answer, 8);
    m_trace.trace(TraceCommand, QStringLiteral("Get GPIO Caps - OK : Mask   = ") + hex8(mask) + QStringLiteral(" Output = ")
                            + hex8(output) + QStringLiteral(" Input  = ") + hex8(input));
    return RES_OK;
}

int QzelZelIoCommands::gpioRead(QzelZel::Code code, const QString& name, const QString& tryingText,
                                     const QString& okText, ulong& value)
{
    m_trace.trace(TraceCommand, tryingText);
    const Command cmd = command(code, name, name + QStringLiteral(" - NOK - Payl"), false);
    QByteArray answer;
    const int r = readCommand(cmd, QByteArray(), 4, 4, answer);
    if (r != RES_OK)
        return r;
    value = be32(answer, 0);
    m_trace.trace(TraceCommand, okText + hex8(value));
    return RES_OK;
}

int QzelZelIoCommands::gpioWrite(QzelZel::Code code, const QString& name, const QString& tryingText,
                                      const QString& okText, ulong value)
{
    m_trace.trace(TraceCommand, tryingText + hex8(value));
    QByteArray payload;
    appendBe32(payload, quint32(value));
    return statusCommand(command(code, name, name + QStringLiteral(" - NOK - Payl"), false), payload, okText);
}

int QzelZelIoCommands::getGPIODirection(ulong& direction)
{
    return gpioRead(QzelZel::GetGPIODirection, QStringLiteral("Get GPIO Direction"),
                    QStringLiteral("Get GPIO Direction - Trying to get GPIO Direction"),
                    QStringLiteral("Get GPIO Direction - OK : Direction = "), direction);
}

int QzelZelIoCommands::setGPIODirection(ulong direction)
{
    return gpioWrite(QzelZel::SetGPIODirection, QStringLiteral("Set GPIO Direction"),
                     QStringLiteral("Set GPIO Direction - Trying to set GPIO Direction: Direction = "),
                     QStringLiteral("Set GPIO Direction - OK"), direction);
}

int QzelZelIoCommands::getGPIO(ulong& values)
{
    return gpioRead(QzelZel::GetGPIO, QStringLiteral("Get GPIO"), QStringLiteral("Get GPIO - Trying to get GPIO Value"),
                    QStringLiteral("Get GPIO Value - OK : Mask = "), values);
}

int QzelZelIoCommands::setGPIO(ulong mask)
{
    return gpioWrite(QzelZel::SetGPIO, QStringLiteral("Set GPIO"), QStringLiteral("Set GPIO - Trying to set GPIO: Mask = "),
                     QStringLiteral("Set GPIO - OK"), mask);
}

int QzelZelIoCommands::clearGPIO(ulong mask)
{
    return gpioWrite(QzelZel::ClearGPIO, QStringLiteral("Clear GPIO"), QStringLiteral("Clear GPIO - Trying to clear GPIO: Mask = "),
                     QStringLiteral("Clear GPIO - OK "), mask);
}

// ---------------------------------------------------------------------------------------------
// Antennas

int QzelZelIoCommands::setAntennaSequence(QList<QPair<uchar, ulong> > sequence)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set Antenna Sequence - Trying to set antenna sequence"));
    QByteArray payload;
    payload.append(char(uchar(sequence.size())));
    for (int i = 0; i < sequence.size(); ++i) {
        m_trace.trace(TraceCommand, QStringLiteral("[%1] Antenna #%2 for %3ms")
                                .arg(i)
                                .arg(uint(sequence.at(i).first))
                                .arg(qulonglong(sequence.at(i).second)));
        payload.append(char(sequence.at(i).first));
        appendBe32(payload, quint32(sequence.at(i).second));
    }
    return statusCommand(command(QzelZel::SetAntennaSequence, QStringLiteral("Set Antenna Sequence"),
                                 QStringLiteral("Set Antenna Sequence - NOK - Payl"), true),
                         payload, QStringLiteral("Set Antenna Sequence - OK"));
}

int QzelZelIoCommands::getAntennaSequence(QList<QPair<uchar, ulong> >& sequence)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Antenna Sequence - Trying to get antenna sequence"));
    const Command cmd = command(QzelZel::GetAntennaSequence, QStringLiteral("Get Antenna Sequence"),
                                QStringLiteral("Get Antenna Sequence - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 2, -1, answer);
    if (r != RES_OK)
        return r;
    const int n = uchar(answer.at(1));
    if (answer.size() != 2 + 5 * n)
        return negativeAnswer(cmd.nokText, answer, true);
    sequence.clear();
    QString okText = QStringLiteral("Get Antenna Sequence - OK:");
    for (int i = 0; i < n; ++i) {
        const uchar antenna = uchar(answer.at(2 + 5 * i));
        const ulong time = be32(answer, 3 + 5 * i);
        sequence.append(qMakePair(antenna, time));
        okText += QStringLiteral(" [") + QString::number(i) + QStringLiteral("] Antenna #") + QString::number(antenna)
                  + QStringLiteral(" for ") + QString::number(time) + QStringLiteral("ms");
    }
    m_trace.trace(TraceCommand, okText);
    return RES_OK;
}

int QzelZelIoCommands::setWorkingAntenna(uchar antenna)
{
    m_trace.trace(TraceCommand, QStringLiteral("Set Working Antenna - Trying to set antenna single to #")
                            + QString::number(antenna));
    return statusCommand(command(QzelZel::SetWorkingAntenna, QStringLiteral("Set Working Antenna"),
                                 QStringLiteral("Set Working Antenna - NOK - Payl"), true),
                         QByteArray(1, char(antenna)), QStringLiteral("Set Working Antenna - OK"));
}

int QzelZelIoCommands::getWorkingAntenna(uchar& antenna)
{
    m_trace.trace(TraceCommand, QStringLiteral("Get Working Antenna - Trying to get antenna sequence"));
    const Command cmd = command(QzelZel::GetWorkingAntenna, QStringLiteral("Get Working Antenna"),
                                QStringLiteral("Get Working Antenna - NOK - Payl"), true);
    QByteArray answer;
    const int r = statusReadCommand(cmd, QByteArray(), 2, -1, answer);
    if (r != RES_OK)
        return r;
    antenna = uchar(answer.at(1));
    m_trace.trace(TraceCommand, QStringLiteral("Get Working Antenna - OK: ") + QString::number(antenna));
    return RES_OK;
}

// ---------------------------------------------------------------------------------------------
// Notifications

int QzelZelIoCommands::activateNotification(uchar id)
{
    m_trace.trace(TraceCommand, QStringLiteral("Activate Notfication - Trying to activate notifcation: Id = ")
                            + QString::number(id));
    return statusCommand(command(QzelZel::ActivateNotification, QStringLiteral("Activate Notfication"),
                                 QStringLiteral("Activate Notfication - NOK - Payl"), false),
                         QByteArray(1, char(id)), QStringLiteral("Activate Notfication - OK"));
}

int QzelZelIoCommands::deactivateNotification(uchar id)
{
    m_trace.trace(TraceCommand, QStringLiteral("Deactivate Notfication - Trying to deactivate notifcation: Id = ")
                            + QString::number(id));
    return statusCommand(command(QzelZel::DeactivateNotification, QStringLiteral("Deactivate Notfication"),
                                 QStringLiteral("Deactivate Notfication - NOK - Payl"), false),
                         QByteArray(1, char(id)), QStringLiteral("Deactivate Notfication - OK"));
}

// ---------------------------------------------------------------------------------------------
// Status bits

int QzelZelIoCommands::acknowledgeStatusBit(uchar bit)
{
    m_trace.trace(TraceCommand, QStringLiteral("Acknowledge Status Bit - Trying to Acknowledge Status Bit ")
                            + QString::number(bit));
    return statusCommand(command(QzelZel::AcknowledgeStatusBit, QStringLiteral("Acknowledge Status Bit"),
                                 QStringLiteral("Acknowledge Status Bit - NOK - Payl"), true),
                         QByteArray(1, char(bit)), QStringLiteral("Acknowledge Status Bit - OK"));
}
