#ifndef QZELZELDOVPELRINREADER_H
#define QZELZELDOVPELRINREADER_H

#include "QzelZelDovReader.h"

// Passive reader variant whose application data carries a temperature.
class QzelZelDovPelrinReader : public QzelZelDovReader
{
    Q_OBJECT

public:
    QzelZelDovPelrinReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelDovPelrinReader() override;

public slots:
    void decodeApplicationData(const QByteArray& data,
                               QMap<uint, QPair<QString, QString> >& values) override;
};

#endif // QZELZELDOVPELRINREADER_H
