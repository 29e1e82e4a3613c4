// zel-reader-sim: a simulated passive reader on a pseudo-terminal (announced as a virtual USB
// serial port) or on a loopback TCP port, steered by line commands on standard input.
#include "ZelReaderSimulator.h"
#include "ZelSimConsole.h"
#include "ZelSimScript.h"
#include "QzelUnixSignalWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <csignal>
#include <cstdio>

namespace {

QString usageText()
{
    return QStringLiteral(
        "Usage: zel-reader-sim [--pty | --tcp [PORT]] [options]\n"
        "Simulates a Zelmont passive UHF RFID reader.\n"
        "\n"
        "  --pty               serve a pseudo-terminal, announced as virtual USB serial port 1325:c02a (default)\n"
        "  --tcp [PORT]        serve TCP on 127.0.0.1, port 12345 unless given (0: any free port)\n"
        "  --label TEXT        label of the virtual serial port link (default zel-reader-sim)\n"
        "  --reader-id HEX     reader ID (serial number)\n"
        "  --type HEX          reader type word (default 80000000)\n"
        "  --name TEXT         reader name\n"
        "  --interval MS       time between cyclic inventory rounds (default 100)\n"
        "  --tag EPCHEX[:ANT]  a tag in the field; may be repeated\n"
        "  --script FILE       run the \"at MS COMMAND\" lines of FILE, MS counted from the start\n"
        "  --no-stdin          ignore standard input; run until SIGINT or SIGTERM\n"
        "  --help              this text\n"
        "\n"
        "The first line on standard output names the port served, in one of these forms:\n"
        "  pty <slave path> link <link path>\n"
        "  tcp 127.0.0.1:<port>\n"
        "The program ends on \"quit\", at the end of standard input, on SIGINT and on SIGTERM,\n"
        "and removes its link.\n"
        "\n"
        "A script holds one command a line as \"at MS COMMAND\", e.g. \"at 1500 tag remove 3000abcd\";\n"
        "blank lines and lines starting with # are left out. Steps run in the order of their times,\n"
        "steps of the same time in the order of the file. The whole script is checked before the\n"
        "port is served, from the field the options set up; a bad line ends the program with\n"
        "\"FILE:LINE: reason\". A step prints nothing but the output of its command other than\n"
        "\"ok\"; a step that fails prints \"error: line LINE: reason\" on standard error.\n"
        "\n")
        + ZelSimConsole::commandHelp();
}

int fail(const QString& text)
{
    std::fprintf(stderr, "zel-reader-sim: %s\n", text.toLocal8Bit().constData());
    return 2;
}

bool hexNumber(const QString& text, quint32& value)
{
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    value = quint32(v);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer clock;
    clock.start();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zel-reader-sim"));

    // Watching before the port line goes out, so that a signal right after it still ends cleanly.
    QzelUnixSignalWatcher watcher({SIGINT, SIGTERM});
    QObject::connect(&watcher, &QzelUnixSignalWatcher::unixSignal, &app, &QCoreApplication::quit);

    ZelReaderSimulator simulator;
    bool tcp = false;
    bool pty = false;
    bool useStdin = true;
    quint16 port = ZelReaderSimulator::DefaultTcpPort;
    QString label = QStringLiteral("zel-reader-sim");
    QString scriptPath;

    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        auto value = [&]() { return args.at(++i); };
        quint32 number = 0;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(usageText().toLocal8Bit().constData(), stdout);
            return 0;
        } else if (arg == QLatin1String("--pty")) {
            pty = true;
        } else if (arg == QLatin1String("--tcp")) {
            tcp = true;
            bool ok = false;
            const uint p = hasValue ? args.at(i + 1).toUInt(&ok) : 0;
            if (ok && p <= 65535) {
                port = quint16(p);
                ++i;
            }
        } else if (arg == QLatin1String("--no-stdin")) {
            useStdin = false;
        } else if (!hasValue) {
            return fail(QStringLiteral("missing value or unknown option %1 (see --help)").arg(arg));
        } else if (arg == QLatin1String("--label")) {
            label = value();
        } else if (arg == QLatin1String("--reader-id")) {
            if (!hexNumber(value(), number))
                return fail(QStringLiteral("--reader-id takes a hexadecimal number"));
            simulator.setReaderId(number);
        } else if (arg == QLatin1String("--type")) {
            if (!hexNumber(value(), number))
                return fail(QStringLiteral("--type takes a hexadecimal number"));
            simulator.setReaderType(number);
        } else if (arg == QLatin1String("--script")) {
            scriptPath = value();
        } else if (arg == QLatin1String("--name")) {
            simulator.setReaderName(value());
        } else if (arg == QLatin1String("--interval")) {
            bool ok = false;
            const int ms = value().toInt(&ok);
            if (!ok || ms <= 0)
                return fail(QStringLiteral("--interval takes a positive number of milliseconds"));
            simulator.setInventoryInterval(ms);
        } else if (arg == QLatin1String("--tag")) {
            const QStringList parts = value().split(QLatin1Char(':'));
            const QByteArray epc = QByteArray::fromHex(parts.first().toLatin1());
            bool ok = parts.size() <= 2 && !epc.isEmpty() && epc.toHex() == parts.first().toLower().toLatin1();
            uint antenna = 1;
            if (ok && parts.size() == 2)
                antenna = parts.at(1).toUInt(&ok);
            if (!ok || antenna > 255 || epc.size() > 250)
                return fail(QStringLiteral("--tag takes EPCHEX or EPCHEX:ANTENNA"));
            simulator.addTag(ZelSimTag(epc, quint8(antenna)));
        } else {
            return fail(QStringLiteral("unknown option %1 (see --help)").arg(arg));
        }
    }
    if (tcp && pty)
        return fail(QStringLiteral("--pty and --tcp exclude each other"));

    ZelSimConsole console(&simulator);
    ZelSimScript script(&console);
    QString error;
    if (!scriptPath.isEmpty()) {
        int line = 0;
        if (!script.loadFile(scriptPath, simulator, line, error))
            return fail(line ? QStringLiteral("%1:%2: %3").arg(scriptPath).arg(line).arg(error)
                             : QStringLiteral("%1: %2").arg(scriptPath, error));
    }
    QObject::connect(&script, &ZelSimScript::stepOutput, [](int, const QStringList& lines) {
        for (const QString& text : lines)
            std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    QObject::connect(&script, &ZelSimScript::stepFailed, [](int line, const QString& why) {
        std::fprintf(stderr, "error: line %d: %s\n", line, why.toLocal8Bit().constData());
        std::fflush(stderr);
    });

    const bool served = tcp ? simulator.serveTcp(port, &error) : simulator.servePty(label, &error);
    if (!served)
        return fail(QStringLiteral("cannot serve: %1").arg(error));
    std::fprintf(stdout, "%s\n", simulator.portDescription().toLocal8Bit().constData());
    std::fflush(stdout);

    QObject::connect(&console, &ZelSimConsole::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (useStdin)
        console.readStandardInput();
    if (!scriptPath.isEmpty())
        script.start(clock);

    const int result = app.exec();
    simulator.unplug();
    return result;
}
