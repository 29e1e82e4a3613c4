#ifndef QZELREADERFACTORY_H
#define QZELREADERFACTORY_H

#include "QzelReaderGlobal.h"

class QIODevice;
class QzelReaderInterface;
class QzelReaderManager;

// Builds the protocol handler for an open device, asks the reader for its type word and creates
// the matching reader class, uninitialised, with the manager as parent.
class QzelReaderFactory
{
public:
    // Null when the reader type cannot be read or is unknown; the device is then closed and
    // deleted together with the handler.
    static QzelReaderInterface* createReader(QIODevice* device, QzelGlobal::DeviceType type,
                                             QzelReaderManager* parent);

private:
    QzelReaderFactory() = delete;
};

#endif // QZELREADERFACTORY_H
