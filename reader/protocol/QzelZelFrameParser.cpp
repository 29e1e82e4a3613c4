#include "QzelZelFrameParser.h"

#include <cstring>

QzelZelFrameParser::QzelZelFrameParser(Receiver& receiver)
    : m_receiver(receiver)
{
    m_frame.reserve(QzelZelFrame::PayloadOffset + QzelZelFrame::MaxPayload + 2);
}

void QzelZelFrameParser::parse(const QByteArray& data)
{
    const char* const p = data.constData();
    const qsizetype n = data.size();
    qsizetype i = 0;

    while (i < n) {
        if (m_state == QzelZelFrame::START_BYTE_1) {
            // Bytes before a start byte are dropped; they never reach a report.
            const void* hit = std::memchr(p + i, QzelZelFrame::StartByte1, size_t(n - i));
            if (!hit)
                return;
            const qsizetype start = static_cast<const char*>(hit) - p;
            const qsizetype whole = completeFrameAt(p + start, n - start);
            if (whole > 0) {
                // The usual case: a whole, sound frame in this read, handed on without copying.
                m_group = uchar(p[start + 4]);
                m_code = uchar(p[start + 5]);
                m_receiver.frameReceived(QByteArray::fromRawData(p + start, whole - 1));
                i = start + whole;
                continue;
            }
            i = start + 1;
            m_frame.truncate(0);
            m_frame.append(char(QzelZelFrame::StartByte1));
            m_frameXor = QzelZelFrame::StartByte1;
            m_payloadCount = 0;
            m_payloadLength = 0;
            m_state = QzelZelFrame::START_BYTE_2;
            continue;
        }

        if (m_state == QzelZelFrame::PAYLOAD) {
            const qsizetype take = qMin<qsizetype>(m_payloadLength - m_payloadCount, n - i);
            m_frame.append(p + i, take);
            m_frameXor ^= QzelZelFrame::checksum(p + i, take);
            m_payloadCount += int(take);
            i += take;
            if (m_payloadCount == m_payloadLength)
                m_state = QzelZelFrame::CHECKSUM_START_BYTE;
            continue;
        }

        const uchar b = uchar(p[i++]);
        int next = -1;  // -1: a wrong fixed byte
        switch (m_state) {
        case QzelZelFrame::START_BYTE_2:
            if (b == QzelZelFrame::StartByte2)
                next = QzelZelFrame::START_BYTE_3;
            break;
        case QzelZelFrame::START_BYTE_3:
            if (b == QzelZelFrame::StartByte3)
                next = QzelZelFrame::COMMAND_START_BYTE;
            break;
        case QzelZelFrame::COMMAND_START_BYTE:
            if (b == QzelZelFrame::CommandStartByte)
                next = QzelZelFrame::COMMAND_1;
            break;
        case QzelZelFrame::COMMAND_1:
            m_group = b;
            next = QzelZelFrame::COMMAND_2;
            break;
        case QzelZelFrame::COMMAND_2:
            m_code = b;
            next = QzelZelFrame::LENGTH_START_BYTE;
            break;
        case QzelZelFrame::LENGTH_START_BYTE:
            if (b == QzelZelFrame::LengthStartByte)
                next = QzelZelFrame::LENGTH;
            break;
        case QzelZelFrame::LENGTH:
            m_payloadLength = b;
            m_payloadCount = 0;
            next = b != 0 ? QzelZelFrame::PAYLOAD_START_BYTE : QzelZelFrame::CHECKSUM_START_BYTE;
            break;
        case QzelZelFrame::PAYLOAD_START_BYTE:
            if (b == QzelZelFrame::PayloadStartByte)
                next = QzelZelFrame::PAYLOAD;
            break;
        case QzelZelFrame::CHECKSUM_START_BYTE:
            if (b == QzelZelFrame::ChecksumStartByte)
                next = QzelZelFrame::CHECKSUM;
            break;
        case QzelZelFrame::CHECKSUM:
            // The frame ends here either way; the next one starts at the next start byte.
            m_state = QzelZelFrame::START_BYTE_1;
            if (b == m_frameXor)
                m_receiver.frameReceived(m_frame);
            else
                m_receiver.parserError(QzelZelFrame::CHECKSUM, m_frame, m_group, m_code);
            continue;
        default:
            break;
        }

        if (next < 0) {
            const int state = m_state;
            m_state = QzelZelFrame::START_BYTE_1;
            m_receiver.parserError(state, m_frame, m_group, m_code);
            continue;
        }
        m_frame.append(char(b));
        m_frameXor ^= b;
        m_state = next;
    }
}

qsizetype QzelZelFrameParser::completeFrameAt(const char* data, qsizetype available)
{
    const auto* f = reinterpret_cast<const uchar*>(data);
    if (available < 10 || f[1] != QzelZelFrame::StartByte2 || f[2] != QzelZelFrame::StartByte3
        || f[3] != QzelZelFrame::CommandStartByte || f[6] != QzelZelFrame::LengthStartByte)
        return 0;
    const int length = f[7];
    const qsizetype total = length > 0 ? 11 + length : 10;
    if (total > available || (length > 0 && f[8] != QzelZelFrame::PayloadStartByte)
        || f[total - 2] != QzelZelFrame::ChecksumStartByte
        || QzelZelFrame::checksum(data, total - 1) != f[total - 1])
        return 0;
    return total;
}
