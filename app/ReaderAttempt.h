#ifndef READERATTEMPT_H
#define READERATTEMPT_H

#include <QString>
#include <QtGlobal>

class QThread;
class QzelZelDovReader;

// One try at a new reader on a port: the reader library opens the port, asks the device for its
// type and initialises the reader, then the attenuation is set. Every one of these commands waits
// for its answer, up to seconds in all with a device that never answers; so the scan controller
// runs the try in a thread of its own.
// Threading: run() works in the calling thread, on objects it makes there; the reader it yields has
// been moved to the thread named, which takes it over (and deletes it) once run() has returned.
class ReaderAttempt
{
public:
    enum Outcome {
        // The port could not be opened.
        NoDevice,
        // No reader could be set up on the open port.
        NotCreated,
        NoReader,
        WrongType,
        // The reader went away during the attempt.
        Lost,
        // The reader is there, but refused the attenuation.
        AttenuationRefused,
        Connected,
    };

    struct Result
    {
        Outcome outcome = NotCreated;
        // Set for AttenuationRefused and Connected: without parent, in the thread named to run().
        QzelZelDovReader* reader = nullptr;
    };

    static Result run(const QString& port, quint16 attenuation, QThread* readerThread);
};

#endif // READERATTEMPT_H
