#include "ZelReaderCli.h"
#include "ZelReaderCommands.h"
#include "ZelReaderTraceRelay.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelreader"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zelmont GmbH"));

    QTextStream out(stdout);
    QTextStream err(stderr);

    ZelReaderCli cli;
    if (!cli.parse(QCoreApplication::arguments().mid(1))) {
        err << "zelreader: " << cli.errorMessage() << Qt::endl;
        return ZelReaderCli::EXIT_USAGE;
    }
    if (cli.request().command == ZelReaderRequest::CMD_HELP) {
        out << ZelReaderCli::usage() << Qt::flush;
        return ZelReaderCli::EXIT_OK;
    }

    // Declared before the commands so that it outlives the readers and their last lines.
    ZelReaderTraceRelay traceRelay;
    if (cli.request().traceLevel > 0)
        traceRelay.start(cli.request().traceLevel);

    ZelReaderCommands commands(cli.request(), &out, &err);
    return commands.run();
}
