#ifndef ZELREADERTRACERELAY_H
#define ZELREADERTRACERELAY_H

#include <QObject>

// Sends trace lines to standard error, so that standard output carries only the program's own
// output. Lines come through the trace sink's signal target, which is emitted under the trace
// lock from whatever thread traces: the relay writes directly and never traces itself.
class ZelReaderTraceRelay : public QObject
{
    Q_OBJECT

public:
    explicit ZelReaderTraceRelay(QObject* parent = nullptr);
    ~ZelReaderTraceRelay() override;

    // Lines up to this level (after each module's offset) go to standard error.
    void start(int level);

private slots:
    void writeLine(const QString& line);

private:
    bool m_started = false;
};

#endif // ZELREADERTRACERELAY_H
