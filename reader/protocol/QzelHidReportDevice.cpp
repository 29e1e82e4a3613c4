#include "QzelHidReportDevice.h"

#include <cstring>

QzelHidReportDevice::QzelHidReportDevice(QIODevice* stream, QObject* parent)
    : QIODevice(parent)
    , m_stream(stream)
{
    m_stream->setParent(this);
    connect(m_stream, &QIODevice::readyRead, this, &QzelHidReportDevice::takeFromStream);
}

QzelHidReportDevice::~QzelHidReportDevice() = default;

QByteArray QzelHidReportDevice::reportsFor(const QByteArray& data)
{
    QByteArray reports;
    reports.reserve((data.size() + MaxReportData - 1) / MaxReportData * ReportSize);
    for (qsizetype offset = 0; offset < data.size(); offset += MaxReportData) {
        const QByteArray piece = data.mid(offset, MaxReportData);
        QByteArray report(ReportSize, '\0');
        report[1] = char(piece.size());
        report.replace(2, piece.size(), piece);
        reports.append(report);
    }
    return reports;
}

QByteArray QzelHidReportDevice::dataOf(const QByteArray& reports)
{
    QByteArray data;
    for (qsizetype offset = 0; offset + ReportSize <= reports.size(); offset += ReportSize) {
        const int count = qMin(int(uchar(reports[offset + 1])), MaxReportData);
        data.append(reports.constData() + offset + 2, count);
    }
    return data;
}

QIODevice* QzelHidReportDevice::stream() const
{
    return m_stream;
}

bool QzelHidReportDevice::open(OpenMode mode)
{
    if (!m_stream->isOpen()) {
        setErrorString(tr("The underlying stream is not open"));
        return false;
    }
    if (!QIODevice::open(mode | Unbuffered))
        return false;
    takeFromStream();
    return true;
}

void QzelHidReportDevice::close()
{
    QIODevice::close();
    m_stream->close();
    m_ready.clear();
    m_partial.clear();
}

bool QzelHidReportDevice::isSequential() const
{
    return true;
}

qint64 QzelHidReportDevice::bytesAvailable() const
{
    return m_ready.size();
}

qint64 QzelHidReportDevice::readData(char* data, qint64 maxLength)
{
    const qint64 n = qMin(maxLength, qint64(m_ready.size()));
    if (n <= 0)
        return 0;
    std::memcpy(data, m_ready.constData(), size_t(n));
    m_ready.remove(0, n);
    return n;
}

qint64 QzelHidReportDevice::writeData(const char* data, qint64 length)
{
    if (length % ReportSize != 0) {
        setErrorString(tr("Only whole reports of %1 bytes can be written").arg(ReportSize));
        return -1;
    }
    return m_stream->write(data, length);
}

void QzelHidReportDevice::takeFromStream()
{
    if (!isOpen())
        return;
    m_partial.append(m_stream->readAll());
    const qint64 whole = m_partial.size() - m_partial.size() % ReportSize;
    if (whole == 0)
        return;
    m_ready.append(m_partial.left(whole));
    m_partial.remove(0, whole);
    emit readyRead();
}
