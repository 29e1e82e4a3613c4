#ifndef QZELGEN2MANIPULATORINTERFACE_H
#define QZELGEN2MANIPULATORINTERFACE_H

#include "QzelTagManipulatorInterface.h"

// The further operations of EPC Class-1 Generation-2 tags. Passwords are 4 bytes, handles 2.
class QzelGen2ManipulatorInterface : public QzelTagManipulatorInterface
{
public:
    ~QzelGen2ManipulatorInterface() override = default;

    virtual int lockTag(const QString& tagId, uchar lockMode, uchar memory,
                        const QByteArray& passwd) = 0;
    virtual int killTag(const QString& tagId, uchar rfu, uchar recom,
                        const QByteArray& killPasswd) = 0;
    virtual int customCommandRaw(const QByteArray& tagId, uchar memBank, ushort address,
                                 const QByteArray& passwd, uchar count,
                                 const QByteArray& data) = 0;
    virtual int getTagHandle(const QString& tagId, QByteArray& handle) = 0;
    virtual int readWithHandle(const QByteArray& handle, uchar memBank, ushort address,
                               const QByteArray& passwd, uchar count, QByteArray& data) = 0;
    virtual int writeWithHandle(const QByteArray& handle, uchar memBank, ushort address,
                                const QByteArray& passwd, const QByteArray& data) = 0;
    virtual int writeWithHandleExt(const QByteArray& handle, uchar memBank, ushort address,
                                   const QByteArray& passwd, uchar extra,
                                   const QByteArray& data) = 0;
    virtual int bitCommandWithHandle(const QByteArray& prefix, const QByteArray& handle,
                                     const QByteArray& passwd, uchar bitCount,
                                     const QByteArray& bits, bool& flag,
                                     QByteArray& answer) = 0;
    virtual int customEpcCommand(const QString& tagId, const QByteArray& data) = 0;
    virtual int customEpcCommandAlt(const QString& tagId, const QByteArray& data) = 0;
    virtual int userBlockCommand(const QString& tagId, uchar value, const QByteArray& data) = 0;
};

#endif // QZELGEN2MANIPULATORINTERFACE_H
