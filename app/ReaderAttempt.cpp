#include "ReaderAttempt.h"

#include "QzelReaderManager.h"
#include "QzelZelDovReader.h"

#include <QThread>

using namespace QzelGlobal;

ReaderAttempt::Result ReaderAttempt::run(const QString& port, quint16 attenuation, QThread* readerThread)
{
    // A manager of this thread: the reader and everything it makes belong to this thread until
    // the reader is handed over.
    QzelReaderManager manager;
    const QzelReaderManager::Result added = manager.addSerialReader(port);
    if (added == READER_NO_DEVICE)
        return {NoDevice};
    if (added == READER_NOT_CREATED)
        return {NotCreated};

    const QStringList ids = manager.readerList();
    if (ids.isEmpty())
        return {NoReader};
    auto* reader = qobject_cast<QzelZelDovReader*>(manager.readerInterface(ids.first()));
    if (!reader)
        return {WrongType};

    const bool set = reader->setAttenuation(attenuation) == RES_OK;
    if (reader->state() == STATE_OFFLINE)
        return {Lost};
    manager.releaseReader(ids.first());
    reader->handOverTo(readerThread);
    return {set ? Connected : AttenuationRefused, reader};
}
