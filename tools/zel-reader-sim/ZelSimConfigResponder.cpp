/*
 * Answers configuration commands: checks the payload's length where the layout fixes it, then
 * reads or changes the simulator's state and returns a status byte with any data. What goes beyond
 * that answer travels in the reply, as an extra frame or as a callback.
 */
#include "ZelSimConfigResponder.h"

#include "QzelZelProtocol.h"
#include "ZelSimBytes.h"

namespace {

constexpr quint8 NotificationAntennaPower = 0;

} // namespace

QByteArray ZelSimConfigResponder::answer(ZelSimState& s, ZelSimControl& control, quint8 code, const QByteArray& p,
                                          ZelSimReply& reply, bool& known)
{
    const QByteArray ok = ZelSimBytes::status(ZelSimStatus::Ok);
    const QByteArray bad = ZelSimBytes::status(ZelSimStatus::BadPayload);
    switch (code) {
    case QzelZel::SetHeartBeat.code:
        // The type alone keeps the current interval; 01 03 E8 sets type 1 and 1000 ms.
        if (p.size() != 1 && p.size() != 3)
            return bad;
        // The payload is copied because the callback outlives this call; the state and control are
        // held by reference and must still exist when it runs.
        reply.afterSent = [&s, &control, p] {
            s.heartbeatType = quint8(p.at(0));
            if (p.size() == 3)
                s.heartbeatInterval = quint16(ZelSimBytes::take(p, 1, 2));
            control.updateHeartbeatTimer();
        };
        return ok;
    case QzelZel::SetAntennaPower.code: {
        if (p.size() != 1)
            return bad;
        const bool on = p.at(0) != 0;
        // Compared before the old value is overwritten, so setting the power to what it already is
        // raises no notification.
        const bool changed = on != s.antennaPower;
        s.antennaPower = on;
        if (changed && s.notifications.contains(NotificationAntennaPower))
            reply.frames.append(ZelSimFrame(QzelZel::Group::Interrupt, QzelZel::Interrupt::Notification,
                QByteArray(1, char(NotificationAntennaPower)) + QByteArray(1, char(on ? 1 : 0))));
        return ok;
    }
    case QzelZel::RestoreSettings.code:
        ++s.restoreCount;
        return ok;
    case QzelZel::SaveSettings.code:
        ++s.saveCount;
        return ok;
    case QzelZel::SetParam.code:
        // The first test keeps at(2) in range. Address, length, value: 00 10 02 AA BB has 3 + 2
        // bytes.
        if (p.size() < 3 || p.size() != 3 + quint8(p.at(2)))
            return bad;
        s.params.insert(quint16(ZelSimBytes::take(p, 0, 2)), p.mid(3));
        return ok;
    case QzelZel::GetParam.code: {
        if (p.size() != 2)
            return bad;
        const quint16 address = quint16(ZelSimBytes::take(p, 0, 2));
        // Separates an address without a value from a stored empty value, which answers Ok and
        // length 0.
        if (!s.params.contains(address))
            return ZelSimBytes::status(ZelSimStatus::Unknown);
        const QByteArray value = s.params.value(address);
        return ok + QByteArray(1, char(value.size())) + value;
    }
    case QzelZel::SetReaderName.code:
        s.readerName = QString::fromLatin1(p);
        return ok;
    case QzelZel::GetReaderName.code:
        return ok + s.readerName.toLatin1();
    case QzelZel::SetReaderLocation.code:
        s.readerLocation = QString::fromLatin1(p);
        return ok;
    case QzelZel::GetReaderLocation.code:
        return ok + s.readerLocation.toLatin1();
    case QzelZel::SwitchCommBaudrate.code:
        if (p.size() != 3)
            return bad;
        // Three bytes, high byte first: 01 C2 00 gives 115200.
        s.baudrate = ZelSimBytes::take(p, 0, 3);
        return ok;
    case QzelZel::SwitchCommInterface.code:
        if (p.size() != 1)
            return bad;
        s.commInterface = quint8(p.at(0));
        return ok;
    case QzelZel::BootloaderCommand.code:
        return ok + p;
    default:
        known = false;
        return QByteArray();
    }
}
