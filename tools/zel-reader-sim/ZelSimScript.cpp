#include "ZelSimScript.h"

#include "ZelReaderSimulator.h"
#include "ZelSimConsole.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

bool needsThePort(const QString& command)
{
    return command == QLatin1String("plug") || command == QLatin1String("unplug");
}

} // namespace

ZelSimScript::ZelSimScript(ZelSimConsole* console, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &ZelSimScript::runDueSteps);
}

bool ZelSimScript::loadFile(const QString& path, const ZelReaderSimulator& simulator, int& line, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        line = 0;
        error = file.errorString();
        return false;
    }
    return load(file.readAll(), simulator, line, error);
}

bool ZelSimScript::load(const QByteArray& text, const ZelReaderSimulator& simulator, int& line, QString& error)
{
    QList<Step> steps;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString content = QString::fromLocal8Bit(lines.at(i)).simplified();
        if (content.isEmpty() || content.startsWith(QLatin1Char('#')))
            continue;
        line = i + 1;
        const QStringList w = content.split(QLatin1Char(' '));
        if (w.size() < 3 || w.first() != QLatin1String("at")) {
            error = tr("expected \"at MS COMMAND\"");
            return false;
        }
        bool ok = false;
        const qint64 ms = w.at(1).toLongLong(&ok, 10);
        if (!ok || ms < 0 || ms > std::numeric_limits<int>::max()) {
            error = tr("MS is a number of milliseconds from 0 to %1").arg(std::numeric_limits<int>::max());
            return false;
        }
        steps.append({ ms, line, QStringList(w.mid(2)).join(QLatin1Char(' ')) });
    }
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.atMs < b.atMs; });

    // The whole script on a reader of its own, so that the real one is not touched.
    ZelReaderSimulator scratch;
    scratch.setReaderType(simulator.readerType());
    scratch.setTags(simulator.tags());
    ZelSimConsole console(&scratch);
    for (const Step& step : std::as_const(steps)) {
        QStringList out;
        if (needsThePort(step.command))
            continue;
        if (!console.execute(step.command, out, error)) {
            line = step.line;
            return false;
        }
    }
    m_steps = steps;
    m_next = 0;
    line = 0;
    return true;
}

void ZelSimScript::start(const QElapsedTimer& clock)
{
    m_clock = clock;
    m_next = 0;
    runDueSteps();
}

void ZelSimScript::runDueSteps()
{
    while (m_next < m_steps.size() && m_steps.at(m_next).atMs <= m_clock.elapsed()) {
        const Step step = m_steps.at(m_next++);
        QStringList out;
        QString error;
        if (!m_console->execute(step.command, out, error)) {
            emit stepFailed(step.line, error);
            continue;
        }
        out.removeAll(QStringLiteral("ok"));
        if (!out.isEmpty())
            emit stepOutput(step.line, out);
        // The program is ending: what follows would run on a reader nobody serves.
        if (step.command == QLatin1String("quit")) {
            m_next = int(m_steps.size());
            return;
        }
    }
    if (m_next < m_steps.size()) {
        m_timer->start(int(qMax<qint64>(0, m_steps.at(m_next).atMs - m_clock.elapsed())));
        return;
    }
    emit finished();
}
