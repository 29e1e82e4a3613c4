#ifndef QZELZELWEXREADER_H
#define QZELZELWEXREADER_H

#include "QzelTagManipulatorInterface.h"
#include "QzelZelReader.h"

// The active reader: reads battery-powered tags by radio.
class QzelZelWexReader : public QzelZelReader, public QzelTagManipulatorInterface
{
    Q_OBJECT

public:
    QzelZelWexReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelWexReader() override;

    bool acknowledgeTags() const { return m_acknowledgeTags; }
    void setAcknowledgeTags(bool on) { m_acknowledgeTags = on; }

    // QzelTagManipulatorInterface; one send each.
    int readFromTag(const QString& tagId, uchar memBank, ushort address, const QByteArray& passwd,
                    uchar wordCount, QByteArray& data) override;
    int writeToTag(const QString& tagId, uchar memBank, ushort address, const QByteArray& passwd,
                   const QByteArray& data) override;
    QzelReaderInterface* reader() override;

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

    virtual int acknowledgeTag(const QByteArray& tagId);

protected:
    bool handleCyclicInventory(const QzelGlobal::TagEvent& event) override;

private:
    bool m_acknowledgeTags = false;
};

#endif // QZELZELWEXREADER_H
