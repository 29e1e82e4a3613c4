#include "QzelZelDovKestoDiagReader.h"

QzelZelDovKestoDiagReader::QzelZelDovKestoDiagReader(QzelProtocolHandlerZEL* handler, QObject* parent)
    : QzelZelDovReader(handler, parent)
{
}

QzelZelDovKestoDiagReader::~QzelZelDovKestoDiagReader() = default;
