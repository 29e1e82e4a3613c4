#ifndef QZELFUNCTIONTRACE_H
#define QZELFUNCTIONTRACE_H

#include <QString>
#include <QStringList>

class QzelTraceModule;

// Writes an entry line on construction and an exit line on destruction, at the module's
// function trace level. Use as a local object at the top of a function.
class QzelFunctionTrace
{
public:
    QzelFunctionTrace(const QzelTraceModule* module, const QString& functionName,
                      const QStringList& args = {});
    ~QzelFunctionTrace();

private:
    Q_DISABLE_COPY(QzelFunctionTrace)

    const QzelTraceModule* m_module;
    QString m_functionName;
};

#endif // QZELFUNCTIONTRACE_H
