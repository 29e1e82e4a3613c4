#ifndef QZELZELDOVREADER_H
#define QZELZELDOVREADER_H

#include "QzelGen2ManipulatorInterface.h"
#include "QzelZelReader.h"

// The passive UHF reader (EPC Class-1 Generation-2 tags).
class QzelZelDovReader : public QzelZelReader, public QzelGen2ManipulatorInterface
{
    Q_OBJECT

public:
    QzelZelDovReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelDovReader() override;

    // Read From Tag for a caller that must not block while the tag is read: one send, waiting at
    // most timeoutMs for the reader's direct answer. RES_OK with pendingId -1: data holds what was
    // read; with pendingId 0..255 the reader tells the result later, as operationResult() of that
    // id, to be decoded with readFromTagResult().
    int requestReadFromTag(const QString& tagId, uchar memBank, ushort address, const QByteArray& passwd,
                           uchar wordCount, int timeoutMs, QByteArray& data, int& pendingId);
    int readFromTagResult(const QByteArray& result, QByteArray& data);

    bool parameter18Valid() const { return m_parameter18Valid; }
    uchar parameter18() const { return m_parameter18; }

    // QzelGen2ManipulatorInterface
    int readFromTag(const QString& tagId, uchar memBank, ushort address, const QByteArray& passwd,
                    uchar wordCount, QByteArray& data) override;
    int writeToTag(const QString& tagId, uchar memBank, ushort address, const QByteArray& passwd,
                   const QByteArray& data) override;
    QzelReaderInterface* reader() override;
    int lockTag(const QString& tagId, uchar lockMode, uchar memory,
                const QByteArray& passwd) override;
    int killTag(const QString& tagId, uchar rfu, uchar recom,
                const QByteArray& killPasswd) override;
    int customCommandRaw(const QByteArray& tagId, uchar memBank, ushort address,
                         const QByteArray& passwd, uchar count, const QByteArray& data) override;
    int getTagHandle(const QString& tagId, QByteArray& handle) override;
    int readWithHandle(const QByteArray& handle, uchar memBank, ushort address,
                       const QByteArray& passwd, uchar count, QByteArray& data) override;
    int writeWithHandle(const QByteArray& handle, uchar memBank, ushort address,
                        const QByteArray& passwd, const QByteArray& data) override;
    int writeWithHandleExt(const QByteArray& handle, uchar memBank, ushort address,
                           const QByteArray& passwd, uchar extra, const QByteArray& data) override;
    int bitCommandWithHandle(const QByteArray& prefix, const QByteArray& handle,
                             const QByteArray& passwd, uchar bitCount, const QByteArray& bits,
                             bool& flag, QByteArray& answer) override;
    int customEpcCommand(const QString& tagId, const QByteArray& data) override;
    int customEpcCommandAlt(const QString& tagId, const QByteArray& data) override;
    int userBlockCommand(const QString& tagId, uchar value, const QByteArray& data) override;

    QByteArray convertRssi(const QByteArray& tagId, const QByteArray& rawRssi) override;
    QString getTriggerName(const QByteArray& tagId, uchar trigger) override;
    QString getStateName(const QByteArray& tagId, ushort state) override;

public slots:
    int readSettings() override;
    QzelTagManipulatorInterface* getTagManipulator() override;
    void getRssiChildren(QStringList& names, QList<int>& minima, QList<int>& maxima,
                         QStringList& units) override;
    QString notificationName(uchar id) override;
    void decodeApplicationData(const QByteArray& data,
                               QMap<uint, QPair<QString, QString> >& values) override;
    QStringList getDiagnostics() override;
    void notificationSlot(uchar id, const QByteArray& data) override;

    virtual int readMultipleFromTag(const QString& tagId, QList<uchar> memBanks,
                                    QList<ushort> addresses, QList<QByteArray> passwds,
                                    QList<uchar> counts, QList<QByteArray>& data);

signals:
    // An operation result the reader delivered, status byte first.
    void operationResult(uchar id, const QByteArray& result);

private slots:
    void acknowledgeAS399xStatusBit();

private:
    // Parameter read that must answer exactly one byte.
    int getByteParam(ushort address, uchar& value);
    // One custom tag command without retries; answer receives the result data on success.
    // passwdOffset: position of a 4-byte password in the payload, kept out of trace lines.
    int customTagCommand(uchar commandId, const QByteArray& payload, QByteArray& answer,
                         int passwdOffset = -1);
    // Custom tag command addressed by tag ID: payload len(ID), ID, tail.
    int idCommand(uchar commandId, const QString& tagId, const QByteArray& tail,
                  QByteArray* answer = nullptr);

    int m_as3993ResetCount = 0;
    bool m_parameter18Valid = false;
    uchar m_parameter18 = 0;
};

#endif // QZELZELDOVREADER_H
