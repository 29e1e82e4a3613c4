#ifndef QZELZELPROTOCOL_H
#define QZELZELPROTOCOL_H

#include <QtGlobal>

// The words of the vendor protocol: command groups and codes, interrupt codes, status and state
// bytes, and the USB ids of the reader's serial port. Everything that speaks the protocol names
// them from here; only the frame layout lives in QzelZelFrame.
namespace QzelZel {

// The two command bytes of a frame; a response carries those of the command it answers.
struct Code
{
    uchar group;
    uchar code;

    // (group << 8) | code, the key answers are matched by.
    constexpr int key() const { return (int(group) << 8) | code; }
    constexpr bool operator==(const Code& other) const { return group == other.group && code == other.code; }
};

namespace Group {
constexpr uchar Identity = 0x01;      // reader identity and status, read only
constexpr uchar Rf = 0x02;            // RF settings: reads, and writes with the current codes
constexpr uchar Config = 0x03;        // configuration and control; RF writes with the older codes
constexpr uchar Gpio = 0x05;
constexpr uchar Antenna = 0x06;
constexpr uchar Notification = 0x10;
constexpr uchar Tag = 0x50;
constexpr uchar Application = 0x70;
constexpr uchar Interrupt = 0x90;     // host heartbeat one way, interrupts the other
constexpr uchar StatusBit = 0xF0;
} // namespace Group

// --- reader identity and status ---
constexpr Code GetReaderID{ Group::Identity, 0x01 };
constexpr Code GetReaderType{ Group::Identity, 0x02 };
constexpr Code GetHardwareRevision{ Group::Identity, 0x03 };
constexpr Code GetSoftwareRevision{ Group::Identity, 0x04 };
constexpr Code GetBootloaderRevision{ Group::Identity, 0x05 };
constexpr Code GetCurrentSystem{ Group::Identity, 0x06 };
constexpr Code GetCurrentState{ Group::Identity, 0x07 };
constexpr Code GetStatusRegister{ Group::Identity, 0x08 };
constexpr Code GetAntennaCount{ Group::Identity, 0x10 };

// --- RF settings ---
constexpr Code GetAttenuation{ Group::Rf, 0x01 };
constexpr Code GetFrequency{ Group::Rf, 0x02 };
constexpr Code GetSensitivity{ Group::Rf, 0x03 };
constexpr Code GetLBTParams{ Group::Rf, 0x04 };
constexpr Code SetAttenuation{ Group::Rf, 0x81 };
constexpr Code SetFrequency{ Group::Rf, 0x82 };
constexpr Code SetSensitivity{ Group::Rf, 0x83 };
constexpr Code SetLBTParams{ Group::Rf, 0x84 };
// The older codes of the four RF setters, used while the deprecated RF functions are on.
constexpr Code SetAttenuationDeprecated{ Group::Config, 0x04 };
constexpr Code SetFrequencyDeprecated{ Group::Config, 0x05 };
constexpr Code SetSensitivityDeprecated{ Group::Config, 0x06 };
constexpr Code SetLBTParamsDeprecated{ Group::Config, 0x07 };

// --- configuration and control ---
constexpr Code Reboot{ Group::Config, 0x01 };
constexpr Code SetHeartBeat{ Group::Config, 0x02 };
constexpr Code SetAntennaPower{ Group::Config, 0x03 };
constexpr Code RestoreSettings{ Group::Config, 0x20 };
constexpr Code SaveSettings{ Group::Config, 0x21 };
constexpr Code SetParam{ Group::Config, 0x30 };
constexpr Code GetParam{ Group::Config, 0x31 };
constexpr Code SetReaderName{ Group::Config, 0x32 };
constexpr Code GetReaderName{ Group::Config, 0x33 };
constexpr Code SetReaderLocation{ Group::Config, 0x34 };
constexpr Code GetReaderLocation{ Group::Config, 0x35 };
constexpr Code SwitchCommBaudrate{ Group::Config, 0xFC };
constexpr Code SwitchCommInterface{ Group::Config, 0xFD };
constexpr Code SwitchSystem{ Group::Config, 0xFE };
constexpr Code BootloaderCommand{ Group::Config, 0xFF };

// --- GPIO ---
constexpr Code GetGPIOCaps{ Group::Gpio, 0x01 };
constexpr Code GetGPIODirection{ Group::Gpio, 0x02 };
constexpr Code SetGPIODirection{ Group::Gpio, 0x03 };
constexpr Code GetGPIO{ Group::Gpio, 0x04 };
constexpr Code SetGPIO{ Group::Gpio, 0x05 };
constexpr Code ClearGPIO{ Group::Gpio, 0x06 };

// --- antennas ---
constexpr Code SetAntennaSequence{ Group::Antenna, 0x01 };
constexpr Code GetAntennaSequence{ Group::Antenna, 0x02 };
constexpr Code SetWorkingAntenna{ Group::Antenna, 0x03 };
constexpr Code GetWorkingAntenna{ Group::Antenna, 0x04 };

// --- notifications ---
constexpr Code ActivateNotification{ Group::Notification, 0x01 };
constexpr Code DeactivateNotification{ Group::Notification, 0x02 };

// --- tag functions ---
constexpr Code SingleInventory{ Group::Tag, 0x01 };
constexpr Code CyclicInventory{ Group::Tag, 0x02 };
constexpr Code ReadFromTag{ Group::Tag, 0x03 };
constexpr Code WriteToTag{ Group::Tag, 0x04 };
constexpr Code LockTag{ Group::Tag, 0x05 };
constexpr Code KillTag{ Group::Tag, 0x06 };
constexpr Code CustomTagCommand{ Group::Tag, 0x10 };
constexpr Code ReadMultipleFromTag{ Group::Tag, 0x20 };

// --- application and status bits ---
constexpr Code ApplicationCommand{ Group::Application, 0x01 };
constexpr Code AcknowledgeStatusBit{ Group::StatusBit, 0x01 };

// The host's heartbeat; the reader's comes back as the heartbeat interrupt, same bytes.
constexpr Code HostHeartBeat{ Group::Interrupt, 0x01 };

// Interrupt codes, in group Group::Interrupt.
namespace Interrupt {
constexpr uchar HeartBeat = 0x01;
constexpr uchar CyclicInventory = 0x02;
constexpr uchar StateChanged = 0x03;
constexpr uchar StatusRegisterChanged = 0x04;
constexpr uchar BootUpFinished = 0x05;
constexpr uchar Notification = 0x06;
constexpr uchar ApplicationInterrupt = 0x07;
constexpr uchar OperationResult = 0x08;
constexpr uchar GpioValuesChanged = 0x09;
} // namespace Interrupt

constexpr Code interrupt(uchar code) { return Code{ Group::Interrupt, code }; }

constexpr Code HeartBeatInterrupt = interrupt(Interrupt::HeartBeat);
constexpr Code CyclicInventoryInterrupt = interrupt(Interrupt::CyclicInventory);
constexpr Code StateChangedInterrupt = interrupt(Interrupt::StateChanged);
constexpr Code StatusRegisterChangedInterrupt = interrupt(Interrupt::StatusRegisterChanged);
constexpr Code BootUpFinishedInterrupt = interrupt(Interrupt::BootUpFinished);
constexpr Code NotificationInterrupt = interrupt(Interrupt::Notification);
constexpr Code ApplicationInterrupt = interrupt(Interrupt::ApplicationInterrupt);
constexpr Code OperationResultInterrupt = interrupt(Interrupt::OperationResult);
constexpr Code GpioValuesChangedInterrupt = interrupt(Interrupt::GpioValuesChanged);

// First byte of an answer that has one.
namespace Status {
constexpr uchar Ok = 0x00;
// Read From Tag, Write To Tag and App Command: the answer follows as an operation result.
constexpr uchar Pending = 0x01;
// Tag errors the reader layer tells apart.
constexpr uchar TagA0 = 0xA0;
constexpr uchar TagA1 = 0xA1;
constexpr uchar TagA2 = 0xA2;
constexpr uchar TagA3 = 0xA3;
constexpr uchar TagA4 = 0xA4;
} // namespace Status

// The byte of Get Current State and of the state-changed interrupt.
namespace ReaderState {
constexpr uchar Idle = 0x00;
constexpr uchar Running = 0x10;
constexpr uchar Leaving = 0x01;
} // namespace ReaderState

// The byte of Get Current System.
namespace System {
constexpr uchar Firmware = 0xBB;
constexpr uchar Bootloader = 0x22;
} // namespace System

// The 32-bit word of Get Reader Type: family code in byte 3, hardware variant in byte 1, variant
// code in byte 0.
namespace ReaderType {
constexpr uint family(quint32 type) { return (type >> 24) & 0xFF; }
constexpr uint hardwareVariant(quint32 type) { return (type >> 8) & 0xFF; }
constexpr uint variant(quint32 type) { return type & 0xFF; }
constexpr quint32 word(uint family, uint hardwareVariant = 0, uint variant = 0)
{
    return (quint32(family & 0xFF) << 24) | (quint32(hardwareVariant & 0xFF) << 8) | (variant & 0xFF);
}

namespace Family {
constexpr uint ActiveRm1 = 0x01;
constexpr uint ActiveRm2 = 0x02;
constexpr uint PassiveRm1 = 0x80;
constexpr uint PassiveRm1b = 0x81;
constexpr uint PassiveRm2 = 0x82;
constexpr uint PassiveRm3 = 0x83;
constexpr uint PassiveSimulator = 0xFF;
} // namespace Family

// Variant codes (byte 0) with a reader class or a setting of their own.
namespace Variant {
constexpr uint WexDirectMode = 3;
constexpr uint WexNolvo = 5;          // also the active family's second tag type
constexpr uint DovScanner = 4;
constexpr uint DovTagTypeZero = 9;    // passive reader whose settings do not name the tag type
constexpr uint DovKestoDiag = 16;
constexpr uint DovPelrin = 17;
constexpr uint DovI2CtoUARTbridge = 18;
} // namespace Variant

// Hardware variant (byte 1) of the readers with the three GPIO status outputs.
constexpr uint StatusOutputHardware = 0x06;
} // namespace ReaderType

// The reader's USB serial port.
constexpr quint16 UsbVendorId = 0x1325;
constexpr quint16 UsbProductId = 0xC02A;

} // namespace QzelZel

#endif // QZELZELPROTOCOL_H
