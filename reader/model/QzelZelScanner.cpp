#include "QzelZelScanner.h"

QzelZelScanner::QzelZelScanner(QzelProtocolHandlerZEL* handler, QObject* parent)
    : QzelZelDovReader(handler, parent)
{
}

QzelZelScanner::~QzelZelScanner() = default;
