#include "QzelRingFile.h"
#include "common/FileMode.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}
using testsupport::modeOf;
} // namespace

class TestQzelRingFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void limitsOfZeroBecomeOne_data();
    void limitsOfZeroBecomeOne();
    void rotation_data();
    void rotation();
    void openTruncatesFileOneWithoutContinue();
    void continueLastFile_data();
    void continueLastFile();
    void continuedFullFileMovesOn();
    void setPath();
    void setPathWhileOpenMovesTheOutput();
    void setBaseNameWhileOpenMovesTheOutput();
    void unopenableFile();
    void moveToUnopenableFileCloses();
    void unopenableFileDuringRotation();
    void readingFails();
    void writeAfterCloseFails();
    void writeAsciiStringUsesLatin1();
    void concurrentWritersKeepRecordsWhole();
    void filesOnlyForTheirUser_data();
    void filesOnlyForTheirUser();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QStringList filesInDir() const
    {
        QStringList files = QDir(m_dir->path()).entryList(QDir::Files, QDir::Name);
        return files;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestQzelRingFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestQzelRingFile::limitsOfZeroBecomeOne_data()
{
    QTest::addColumn<int>("maxFiles");
    QTest::addColumn<int>("maxFileSize");
    QTest::addColumn<int>("expectedFiles");
    QTest::addColumn<int>("expectedSize");

    QTest::newRow("both zero") << 0 << 0 << 1 << 1;
    QTest::newRow("files zero") << 0 << 10 << 1 << 10;
    QTest::newRow("size zero") << 4 << 0 << 4 << 1;
    QTest::newRow("unchanged") << 4 << 0x100000 << 4 << 0x100000;
}

void TestQzelRingFile::limitsOfZeroBecomeOne()
{
    QFETCH(int, maxFiles);
    QFETCH(int, maxFileSize);
    QFETCH(int, expectedFiles);
    QFETCH(int, expectedSize);

    QzelRingFile ring(m_dir->path(), "x", "txt", maxFiles, maxFileSize);
    QCOMPARE(ring.maxFiles(), expectedFiles);
    QCOMPARE(ring.maxFileSize(), expectedSize);
    QVERIFY(!ring.isOpen());
}

// Writes are numbered payloads; the table says which payloads each file holds at the end and
// which files exist at all.
void TestQzelRingFile::rotation_data()
{
    QTest::addColumn<int>("maxFiles");
    QTest::addColumn<int>("maxFileSize");
    QTest::addColumn<bool>("keepNumbering");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("expectedFiles");
    QTest::addColumn<QList<QByteArray>>("expectedContents");

    QTest::newRow("size 10, writes of 8")
        << 4 << 10 << false << QList<QByteArray>{"aaaaaaaa", "bbbbbbbb", "cccccccc"}
        << QStringList{"x1.txt", "x2.txt"} << QList<QByteArray>{"aaaaaaaabbbbbbbb", "cccccccc"};
    QTest::newRow("size test before the write")
        << 4 << 10 << false << QList<QByteArray>{"aaaaaaaaa", "b", "c"}
        << QStringList{"x1.txt", "x2.txt"} << QList<QByteArray>{"aaaaaaaaab", "c"};
    QTest::newRow("wraps 1 2 3 4 1 2")
        << 4 << 1 << false << QList<QByteArray>{"1", "2", "3", "4", "5", "6"}
        << QStringList{"x1.txt", "x2.txt", "x3.txt", "x4.txt"}
        << QList<QByteArray>{"5", "6", "3", "4"};
    QTest::newRow("one file starts over")
        << 1 << 1 << false << QList<QByteArray>{"1", "2", "3"} << QStringList{"x1.txt"}
        << QList<QByteArray>{"3"};
    QTest::newRow("keep numbering deletes index minus max")
        << 4 << 1 << true << QList<QByteArray>{"1", "2", "3", "4", "5", "6"}
        << QStringList{"x3.txt", "x4.txt", "x5.txt", "x6.txt"}
        << QList<QByteArray>{"3", "4", "5", "6"};
}

void TestQzelRingFile::rotation()
{
    QFETCH(int, maxFiles);
    QFETCH(int, maxFileSize);
    QFETCH(bool, keepNumbering);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, expectedFiles);
    QFETCH(QList<QByteArray>, expectedContents);

    QzelRingFile ring(m_dir->path(), "x", "txt", maxFiles, maxFileSize);
    ring.setContinueLastFile(false);
    ring.setKeepNumbering(keepNumbering);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    for (const QByteArray& data : writes)
        QCOMPARE(ring.write(data), qint64(data.size()));
    ring.close();

    QCOMPARE(filesInDir(), expectedFiles);
    for (int i = 0; i < expectedFiles.size(); ++i)
        QCOMPARE(readFile(path(expectedFiles.at(i))), expectedContents.at(i));
}

void TestQzelRingFile::openTruncatesFileOneWithoutContinue()
{
    writeFile(path("x1.txt"), "old one");
    writeFile(path("x3.txt"), "old three");

    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    ring.setContinueLastFile(false);
    QVERIFY(ring.open(QIODevice::ReadWrite | QIODevice::Append));
    QCOMPARE(ring.openMode() & QIODevice::ReadWrite, QIODevice::WriteOnly);
    QCOMPARE(ring.write("new"), qint64(3));
    ring.close();

    QCOMPARE(readFile(path("x1.txt")), QByteArray("new"));
    QCOMPARE(readFile(path("x3.txt")), QByteArray("old three")); // not reached yet: left alone
}

void TestQzelRingFile::continueLastFile_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expectedFile");
    QTest::addColumn<QByteArray>("expectedContent");

    QTest::newRow("highest number, not the last name")
        << QStringList{"x1.txt", "x3.txt", "x12.txt"} << "x12.txt" << QByteArray("old:new");
    QTest::newRow("none creates x1") << QStringList{} << "x1.txt" << QByteArray("new");
    QTest::newRow("other names ignored")
        << QStringList{"xfoo.txt", "x2.log", "y7.txt", "x0.txt"} << "x1.txt" << QByteArray("new");
    QTest::newRow("appends to x1") << QStringList{"x1.txt"} << "x1.txt" << QByteArray("old:new");
}

void TestQzelRingFile::continueLastFile()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expectedFile);
    QFETCH(QByteArray, expectedContent);

    for (const QString& name : existing)
        writeFile(path(name), "old:");

    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    QVERIFY(ring.open(QIODevice::WriteOnly)); // continue last file is on by default
    QCOMPARE(ring.currentFilePath(), path(expectedFile));
    QCOMPARE(ring.write("new"), qint64(3));
    ring.close();

    QCOMPARE(readFile(path(expectedFile)), expectedContent);
}

void TestQzelRingFile::continuedFullFileMovesOn()
{
    writeFile(path("x3.txt"), "0123456789");
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 10);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    QCOMPARE(ring.write("new"), qint64(3));
    ring.close();

    QCOMPARE(readFile(path("x3.txt")), QByteArray("0123456789"));
    QCOMPARE(readFile(path("x4.txt")), QByteArray("new"));
}

void TestQzelRingFile::setPath()
{
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    QVERIFY(!ring.setPath(path("missing")));
    QCOMPARE(ring.path(), m_dir->path());
    QVERIFY(!ring.setPath(QString()));
    QCOMPARE(ring.path(), m_dir->path());

    QVERIFY(QDir(m_dir->path()).mkdir("other"));
    QVERIFY(ring.setPath(path("other")));
    QCOMPARE(ring.path(), path("other"));
    QVERIFY(ring.setPath(path("other")));
    QVERIFY(!ring.isOpen());
}

void TestQzelRingFile::setPathWhileOpenMovesTheOutput()
{
    QVERIFY(QDir(m_dir->path()).mkdir("other"));
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    QCOMPARE(ring.write("first"), qint64(5));

    QVERIFY(ring.setPath(path("other")));
    QVERIFY(ring.isOpen());
    QCOMPARE(ring.write("second"), qint64(6));
    ring.close();

    QCOMPARE(readFile(path("x1.txt")), QByteArray("first"));
    QCOMPARE(readFile(path("other/x1.txt")), QByteArray("second"));
}

void TestQzelRingFile::setBaseNameWhileOpenMovesTheOutput()
{
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    QCOMPARE(ring.write("first"), qint64(5));

    QVERIFY(ring.setBaseName("TalvixApp"));
    QCOMPARE(ring.baseName(), QString("TalvixApp"));
    QVERIFY(ring.isOpen());
    QCOMPARE(ring.write("second"), qint64(6));
    ring.close();

    QCOMPARE(filesInDir(), (QStringList{"TalvixApp1.txt", "x1.txt"}));
    QCOMPARE(readFile(path("TalvixApp1.txt")), QByteArray("second"));
}

void TestQzelRingFile::unopenableFile()
{
    // A directory in place of the file cannot be opened, whoever runs the test.
    QVERIFY(QDir(m_dir->path()).mkdir("x1.txt"));
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    ring.setContinueLastFile(false);
    QVERIFY(!ring.open(QIODevice::WriteOnly));
    QVERIFY(!ring.isOpen());
}

void TestQzelRingFile::moveToUnopenableFileCloses()
{
    QVERIFY(QDir(m_dir->path()).mkdir("y1.txt"));
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    ring.setContinueLastFile(false);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    QVERIFY(!ring.setBaseName("y"));
    QVERIFY(!ring.isOpen());
    QCOMPARE(ring.baseName(), QString("y"));
}

void TestQzelRingFile::unopenableFileDuringRotation()
{
    QVERIFY(QDir(m_dir->path()).mkdir("x2.txt"));
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 4);
    ring.setContinueLastFile(false);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    QCOMPARE(ring.write("1234"), qint64(4));
    QCOMPARE(ring.write("5678"), qint64(-1));
    QVERIFY(ring.isOpen());
    QCOMPARE(readFile(path("x1.txt")), QByteArray("1234"));
}

void TestQzelRingFile::readingFails()
{
    writeFile(path("x1.txt"), "content");
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    QVERIFY(ring.open(QIODevice::ReadOnly));
    QVERIFY(!ring.isReadable());
    char buffer[8];
    const QRegularExpression writeOnly("QIODevice::read.*WriteOnly device");
    QTest::ignoreMessage(QtWarningMsg, writeOnly);
    QCOMPARE(ring.read(buffer, sizeof buffer), qint64(-1));
    QTest::ignoreMessage(QtWarningMsg, writeOnly);
    QVERIFY(ring.readAll().isEmpty());
}

void TestQzelRingFile::writeAfterCloseFails()
{
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    ring.close();
    QVERIFY(!ring.isOpen());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QIODevice::write.*device not open"));
    QCOMPARE(ring.write("late"), qint64(-1));
}

void TestQzelRingFile::writeAsciiStringUsesLatin1()
{
    QzelRingFile ring(m_dir->path(), "x", "txt", 4, 100);
    ring.setContinueLastFile(false);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    QCOMPARE(ring.writeAsciiString(QString::fromUtf8("Gr\u00fc\u00dfe\n")), qint64(6));
    ring.close();
    QCOMPARE(readFile(path("x1.txt")), QByteArray("Gr\xfc\xdf" "e\n"));
}

void TestQzelRingFile::concurrentWritersKeepRecordsWhole()
{
    constexpr int Threads = 4;
    constexpr int RecordsPerThread = 2000;
    constexpr int RecordSize = 10; // "t" + thread + "-" + 6 digits + "\n"

    // Keep numbering with room for every file, so nothing is overwritten and every record can be
    // found again; small files make the writers meet during rotations.
    QzelRingFile ring(m_dir->path(), "x", "txt", 1000000, 95);
    ring.setContinueLastFile(false);
    ring.setKeepNumbering(true);
    QVERIFY(ring.open(QIODevice::WriteOnly));

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([&ring, t] {
            for (int i = 0; i < RecordsPerThread; ++i)
                ring.write(QStringLiteral("t%1-%2\n").arg(t).arg(i, 6, 10, QLatin1Char('0')).toLatin1());
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    ring.close();

    QList<int> nextPerThread(Threads, 0);
    int total = 0;
    const QStringList files = filesInDir();
    for (const QString& name : files) {
        const QByteArray content = readFile(path(name));
        QCOMPARE(content.size() % RecordSize, 0);
        QVERIFY2(content.size() <= 95 + RecordSize, qPrintable(name));
        for (const QByteArray& record : content.split('\n')) {
            if (record.isEmpty())
                continue;
            QCOMPARE(record.size(), RecordSize - 1);
            const int t = record.mid(1, 1).toInt();
            QVERIFY(t >= 0 && t < Threads);
            ++total;
        }
    }
    QCOMPARE(total, Threads * RecordsPerThread);
    // Files are written in number order, each thread's records in its own order.
    QStringList ordered = files;
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        return a.mid(1, a.size() - 5).toUInt() < b.mid(1, b.size() - 5).toUInt();
    });
    for (const QString& name : std::as_const(ordered)) {
        for (const QByteArray& record : readFile(path(name)).split('\n')) {
            if (record.isEmpty())
                continue;
            const int t = record.mid(1, 1).toInt();
            QCOMPARE(record.mid(3).toInt(), nextPerThread[t]);
            ++nextPerThread[t];
        }
    }
}

void TestQzelRingFile::filesOnlyForTheirUser_data()
{
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<bool>("continueLast");
    QTest::addColumn<int>("writes");
    QTest::addColumn<QStringList>("expected");

    // Files of 10 bytes: every second write of 8 bytes moves on to the next file.
    QTest::newRow("new files") << QStringList{} << false << 5 << QStringList{"t1.txt", "t2.txt", "t3.txt"};
    QTest::newRow("earlier files the ring has not reached") << QStringList{"t1.txt", "t2.txt", "t3.txt", "t4.txt"}
                                                            << false << 1
                                                            << QStringList{"t1.txt", "t2.txt", "t3.txt", "t4.txt"};
    QTest::newRow("earlier file continued") << QStringList{"t1.txt", "t3.txt"} << true << 1
                                            << QStringList{"t1.txt", "t3.txt"};
    QTest::newRow("rotation into an earlier file") << QStringList{"t2.txt"} << false << 3
                                                   << QStringList{"t1.txt", "t2.txt"};
}

// The trace holds every tag ID of the day: on an account whose umask is 022 its files, old and
// new, are still the user's alone, and what is not the ring's own stays as it is.
void TestQzelRingFile::filesOnlyForTheirUser()
{
    QFETCH(QStringList, earlier);
    QFETCH(bool, continueLast);
    QFETCH(int, writes);
    QFETCH(QStringList, expected);

    const mode_t previous = ::umask(022);
    const auto restoreUmask = qScopeGuard([previous] { ::umask(previous); });
    const QFileDevice::Permissions worldReadable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    for (const QString& name : earlier + QStringList{"other.log", "t.txt.bak"}) {
        writeFile(path(name), "earlier\n");
        QVERIFY(QFile::setPermissions(path(name), worldReadable));
    }

    QzelRingFile ring(m_dir->path(), QStringLiteral("t"), QStringLiteral("txt"), 4, 10);
    ring.setContinueLastFile(continueLast);
    QVERIFY(ring.open(QIODevice::WriteOnly));
    for (int i = 0; i < writes; ++i)
        QCOMPARE(ring.write("12345678"), qint64(8));

    QStringList ringFiles = QDir(m_dir->path()).entryList({QStringLiteral("t?.txt")}, QDir::Files, QDir::Name);
    QCOMPARE(ringFiles, expected);
    for (const QString& name : std::as_const(ringFiles))
        QCOMPARE(name + QLatin1Char(' ') + modeOf(path(name)), name + QStringLiteral(" 0600"));
    QCOMPARE(modeOf(path(QStringLiteral("other.log"))), QStringLiteral("0644"));
    QCOMPARE(modeOf(path(QStringLiteral("t.txt.bak"))), QStringLiteral("0644"));
}

QTEST_GUILESS_MAIN(TestQzelRingFile)
#include "tst_QzelRingFile.moc"
