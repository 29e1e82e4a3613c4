#ifndef QZELZELFRAMEPARSER_H
#define QZELZELFRAMEPARSER_H

#include "QzelZelFrame.h"

#include <QByteArray>
#include <QtGlobal>

// Cuts a byte stream into checked frames. Bytes in, frames and errors out through the receiver,
// synchronously, in stream order; no thread, no event loop, no trace. The state survives between
// calls, as a frame may arrive split over several reads and one read may hold several frames.
//
// Threads: one thread at a time (the handler's worker thread, or a test or fuzz harness).
class QzelZelFrameParser
{
public:
    class Receiver
    {
    public:
        virtual ~Receiver() = default;
        // A frame whose checksum matched, without the checksum byte. May be a view into the bytes
        // being parsed: copy what is kept.
        virtual void frameReceived(const QByteArray& frame) = 0;
        // A wrong fixed byte or checksum met in state; buffer holds the frame's bytes before the
        // offending one, group and code the command bytes last read.
        virtual void parserError(int state, const QByteArray& buffer, uchar group, uchar code) = 0;
    };

    explicit QzelZelFrameParser(Receiver& receiver);

    void parse(const QByteArray& data);
    // Which frame byte is expected next (QzelZelFrame::State).
    int state() const { return m_state; }

private:
    Q_DISABLE_COPY(QzelZelFrameParser)

    // Length of the whole, sound frame starting at data (checksum included), or 0.
    static qsizetype completeFrameAt(const char* data, qsizetype available);

    Receiver& m_receiver;
    int m_state = QzelZelFrame::START_BYTE_1;
    QByteArray m_frame;
    uchar m_frameXor = 0;
    uchar m_group = 0;
    uchar m_code = 0;
    int m_payloadLength = 0;
    int m_payloadCount = 0;
};

#endif // QZELZELFRAMEPARSER_H
