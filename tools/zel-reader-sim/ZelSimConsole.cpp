/*
 * Turns text lines into calls on the simulator. Bytes from standard input gather in m_pending
 * until a newline completes a line; onInput hands that line to execute, which splits it into
 * words, checks their number and ranges and makes the matching call. execute prints nothing: it
 * fills `out` or `error`, and onInput sends the one to standard output and the other to standard
 * error. No input is taken until readStandardInput has run. Both "quit" and end of input switch
 * the notifier off and emit quitRequested; ending the program is left to whoever is connected to
 * that signal.
 */
#include "ZelSimConsole.h"

#include "ZelReaderSimulator.h"
#include "ZelSimRssi.h"

#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// Addresses count 16-bit words, and one Read From Tag answer holds the whole bank.
constexpr int MaxTidBytes = (ZelSimFrame::MaxPayload - 2) / 2 * 2;

// The digits are checked one by one because QByteArray::fromHex skips characters that are not
// hexadecimal instead of failing. Empty text and odd lengths are refused: "3000" gives the two
// bytes 30 00, "300" gives none. bytes is written only on success.
bool parseHexBytes(const QString& text, QByteArray& bytes)
{
    if (text.isEmpty() || text.size() % 2)
        return false;
    for (QChar c : text) {
        if (!isxdigit(c.toLatin1()))
            return false;
    }
    bytes = QByteArray::fromHex(text.toLatin1());
    return true;
}

// Parses in 64 bits and compares with max before narrowing, so 4294967297 is refused instead of
// wrapping to 1. value is left alone on failure.
bool parseNumber(const QString& text, int base, quint32 max, quint32& value)
{
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, base);
    if (!ok || v > max)
        return false;
    value = quint32(v);
    return true;
}

// Only the exact lower-case words count; for anything else `on` keeps its value.
bool parseOnOff(const QString& text, bool& on)
{
    if (text == QLatin1String("on"))
        on = true;
    else if (text == QLatin1String("off"))
        on = false;
    else
        return false;
    return true;
}

} // namespace

ZelSimConsole::ZelSimConsole(ZelReaderSimulator* simulator, QObject* parent)
    : QObject(parent)
    , m_simulator(simulator)
{
}

// The help command splits this text at its newlines, so each line here becomes one line of output.
// Nothing ties the text to the branches of execute: a command added or changed there must be
// changed here too.
QString ZelSimConsole::commandHelp()
{
    return QStringLiteral(
        "Commands on standard input, one per line (hexadecimal without 0x):\n"
        "  tag add EPCHEX [ANT] [RSSIHEX] [ant=ANT] [rssi=PERCENT] [tid=HEX]\n"
        "                                  put a tag into the field (antenna 1, RSSI 1010 unless given);\n"
        "                                  rssi= the signal strength in percent as the reader's host shows it\n"
        "                                  tid= sets its TID (memory bank 2), which stays with the EPC\n"
        "  tag remove EPCHEX               take a tag out of the field\n"
        "  tag clear                       empty the field\n"
        "  tags                            list the field: \"EPCHEX ANT RSSIHEX\" lines, then \"end\"\n"
        "  interval MS                     time between cyclic inventory rounds; each reports the whole field,\n"
        "                                  and waits while the last one has not left the line yet\n"
        "  fail GGCC STATUS [TIMES]        answer the next TIMES (1) commands GG CC with status byte STATUS\n"
        "  silent GGCC on|off              do not answer commands GG CC\n"
        "  silent all on|off               do not answer any command\n"
        "  delay MS                        delay every answer\n"
        "  corrupt [N]                     send the next N (1) frames with a wrong checksum\n"
        "  noise DAMAGED NOISY             of every 1000 frames, damage about DAMAGED and follow\n"
        "                                  about NOISY with random bytes (noise 0 0: a clean line)\n"
        "  heartbeat on|off                allow or stop the reader's heartbeats\n"
        "  pending on|off [MS]             answer tag reads/writes and app commands later (after MS)\n"
        "  interrupt CODE [PAYLOADHEX]     send interrupt 90 CODE\n"
        "  raw HEX                         send bytes as they are\n"
        "  unplug                          pull the reader out (port closed, link removed)\n"
        "  plug                            plug it in again; answers with a new port line\n"
        "  received                        frames received: \"gg cc payloadhex\" lines, then \"end\"\n"
        "  clear                           forget the frames received\n"
        "  help                            this text, then \"end\"\n"
        "  quit                            end the program\n"
        "Every other command answers \"ok\". Errors go to standard error as \"error: ...\".\n");
}

// Branches that only act fall through to the shared "ok" at the end, while listings, plug, help
// and quit fill `out` themselves and return early. Where the word count is part of the branch
// condition, as for "tags", an extra word leads to "unknown command" instead of a usage message.
bool ZelSimConsole::execute(const QString& line, QStringList& out, QString& error)
{
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty()) {
        error = tr("empty command");
        return false;
    }
    const QString cmd = w.first();
    const int n = w.size();
    // Returns false so that a branch can set the message and leave in one statement.
    auto usage = [&](const char* text) {
        error = tr("usage: %1").arg(QLatin1String(text));
        return false;
    };
    // Scratch values for the branches, fresh for each command. Some branches rely on these
    // starting values: an interrupt without a payload sends `bytes` as it stands here, empty.
    quint32 a = 0;
    quint32 b = 0;
    QByteArray bytes;
    bool on = false;

    if (cmd == QLatin1String("tag") && n >= 2 && w.at(1) == QLatin1String("add")) {
        if (!addTag(w.mid(2), error))
            return false;
    } else if (cmd == QLatin1String("tag") && n >= 2 && w.at(1) == QLatin1String("remove")) {
        if (n != 3 || !parseHexBytes(w.at(2), bytes))
            return usage("tag remove EPCHEX");
        if (!m_simulator->removeTag(bytes)) {
            error = tr("no tag %1 in the field").arg(w.at(2));
            return false;
        }
    } else if (cmd == QLatin1String("tag") && n == 2 && w.at(1) == QLatin1String("clear")) {
        m_simulator->clearTags();
    } else if (cmd == QLatin1String("tags") && n == 1) {
        for (const ZelSimTag& tag : m_simulator->tags()) {
            out << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(tag.epc.toHex())).arg(tag.antenna)
                    .arg(QString::fromLatin1(tag.rssi.toHex()));
        }
        out << QStringLiteral("end");
        return true;
    } else if (cmd == QLatin1String("interval")) {
        // At most one hour. Zero is refused here, whereas "delay 0" is accepted and means no
        // delay.
        if (n != 2 || !parseNumber(w.at(1), 10, 3600000, a) || a == 0)
            return usage("interval MS");
        m_simulator->setInventoryInterval(int(a));
    } else if (cmd == QLatin1String("fail")) {
        // The length is checked besides the value because "123" is a valid number too, but does
        // not say which digits are the group and which the code.
        if (n < 3 || n > 4 || !parseNumber(w.at(1), 16, 0xFFFF, a) || w.at(1).size() != 4
            || !parseNumber(w.at(2), 16, 0xFF, b))
            return usage("fail GGCC STATUS [TIMES]");
        // Stands when TIMES is left out, since parseNumber is then not called.
        quint32 times = 1;
        if (n == 4 && (!parseNumber(w.at(3), 10, 1000000, times) || times == 0))
            return usage("fail GGCC STATUS [TIMES]");
        // The high byte is the group and the cast drops it from the code: 9001 gives group 0x90,
        // code 0x01.
        m_simulator->failCommand(quint8(a >> 8), quint8(a), quint8(b), int(times));
    } else if (cmd == QLatin1String("silent")) {
        if (n != 3 || !parseOnOff(w.at(2), on))
            return usage("silent GGCC|all on|off");
        if (w.at(1) == QLatin1String("all"))
            m_simulator->setSilentAll(on);
        else if (w.at(1).size() == 4 && parseNumber(w.at(1), 16, 0xFFFF, a))
            m_simulator->setSilent(quint8(a >> 8), quint8(a), on);
        else
            return usage("silent GGCC|all on|off");
    } else if (cmd == QLatin1String("delay")) {
        if (n != 2 || !parseNumber(w.at(1), 10, 3600000, a))
            return usage("delay MS");
        m_simulator->setAnswerDelay(int(a));
    } else if (cmd == QLatin1String("corrupt")) {
        // The count for a bare "corrupt"; a given N overwrites it.
        a = 1;
        if (n > 2 || (n == 2 && !parseNumber(w.at(1), 10, 1000000, a)))
            return usage("corrupt [N]");
        m_simulator->damageNextChecksum(int(a));
    } else if (cmd == QLatin1String("noise")) {
        quint32 noisy = 0;
        if (n != 3 || !parseNumber(w.at(1), 10, 1000, a) || !parseNumber(w.at(2), 10, 1000, noisy))
            return usage("noise DAMAGED NOISY");
        m_simulator->setLineNoise(int(a), int(noisy));
    } else if (cmd == QLatin1String("heartbeat")) {
        if (n != 2 || !parseOnOff(w.at(1), on))
            return usage("heartbeat on|off");
        m_simulator->setHeartbeatsEnabled(on);
    } else if (cmd == QLatin1String("pending")) {
        if (n < 2 || n > 3 || !parseOnOff(w.at(1), on) || (n == 3 && !parseNumber(w.at(2), 10, 3600000, a)))
            return usage("pending on|off [MS]");
        // The delay is set only when MS was given, so a plain "pending on" keeps the one set
        // before.
        m_simulator->setPendingResults(on);
        if (n == 3)
            m_simulator->setPendingDelay(int(a));
    } else if (cmd == QLatin1String("interrupt")) {
        // The 255 byte limit is what the frame's single length byte can express.
        if (n < 2 || n > 3 || !parseNumber(w.at(1), 16, 0xFF, a) || (n == 3 && !parseHexBytes(w.at(2), bytes))
            || bytes.size() > 255)
            return usage("interrupt CODE [PAYLOADHEX]");
        m_simulator->sendInterrupt(quint8(a), bytes);
    } else if (cmd == QLatin1String("raw")) {
        if (n != 2 || !parseHexBytes(w.at(1), bytes))
            return usage("raw HEX");
        m_simulator->sendRaw(bytes);
    } else if (cmd == QLatin1String("unplug") && n == 1) {
        m_simulator->unplug();
    } else if (cmd == QLatin1String("plug") && n == 1) {
        // The simulator writes its own reason straight into error, so there is no message to add
        // here.
        if (!m_simulator->plug(&error))
            return false;
        out << m_simulator->portDescription();
        return true;
    } else if (cmd == QLatin1String("received") && n == 1) {
        for (const ZelSimFrame& frame : m_simulator->receivedFrames())
            out << frame.toString();
        out << QStringLiteral("end");
        return true;
    } else if (cmd == QLatin1String("clear") && n == 1) {
        m_simulator->clearReceived();
    } else if (cmd == QLatin1String("help") && n == 1) {
        // The text ends in a newline; skipping empty parts keeps that from becoming a blank line
        // before "end".
        out << commandHelp().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        out << QStringLiteral("end");
        return true;
    } else if (cmd == QLatin1String("quit") && n == 1) {
        // This "ok" is printed by onInput only after execute returns, thus after quitRequested has
        // been emitted. A directly connected slot must therefore not delete the console, as
        // onInput still uses it.
        out << QStringLiteral("ok");
        // Switching the notifier off also tells onInput's loop to leave later lines alone. It is
        // null when execute is called without readStandardInput.
        if (m_notifier)
            m_notifier->setEnabled(false);
        emit quitRequested();
        return true;
    } else {
        error = tr("unknown command: %1").arg(line.simplified());
        return false;
    }
    out << QStringLiteral("ok");
    return true;
}

// Collects the words after "tag add", then checks everything before the simulator is touched, so a
// refused line leaves the field as it was. The EPC limit in the last message is the EPC's size
// less the overshoot: if a 250 byte EPC made an element list of 258 bytes, it would name 250 -
// (258 - 255) = 247.
bool ZelSimConsole::addTag(const QStringList& args, QString& error)
{
    static const char* const Usage = "tag add EPCHEX [ANT] [RSSIHEX] [ant=ANT] [rssi=PERCENT] [tid=HEX]";
    auto usage = [&](const QString& why = QString()) {
        error = tr("usage: %1").arg(QLatin1String(Usage));
        if (!why.isEmpty())
            error += QStringLiteral(" (%1)").arg(why);
        return false;
    };
    QByteArray epc;
    if (args.isEmpty() || !parseHexBytes(args.first(), epc) || epc.size() > 250)
        return usage();
    // The tag brings its own default antenna and RSSI; the steps below replace only what the line
    // gives.
    ZelSimTag tag(epc);
    QStringList positional;
    QHash<QString, QString> options;
    // Sorts the words into two groups: for "3000 2 rssi=60" the EPC is already taken, "2" becomes
    // positional and rssi maps to "60". Values are only stored here and checked after the loop.
    for (const QString& arg : args.mid(1)) {
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq < 0) {
            // Positional values come before the named ones.
            if (!options.isEmpty())
                return usage(tr("%1 after a named value").arg(arg));
            positional << arg;
            continue;
        }
        const QString key = arg.left(eq);
        if (key != QLatin1String("ant") && key != QLatin1String("rssi") && key != QLatin1String("tid"))
            return usage(tr("unknown value %1").arg(key));
        // QHash::insert would silently replace the first value.
        if (options.contains(key))
            return usage(tr("%1 given twice").arg(key));
        options.insert(key, arg.mid(eq + 1));
    }
    // The positions are ANT and then RSSIHEX, so RSSIHEX can only be given after an ANT.
    if (positional.size() > 2)
        return usage();
    // The first positional value is the antenna, so one is enough to clash with ant=.
    if (!positional.isEmpty() && options.contains(QStringLiteral("ant")))
        return usage(tr("ant given twice"));
    // Starts from the tag's default, which remains if no antenna text is found.
    quint32 antenna = tag.antenna;
    const QString antText = positional.isEmpty() ? options.value(QStringLiteral("ant")) : positional.first();
    if (!antText.isEmpty() && !parseNumber(antText, 10, 255, antenna))
        return usage(tr("ANT is 0 to 255"));
    tag.antenna = quint8(antenna);
    if (positional.size() == 2 && (!parseHexBytes(positional.at(1), tag.rssi) || tag.rssi.size() != 2))
        return usage(tr("RSSIHEX is two bytes"));
    // The raw bytes and the percentage both fill tag.rssi, so only one of them may be given.
    if (options.contains(QStringLiteral("rssi"))) {
        if (positional.size() == 2)
            return usage(tr("rssi given twice"));
        quint32 percent = 0;
        // The reason shown when the number itself is bad. rawForPercent runs only for a number
        // from 0 to 100, and gets the reader type because the raw form is worked out for that
        // type.
        QString why = tr("rssi is a percentage from 0 to 100");
        if (!parseNumber(options.value(QStringLiteral("rssi")), 10, 100, percent)
            || !ZelSimRssi::rawForPercent(m_simulator->readerType(), int(percent), tag.rssi, why))
            return usage(why);
    }
    // Stays empty without tid=, which later means that no memory is written.
    QByteArray tid;
    if (options.contains(QStringLiteral("tid"))) {
        // parseHexBytes ensures whole bytes, and the second test whole words: "E280" is one word,
        // while "E28011" is three bytes and refused. An empty "tid=" fails in parseHexBytes.
        if (!parseHexBytes(options.value(QStringLiteral("tid")), tid) || tid.size() % 2
            || tid.size() > MaxTidBytes)
            return usage(tr("tid is whole 16-bit words in hexadecimal, at most %1 bytes").arg(MaxTidBytes));
    }
    // One read travels in one frame.
    if (tag.elementList().size() > ZelSimFrame::MaxPayload)
        return usage(tr("a read of this tag does not fit into one frame; the EPC may have %1 bytes at most")
                         .arg(epc.size() - (tag.elementList().size() - ZelSimFrame::MaxPayload)));
    // The first change to the simulator; a check added later belongs above this line.
    m_simulator->addTag(tag);
    // The TID is the chip's: it stays with the EPC when the tag leaves and comes back.
    if (!tid.isEmpty())
        m_simulator->setTagMemory(tag.epc, TidBank, tid);
    return true;
}

void ZelSimConsole::readStandardInput()
{
    // A second call does nothing, so there is never more than one notifier reading the same
    // descriptor.
    if (m_notifier)
        return;
    m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ZelSimConsole::onInput);
}

void ZelSimConsole::onInput()
{
    // Takes one chunk for each activation; the notifier fires again while more is waiting. Calling
    // read directly keeps bytes out of a stdio buffer, where the notifier could not see them.
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Nothing was read, but the input is still good: wait for the next activation.
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // Zero is end of input, and other errors are treated alike. The notifier must go off because a
    // descriptor at its end stays readable and would activate it again and again.
    if (got <= 0) {
        m_notifier->setEnabled(false);
        emit quitRequested();
        return;
    }
    m_pending.append(buffer, int(got));
    int end;
    // One chunk may hold several commands or only part of one; an unfinished rest waits in
    // m_pending for the next chunk.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        // Decoding starts only once the line is whole, so a multi-byte character split between two
        // reads is not broken. Trimming also removes the carriage return of a CRLF line end.
        const QString line = QString::fromLocal8Bit(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        QStringList out;
        QString error;
        if (execute(line, out, error)) {
            for (const QString& text : out)
                std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
            // Standard output is usually block-buffered when it is a pipe, so without the flush a
            // program driving the simulator could wait forever for its answer.
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "error: %s\n", error.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        // After "quit" the commands that arrived behind it in the same chunk are not run.
        if (!m_notifier->isEnabled())
            break;
    }
}
