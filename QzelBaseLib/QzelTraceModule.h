#ifndef QZELTRACEMODULE_H
#define QZELTRACEMODULE_H

#include <QByteArray>
#include <QMutex>
#include <QString>

// Base class of every component that writes trace lines. Not a QObject: it is used as an
// additional base next to QObject, QThread or a widget class.
class QzelTraceModule
{
public:
    explicit QzelTraceModule(const QString& name);
    QzelTraceModule(const QString& name, int levelOffset);
    QzelTraceModule(const QString& name, int levelOffset, int functionTraceLevel);
    virtual ~QzelTraceModule();

    virtual void warning(const QString& text) const;
    virtual void error(const QString& text) const;
    // Ends the process, unless tracing is off.
    virtual void fatal(const QString& text) const;
    virtual void trace(int level, const QString& text) const;
    virtual void traceBytes(int level, const QString& text, const QByteArray& bytes,
                            const QString& byteFormat) const;

    static void staticTrace(const QString& moduleName, int level, const QString& text);
    static void staticTrace(int level, const QString& text);
    static void staticWarning(const QString& moduleName, const QString& text);

    static QString padModuleName(const QString& name);

    // Padded as stored.
    QString moduleName() const;
    int levelOffset() const { return m_levelOffset; }
    // Whether a trace line of this level would reach any target: lets callers skip building
    // costly texts on hot paths.
    bool isTraced(int level) const;
    int functionTraceLevel() const { return m_functionTraceLevel; }

    // Line prefix pieces, public so that their format can be checked on their own.
    static quint64 currentThreadId();
    static QString formatThreadId(quint64 id);
    static QString linePrefix(const QString& paddedName);
    static QString bytesText(const QString& text, const QByteArray& bytes, const QString& byteFormat);

protected:
    void setModuleName(const QString& name);

private:
    Q_DISABLE_COPY(QzelTraceModule)

    // Renaming may happen on one thread while a worker thread traces with the same module.
    mutable QMutex m_nameLock;
    QString m_moduleName;
    int m_levelOffset;
    int m_functionTraceLevel;
};

#endif // QZELTRACEMODULE_H
