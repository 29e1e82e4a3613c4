#include "QzelTrace.h"

#include "QzelRingFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <sys/stat.h>

namespace {
// Lock-free copies of the thresholds for the fast paths of the modules. They are constant-
// initialised, so they are valid even while other translation units are still being built.
std::atomic<bool> g_enabled{false};
std::atomic<int> g_maxLevel{-1};
std::atomic<bool> g_sinkGone{false};

QString applicationDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

void writeLine(FILE* stream, const QString& line, const QString& terminator)
{
    std::fprintf(stream, "%s%s", line.toLatin1().constData(), terminator.toLatin1().constData());
    std::fflush(stream);
}

// Started from a terminal, standard output and standard error are that one terminal; so are they
// after "2>&1" into one file.
bool sameFile(FILE* a, FILE* b)
{
    struct stat first;
    struct stat second;
    if (::fstat(fileno(a), &first) != 0 || ::fstat(fileno(b), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Tabs and line feeds are part of the texts traced (the settings dump, a published ID of several
// lines); every other control character only ever comes from outside.
bool isControl(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7f && c <= 0x9f);
}
} // namespace

// Everything the sink owns, built on first use and destroyed at exit.
struct QzelTraceSink
{
    QzelTraceSink() = default;
    ~QzelTraceSink()
    {
        g_sinkGone.store(true);
        g_enabled.store(false);
        file.close();
    }

    void updateEnabled()
    {
        const int maxLevel = std::max({stdOutLevel, fileLevel, signalLevel, htmlSignalLevel});
        g_maxLevel.store(maxLevel, std::memory_order_relaxed);
        g_enabled.store(maxLevel > 0, std::memory_order_relaxed);
    }

    QMutex lock;
    int stdOutLevel = -1;
    int fileLevel = -1;
    int signalLevel = -1;
    int htmlSignalLevel = -1;
    bool enabled = false;
    // The last line standard output took, so that standard error does not repeat it there.
    QString lastStdOutLine;
    QString terminator = QStringLiteral("\r\n");
    QzelRingFile file{QString(), QStringLiteral("trcFile"), QStringLiteral("txt"), 4, 0x100000};
    QzelTrace object;
};

namespace {
// A function-local static makes the sink safe to use from other translation units' static
// initialisation, whatever the link order.
QzelTraceSink* sink()
{
    if (g_sinkGone.load())
        return nullptr;
    static QzelTraceSink theSink;
    return &theSink;
}

// Builds the sink before main, as every program using the library expects it to exist.
const bool g_sinkBuilt = (sink(), true);
} // namespace

QzelTrace::QzelTrace() = default;
QzelTrace::~QzelTrace() = default;

QzelTrace* QzelTrace::instance()
{
    QzelTraceSink* s = sink();
    return s ? &s->object : nullptr;
}

bool QzelTrace::setTraceFilePath(const QString& dir)
{
    QzelTraceSink* s = sink();
    if (!s)
        return false;
    QMutexLocker locker(&s->lock);
    return s->file.setPath(dir);
}

QString QzelTrace::traceFilePath()
{
    QzelTraceSink* s = sink();
    if (!s)
        return QString();
    QMutexLocker locker(&s->lock);
    return s->file.path();
}

bool QzelTrace::setTraceFileName(const QString& baseName)
{
    QzelTraceSink* s = sink();
    if (!s)
        return false;
    QMutexLocker locker(&s->lock);
    return s->file.setBaseName(baseName);
}

void QzelTrace::setLineTerminator(const QString& text)
{
    QzelTraceSink* s = sink();
    if (!s)
        return;
    QMutexLocker locker(&s->lock);
    s->terminator = text;
}

void QzelTrace::setTraceLevel(int level, int targets)
{
    QzelTraceSink* s = sink();
    if (!s)
        return;
    QMutexLocker locker(&s->lock);
    if (targets & TraceToStdOut)
        s->stdOutLevel = level;
    if (targets & TraceToFile) {
        s->fileLevel = level;
        if (level >= 0) {
            s->file.setContinueLastFile(false);
            s->file.setKeepNumbering(false);
            if (s->file.path().isEmpty())
                s->file.setPath(applicationDirectory());
            if (s->file.isOpen())
                s->file.close();
            s->file.open(QIODevice::WriteOnly); // a failure leaves the device closed; writes are skipped
        }
    }
    if (targets & TraceToSignal)
        s->signalLevel = level;
    if (targets & TraceToHtmlSignal)
        s->htmlSignalLevel = level;
    s->updateEnabled();
    s->enabled = g_enabled.load(std::memory_order_relaxed);
}

void QzelTrace::trace(int level, const QString& text)
{
    QzelTraceSink* s = sink();
    if (!s)
        return;
    QMutexLocker locker(&s->lock);
    if (!s->enabled || level < 0)
        return;
    const QString line = printable(text);
    if (s->signalLevel >= level)
        emit s->object.traceSignal(line);
    if (s->htmlSignalLevel >= level)
        emit s->object.traceSignalHTML(toHtml(line));
    if (s->fileLevel >= level && s->file.isOpen())
        s->file.write((line + s->terminator).toLatin1());
    if (s->stdOutLevel >= level) {
        writeLine(stdout, line, s->terminator);
        s->lastStdOutLine = line;
    }
}

// Under the trace lock: line to standard error unless standard output, the same file, has it.
static void writeToStandardError(QzelTraceSink* s, const QString& line)
{
    const bool onStdOut = s->lastStdOutLine == line;
    s->lastStdOutLine.clear();
    if (onStdOut && sameFile(stdout, stderr))
        return;
    writeLine(stderr, line, s->terminator);
}

void QzelTrace::warning(const QString& text)
{
    QzelTraceSink* s = sink();
    if (!s)
        return;
    QMutexLocker locker(&s->lock);
    const QString line = printable(text);
    writeToStandardError(s, line);
    emit s->object.warningSignal(line);
}

void QzelTrace::error(const QString& text)
{
    QzelTraceSink* s = sink();
    if (!s)
        return;
    QMutexLocker locker(&s->lock);
    const QString line = printable(text);
    writeToStandardError(s, line);
    emit s->object.errorSignal(line);
}

bool QzelTrace::isEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

bool QzelTrace::wouldTrace(int level)
{
    return level >= 0 && g_enabled.load(std::memory_order_relaxed)
        && level <= g_maxLevel.load(std::memory_order_relaxed);
}

QString QzelTrace::toHtml(const QString& line)
{
    QString html = line;
    html.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    html.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    html.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    html.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return QStringLiteral("<html>") + html + QStringLiteral("</html>");
}

QString QzelTrace::printable(const QString& line)
{
    if (std::none_of(line.cbegin(), line.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return line;
    QString result;
    result.reserve(line.size() + 16);
    for (const QChar c : line) {
        const char16_t code = c.unicode();
        if (!isControl(code))
            result += c;
        else if (code == u'\r')
            result += QLatin1String("\\r");
        else
            result += QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
    }
    return result;
}
