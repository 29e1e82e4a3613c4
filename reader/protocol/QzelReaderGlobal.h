#ifndef QZELREADERGLOBAL_H
#define QZELREADERGLOBAL_H

#include <QByteArray>
#include <QString>
#include <QVariant>

// Vocabulary shared by the protocol handlers, the reader classes and their clients. It lives
// beside the protocol because the handlers need the device kinds and the reader model library
// builds on the protocol library.
namespace QzelGlobal {

// Kind of I/O device a protocol handler runs over. Value 3 is not assigned; a handler given any
// value outside this list neither reads nor writes its device.
enum DeviceType {
    DEVICE_Serial = 0,
    DEVICE_TCP = 1,
    DEVICE_LocalSocket = 2,
    DEVICE_Pipe = 4,
    DEVICE_HID = 5
};

// Result of a protocol or reader operation. 0..3 are the protocol handler's own codes, passed
// through unchanged by the reader layer; 4..9 come from the reader layer only.
enum ResultCode {
    RES_OK = 0,
    RES_ERROR = 1,        // error answer, malformed answer, invalid arguments or write failure
    RES_COMMERROR = 2,    // the device is gone; nothing was sent
    RES_NORESPONSE = 3,   // no answer within the time-out
    RES_NA = 4,           // not available on this reader
    RES_TAG_A0 = 5,       // tag operation failed with reader status 0xA0
    RES_TAG_A1 = 6,
    RES_TAG_A2 = 7,
    RES_TAG_A3 = 8,
    RES_TAG_A4 = 9
};

// Reader state, as carried by changedState. Value 2 is not used.
enum ReaderState {
    STATE_ONLINE = 0,
    STATE_OFFLINE = 1,
    STATE_NOT_RESPONDING = 3
};

// Reader activity, as carried by changedAction.
enum ReaderAction {
    ACTION_OFFLINE = 0,
    ACTION_IDLE = 1,
    ACTION_SCANNING = 2
};

// Result of the reader manager's add operations.
enum Result {
    READER_OK = 0,
    READER_NO_DEVICE = 1,
    READER_NOT_CREATED = 2,
    READER_DUPLICATE = 3
};

// Tag type code of a reader and of every tag read it delivers.
enum TagType {
    TAG_PASSIVE_VARIANT9 = 0,  // passive reader of variant 9 whose settings parameter 0 was read
    TAG_EPC_C1G2 = 1,          // passive reader, EPC Class-1 Generation-2 tags (the default)
    TAG_PASSIVE_MODE3 = 2,     // passive reader whose settings parameter 0 reads 3
    TAG_ACTIVE = 5,            // active reader module 3, or module 4 not of variant 5
    TAG_ACTIVE_VARIANT5 = 6,   // active reader module 4 of variant 5
    TAG_UNINITIALIZED = 7      // before the reader was initialised
};

// Tag ID bytes as text: upper-case hex pairs joined by '-', "<zero>" for no bytes.
QString bytesToString(const QByteArray& bytes);

// Inverse of bytesToString. Each '-'-separated part is read as a 16-bit hex number of which the
// low byte is kept. Any part that does not parse (including an empty one) makes the whole result
// empty with *ok false. ok may be null.
QByteArray stringToBytes(const QString& text, bool* ok = nullptr);

} // namespace QzelGlobal

// What the reader manager needs to open a reader. description and userData are carried for the
// caller and not read by the library.
struct QzelReaderDeviceInformation
{
    QzelGlobal::DeviceType deviceType = QzelGlobal::DEVICE_Serial;
    QString deviceName;   // port name, or address for network devices
    QString description;
    QVariant userData;
};

#endif // QZELREADERGLOBAL_H
