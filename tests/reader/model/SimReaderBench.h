#ifndef SIMREADERBENCH_H
#define SIMREADERBENCH_H

// A reader simulator in a thread of its own (the reader library's commands block the test
// thread) connected to a reader manager through in-process pipes, plus a capture of trace lines.

#include "QzelPipeDevice.h"
#include "QzelReaderInterface.h"
#include "QzelReaderManager.h"
#include "QzelTrace.h"
#include "ZelReaderSimulator.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <memory>

namespace readertest {

// Frames the host sent, without heartbeat answers (group 0x90).
inline QList<ZelSimFrame> commandsOf(const ZelReaderSimulator& sim)
{
    QList<ZelSimFrame> result;
    const QList<ZelSimFrame> frames = sim.receivedFrames();
    for (const ZelSimFrame& frame : frames) {
        if (frame.group != QzelZel::Group::Interrupt)
            result.append(frame);
    }
    return result;
}

inline int countCommands(const ZelReaderSimulator& sim, QzelZel::Code code)
{
    int count = 0;
    const QList<ZelSimFrame> frames = sim.receivedFrames();
    for (const ZelSimFrame& frame : frames)
        count += frame.group == code.group && frame.code == code.code;
    return count;
}

// Sets of simulators and the pipes that lead to them; torn down in the safe order (readers
// first, then simulators, then the simulator ends of the pipes).
class SimReaderBench
{
public:
    SimReaderBench() : manager(new QzelReaderManager) { sim = newSimulator(); }

    ~SimReaderBench()
    {
        delete manager;
        qDeleteAll(m_sims);
        for (const QPointer<QzelPipeDevice>& end : std::as_const(m_simEnds))
            delete end.data();
    }

    ZelReaderSimulator* newSimulator()
    {
        auto* s = new ZelReaderSimulator;
        s->runInOwnThread();
        m_sims.append(s);
        return s;
    }

    // A new pipe with the simulator on one end; the host end is returned, open, without parent.
    QzelPipeDevice* connectPipe(const QString& name = QStringLiteral("sim-pipe"),
                                ZelReaderSimulator* s = nullptr)
    {
        auto pair = QzelPipeDevice::createPair(name, name + QStringLiteral("-reader"));
        m_simEnds.append(pair.second);
        (s ? s : sim)->attach(pair.second);
        return pair.first;
    }

    // Adds the reader at the far end of a new pipe; the manager's result.
    int addPipeReader(const QString& name = QStringLiteral("sim-pipe"), ZelReaderSimulator* s = nullptr)
    {
        return manager->addReader(connectPipe(name, s), QzelGlobal::DEVICE_Pipe);
    }

    // The simulator pulls its pipe end out: the host end reports disconnected().
    void cutPipe(ZelReaderSimulator* s = nullptr)
    {
        (s ? s : sim)->detach();
        for (const QPointer<QzelPipeDevice>& end : std::as_const(m_simEnds)) {
            if (end && end->thread() == QThread::currentThread())
                delete end.data();
        }
    }

    QzelReaderInterface* onlyReader() const
    {
        const QStringList ids = manager->readerList();
        return ids.size() == 1 ? manager->readerInterface(ids.first()) : nullptr;
    }

    ZelReaderSimulator* sim = nullptr;
    QzelReaderManager* manager;

private:
    QList<ZelReaderSimulator*> m_sims;
    QList<QPointer<QzelPipeDevice>> m_simEnds;
};

// Counts a simulator signal in the test's thread. The simulator emits in its own thread, where a
// QSignalSpy would fill its list while the test reads it; this connection is queued instead.
class SimSignalCount : public QObject
{
public:
    template <typename Signal>
    SimSignalCount(ZelReaderSimulator* sim, Signal signal)
    {
        connect(sim, signal, this, [this] { ++m_count; }, Qt::QueuedConnection);
    }

    int count() const { return m_count; }

private:
    int m_count = 0;
};

// Collects the trace lines of the process while it exists.
class TraceCapture
{
public:
    explicit TraceCapture(int level = 10)
    {
        QzelTrace::setTraceLevel(level, QzelTrace::TraceToSignal);
        m_connection = QObject::connect(QzelTrace::instance(), &QzelTrace::traceSignal,
                                        QzelTrace::instance(),
                                        [this](const QString& line) {
                                            QMutexLocker locker(&m_lock);
                                            m_lines.append(line);
                                        },
                                        Qt::DirectConnection);
    }

    ~TraceCapture()
    {
        QObject::disconnect(m_connection);
        QzelTrace::setTraceLevel(-1, QzelTrace::TraceToSignal);
    }

    QStringList lines() const
    {
        QMutexLocker locker(&m_lock);
        return m_lines;
    }

    int count(const QString& text) const
    {
        int n = 0;
        const QStringList all = lines();
        for (const QString& line : all)
            n += line.contains(text);
        return n;
    }

private:
    mutable QMutex m_lock;
    QStringList m_lines;
    QMetaObject::Connection m_connection;
};

} // namespace readertest

#endif // SIMREADERBENCH_H
