#ifndef QZELZELIOCOMMANDS_H
#define QZELZELIOCOMMANDS_H

#include "QzelZelCommandPattern.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

// The commands around the reader's inputs and outputs: general purpose I/O, antenna selection,
// notifications and status bits. One function per command over the engine.
//
// Threads: the caller's thread, one command at a time.
class QzelZelIoCommands : public QzelZelCommandPattern
{
public:
    QzelZelIoCommands(QzelZelEngine& engine, const QzelTraceModule& trace);

    // --- GPIO ---
    int getGPIOCaps(ulong& mask, ulong& output, ulong& input);
    int getGPIODirection(ulong& direction);
    int setGPIODirection(ulong direction);
    int getGPIO(ulong& values);
    int setGPIO(ulong mask);
    int clearGPIO(ulong mask);

    // --- antennas ---
    int setAntennaSequence(QList<QPair<uchar, ulong> > sequence);
    int getAntennaSequence(QList<QPair<uchar, ulong> >& sequence);
    int setWorkingAntenna(uchar antenna);
    int getWorkingAntenna(uchar& antenna);

    // --- notifications ---
    int activateNotification(uchar id);
    int deactivateNotification(uchar id);

    // --- status bits ---
    int acknowledgeStatusBit(uchar bit);

private:
    int gpioRead(QzelZel::Code code, const QString& name, const QString& tryingText, const QString& okText,
                 ulong& value);
    int gpioWrite(QzelZel::Code code, const QString& name, const QString& tryingText, const QString& okText,
                  ulong value);
};

#endif // QZELZELIOCOMMANDS_H
