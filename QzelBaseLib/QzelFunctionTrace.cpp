/*
 * Traces a scope by sending one line from the constructor and one from the destructor through the
 * module, each only if wanted() agrees at that moment.
 */
#include "QzelFunctionTrace.h"

#include "QzelTrace.h"
#include "QzelTraceModule.h"

namespace {
bool wanted(const QzelTraceModule* module)
{
    // A null module turns tracing off. The offset is added for this test only; trace() is handed
    // the plain level.
    return module
        && QzelTrace::wouldTrace(module->functionTraceLevel() + module->levelOffset());
}
} // namespace

QzelFunctionTrace::QzelFunctionTrace(const QzelTraceModule* module, const QString& functionName,
                                     const QStringList& args)
    : m_module(module)
    , m_functionName(functionName)
{
    if (wanted(m_module))
        m_module->trace(m_module->functionTraceLevel(),
                        QStringLiteral(">>>>[ ") + m_functionName + QStringLiteral(" ( ")
                            + args.join(QStringLiteral(", ")) + QStringLiteral(" ) ]"));
}

QzelFunctionTrace::~QzelFunctionTrace()
{
    if (wanted(m_module))
        m_module->trace(m_module->functionTraceLevel(),
                        QStringLiteral("<<<<[ ") + m_functionName + QStringLiteral(" ]"));
}
