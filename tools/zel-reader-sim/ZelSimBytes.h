#ifndef ZELSIMBYTES_H
#define ZELSIMBYTES_H

#include <QByteArray>

// The simulator's own encoding of payload numbers (big-endian), kept apart from the reader
// library's so that each checks the other.
namespace ZelSimBytes {

inline void put16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8)).append(char(v));
}

inline void put24(QByteArray& out, quint32 v)
{
    out.append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

inline void put32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

inline void put64(QByteArray& out, quint64 v)
{
    put32(out, quint32(v >> 32));
    put32(out, quint32(v));
}

inline quint32 take(const QByteArray& in, int at, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | quint8(in.at(at + i));
    return v;
}

// An answer of just this status byte.
inline QByteArray status(quint8 s)
{
    return QByteArray(1, char(s));
}

// A tag command's leading ID (length byte, then the ID); false when the payload is too short.
inline bool takeTagId(const QByteArray& payload, QByteArray& id, int& rest)
{
    if (payload.isEmpty())
        return false;
    const int length = quint8(payload.at(0));
    if (payload.size() < 1 + length)
        return false;
    id = payload.mid(1, length);
    rest = 1 + length;
    return true;
}

} // namespace ZelSimBytes

#endif // ZELSIMBYTES_H
