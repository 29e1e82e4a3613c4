#include "ZelReaderCli.h"

#include <QRegularExpression>

namespace {

struct KnownOption
{
    const char* name;
    bool hasValue;
    bool global;
};

const KnownOption knownOptions[] = {
    {"port", true, true},
    {"tcp", true, true},
    {"json", false, true},
    {"trace", true, true},
    {"password", true, false},
    {"reads", true, false},
    {"seconds", true, false},
};

const KnownOption* findOption(const QString& name)
{
    for (const KnownOption& known : knownOptions) {
        if (name == QLatin1String(known.name))
            return &known;
    }
    return nullptr;
}

// A frame carries at most 255 payload bytes. Tag commands spend 9 of them on the ID length,
// bank, address, password and count or data length; Set Param spends 3 on address and length.
constexpr int MaxTagPayloadBytes = 255 - 9;
constexpr int MaxParamValueBytes = 255 - 3;

constexpr int MaxTraceLevel = 99;
constexpr quint64 MaxWatchSeconds = 2000000;   // keeps the milliseconds inside an int

} // namespace

bool ZelReaderCli::parse(const QStringList& arguments)
{
    m_request = ZelReaderRequest();
    m_error.clear();
    m_help = false;
    m_positional.clear();
    m_options.clear();

    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            m_request.command = ZelReaderRequest::CMD_HELP;
            return true;
        }
    }

    return takeOptions(arguments) && applyGlobalOptions() && parseCommand();
}

bool ZelReaderCli::fail(const QString& message)
{
    m_error = message;
    m_request.command = ZelReaderRequest::CMD_NONE;
    return false;
}

bool ZelReaderCli::takeOptions(const QStringList& arguments)
{
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded) {
            m_positional.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            QString name = argument.mid(2);
            QString value;
            const int equals = name.indexOf(QLatin1Char('='));
            const bool inlineValue = equals >= 0;
            if (inlineValue) {
                value = name.mid(equals + 1);
                name.truncate(equals);
            }
            const KnownOption* known = findOption(name);
            if (!known)
                return fail(tr("unknown option --%1").arg(name));
            if (known->hasValue && !inlineValue) {
                if (i + 1 >= arguments.size())
                    return fail(tr("option --%1 needs a value").arg(name));
                value = arguments.at(++i);
            } else if (!known->hasValue && inlineValue) {
                return fail(tr("option --%1 takes no value").arg(name));
            }
            for (const auto& option : std::as_const(m_options)) {
                if (option.first == name)
                    return fail(tr("option --%1 given twice").arg(name));
            }
            m_options.append(qMakePair(name, value));
            continue;
        }
        // A lone "-" or a negative number is an argument; the command decides whether it fits.
        if (argument.size() > 1 && argument.at(0) == QLatin1Char('-') && !argument.at(1).isDigit())
            return fail(tr("unknown option %1").arg(argument));
        m_positional.append(argument);
    }
    return true;
}

bool ZelReaderCli::applyGlobalOptions()
{
    bool havePort = false;
    bool haveTcp = false;
    for (const auto& option : std::as_const(m_options)) {
        const QString& name = option.first;
        const QString& value = option.second;
        if (name == QLatin1String("port")) {
            if (value.isEmpty())
                return fail(tr("option --port needs a port name"));
            havePort = true;
            m_request.connection = ZelReaderRequest::CONNECT_PORT;
            m_request.portName = value;
        } else if (name == QLatin1String("tcp")) {
            haveTcp = true;
            if (!parseTcp(value))
                return false;
        } else if (name == QLatin1String("json")) {
            m_request.json = true;
        } else if (name == QLatin1String("trace")) {
            quint64 level = 0;
            if (!number(QStringLiteral("--trace"), value, 1, MaxTraceLevel, &level))
                return false;
            m_request.traceLevel = int(level);
        }
    }
    if (havePort && haveTcp)
        return fail(tr("give either --port or --tcp, not both"));
    return true;
}

bool ZelReaderCli::parseTcp(const QString& text)
{
    QString host = text;
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        const QString port = text.mid(colon + 1);
        if (port.contains(QLatin1Char(':')))
            return fail(tr("--tcp takes HOST or HOST:PORT with an IPv4 address or a host name, not \"%1\"")
                            .arg(text));
        quint64 value = 0;
        if (!number(QStringLiteral("the TCP port"), port, 1, 65535, &value))
            return false;
        m_request.tcpPort = quint16(value);
    }
    static const QRegularExpression hostPattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (!hostPattern.match(host).hasMatch())
        return fail(tr("--tcp needs a host name or IPv4 address, not \"%1\"").arg(host));
    m_request.connection = ZelReaderRequest::CONNECT_TCP;
    m_request.tcpHost = host;
    return true;
}

bool ZelReaderCli::checkCommandOptions(const QStringList& allowed)
{
    for (const auto& option : std::as_const(m_options)) {
        const KnownOption* known = findOption(option.first);
        if (!known->global && !allowed.contains(option.first))
            return fail(tr("option --%1 does not apply to %2").arg(option.first, m_positional.first()));
    }
    return true;
}

bool ZelReaderCli::expectArguments(int min, int max)
{
    const int count = m_positional.size() - 1;
    if (count < min)
        return fail(tr("%1 needs more arguments; see --help").arg(m_positional.first()));
    if (count > max)
        return fail(tr("too many arguments for %1: \"%2\"").arg(m_positional.first(), m_positional.at(max + 1)));
    return true;
}

bool ZelReaderCli::parseCommand()
{
    if (m_positional.isEmpty())
        return fail(tr("no command given; see --help"));

    const QString name = m_positional.first();
    if (name == QLatin1String("ports")) {
        if (!checkCommandOptions({}) || !expectArguments(0, 0))
            return false;
        if (m_request.connection != ZelReaderRequest::CONNECT_AUTO)
            return fail(tr("ports lists the serial ports and takes no --port or --tcp"));
        m_request.command = ZelReaderRequest::CMD_PORTS;
        return true;
    }
    if (name == QLatin1String("info") || name == QLatin1String("inventory")
        || name == QLatin1String("reboot")) {
        if (!checkCommandOptions({}) || !expectArguments(0, 0))
            return false;
        m_request.command = name == QLatin1String("info")        ? ZelReaderRequest::CMD_INFO
                            : name == QLatin1String("inventory") ? ZelReaderRequest::CMD_INVENTORY
                                                                 : ZelReaderRequest::CMD_REBOOT;
        return true;
    }
    if (name == QLatin1String("watch"))
        return parseWatch();
    if (name == QLatin1String("decode"))
        return parseDecode();
    if (name == QLatin1String("attenuation")) {
        if (!checkCommandOptions({}) || !expectArguments(0, 1))
            return false;
        if (m_positional.size() == 1) {
            m_request.command = ZelReaderRequest::CMD_ATTENUATION_GET;
            return true;
        }
        quint64 value = 0;
        if (!number(QStringLiteral("the attenuation"), m_positional.at(1), 0, 0xFFFF, &value))
            return false;
        m_request.attenuation = quint16(value);
        m_request.command = ZelReaderRequest::CMD_ATTENUATION_SET;
        return true;
    }
    if (name == QLatin1String("read-tag"))
        return parseTagCommand(false);
    if (name == QLatin1String("write-tag"))
        return parseTagCommand(true);
    if (name == QLatin1String("gpio"))
        return parseGpio();
    if (name == QLatin1String("param"))
        return parseParam();
    return fail(tr("unknown command \"%1\"; see --help").arg(name));
}

bool ZelReaderCli::parseDecode()
{
    if (!checkCommandOptions({}) || !expectArguments(1, 1))
        return false;
    if (m_request.connection != ZelReaderRequest::CONNECT_AUTO)
        return fail(tr("decode needs no reader and takes no --port or --tcp"));
    if (!parseHexBytes(m_positional.at(1), &m_request.tagId))
        return fail(tr("the EPC must be hex bytes such as 30-74-25-7B or 3074257B, not \"%1\"").arg(m_positional.at(1)));
    m_request.command = ZelReaderRequest::CMD_DECODE;
    return true;
}

bool ZelReaderCli::parseWatch()
{
    if (!checkCommandOptions({QStringLiteral("reads"), QStringLiteral("seconds")}) || !expectArguments(0, 0))
        return false;
    for (const auto& option : std::as_const(m_options)) {
        if (option.first == QLatin1String("reads")) {
            quint64 reads = 0;
            if (!number(QStringLiteral("--reads"), option.second, 1, 0x7FFFFFFF, &reads))
                return false;
            m_request.maxReads = int(reads);
        } else if (option.first == QLatin1String("seconds")) {
            if (!parseSeconds(option.second, &m_request.watchMs))
                return fail(tr("--seconds must be a number of seconds from 0 to %1 (0: no limit), not \"%2\"")
                                .arg(MaxWatchSeconds)
                                .arg(option.second));
        }
    }
    m_request.command = ZelReaderRequest::CMD_WATCH;
    return true;
}

bool ZelReaderCli::parseTagCommand(bool write)
{
    if (!checkCommandOptions({QStringLiteral("password")}) || !expectArguments(4, 4))
        return false;

    if (!hexBytes(QStringLiteral("the tag ID"), m_positional.at(1), 1, MaxTagPayloadBytes, &m_request.tagId))
        return false;
    quint64 value = 0;
    if (!number(QStringLiteral("the memory bank"), m_positional.at(2), 0, 3, &value))
        return false;
    m_request.bank = quint8(value);
    if (!number(QStringLiteral("the address"), m_positional.at(3), 0, 0xFFFF, &value))
        return false;
    m_request.address = quint16(value);
    if (write) {
        if (!hexBytes(QStringLiteral("the data"), m_positional.at(4), 1, MaxTagPayloadBytes, &m_request.data))
            return false;
        // Tag memory is written in 16-bit words; half a word would be padded by nobody knows whom.
        if (m_request.data.size() % 2 != 0)
            return fail(tr("the data must be whole 16-bit words (an even number of bytes)"));
        if (m_request.tagId.size() + m_request.data.size() > MaxTagPayloadBytes)
            return fail(tr("the tag ID and the data together may have at most %1 bytes").arg(MaxTagPayloadBytes));
    } else {
        if (!number(QStringLiteral("the word count"), m_positional.at(4), 0, 0xFF, &value))
            return false;
        m_request.wordCount = quint8(value);
    }
    for (const auto& option : std::as_const(m_options)) {
        if (option.first != QLatin1String("password"))
            continue;
        QByteArray password;
        if (!parseHexBytes(option.second, &password) || password.size() != 4)
            return fail(tr("the password must be exactly 4 bytes (8 hex digits)"));
        m_request.password = password;
    }
    m_request.command = write ? ZelReaderRequest::CMD_WRITE_TAG : ZelReaderRequest::CMD_READ_TAG;
    return true;
}

bool ZelReaderCli::parseGpio()
{
    if (!checkCommandOptions({}) || !expectArguments(0, 2))
        return false;
    if (m_positional.size() == 1) {
        m_request.command = ZelReaderRequest::CMD_GPIO_GET;
        return true;
    }
    const QString action = m_positional.at(1);
    if (action != QLatin1String("set") && action != QLatin1String("clear"))
        return fail(tr("gpio takes no argument, \"set MASK\" or \"clear MASK\", not \"%1\"").arg(action));
    if (m_positional.size() != 3)
        return fail(tr("gpio %1 needs a MASK").arg(action));
    quint64 mask = 0;
    if (!number(QStringLiteral("the GPIO mask"), m_positional.at(2), 0, 0xFFFFFFFF, &mask))
        return false;
    m_request.mask = quint32(mask);
    m_request.command = action == QLatin1String("set") ? ZelReaderRequest::CMD_GPIO_SET
                                                       : ZelReaderRequest::CMD_GPIO_CLEAR;
    return true;
}

bool ZelReaderCli::parseParam()
{
    if (!checkCommandOptions({}) || !expectArguments(2, 3))
        return false;
    const QString action = m_positional.at(1);
    const bool set = action == QLatin1String("set");
    if (!set && action != QLatin1String("get"))
        return fail(tr("param takes \"get ADDRESS\" or \"set ADDRESS HEX\", not \"%1\"").arg(action));
    if (m_positional.size() != (set ? 4 : 3))
        return fail(set ? tr("param set needs ADDRESS and HEX") : tr("param get takes only ADDRESS"));
    quint64 address = 0;
    if (!number(QStringLiteral("the parameter address"), m_positional.at(2), 0, 0xFFFF, &address))
        return false;
    m_request.address = quint16(address);
    if (set) {
        if (!hexBytes(QStringLiteral("the parameter value"), m_positional.at(3), 1, MaxParamValueBytes,
                      &m_request.data))
            return false;
        m_request.command = ZelReaderRequest::CMD_PARAM_SET;
    } else {
        m_request.command = ZelReaderRequest::CMD_PARAM_GET;
    }
    return true;
}

bool ZelReaderCli::number(const QString& what, const QString& text, quint64 min, quint64 max, quint64* value)
{
    if (parseNumber(text, min, max, value))
        return true;
    return fail(tr("%1 must be a number from %2 to %3, not \"%4\"").arg(what).arg(min).arg(max).arg(text));
}

bool ZelReaderCli::hexBytes(const QString& what, const QString& text, int minBytes, int maxBytes,
                            QByteArray* bytes)
{
    if (!parseHexBytes(text, bytes))
        return fail(tr("%1 must be hex bytes such as 30-08-33-B2 or 300833B2, not \"%2\"").arg(what, text));
    if (bytes->size() < minBytes || bytes->size() > maxBytes)
        return fail(tr("%1 must have %2 to %3 bytes, not %4").arg(what).arg(minBytes).arg(maxBytes).arg(bytes->size()));
    return true;
}

bool ZelReaderCli::parseNumber(const QString& text, quint64 min, quint64 max, quint64* value)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,20}$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9A-Fa-f]{1,16}$"));
    bool ok = false;
    quint64 result = 0;
    if (decimal.match(text).hasMatch())
        result = text.toULongLong(&ok, 10);
    else if (hex.match(text).hasMatch())
        result = text.mid(2).toULongLong(&ok, 16);
    if (!ok || result < min || result > max)
        return false;
    *value = result;
    return true;
}

bool ZelReaderCli::parseHexBytes(const QString& text, QByteArray* bytes)
{
    static const QRegularExpression separated(QStringLiteral("^[0-9A-Fa-f]{2}(-[0-9A-Fa-f]{2})*$"));
    static const QRegularExpression plain(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    if (!separated.match(text).hasMatch() && !plain.match(text).hasMatch())
        return false;
    *bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}

bool ZelReaderCli::parseSeconds(const QString& text, int* milliseconds)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,7})(?:\\.([0-9]{1,3}))?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const quint64 seconds = match.captured(1).toULongLong();
    if (seconds > MaxWatchSeconds)
        return false;
    const QString fraction = match.captured(2).leftJustified(3, QLatin1Char('0'));
    *milliseconds = int(seconds * 1000 + fraction.toULongLong());
    return true;
}

QString ZelReaderCli::usage()
{
    return tr(
        "Usage: zelreader [--port PATH | --tcp HOST[:PORT]] [--json] [--trace LEVEL] COMMAND [ARGS]\n"
        "\n"
        "Talks to a Zelmont UHF RFID reader. Without --port or --tcp the first serial port with\n"
        "the USB ids 1325:c02a is used (virtual ports included).\n"
        "\n"
        "Commands:\n"
        "  ports                          list the serial ports; readers are marked\n"
        "  info                           print the reader's identity\n"
        "  inventory                      one inventory; one line per tag\n"
        "  watch [--reads N] [--seconds S]\n"
        "                                 print tag reads as they come, until N reads, S seconds\n"
        "                                 (default 10, 0 for no limit) or Ctrl+C\n"
        "  attenuation [VALUE]            print maximum and current attenuation, or set it\n"
        "  read-tag ID BANK ADDRESS COUNT [--password HEX]\n"
        "                                 read COUNT words from memory bank BANK (0..3)\n"
        "  write-tag ID BANK ADDRESS HEXDATA [--password HEX]\n"
        "                                 write the bytes HEXDATA\n"
        "  gpio | gpio set MASK | gpio clear MASK\n"
        "                                 print the GPIO values, or set or clear the lines in MASK\n"
        "  param get ADDRESS | param set ADDRESS HEX\n"
        "                                 read or write a reader parameter\n"
        "  reboot                         restart the reader\n"
        "  decode EPC                     what the EPC means as a GS1 key under the EPC Tag Data\n"
        "                                 Standard (SGTIN, SSCC, SGLN, GRAI, GIAI, GDTI, GID);\n"
        "                                 needs no reader\n"
        "\n"
        "Options:\n"
        "  --port PATH        serial port of the reader\n"
        "  --tcp HOST[:PORT]  reader on the network (IPv4 address or host name; port 12345)\n"
        "  --json             one JSON object per output line\n"
        "  --trace LEVEL      trace lines up to LEVEL (1..99) on standard error; the reader\n"
        "                     library adds 6 to its own levels, so 9 shows its ordinary lines\n"
        "  --password HEX     access password, exactly 4 bytes (default 00000000)\n"
        "  -h, --help         this text\n"
        "\n"
        "Numbers are decimal or hexadecimal with 0x. Tag IDs and data are hex bytes, either\n"
        "joined by '-' (30-08-33-B2) or plain with an even number of digits (300833B2).\n"
        "\n"
        "Exit status: 0 success; 1..9 the reader's result code of the failed operation\n"
        "(1 RES_ERROR, 2 RES_COMMERROR, 3 RES_NORESPONSE, 4 RES_NA, 5..9 RES_TAG_A0..RES_TAG_A4);\n"
        "64 bad command line; 69 no reader found or the reader could not be set up.\n"
        "decode: 0 decoded; 1 not a valid EPC of those schemes (the reason on standard error).\n");
}
