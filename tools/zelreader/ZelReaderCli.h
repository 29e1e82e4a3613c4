#ifndef ZELREADERCLI_H
#define ZELREADERCLI_H

#include "ZelReaderRequest.h"

#include <QCoreApplication>
#include <QStringList>

// Command line of zelreader: turns the arguments into a ZelReaderRequest and checks every value
// against what the reader operation behind it can take, so that nothing reaches a reader unless
// the whole line is valid.
class ZelReaderCli
{
    Q_DECLARE_TR_FUNCTIONS(ZelReaderCli)

public:
    // Exit statuses besides the reader result codes 1..9.
    enum ExitCode {
        EXIT_OK = 0,
        EXIT_INVALID_EPC = 1,   // decode only, which talks to no reader

        EXIT_USAGE = 64,
        EXIT_UNAVAILABLE = 69
    };

    // The arguments without the program name. False on a usage error; errorMessage() says why.
    bool parse(const QStringList& arguments);

    const ZelReaderRequest& request() const { return m_request; }
    QString errorMessage() const { return m_error; }

    static QString usage();

    // Decimal, or hexadecimal with a 0x prefix; no sign, no blanks.
    static bool parseNumber(const QString& text, quint64 min, quint64 max, quint64* value);
    // Bytes as hex pairs joined by '-' (30-08-33-B2) or as plain hex with an even number of
    // digits (300833B2); either case. Empty text is not accepted.
    static bool parseHexBytes(const QString& text, QByteArray* bytes);
    // Non-negative seconds with up to three decimals, as milliseconds.
    static bool parseSeconds(const QString& text, int* milliseconds);

private:
    bool fail(const QString& message);
    bool takeOptions(const QStringList& arguments);
    bool applyGlobalOptions();
    bool parseCommand();
    bool checkCommandOptions(const QStringList& allowed);
    bool expectArguments(int min, int max);

    bool number(const QString& what, const QString& text, quint64 min, quint64 max, quint64* value);
    bool hexBytes(const QString& what, const QString& text, int minBytes, int maxBytes,
                  QByteArray* bytes);

    bool parseTcp(const QString& text);
    bool parseTagCommand(bool write);
    bool parseGpio();
    bool parseParam();
    bool parseWatch();
    bool parseDecode();

    ZelReaderRequest m_request;
    QString m_error;
    bool m_help = false;
    QStringList m_positional;
    // Options in the order given, name without the dashes and value (empty for flags).
    QList<QPair<QString, QString>> m_options;
};

#endif // ZELREADERCLI_H
