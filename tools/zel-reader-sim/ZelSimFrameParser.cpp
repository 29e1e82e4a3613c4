/*
 * Runs a state machine over the incoming bytes, one state for each position in a frame. State,
 * counters and m_buffer live in the object, so a frame can continue in the next feed.
 */
#include "ZelSimFrameParser.h"

QList<ZelSimFrame> ZelSimFrameParser::feed(const QByteArray& bytes)
{
    QList<ZelSimFrame> frames;
    for (char c : bytes) {
        const quint8 b = quint8(c);
        // Every state but the hunt for a start byte checks one fixed byte or takes one by position.
        auto expect = [&](quint8 wanted, int next) {
            if (b == wanted)
                m_state = next;
            else
                error();
        };
        switch (m_state) {
        case 0:
            if (b != ZelSimFrame::StartByte1)
                continue; // noise between frames is not kept
            m_buffer.clear();
            m_length = m_count = 0;
            m_state = 1;
            break;
        case 1: expect(ZelSimFrame::StartByte2, 2); break;
        case 2: expect(ZelSimFrame::StartByte3, 3); break;
        case 3: expect(ZelSimFrame::CommandStart, 4); break;
        case 4: m_group = b; m_state = 5; break;
        case 5: m_code = b; m_state = 6; break;
        case 6: expect(ZelSimFrame::LengthStart, 7); break;
        case 7:
            m_length = b;
            m_count = 0;
            // A frame of length 0 has no payload marker and goes straight to the checksum marker.
            m_state = m_length ? 8 : 10;
            break;
        case 8: expect(ZelSimFrame::PayloadStart, 9); break;
        case 9:
            if (++m_count == m_length)
                m_state = 10;
            break;
        case 10: expect(ZelSimFrame::ChecksumStart, 11); break;
        case 11:
            m_state = 0;
            if (b == ZelSimFrame::checksum(m_buffer)) {
                // Nine bytes come before the payload: three start bytes, command marker, group,
                // code, length marker, length and payload marker.
                frames.append(ZelSimFrame(m_group, m_code, m_buffer.mid(9, m_length)));
            } else {
                ++m_checksumErrors;
            }
            m_buffer.clear();
            continue;
        }
        // Keeps the byte for the checksum. The checksum byte itself never gets here, and a framing
        // error has set the state to 0.
        if (m_state != 0)
            m_buffer.append(c);
        else
            m_buffer.clear();
    }
    return frames;
}

// Drops a partial frame but keeps the error counts.
void ZelSimFrameParser::reset()
{
    m_state = 0;
    m_buffer.clear();
    m_length = m_count = 0;
}

void ZelSimFrameParser::error()
{
    ++m_framingErrors;
    m_state = 0;
}
