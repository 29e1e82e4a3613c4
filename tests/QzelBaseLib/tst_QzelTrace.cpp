#include "QzelFunctionTrace.h"
#include "QzelHandOver.h"
#include "QzelPseudoTerminal.h"
#include "QzelTrace.h"
#include "QzelTraceModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int AllTargets = QzelTrace::TraceToStdOut | QzelTrace::TraceToFile | QzelTrace::TraceToSignal
    | QzelTrace::TraceToHtmlSignal;

class Module : public QzelTraceModule
{
public:
    using QzelTraceModule::QzelTraceModule;
    using QzelTraceModule::setModuleName;
};

// Sends everything written to a standard stream (1 or 2) into a temporary file until stop().
class StreamCapture
{
public:
    explicit StreamCapture(int fd)
        : m_fd(fd)
    {
        m_file.open();
        std::fflush(nullptr);
        m_saved = ::dup(m_fd);
        ::dup2(m_file.handle(), m_fd);
    }
    ~StreamCapture() { stop(); }

    QByteArray stop()
    {
        if (m_saved >= 0) {
            std::fflush(nullptr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
            m_file.seek(0);
            m_text = m_file.readAll();
        }
        return m_text;
    }

private:
    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
    QByteArray m_text;
};

// Standard output and standard error on one pseudo-terminal, as in a terminal window, on one file
// ("2>&1"), or on two files, until stop(); then what each showed.
class ConsoleCapture
{
public:
    enum Kind { OneTerminal, OneFile, TwoFiles };

    explicit ConsoleCapture(Kind kind)
        : m_kind(kind)
    {
        std::fflush(nullptr);
        m_savedOut = ::dup(1);
        m_savedErr = ::dup(2);
        int out = -1;
        int err = -1;
        if (kind == OneTerminal) {
            if (!m_terminal.open())
                return;
            out = err = ::open(QFile::encodeName(m_terminal.slavePath()).constData(), O_RDWR | O_NOCTTY);
        } else {
            m_outFile.open();
            m_errFile.open();
            out = m_outFile.handle();
            err = kind == OneFile ? out : m_errFile.handle();
        }
        m_ok = out >= 0 && ::dup2(out, 1) == 1 && ::dup2(err, 2) == 2;
        if (kind == OneTerminal && out >= 0)
            ::close(out);
    }
    ~ConsoleCapture() { stop(); }

    bool isValid() const { return m_ok; }

    // What standard output and standard error showed; for one terminal or file both are that one.
    QPair<QByteArray, QByteArray> stop()
    {
        if (m_savedOut < 0)
            return m_text;
        std::fflush(nullptr);
        ::dup2(m_savedOut, 1);
        ::dup2(m_savedErr, 2);
        ::close(m_savedOut);
        ::close(m_savedErr);
        m_savedOut = m_savedErr = -1;
        if (m_kind == OneTerminal) {
            // Written before stop(): the kernel holds all of it already.
            while (m_terminal.waitForReadyRead(200))
                m_text.first += m_terminal.readAll();
            m_text.second = m_text.first;
        } else {
            m_outFile.seek(0);
            m_errFile.seek(0);
            m_text.first = m_outFile.readAll();
            m_text.second = m_kind == OneFile ? m_text.first : m_errFile.readAll();
        }
        return m_text;
    }

private:
    Kind m_kind;
    bool m_ok = false;
    int m_savedOut = -1;
    int m_savedErr = -1;
    QzelPseudoTerminal m_terminal;
    QTemporaryFile m_outFile;
    QTemporaryFile m_errFile;
    QPair<QByteArray, QByteArray> m_text;
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

QStringList lines(const QList<QList<QVariant>>& spy)
{
    QStringList result;
    for (const QList<QVariant>& arguments : spy)
        result << arguments.at(0).toString();
    return result;
}

// The line without the time, which the tests cannot know.
QString afterTime(const QString& line)
{
    return line.mid(15);
}

QString ownThreadId()
{
    return QzelTraceModule::formatThreadId(static_cast<quint64>(::syscall(SYS_gettid)));
}
} // namespace

class TestQzelTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void padModuleName_data();
    void padModuleName();
    void setModuleNamePads();
    void formatThreadId_data();
    void formatThreadId();
    void linePrefix();
    void lineKinds_data();
    void lineKinds();
    void levelsAndOffsets_data();
    void levelsAndOffsets();
    void targets_data();
    void targets();
    void warningsAndErrorsGoToStandardError_data();
    void warningsAndErrorsGoToStandardError();
    void oneLinePerConsole_data();
    void oneLinePerConsole();
    void controlCharactersEscaped_data();
    void controlCharactersEscaped();
    void allThresholdsZeroWritesNothing();
    void fatalReturnsWhileDisabled();
    void fileTargetOffKeepsFileOpen();
    void fileTargetReopensTruncated();
    void lineTerminator_data();
    void lineTerminator();
    void missingTraceFolderKeepsOldOne();
    void unopenableTraceFileIsIgnored();
    void traceFileName();
    void bytesText_data();
    void bytesText();
    void toHtml_data();
    void toHtml();
    void functionTrace_data();
    void functionTrace();
    void functionTraceLevelWithOffset();
    void concurrentWritersNeverInterleave();

private:
    QString traceFile(int number = 1) const
    {
        return m_dir->filePath(QStringLiteral("trcFile%1.txt").arg(number));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestQzelTrace::initTestCase()
{
    // Before anything else: an unset trace folder means the program's own folder.
    QVERIFY(QzelTrace::instance());
    QCOMPARE(QzelTrace::traceFilePath(), QString());
    QVERIFY(!QzelTrace::isEnabled());

    const QString expected = QDir(QCoreApplication::applicationDirPath()).filePath("trcFile1.txt");
    QFile::remove(expected);
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);
    QCOMPARE(QzelTrace::traceFilePath(), QCoreApplication::applicationDirPath());
    QVERIFY(QFile::exists(expected));
    QzelTrace::setTraceLevel(-1, AllTargets);
    QTemporaryDir away;
    QVERIFY(QzelTrace::setTraceFilePath(away.path())); // closes the file in the program folder
    QVERIFY(QFile::remove(expected));
}

// The sink is process-wide: every test starts with all targets off, the default terminator and
// base name, and a fresh folder.
void TestQzelTrace::init()
{
    QzelTrace::setTraceLevel(-1, AllTargets);
    QzelTrace::setLineTerminator(QStringLiteral("\r\n"));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QzelTrace::setTraceFilePath(m_dir->path()));
    QVERIFY(QzelTrace::setTraceFileName(QStringLiteral("trcFile")));
}

void TestQzelTrace::cleanup()
{
    QzelTrace::setTraceLevel(-1, AllTargets);
}

void TestQzelTrace::padModuleName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short") << "ScanController" << "ScanController" + QString(11, ' ');
    QTest::newRow("empty") << "" << QString(25, ' ');
    QTest::newRow("exactly 25") << QString(25, 'a') << QString(25, 'a');
    QTest::newRow("30 kept whole") << "ProtclHndl-0A1B2C3D-extra-30c" + QString("!")
                                   << "ProtclHndl-0A1B2C3D-extra-30c" + QString("!");
}

void TestQzelTrace::padModuleName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QCOMPARE(QzelTraceModule::padModuleName(name), expected);
    QCOMPARE(Module(name).moduleName(), expected);
}

void TestQzelTrace::setModuleNamePads()
{
    Module module("QzelProtocolHandler", 6);
    module.setModuleName("ProtclHndl-0012abcd");
    QCOMPARE(module.moduleName(), QString("ProtclHndl-0012abcd      "));
    QCOMPARE(module.levelOffset(), 6);

    QzelTrace::setTraceLevel(10, QzelTrace::TraceToSignal);
    QSignalSpy spy(QzelTrace::instance(), &QzelTrace::traceSignal);
    module.trace(0, "renamed");
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).toString().contains("] ProtclHndl-0012abcd      |"));
}

void TestQzelTrace::formatThreadId_data()
{
    QTest::addColumn<quint64>("id");
    QTest::addColumn<QString>("expected");

    QTest::newRow("padded to 4") << quint64(0x1a) << "0x001a";
    QTest::newRow("zero") << quint64(0) << "0x0000";
    QTest::newRow("4 digits, lower case") << quint64(0xd3c) << "0x0d3c";
    QTest::newRow("5 digits stay") << quint64(0x12345) << "0x12345";
    QTest::newRow("hex letters") << quint64(0xabcdef) << "0xabcdef";
}

void TestQzelTrace::formatThreadId()
{
    QFETCH(quint64, id);
    QFETCH(QString, expected);
    QCOMPARE(QzelTraceModule::formatThreadId(id), expected);
}

void TestQzelTrace::linePrefix()
{
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToSignal);
    QSignalSpy spy(QzelTrace::instance(), &QzelTrace::traceSignal);

    Module("ScanController").trace(1, "hello");
    QString threadLine;
    QThread* thread = QThread::create([&] {
        Module("Worker").trace(1, "from a thread");
    });
    // The spy is filled in that thread.
    QzelHandOver::watch(thread);
    thread->start();
    QVERIFY(QzelHandOver::join(thread, 5000));
    delete thread;

    QCOMPARE(spy.count(), 2);
    const QRegularExpression format(
        R"(^\[([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}\] ScanController {11}\|0x[0-9a-f]{4,}\| - hello$)");
    const QString line = spy.at(0).at(0).toString();
    QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
    QVERIFY2(line.contains("|" + ownThreadId() + "|"), qPrintable(line));

    // Another thread shows another id.
    const QString other = spy.at(1).at(0).toString();
    QVERIFY(other.contains("Worker" + QString(19, ' ') + "|0x"));
    QVERIFY(!other.contains("|" + ownThreadId() + "|"));
}

// What each kind of call puts after the prefix.
void TestQzelTrace::lineKinds_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("expected");

    const QString name = QzelTraceModule::padModuleName("Mod");
    const QString prefix = name + "|" + ownThreadId() + "| - ";
    QTest::newRow("trace") << "trace" << prefix + "text";
    QTest::newRow("warning") << "warning" << prefix + "WARNING: text";
    QTest::newRow("error") << "error" << prefix + "ERROR: text";
    QTest::newRow("traceBytes") << "traceBytes" << prefix + "text 2 Bytes: 0x01 0xab ";
    QTest::newRow("staticTrace named")
        << "staticTraceNamed" << QzelTraceModule::padModuleName("QzelReaderFactory") + "|"
            + ownThreadId() + "| - text";
    QTest::newRow("staticTrace") << "staticTrace"
                                 << QzelTraceModule::padModuleName("STATIC") + "|" + ownThreadId()
            + "| - text";
    QTest::newRow("staticWarning") << "staticWarning"
                                   << QzelTraceModule::padModuleName("QzelReaderFactory") + "|"
            + ownThreadId() + "| - WARNING: text";
}

void TestQzelTrace::lineKinds()
{
    QFETCH(QString, call);
    QFETCH(QString, expected);

    QzelTrace::setTraceLevel(3, QzelTrace::TraceToSignal);
    QSignalSpy spy(QzelTrace::instance(), &QzelTrace::traceSignal);
    const Module module("Mod");
    StreamCapture err(2);
    if (call == "trace")
        module.trace(2, "text");
    else if (call == "warning")
        module.warning("text");
    else if (call == "error")
        module.error("text");
    else if (call == "traceBytes")
        module.traceBytes(2, "text", QByteArray::fromHex("01ab"), "0x%1 ");
    else if (call == "staticTraceNamed")
        QzelTraceModule::staticTrace("QzelReaderFactory", 2, "text");
    else if (call == "staticTrace")
        QzelTraceModule::staticTrace(2, "text");
    else if (call == "staticWarning")
        QzelTraceModule::staticWarning("QzelReaderFactory", "text");
    err.stop();

    QCOMPARE(spy.count(), 1);
    QCOMPARE(afterTime(spy.at(0).at(0).toString()), expected);
}

void TestQzelTrace::levelsAndOffsets_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");

    QTest::newRow("level below threshold") << 0 << 3 << "trace" << 2 << true;
    QTest::newRow("level at threshold") << 0 << 3 << "trace" << 3 << true;
    QTest::newRow("level above threshold") << 0 << 3 << "trace" << 4 << false;
    QTest::newRow("negative level") << 0 << 3 << "trace" << -1 << false;
    QTest::newRow("offset 6: level 0 not written") << 6 << 3 << "trace" << 0 << false;
    QTest::newRow("offset 6: written at threshold 6") << 6 << 6 << "trace" << 0 << true;
    QTest::newRow("offset 6: warning written") << 6 << 3 << "warning" << 0 << true;
    QTest::newRow("offset 6: error written") << 6 << 3 << "error" << 0 << true;
    QTest::newRow("offset 6: bytes not written") << 6 << 3 << "traceBytes" << 0 << false;
    QTest::newRow("offset 6: bytes offset once") << 6 << 7 << "traceBytes" << 1 << true;
    QTest::newRow("offset 6: bytes above") << 6 << 6 << "traceBytes" << 1 << false;
    QTest::newRow("negative offset, sum negative") << -2 << 3 << "trace" << 1 << false;
    QTest::newRow("negative offset, sum 0") << -2 << 3 << "trace" << 2 << true;
}

void TestQzelTrace::levelsAndOffsets()
{
    QFETCH(int, offset);
    QFETCH(int, threshold);
    QFETCH(QString, call);
    QFETCH(int, level);
    QFETCH(bool, written);

    QzelTrace::setTraceLevel(threshold, QzelTrace::TraceToFile);
    const Module module("Mod", offset);
    StreamCapture err(2);
    if (call == "trace")
        module.trace(level, "text");
    else if (call == "traceBytes")
        module.traceBytes(level, "text", "\x01", "0x%1 ");
    else if (call == "warning")
        module.warning("text");
    else
        module.error("text");
    err.stop();

    QCOMPARE(readFile(traceFile()).contains("| - "), written);
    // The check callers use to skip building a line agrees with what was written.
    if (call == "trace" || call == "traceBytes")
        QCOMPARE(module.isTraced(level), written);
}

void TestQzelTrace::targets_data()
{
    QTest::addColumn<int>("targets");

    QTest::newRow("standard output") << int(QzelTrace::TraceToStdOut);
    QTest::newRow("file") << int(QzelTrace::TraceToFile);
    QTest::newRow("signal") << int(QzelTrace::TraceToSignal);
    QTest::newRow("html signal") << int(QzelTrace::TraceToHtmlSignal);
    QTest::newRow("standard output and file") << int(QzelTrace::TraceToStdOut | QzelTrace::TraceToFile);
    QTest::newRow("all") << AllTargets;
}

void TestQzelTrace::targets()
{
    QFETCH(int, targets);

    QzelTrace::setTraceLevel(3, targets);
    QSignalSpy plain(QzelTrace::instance(), &QzelTrace::traceSignal);
    QSignalSpy html(QzelTrace::instance(), &QzelTrace::traceSignalHTML);
    StreamCapture out(1);
    Module("Mod").trace(3, "a \"quoted\" line");
    const QString stdOut = QString::fromLatin1(out.stop());

    const QByteArray file = readFile(traceFile());
    const bool toStdOut = targets & QzelTrace::TraceToStdOut;
    const bool toFile = targets & QzelTrace::TraceToFile;
    QCOMPARE(stdOut.endsWith("| - a \"quoted\" line\r\n"), toStdOut);
    QCOMPARE(stdOut.isEmpty(), !toStdOut);
    QCOMPARE(file.endsWith("| - a \"quoted\" line\r\n"), toFile);
    QCOMPARE(file.contains("quoted"), toFile);
    QCOMPARE(plain.count(), (targets & QzelTrace::TraceToSignal) ? 1 : 0);
    QCOMPARE(html.count(), (targets & QzelTrace::TraceToHtmlSignal) ? 1 : 0);
    if (html.count()) {
        const QString line = html.at(0).at(0).toString();
        QVERIFY2(line.startsWith("<html>[") && line.endsWith("| - a &quot;quoted&quot; line</html>"),
                 qPrintable(line));
    }
    if (toStdOut && toFile)
        QCOMPARE(stdOut.toLatin1(), file);
}

void TestQzelTrace::warningsAndErrorsGoToStandardError_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("tag");

    QTest::newRow("warning") << "warning" << "WARNING: ";
    QTest::newRow("static warning") << "staticWarning" << "WARNING: ";
    QTest::newRow("error") << "error" << "ERROR: ";
}

void TestQzelTrace::warningsAndErrorsGoToStandardError()
{
    QFETCH(QString, call);
    QFETCH(QString, tag);

    QzelTrace::setTraceLevel(3, QzelTrace::TraceToStdOut);
    QzelTrace::setLineTerminator("\n");
    QSignalSpy warnings(QzelTrace::instance(), &QzelTrace::warningSignal);
    QSignalSpy errors(QzelTrace::instance(), &QzelTrace::errorSignal);
    StreamCapture out(1);
    StreamCapture err(2);
    if (call == "warning")
        Module("Mod").warning("trouble");
    else if (call == "staticWarning")
        QzelTraceModule::staticWarning("Mod", "trouble");
    else
        Module("Mod").error("trouble");
    const QByteArray stdErr = err.stop();
    const QByteArray stdOut = out.stop();

    const QByteArray expectedEnd = (tag + "trouble\n").toLatin1();
    QVERIFY2(stdErr.endsWith(expectedEnd), stdErr.constData());
    QCOMPARE(stdErr.count('\n'), 1);
    QCOMPARE(stdOut, stdErr); // the same line on both streams
    const bool isError = call == "error";
    QCOMPARE(errors.count(), isError ? 1 : 0);
    QCOMPARE(warnings.count(), isError ? 0 : 1);
    QCOMPARE((isError ? errors : warnings).at(0).at(0).toString() + "\n", QString::fromLatin1(stdErr));
}

void TestQzelTrace::oneLinePerConsole_data()
{
    QTest::addColumn<int>("console");
    QTest::addColumn<QString>("call");
    // How often the line shows on standard output and on standard error.
    QTest::addColumn<int>("onStdOut");
    QTest::addColumn<int>("onStdErr");

    QTest::newRow("warning, terminal") << int(ConsoleCapture::OneTerminal) << "warning" << 1 << 1;
    QTest::newRow("error, terminal") << int(ConsoleCapture::OneTerminal) << "error" << 1 << 1;
    QTest::newRow("static warning, terminal") << int(ConsoleCapture::OneTerminal) << "staticWarning" << 1 << 1;
    QTest::newRow("warning, 2>&1 into a file") << int(ConsoleCapture::OneFile) << "warning" << 1 << 1;
    // Kept apart, each stream has the whole story.
    QTest::newRow("warning, two files") << int(ConsoleCapture::TwoFiles) << "warning" << 1 << 1;
    QTest::newRow("error, two files") << int(ConsoleCapture::TwoFiles) << "error" << 1 << 1;
    // Standard output off: standard error still has the line.
    QTest::newRow("warning, terminal, no standard output") << int(ConsoleCapture::OneTerminal) << "file only" << 1 << 1;
}

void TestQzelTrace::oneLinePerConsole()
{
    QFETCH(int, console);
    QFETCH(QString, call);
    QFETCH(int, onStdOut);
    QFETCH(int, onStdErr);

    QzelTrace::setTraceLevel(3, call == "file only" ? QzelTrace::TraceToFile : QzelTrace::TraceToStdOut);
    QzelTrace::setLineTerminator("\n");
    ConsoleCapture capture{ConsoleCapture::Kind(console)};
    QVERIFY(capture.isValid());
    Module module("Mod");
    module.trace(1, "before");
    if (call == "error")
        module.error("trouble");
    else if (call == "staticWarning")
        QzelTraceModule::staticWarning("Mod", "trouble");
    else
        module.warning("trouble");
    module.trace(1, "after");
    const auto [out, err] = capture.stop();

    if (call == "file only") {
        QCOMPARE(out.count("trouble\n"), 1);
        return;
    }
    QCOMPARE(out.count("trouble\n"), onStdOut);
    QCOMPARE(err.count("trouble\n"), onStdErr);
    // The ordinary lines around it are where they were.
    QVERIFY2(out.indexOf("before\n") < out.indexOf("trouble\n") && out.indexOf("trouble\n") < out.indexOf("after\n"),
             out.constData());
}

void TestQzelTrace::controlCharactersEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("plain") << "Prefix: AB-" << QByteArray("Prefix: AB-");
    QTest::newRow("escape sequence") << "\x1b[2J\x1b[31mred" << QByteArray("\\x1b[2J\\x1b[31mred");
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << QByteArray("a\\x00b");
    QTest::newRow("carriage return") << "one\rtwo" << QByteArray("one\\rtwo");
    // Texts of several lines are traced as such.
    QTest::newRow("line feed kept") << "one\ntwo" << QByteArray("one\ntwo");
    QTest::newRow("bell and delete") << "\a\x7f" << QByteArray("\\x07\\x7f");
    // A C1 control is a command to many terminals too.
    QTest::newRow("C1 control") << QString(QChar(0x9b)) + "2J" << QByteArray("\\x9b2J");
    QTest::newRow("tab kept") << "a\tb" << QByteArray("a\tb");
    QTest::newRow("umlauts kept") << QString::fromUtf8("Gr\u00fc\u00dfe \u00a0\u00e9") << QByteArray("Gr\xfc\xdf" "e \xa0\xe9");
    QTest::newRow("backslash kept") << "C:\\x1b" << QByteArray("C:\\x1b");
}

// A prefix from the settings file, as the settings dump traces it: escaped on every target.
void TestQzelTrace::controlCharactersEscaped()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    QzelTrace::setTraceLevel(3, QzelTrace::TraceToStdOut | QzelTrace::TraceToFile | QzelTrace::TraceToSignal);
    QzelTrace::setLineTerminator("\n");
    QSignalSpy signalled(QzelTrace::instance(), &QzelTrace::traceSignal);
    QSignalSpy warned(QzelTrace::instance(), &QzelTrace::warningSignal);
    StreamCapture out(1);
    StreamCapture err(2);
    Module module("Mod");
    module.trace(1, "Prefix = " + text);
    module.warning(text);
    const QByteArray stdErr = err.stop();
    const QByteArray stdOut = out.stop();
    QzelTrace::setTraceLevel(-1, QzelTrace::TraceToFile); // flushes the file
    QVERIFY(QzelTrace::setTraceFilePath(QDir::tempPath()));

    const QByteArray line = "| - Prefix = " + written + "\n";
    const QByteArray warning = "| - WARNING: " + written + "\n";
    QVERIFY2(stdOut.contains(line) && stdOut.contains(warning), stdOut.constData());
    QVERIFY2(stdErr.endsWith(warning), stdErr.constData());
    const QByteArray file = readFile(traceFile());
    QVERIFY2(file.contains(line) && file.contains(warning), file.constData());
    QCOMPARE(signalled.first().at(0).toString().toLatin1().mid(signalled.first().at(0).toString().indexOf("| - ")),
             line.chopped(1));
    QVERIFY(warned.first().at(0).toString().toLatin1().endsWith(warning.chopped(1)));
}

void TestQzelTrace::allThresholdsZeroWritesNothing()
{
    QzelTrace::setTraceLevel(0, AllTargets);
    QVERIFY(!QzelTrace::isEnabled());
    QVERIFY(QFile::exists(traceFile())); // the file target was opened ...

    QSignalSpy plain(QzelTrace::instance(), &QzelTrace::traceSignal);
    QSignalSpy html(QzelTrace::instance(), &QzelTrace::traceSignalHTML);
    QSignalSpy errors(QzelTrace::instance(), &QzelTrace::errorSignal);
    StreamCapture out(1);
    StreamCapture err(2);
    const Module module("Mod");
    module.trace(0, "text");
    module.warning("text");
    module.error("text");
    QzelTraceModule::staticTrace(0, "text");
    QzelTrace::trace(0, "finished line");
    const QByteArray stdErr = err.stop();
    const QByteArray stdOut = out.stop();

    QCOMPARE(stdOut, QByteArray());
    QCOMPARE(stdErr, QByteArray());
    QCOMPARE(readFile(traceFile()), QByteArray()); // ... but nothing reaches it
    QCOMPARE(plain.count() + html.count() + errors.count(), 0);

    // One threshold above 0 turns tracing on, and then level 0 lines are written.
    QzelTrace::setTraceLevel(-1, AllTargets);
    QzelTrace::setTraceLevel(1, QzelTrace::TraceToSignal);
    QVERIFY(QzelTrace::isEnabled());
    module.trace(0, "text");
    QCOMPARE(plain.count(), 1);
}

void TestQzelTrace::fatalReturnsWhileDisabled()
{
    QzelTrace::setTraceLevel(0, AllTargets);
    StreamCapture err(2);
    Module("Mod").fatal("not now");
    QCOMPARE(err.stop(), QByteArray());
}

void TestQzelTrace::fileTargetOffKeepsFileOpen()
{
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile | QzelTrace::TraceToSignal);
    const Module module("Mod");
    module.trace(1, "before");
    QzelTrace::setTraceLevel(-1, QzelTrace::TraceToFile);
    module.trace(1, "after");
    QVERIFY(QzelTrace::isEnabled());

    const QByteArray content = readFile(traceFile());
    QVERIFY(content.contains("before"));
    QVERIFY(!content.contains("after"));

    // Still open: moving the folder reopens the file in the new one.
    QTemporaryDir other;
    QVERIFY(QzelTrace::setTraceFilePath(other.path()));
    QVERIFY(QFile::exists(QDir(other.path()).filePath("trcFile1.txt")));
}

void TestQzelTrace::fileTargetReopensTruncated()
{
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);
    Module("Mod").trace(1, "first run");
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);
    Module("Mod").trace(1, "second run");

    const QByteArray content = readFile(traceFile());
    QVERIFY(!content.contains("first run"));
    QVERIFY(content.contains("second run"));
}

void TestQzelTrace::lineTerminator_data()
{
    QTest::addColumn<QString>("terminator");
    QTest::addColumn<QByteArray>("expectedEnd");

    QTest::newRow("default") << QString() << QByteArray("| - one\r\n");
    QTest::newRow("line feed") << "\n" << QByteArray("| - one\n");
    QTest::newRow("empty") << "" << QByteArray("| - one");
}

void TestQzelTrace::lineTerminator()
{
    QFETCH(QString, terminator);
    QFETCH(QByteArray, expectedEnd);

    if (!terminator.isNull())
        QzelTrace::setLineTerminator(terminator);
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);
    Module("Mod").trace(1, "one");
    const QByteArray content = readFile(traceFile());
    QVERIFY2(content.endsWith(expectedEnd), content.constData());
    QCOMPARE(content.count('\n'), expectedEnd.count('\n'));
}

void TestQzelTrace::missingTraceFolderKeepsOldOne()
{
    QVERIFY(!QzelTrace::setTraceFilePath(m_dir->filePath("missing/Zelmont/Trace")));
    QCOMPARE(QzelTrace::traceFilePath(), m_dir->path());
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);
    Module("Mod").trace(1, "here");
    QVERIFY(readFile(traceFile()).contains("here"));
}

void TestQzelTrace::unopenableTraceFileIsIgnored()
{
    QTest::failOnWarning(QRegularExpression(".*"));
    QVERIFY(QDir(m_dir->path()).mkdir("TalvixApp1.txt"));
    QzelTrace::setTraceFileName("TalvixApp"); // false if the file was still open
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile | QzelTrace::TraceToSignal);
    QSignalSpy spy(QzelTrace::instance(), &QzelTrace::traceSignal);
    Module("Mod").trace(1, "still traced");
    Module("Mod").trace(1, "again");
    QCOMPARE(spy.count(), 2); // the other targets go on
}

void TestQzelTrace::traceFileName()
{
    QVERIFY(QzelTrace::setTraceFileName("TalvixApp"));
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToFile);
    Module("Mod").trace(1, "named");
    QVERIFY(readFile(m_dir->filePath("TalvixApp1.txt")).contains("named"));
    QVERIFY(!readFile(traceFile()).contains("named"));
}

void TestQzelTrace::bytesText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two bytes") << QByteArray::fromHex("01ab") << "0x%1 " << "Sent 2 Bytes: 0x01 0xab ";
    QTest::newRow("no bytes") << QByteArray() << "0x%1 " << "Sent 0 Bytes: ";
    QTest::newRow("high bytes") << QByteArray::fromHex("ff80") << "%1-" << "Sent 2 Bytes: ff-80-";
    QTest::newRow("zero byte") << QByteArray(1, '\0') << "<%1>" << "Sent 1 Bytes: <00>";
}

void TestQzelTrace::bytesText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    QCOMPARE(QzelTraceModule::bytesText("Sent", bytes, format), expected);
}

void TestQzelTrace::toHtml_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "abc" << "<html>abc</html>";
    QTest::newRow("quote") << "say \"hi\"" << "<html>say &quot;hi&quot;</html>";
    QTest::newRow("ampersand first") << "a & b &lt;" << "<html>a &amp; b &amp;lt;</html>";
    QTest::newRow("angle brackets") << "<b>x</b>" << "<html>&lt;b&gt;x&lt;/b&gt;</html>";
    QTest::newRow("empty") << "" << "<html></html>";
}

void TestQzelTrace::toHtml()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(QzelTrace::toHtml(line), expected);
}

void TestQzelTrace::functionTrace_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("entry");

    QTest::newRow("no arguments") << QStringList{} << ">>>>[ init (  ) ]";
    QTest::newRow("one argument") << QStringList{"/dev/ttyACM0"} << ">>>>[ init ( /dev/ttyACM0 ) ]";
    QTest::newRow("two arguments") << QStringList{"a", "b"} << ">>>>[ init ( a, b ) ]";
}

void TestQzelTrace::functionTrace()
{
    QFETCH(QStringList, args);
    QFETCH(QString, entry);

    QzelTrace::setTraceLevel(3, QzelTrace::TraceToSignal);
    QSignalSpy spy(QzelTrace::instance(), &QzelTrace::traceSignal);
    Module module("Mod");
    {
        QzelFunctionTrace ft(&module, "init", args);
        module.trace(1, "inside");
    }
    const QStringList got = lines(spy);
    QCOMPARE(got.size(), 3);
    QVERIFY2(got.at(0).endsWith("| - " + entry), qPrintable(got.at(0)));
    QVERIFY(got.at(1).endsWith("| - inside"));
    QVERIFY2(got.at(2).endsWith("| - <<<<[ init ]"), qPrintable(got.at(2)));
}

void TestQzelTrace::functionTraceLevelWithOffset()
{
    // Offset 6 and function trace level 4: the entry and exit lines travel at 10.
    const Module manager("QzelReaderManager", 6, 4);
    QSignalSpy spy(QzelTrace::instance(), &QzelTrace::traceSignal);

    QzelTrace::setTraceLevel(9, QzelTrace::TraceToSignal);
    { QzelFunctionTrace ft(&manager, "addSerialReader", {"ttyUSB0"}); }
    QCOMPARE(spy.count(), 0);

    QzelTrace::setTraceLevel(10, QzelTrace::TraceToSignal);
    { QzelFunctionTrace ft(&manager, "addSerialReader", {"ttyUSB0"}); }
    QCOMPARE(spy.count(), 2);
}

void TestQzelTrace::concurrentWritersNeverInterleave()
{
    constexpr int Threads = 4;
    constexpr int LinesPerThread = 2000;

    QzelTrace::setLineTerminator("\n");
    QzelTrace::setTraceLevel(3, QzelTrace::TraceToStdOut | QzelTrace::TraceToFile);
    StreamCapture out(1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([t] {
            const Module module(QStringLiteral("Writer%1").arg(t));
            const QString padding(100, QLatin1Char('x'));
            for (int i = 0; i < LinesPerThread; ++i)
                module.trace(1, QStringLiteral("%1 %2").arg(i).arg(padding));
        }));
        threads.back()->start();
    }
    bool finished = true;
    for (auto& thread : threads)
        finished = thread->wait(120000) && finished;
    const QByteArray stdOut = out.stop();
    QVERIFY(finished);

    const QRegularExpression format(
        R"(^\[\d\d:\d\d:\d\d\.\d{3}\] Writer(\d) {18}\|0x[0-9a-f]{4,}\| - (\d+) x{100}$)");
    // More than the 1 MiB of the first file: the output goes on in the second.
    QVERIFY(stdOut.size() > 0x100000);
    const QByteArray file = readFile(traceFile(1)) + readFile(traceFile(2));
    QVERIFY(!QFile::exists(traceFile(3)));
    for (const QByteArray& content : {stdOut, file}) {
        QList<int> next(Threads, 0);
        const QList<QByteArray> all = content.split('\n');
        QCOMPARE(all.size(), Threads * LinesPerThread + 1);
        QVERIFY(all.last().isEmpty());
        for (int n = 0; n < all.size() - 1; ++n) {
            const QRegularExpressionMatch match = format.match(QString::fromLatin1(all.at(n)));
            QVERIFY2(match.hasMatch(), all.at(n).constData());
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[t]);
            ++next[t];
        }
    }
}

QTEST_GUILESS_MAIN(TestQzelTrace)
#include "tst_QzelTrace.moc"
