#ifndef QZELTRACE_H
#define QZELTRACE_H

#include <QObject>
#include <QString>

// The one process-wide trace sink. It is built during static initialisation and configured
// through its static operations; every operation may be called from any thread.
// Lines reach every target with their control characters escaped: a text from a settings file
// must not steer the terminal. A warning or error that standard output
// has just taken is not written to standard error again when both are the same terminal or file.
class QzelTrace : public QObject
{
    Q_OBJECT

public:
    enum TraceTarget {
        TraceToStdOut = 1,
        TraceToFile = 2,
        TraceToSignal = 4,
        TraceToHtmlSignal = 8
    };

    // The sink object, for connecting to its signals. Receivers must use queued connections or
    // must not trace themselves: the signals are emitted under the trace lock.
    static QzelTrace* instance();

    static bool setTraceFilePath(const QString& dir);
    static QString traceFilePath();
    static bool setTraceFileName(const QString& baseName);
    static void setLineTerminator(const QString& text);
    static void setTraceLevel(int level, int targets);

    static void trace(int level, const QString& line);
    static void warning(const QString& line);
    static void error(const QString& line);

    // True when at least one target threshold is above 0; nothing is traced otherwise.
    static bool isEnabled();
    // True when a line of this level would reach at least one target.
    static bool wouldTrace(int level);

    static QString toHtml(const QString& line);
    // The line with its control characters written as escapes: "\r" for carriage return, "\x1b"
    // and the like for the others (NUL, escape, delete, the C1 controls). Tabs, line feeds and
    // every printable character, non-ASCII ones included, stay as they are.
    static QString printable(const QString& line);

signals:
    void traceSignal(QString str);
    void traceSignalHTML(QString str);
    void warningSignal(QString str);
    void errorSignal(QString str);

private:
    QzelTrace();
    ~QzelTrace() override;
    friend struct QzelTraceSink;
};

#endif // QZELTRACE_H
