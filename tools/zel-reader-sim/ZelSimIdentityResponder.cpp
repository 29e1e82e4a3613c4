/*
 * Maps each query code to a value in the state, which it cannot change.
 */
#include "ZelSimIdentityResponder.h"

#include "QzelZelProtocol.h"
#include "ZelSimBytes.h"

QByteArray ZelSimIdentityResponder::answer(const ZelSimState& s, quint8 code, bool& known)
{
    QByteArray a;
    switch (code) {
    case QzelZel::GetReaderID.code: ZelSimBytes::put32(a, s.readerId); break;
    case QzelZel::GetReaderType.code: ZelSimBytes::put32(a, s.readerType); break;
    case QzelZel::GetHardwareRevision.code: ZelSimBytes::put32(a, s.hardwareRevision); break;
    case QzelZel::GetSoftwareRevision.code: ZelSimBytes::put32(a, s.softwareRevision); break;
    case QzelZel::GetBootloaderRevision.code: ZelSimBytes::put32(a, s.bootloaderRevision); break;
    case QzelZel::GetCurrentSystem.code: a.append(char(s.firmware ? QzelZel::System::Firmware : QzelZel::System::Bootloader)); break;
    // Derived from the inventory flag on each query, so there is no separate state value to keep
    // in step.
    case QzelZel::GetCurrentState.code: a.append(char(s.inventoryRunning ? QzelZel::ReaderState::Running : QzelZel::ReaderState::Idle)); break;
    case QzelZel::GetStatusRegister.code: ZelSimBytes::put64(a, s.statusRegister); break;
    // Unlike the other answers, this one puts a status byte before the value: two bytes in all.
    case QzelZel::GetAntennaCount.code: a.append(char(ZelSimStatus::Ok)).append(char(s.antennaCount)); break;
    // The only write to known; the caller must have set it to true.
    default: known = false; break;
    }
    return a;
}
