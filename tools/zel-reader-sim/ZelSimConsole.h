#ifndef ZELSIMCONSOLE_H
#define ZELSIMCONSOLE_H

#include <QByteArray>
#include <QObject>
#include <QStringList>

class QSocketNotifier;
class ZelReaderSimulator;

// The simulator program's line commands. Each command answers on standard output with one line
// ("ok", or the port line after "plug") or, for listings, its lines followed by "end"; a command
// that fails writes one "error: ..." line on standard error and changes nothing.
class ZelSimConsole : public QObject
{
    Q_OBJECT

public:
    explicit ZelSimConsole(ZelReaderSimulator* simulator, QObject* parent = nullptr);

    // Runs one command line. True with the output lines in `out`, or false with a reason.
    bool execute(const QString& line, QStringList& out, QString& error);
    // Reads commands from standard input until "quit" or end of input.
    void readStandardInput();

    static QString commandHelp();

Q_SIGNALS:
    void quitRequested();

private:
    static constexpr quint8 TidBank = 2;

    bool addTag(const QStringList& args, QString& error);
    void onInput();

    ZelReaderSimulator* m_simulator;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending;
};

#endif // ZELSIMCONSOLE_H
