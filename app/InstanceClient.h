#ifndef INSTANCECLIENT_H
#define INSTANCECLIENT_H

#include "CommandLine.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

// Hands a command line to the instance that runs already, over the session bus, and tells what the
// process should print and end with.
// Threading: any one thread; calls block until the instance answers.
class InstanceClient
{
public:
    struct Result
    {
        int exitCode = 1;
        QString output;
        QString error;
    };

    explicit InstanceClient(QDBusConnection bus);

    // Scan may start the program through the bus (its service file); the others reach only a
    // running instance.
    Result forward(CommandLine::Action action);
    // "on", "off" or "toggle" to the running instance's presence mode; exit code 0 when it is as asked.
    Result setPresence(const QString& how);

private:
    // An error reply: what the process prints for it.
    static bool failed(const QDBusMessage& reply, Result* result);

    QDBusConnection bus;
};

#endif // INSTANCECLIENT_H
