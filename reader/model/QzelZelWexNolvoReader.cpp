#include "QzelZelWexNolvoReader.h"

QzelZelWexNolvoReader::QzelZelWexNolvoReader(QzelProtocolHandlerZEL* handler, QObject* parent)
    : QzelZelWexReader(handler, parent)
{
}

QzelZelWexNolvoReader::~QzelZelWexNolvoReader() = default;
