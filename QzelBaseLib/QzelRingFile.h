#ifndef QZELRINGFILE_H
#define QZELRINGFILE_H

#include <QIODevice>
#include <QMutex>
#include <QString>

class QFile;

// Write-only device over a ring of numbered files in one directory: once the current file has
// reached the size limit the next write goes to the next number, after the last number back to 1.
// Its files are for their user's eyes only (mode 0600), old ones of the ring included.
// Threading: any thread; opening, closing and writing are serialised by its own lock.
class QzelRingFile : public QIODevice
{
    Q_OBJECT

public:
    QzelRingFile(const QString& path, const QString& baseName, const QString& extension,
                 int maxFiles, int maxFileSize, QObject* parent = nullptr);
    ~QzelRingFile() override;

    bool setPath(const QString& path);
    QString path() const;
    bool setBaseName(const QString& baseName);
    QString baseName() const;
    QString extension() const;
    int maxFiles() const;
    int maxFileSize() const;

    void setContinueLastFile(bool on);
    void setKeepNumbering(bool on);

    // Full path of the file written now.
    QString currentFilePath() const;

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override;

public slots:
    virtual qint64 writeAsciiString(QString str);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    // Changes the path or base name; an open ring moves to the new place at once.
    bool relocate(QString QzelRingFile::*field, const QString& value, bool acceptable);
    bool openLocked(OpenMode mode);
    void closeLocked();
    bool openCurrentFile(OpenMode mode);
    QString filePath(unsigned int index) const;
    // Paths of the files in the directory that look like files of this ring.
    QStringList existingFiles() const;
    unsigned int highestExistingIndex() const;
    QString nextFile();

    mutable QMutex m_lock;
    QFile* m_file;
    unsigned int m_index = 1;
    QString m_path;
    QString m_baseName;
    QString m_extension;
    bool m_continueLastFile = true;
    bool m_keepNumbering = false;
    int m_maxFiles;
    int m_maxFileSize;
};

#endif // QZELRINGFILE_H
