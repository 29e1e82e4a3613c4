#ifndef ZELSIMFRAMEPARSER_H
#define ZELSIMFRAMEPARSER_H

#include "ZelSimFrame.h"

#include <QByteArray>
#include <QList>

// Cuts a byte stream into checked frames. A frame may be split over any number of feeds; a wrong
// fixed byte or checksum drops the frame and the parser waits for the next 0x5A (the offending
// byte itself never starts a frame).
class ZelSimFrameParser
{
public:
    // Frames completed by these bytes, in order of arrival.
    QList<ZelSimFrame> feed(const QByteArray& bytes);
    void reset();

    int checksumErrors() const { return m_checksumErrors; }
    int framingErrors() const { return m_framingErrors; }
    // True while part of a frame has been read.
    bool inFrame() const { return m_state != 0; }

private:
    void error();

    int m_state = 0;
    QByteArray m_buffer;
    quint8 m_group = 0;
    quint8 m_code = 0;
    int m_length = 0;
    int m_count = 0;
    int m_checksumErrors = 0;
    int m_framingErrors = 0;
};

#endif // ZELSIMFRAMEPARSER_H
