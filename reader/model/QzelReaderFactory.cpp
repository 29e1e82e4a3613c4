#include "QzelReaderFactory.h"

#include "QzelProtocolHandlerZEL.h"
#include "QzelReaderFamily.h"
#include "QzelReaderManager.h"
#include "QzelTraceModule.h"
#include "QzelZelProtocol.h"
#include "QzelZelDovI2CtoUARTbridgeReader.h"
#include "QzelZelDovKestoDiagReader.h"
#include "QzelZelDovPelrinReader.h"
#include "QzelZelDovReader.h"
#include "QzelZelScanner.h"
#include "QzelZelWexDirectModeReader.h"
#include "QzelZelWexNolvoReader.h"
#include "QzelZelWexReader.h"

using namespace QzelGlobal;

namespace {
constexpr int TypeQueries = 5;
constexpr int TraceLevel = 7;

using namespace QzelZel::ReaderType::Variant;

void trace(const QString& text)
{
    QzelTraceModule::staticTrace(QStringLiteral("QzelReaderFactory"), TraceLevel, text);
}

QzelReaderInterface* createActiveReader(uint variant, QzelProtocolHandlerZEL* handler,
                                        QzelReaderManager* parent)
{
    switch (variant) {
    case WexDirectMode:
        trace(QStringLiteral("Creating a zel WEX direct mode reader"));
        return new QzelZelWexDirectModeReader(handler, parent);
    case WexNolvo:
        trace(QStringLiteral("Creating a zel WEX nolvo reader"));
        return new QzelZelWexNolvoReader(handler, parent);
    default:
        trace(QStringLiteral("Creating a zel WEX object"));
        return new QzelZelWexReader(handler, parent);
    }
}

QzelReaderInterface* createPassiveReader(uint variant, QzelProtocolHandlerZEL* handler,
                                         QzelReaderManager* parent)
{
    switch (variant) {
    case DovScanner:
        trace(QStringLiteral("Creating a zel scanner object"));
        return new QzelZelScanner(handler, parent);
    case DovKestoDiag:
        trace(QStringLiteral("Creating a zel DOV kesto diag reader object"));
        return new QzelZelDovKestoDiagReader(handler, parent);
    case DovPelrin:
        trace(QStringLiteral("Creating a zel DOV pelrin reader object"));
        return new QzelZelDovPelrinReader(handler, parent);
    case DovI2CtoUARTbridge:
        trace(QStringLiteral("Creating a zel DOV I") + QChar(0xB2)
              + QStringLiteral("C to UART reader object"));
        return new QzelZelDovI2CtoUARTbridgeReader(handler, parent);
    default:
        trace(QStringLiteral("Creating a zel DOV object"));
        return new QzelZelDovReader(handler, parent);
    }
}
} // namespace

QzelReaderInterface* QzelReaderFactory::createReader(QIODevice* device, QzelGlobal::DeviceType type,
                                                     QzelReaderManager* parent)
{
    trace(QStringLiteral("Creating a zel protocol handler"));
    auto* handler = new QzelProtocolHandlerZEL(device, type, parent);

    ulong readerType = 0;
    bool known = false;
    for (int i = 0; i < TypeQueries && !known; ++i) {
        const int result = handler->getReaderType(readerType);
        known = result == RES_OK;
        // Nothing was sent, and nothing will be: the device is gone or the caller is stopping.
        if (result == RES_COMMERROR)
            break;
    }
    if (!known) {
        QzelTraceModule::staticWarning(QStringLiteral("QzelReaderFactory"),
                                       QStringLiteral("Could not get reader type"));
        delete handler;
        return nullptr;
    }
    trace(QStringLiteral("Reader Type = ")
          + QStringLiteral("%1").arg(readerType & 0xFFFFFFFFUL, 8, 16, QLatin1Char('0')));

    const uint variant = QzelZel::ReaderType::variant(quint32(readerType));
    switch (readerFamily(quint32(readerType)).kind) {
    case ReaderFamily::Active:
        return createActiveReader(variant, handler, parent);
    case ReaderFamily::Passive:
        return createPassiveReader(variant, handler, parent);
    default:
        delete handler;
        return nullptr;
    }
}
