#ifndef QZELZELWEXNOLVOREADER_H
#define QZELZELWEXNOLVOREADER_H

#include "QzelZelWexReader.h"

// Active reader variant; behaves as the active reader.
class QzelZelWexNolvoReader : public QzelZelWexReader
{
    Q_OBJECT

public:
    QzelZelWexNolvoReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelWexNolvoReader() override;
};

#endif // QZELZELWEXNOLVOREADER_H
