#ifndef ZELREADERCOMMANDS_H
#define ZELREADERCOMMANDS_H

#include "ZelReaderOutput.h"
#include "ZelReaderRequest.h"

#include <QCoreApplication>
#include <QObject>

class QTextStream;
class QzelReaderInterface;
class QzelReaderManager;
class QzelSerialPortInfo;

// Carries out one validated request on a reader and returns the exit status: 0, the reader's
// result code of the failed operation, or ZelReaderCli::EXIT_UNAVAILABLE when no reader could
// be reached. `decode` needs no reader: 0, or 1 when the EPC is not valid. Runs in the main thread; `watch` runs an event loop until it is done.
class ZelReaderCommands : public QObject
{
    Q_OBJECT

public:
    // Stopping the inventory is tried this often before giving up.
    static constexpr int StopAttempts = 3;

    ZelReaderCommands(const ZelReaderRequest& request, QTextStream* out, QTextStream* err,
                      QObject* parent = nullptr);
    ~ZelReaderCommands() override;

    int run();

    static bool isReaderPort(const QzelSerialPortInfo& info);

private:
    int listPorts();
    int decode();
    // Finds, opens and initialises the reader; 0 or EXIT_UNAVAILABLE.
    int connectReader();
    int execute();
    int info();
    int inventory();
    int watch();
    int stopInventory();
    int attenuation();
    int tagCommand();
    int gpio();
    int param();

    // Reports a failed operation on standard error; returns the result.
    int check(const QString& operation, int result);
    int unavailable(const QString& message);

    ZelReaderRequest m_request;
    ZelReaderOutput m_output;
    QTextStream* m_err;
    QzelReaderManager* m_manager = nullptr;
    QzelReaderInterface* m_reader = nullptr;
};

#endif // ZELREADERCOMMANDS_H
