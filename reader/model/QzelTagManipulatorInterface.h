#ifndef QZELTAGMANIPULATORINTERFACE_H
#define QZELTAGMANIPULATORINTERFACE_H

#include <QByteArray>
#include <QString>

class QzelReaderInterface;

// Tag memory access offered by a reader. Tag IDs travel as text (see QzelGlobal::bytesToString);
// every operation returns a reader result code.
class QzelTagManipulatorInterface
{
public:
    virtual ~QzelTagManipulatorInterface() = default;

    virtual int readFromTag(const QString& tagId, uchar memBank, ushort address,
                            const QByteArray& passwd, uchar wordCount, QByteArray& data) = 0;
    virtual int writeToTag(const QString& tagId, uchar memBank, ushort address,
                           const QByteArray& passwd, const QByteArray& data) = 0;
    // The reader object that carries out the operations.
    virtual QzelReaderInterface* reader() = 0;
};

#endif // QZELTAGMANIPULATORINTERFACE_H
