#ifndef QZELZELSCANNER_H
#define QZELZELSCANNER_H

#include "QzelZelDovReader.h"

// The passive reader built as a hand-held scanner; behaves as the passive reader.
class QzelZelScanner : public QzelZelDovReader
{
    Q_OBJECT

public:
    QzelZelScanner(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelScanner() override;
};

#endif // QZELZELSCANNER_H
