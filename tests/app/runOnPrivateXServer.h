#ifndef RUNONPRIVATEXSERVER_H
#define RUNONPRIVATEXSERVER_H

#include "PrivateXServer.h"

#include <QApplication>
#include <QtTest>

// The whole of a test program's main(): its own X server, then the application and the test.
template <typename Test>
int runOnPrivateXServer(int argc, char* argv[])
{
    PrivateXServer server;
    if (!server.start()) {
        qCritical("Could not start Xvfb");
        return 1;
    }
    QApplication app(argc, argv);
    Test test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#endif // RUNONPRIVATEXSERVER_H
