#ifndef QZELZELDOVKESTODIAGREADER_H
#define QZELZELDOVKESTODIAGREADER_H

#include "QzelZelDovReader.h"

// Passive reader variant for diagnosis; behaves as the passive reader.
class QzelZelDovKestoDiagReader : public QzelZelDovReader
{
    Q_OBJECT

public:
    QzelZelDovKestoDiagReader(QzelProtocolHandlerZEL* handler, QObject* parent = nullptr);
    ~QzelZelDovKestoDiagReader() override;
};

#endif // QZELZELDOVKESTODIAGREADER_H
