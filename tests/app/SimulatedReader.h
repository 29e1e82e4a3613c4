#ifndef SIMULATEDREADER_H
#define SIMULATEDREADER_H

// The reader simulator plugged in the way a user's reader is: a pseudo-terminal announced as a
// virtual USB serial port with the reader's vendor and product id, found by the normal port
// enumeration. The simulator runs in a thread of its own, since reader commands block the thread
// that sends them.

#include "QzelZelProtocol.h"
#include "ZelReaderSimulator.h"
#include "ZelSimTag.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace apptest {

const QByteArray TagA = QByteArray::fromHex("300833B2DDD9014000000001");
const QString TagAText = QStringLiteral("30-08-33-B2-DD-D9-01-40-00-00-00-01");
const QByteArray TagB = QByteArray::fromHex("E2801160600002054C1A2B3C");

// Points the virtual serial ports at a folder of this test program alone, so that simulators of
// tests running at the same time stay invisible to it.
class PrivatePortFolder
{
public:
    PrivatePortFolder()
    {
        if (m_dir.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

class SimulatedReader
{
public:
    SimulatedReader() : sim(new ZelReaderSimulator)
    {
        sim->runInOwnThread();
        sim->setInventoryInterval(20);
    }
    ~SimulatedReader() { delete sim; }
    SimulatedReader(const SimulatedReader&) = delete;
    SimulatedReader& operator=(const SimulatedReader&) = delete;

    bool plugIn(QString* error = nullptr)
    {
        return sim->servePty(QStringLiteral("reader"), error);
    }

    // Reads the tag `times` times, as cyclic inventory interrupts.
    void read(const QByteArray& epc, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            sim->sendInterrupt(QzelZel::Interrupt::CyclicInventory, ZelSimTag(epc).elementList());
    }

    // The reader goes away when it is told to stop the inventory, without answering: a scan that has
    // its tenth read then ends with its stop unanswered and the reader gone.
    void unplugAtTheStop()
    {
        ZelReaderSimulator* simulator = sim;
        simulator->setSilent(QzelZel::CyclicInventory, true);
        QObject::connect(simulator, &ZelReaderSimulator::frameReceived, simulator,
                         [simulator](quint8 group, quint8 code, const QByteArray& payload) {
                             if (group == QzelZel::CyclicInventory.group && code == QzelZel::CyclicInventory.code
                                 && payload == QByteArray(1, '\0'))
                                 simulator->unplug();
                         }, Qt::DirectConnection);
    }

    // The GPIO commands received, as "set <mask>" and "clear <mask>", in order.
    QStringList gpioCommands() const
    {
        QStringList result;
        const QList<ZelSimFrame> frames = sim->receivedFrames();
        for (const ZelSimFrame& frame : frames) {
            if (frame.group != QzelZel::Group::Gpio || frame.payload.size() != 4)
                continue;
            const quint32 mask = (quint32(quint8(frame.payload[0])) << 24)
                | (quint32(quint8(frame.payload[1])) << 16) | (quint32(quint8(frame.payload[2])) << 8)
                | quint32(quint8(frame.payload[3]));
            if (frame.code == QzelZel::SetGPIO.code)
                result.append(QStringLiteral("set %1").arg(mask));
            else if (frame.code == QzelZel::ClearGPIO.code)
                result.append(QStringLiteral("clear %1").arg(mask));
        }
        return result;
    }

    int commandCount(QzelZel::Code command) const
    {
        int count = 0;
        const QList<ZelSimFrame> frames = sim->receivedFrames();
        for (const ZelSimFrame& frame : frames)
            count += frame.group == command.group && frame.code == command.code;
        return count;
    }

    ZelReaderSimulator* sim;
};

} // namespace apptest

#endif // SIMULATEDREADER_H
