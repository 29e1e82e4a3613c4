#include "QzelTraceModule.h"

#include "QzelTrace.h"

#include <QMutexLocker>
#include <QtGlobal>

#include <ctime>
#include <unistd.h>
#include <sys/syscall.h>

namespace {
constexpr int ModuleNameWidth = 25;

void appendDigits(QString& out, int value, int digits)
{
    for (int divisor = digits == 3 ? 100 : 10; divisor > 0; divisor /= 10)
        out += QLatin1Char(char('0' + (value / divisor) % 10));
}

// Local wall-clock time as "hh:mm:ss.zzz". QTime::currentTime() and QTime::toString() each
// cost microseconds in Qt 6, far more than the rest of a trace line.
void appendTime(QString& out)
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local = {};
    ::localtime_r(&now.tv_sec, &local);
    appendDigits(out, local.tm_hour, 2);
    out += QLatin1Char(':');
    appendDigits(out, local.tm_min, 2);
    out += QLatin1Char(':');
    appendDigits(out, local.tm_sec % 60, 2); // a leap second shows as :00
    out += QLatin1Char('.');
    appendDigits(out, int(now.tv_nsec / 1000000), 3);
}

QString routeLine(const QString& paddedName, const QString& tag, const QString& text)
{
    return QzelTraceModule::linePrefix(paddedName) + tag + text;
}
} // namespace

QzelTraceModule::QzelTraceModule(const QString& name)
    : QzelTraceModule(name, 0, 0)
{
}

QzelTraceModule::QzelTraceModule(const QString& name, int levelOffset)
    : QzelTraceModule(name, levelOffset, 0)
{
}

QzelTraceModule::QzelTraceModule(const QString& name, int levelOffset, int functionTraceLevel)
    : m_moduleName(padModuleName(name))
    , m_levelOffset(levelOffset)
    , m_functionTraceLevel(functionTraceLevel)
{
}

QzelTraceModule::~QzelTraceModule() = default;

QString QzelTraceModule::padModuleName(const QString& name)
{
    return name.leftJustified(ModuleNameWidth, QLatin1Char(' '), false);
}

QString QzelTraceModule::moduleName() const
{
    QMutexLocker locker(&m_nameLock);
    return m_moduleName;
}

void QzelTraceModule::setModuleName(const QString& name)
{
    const QString padded = padModuleName(name);
    QMutexLocker locker(&m_nameLock);
    m_moduleName = padded;
}

quint64 QzelTraceModule::currentThreadId()
{
    // The kernel's id, as other tools (top -H, gdb) show it; it never changes for a thread.
    thread_local const quint64 id = static_cast<quint64>(::syscall(SYS_gettid));
    return id;
}

QString QzelTraceModule::formatThreadId(quint64 id)
{
    return QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0'));
}

QString QzelTraceModule::linePrefix(const QString& paddedName)
{
    QString prefix;
    prefix.reserve(paddedName.size() + 32);
    prefix += QLatin1Char('[');
    appendTime(prefix);
    prefix += QLatin1String("] ");
    prefix += paddedName;
    prefix += QLatin1Char('|');
    prefix += formatThreadId(currentThreadId());
    prefix += QLatin1String("| - ");
    return prefix;
}

QString QzelTraceModule::bytesText(const QString& text, const QByteArray& bytes, const QString& byteFormat)
{
    QString result = text + QLatin1Char(' ') + QString::number(bytes.size()) + QLatin1String(" Bytes: ");
    for (const char byte : bytes)
        result += byteFormat.arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0'));
    return result;
}

void QzelTraceModule::warning(const QString& text) const
{
    if (!QzelTrace::isEnabled())
        return;
    const QString line = routeLine(moduleName(), QStringLiteral("WARNING: "), text);
    QzelTrace::trace(0, line);
    QzelTrace::warning(line);
}

void QzelTraceModule::error(const QString& text) const
{
    if (!QzelTrace::isEnabled())
        return;
    const QString line = routeLine(moduleName(), QStringLiteral("ERROR: "), text);
    QzelTrace::trace(0, line);
    QzelTrace::error(line);
}

void QzelTraceModule::fatal(const QString& text) const
{
    if (!QzelTrace::isEnabled())
        return;
    const QString line = routeLine(moduleName(), QStringLiteral("FATAL: "), text);
    QzelTrace::trace(0, line);
    QzelTrace::error(line);
    qFatal("%s\n", QzelTrace::printable(line).toLatin1().constData());
}

bool QzelTraceModule::isTraced(int level) const
{
    return QzelTrace::wouldTrace(level + m_levelOffset);
}

void QzelTraceModule::trace(int level, const QString& text) const
{
    const int effective = level + m_levelOffset;
    // Formatting is the expensive part; skip it for lines no target would take.
    if (!QzelTrace::wouldTrace(effective))
        return;
    QzelTrace::trace(effective, routeLine(moduleName(), QString(), text));
}

void QzelTraceModule::traceBytes(int level, const QString& text, const QByteArray& bytes,
                                 const QString& byteFormat) const
{
    if (!QzelTrace::wouldTrace(level + m_levelOffset))
        return;
    trace(level, bytesText(text, bytes, byteFormat));
}

void QzelTraceModule::staticTrace(const QString& moduleName, int level, const QString& text)
{
    if (!QzelTrace::wouldTrace(level))
        return;
    QzelTrace::trace(level, routeLine(padModuleName(moduleName), QString(), text));
}

void QzelTraceModule::staticTrace(int level, const QString& text)
{
    staticTrace(QStringLiteral("STATIC"), level, text);
}

void QzelTraceModule::staticWarning(const QString& moduleName, const QString& text)
{
    if (!QzelTrace::isEnabled())
        return;
    const QString line = routeLine(padModuleName(moduleName), QStringLiteral("WARNING: "), text);
    QzelTrace::trace(0, line);
    QzelTrace::warning(line);
}
