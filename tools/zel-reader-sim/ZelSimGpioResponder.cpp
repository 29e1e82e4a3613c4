/*
 * Reads and changes the pin masks in the state, one bit for each pin.
 */
#include "ZelSimGpioResponder.h"

#include "QzelZelProtocol.h"
#include "ZelSimBytes.h"

QByteArray ZelSimGpioResponder::answer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known)
{
    QByteArray a;
    switch (code) {
    case QzelZel::GetGPIOCaps.code:
        ZelSimBytes::put32(a, s.gpioMask);
        ZelSimBytes::put32(a, s.gpioOutputs);
        ZelSimBytes::put32(a, s.gpioInputs);
        return a;
    case QzelZel::GetGPIODirection.code:
        ZelSimBytes::put32(a, s.gpioDirection);
        return a;
    case QzelZel::GetGPIO.code:
        ZelSimBytes::put32(a, s.gpioValues);
        return a;
    case QzelZel::SetGPIODirection.code:
    case QzelZel::SetGPIO.code:
    case QzelZel::ClearGPIO.code: {
        // The three writing commands share one form, a 32-bit mask; any other size changes
        // nothing.
        if (p.size() != 4)
            return ZelSimBytes::status(ZelSimStatus::BadPayload);
        const quint32 v = ZelSimBytes::take(p, 0, 4);
        // Direction is replaced as a whole, while values change only where the mask has ones: from
        // 0x05, setting 0x02 gives 0x07, and clearing 0x01 then gives 0x06.
        if (code == QzelZel::SetGPIODirection.code)
            s.gpioDirection = v;
        else if (code == QzelZel::SetGPIO.code)
            s.gpioValues |= v;
        else
            s.gpioValues &= ~v;
        return ZelSimBytes::status(ZelSimStatus::Ok);
    }
    default:
        // known is never set to true here, so the caller must do that beforehand.
        known = false;
        return a;
    }
}
