#include "QzelRingFile.h"

#include "QzelPrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

QzelRingFile::QzelRingFile(const QString& path, const QString& baseName, const QString& extension,
                           int maxFiles, int maxFileSize, QObject* parent)
    : QIODevice(parent)
    , m_file(new QFile(this))
    , m_path(path)
    , m_baseName(baseName)
    , m_extension(extension)
    , m_maxFiles(maxFiles > 0 ? maxFiles : 1)
    , m_maxFileSize(maxFileSize > 0 ? maxFileSize : 1)
{
}

QzelRingFile::~QzelRingFile()
{
    if (isOpen())
        close();
}

bool QzelRingFile::setPath(const QString& path)
{
    return relocate(&QzelRingFile::m_path, path, !path.isEmpty() && QFileInfo(path).isDir());
}

QString QzelRingFile::path() const
{
    QMutexLocker locker(&m_lock);
    return m_path;
}

bool QzelRingFile::setBaseName(const QString& baseName)
{
    return relocate(&QzelRingFile::m_baseName, baseName, true);
}

QString QzelRingFile::baseName() const
{
    QMutexLocker locker(&m_lock);
    return m_baseName;
}

QString QzelRingFile::extension() const
{
    return m_extension;
}

int QzelRingFile::maxFiles() const
{
    return m_maxFiles;
}

int QzelRingFile::maxFileSize() const
{
    return m_maxFileSize;
}

void QzelRingFile::setContinueLastFile(bool on)
{
    QMutexLocker locker(&m_lock);
    m_continueLastFile = on;
}

void QzelRingFile::setKeepNumbering(bool on)
{
    QMutexLocker locker(&m_lock);
    m_keepNumbering = on;
}

QString QzelRingFile::currentFilePath() const
{
    QMutexLocker locker(&m_lock);
    return filePath(m_index);
}

bool QzelRingFile::open(OpenMode mode)
{
    QMutexLocker locker(&m_lock);
    return openLocked(mode);
}

void QzelRingFile::close()
{
    QMutexLocker locker(&m_lock);
    closeLocked();
}

bool QzelRingFile::isSequential() const
{
    return true;
}

qint64 QzelRingFile::writeAsciiString(QString str)
{
    return write(str.toLatin1());
}

qint64 QzelRingFile::readData(char*, qint64)
{
    return -1;
}

qint64 QzelRingFile::writeData(const char* data, qint64 length)
{
    QMutexLocker locker(&m_lock);
    // pos() is the size of a file we alone write to, without asking the file system.
    const qint64 size = m_file->isOpen() ? m_file->pos() : m_file->size();
    if (size >= m_maxFileSize) {
        m_file->close();
        m_file->setFileName(nextFile());
        const OpenMode mode = (openMode() & ~(ReadOnly | Append)) | WriteOnly | Truncate;
        openCurrentFile(mode); // a failure shows in the write below
    }
    if (!m_file->isOpen())
        return -1;
    return m_file->write(data, length);
}

bool QzelRingFile::relocate(QString QzelRingFile::*field, const QString& value, bool acceptable)
{
    QMutexLocker locker(&m_lock);
    if (this->*field == value)
        return true;
    if (!acceptable)
        return false;
    if (!isOpen()) {
        this->*field = value;
        return true;
    }
    const OpenMode mode = openMode();
    closeLocked();
    this->*field = value;
    return openLocked(mode);
}

bool QzelRingFile::openLocked(OpenMode mode)
{
    mode &= ~(ReadWrite | Append | Truncate);
    if (m_continueLastFile) {
        m_index = highestExistingIndex();
        mode |= WriteOnly | Append;
    } else {
        m_index = 1;
        mode |= WriteOnly | Truncate;
    }
    if (m_file->isOpen())
        m_file->close();
    // Files of earlier runs that the ring has not reached yet hold lines of their own.
    for (const QString& entry : existingFiles())
        QzelPrivateFile::restrict(entry);
    m_file->setFileName(filePath(m_index));
    if (!openCurrentFile(mode)) {
        if (isOpen())
            QIODevice::close();
        return false;
    }
    return QIODevice::open(mode);
}

void QzelRingFile::closeLocked()
{
    m_file->close();
    QIODevice::close();
}

bool QzelRingFile::openCurrentFile(OpenMode mode)
{
    // Unbuffered: every line is in the file at once, so a crash does not lose the last lines
    // of its trace, and readers see the file as it grows.
    if (!m_file->open(mode | Unbuffered, QzelPrivateFile::FilePermissions))
        return false;
    // An existing file keeps its mode through open(); a new one is private from its making.
    QzelPrivateFile::restrict(m_file->fileName());
    return true;
}

QString QzelRingFile::filePath(unsigned int index) const
{
    const QString name = QStringLiteral("%1%2.%3").arg(m_baseName).arg(index).arg(m_extension);
    if (m_path.isEmpty())
        return name;
    return QStringLiteral("%1%2%3").arg(m_path, QDir::separator(), name);
}

QStringList QzelRingFile::existingFiles() const
{
    const QDir dir(m_path.isEmpty() ? QStringLiteral(".") : m_path);
    QStringList entries =
        dir.entryList({QStringLiteral("%1*.%2").arg(m_baseName, m_extension)}, QDir::Files | QDir::Hidden);
    for (QString& entry : entries)
        entry = dir.filePath(entry);
    return entries;
}

unsigned int QzelRingFile::highestExistingIndex() const
{
    const QStringList entries = existingFiles();
    const QString dotExtension = QLatin1Char('.') + m_extension;
    unsigned int highest = 0;
    for (const QString& file : entries) {
        QString entry = QFileInfo(file).fileName();
        // Extension first: a base name such as "x" also occurs inside "txt".
        entry.remove(dotExtension, Qt::CaseSensitive);
        if (!m_baseName.isEmpty())
            entry.remove(m_baseName, Qt::CaseSensitive);
        bool ok = false;
        const unsigned int number = entry.toUInt(&ok, 10);
        if (ok && number > highest)
            highest = number;
    }
    return highest > 0 ? highest : 1;
}

QString QzelRingFile::nextFile()
{
    ++m_index;
    if (m_keepNumbering) {
        if (m_index > static_cast<unsigned int>(m_maxFiles))
            QFile::remove(filePath(m_index - static_cast<unsigned int>(m_maxFiles)));
    } else if (m_index > static_cast<unsigned int>(m_maxFiles)) {
        m_index = 1;
    }
    return filePath(m_index);
}
