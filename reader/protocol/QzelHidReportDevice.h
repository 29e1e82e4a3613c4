#ifndef QZELHIDREPORTDEVICE_H
#define QZELHIDREPORTDEVICE_H

#include <QByteArray>
#include <QIODevice>

// A device that transfers whole HID reports of ReportSize bytes over an underlying byte stream
// (for example one end of an in-process pipe standing in for a USB HID endpoint). Writes must be
// whole reports, one or more at a time, and go to the stream as they are; reads only ever see
// whole reports, however the stream splits them. Report contents are not interpreted here.
//
// The device takes the stream as its child, so both move between threads together; the stream
// must be open. Closing this device closes the stream.
class QzelHidReportDevice : public QIODevice
{
    Q_OBJECT

public:
    static constexpr int ReportSize = 65;
    // Data bytes one report carries: after the report id 0 and the count byte.
    static constexpr int MaxReportData = ReportSize - 2;

    // The reports that carry data: report id 0, count of data bytes, data, zero fill.
    static QByteArray reportsFor(const QByteArray& data);
    // Data of all whole reports in order; a count beyond what a report can carry is cut to the
    // report, bytes after the last whole report are ignored.
    static QByteArray dataOf(const QByteArray& reports);

    explicit QzelHidReportDevice(QIODevice* stream, QObject* parent = nullptr);
    ~QzelHidReportDevice() override;

    QIODevice* stream() const;

    // Opens unbuffered; fails when the stream is not open.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override;
    // Bytes of the whole reports received and not yet read.
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxLength) override;
    // Refuses (-1) anything that is not a whole number of reports.
    qint64 writeData(const char* data, qint64 length) override;

private slots:
    void takeFromStream();

private:
    QIODevice* m_stream;
    QByteArray m_ready;     // whole reports, not yet read
    QByteArray m_partial;   // start of a report still arriving
};

#endif // QZELHIDREPORTDEVICE_H
