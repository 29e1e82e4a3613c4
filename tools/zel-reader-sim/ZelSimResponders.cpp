#include "ZelSimResponders.h"

#include "QzelZelProtocol.h"
#include "ZelSimAntennaResponder.h"
#include "ZelSimBytes.h"
#include "ZelSimConfigResponder.h"
#include "ZelSimGpioResponder.h"
#include "ZelSimIdentityResponder.h"
#include "ZelSimRfResponder.h"
#include "ZelSimTagResponder.h"

bool ZelSimResponders::execute(ZelSimState& s, ZelSimControl& control, const ZelSimFrame& frame, ZelSimReply& reply)
{
    namespace Group = QzelZel::Group;
    const QByteArray& p = frame.payload;
    const QzelZel::Code code{ frame.group, frame.code };
    bool known = true;
    QByteArray answer;
    switch (frame.group) {
    case Group::Identity:
        answer = ZelSimIdentityResponder::answer(s, frame.code, known);
        break;
    case Group::Rf:
        answer = ZelSimRfResponder::answer(s, frame.code, p, known);
        break;
    case Group::Config:
        if (frame.code >= QzelZel::SetAttenuationDeprecated.code && frame.code <= QzelZel::SetLBTParamsDeprecated.code) {
            // The older codes of the four RF setters.
            answer = ZelSimRfResponder::answer(
                s, quint8(QzelZel::SetAttenuation.code + frame.code - QzelZel::SetAttenuationDeprecated.code), p, known);
            break;
        }
        if (code == QzelZel::Reboot) {
            ++s.rebootCount;
            control.stopInventory();
            return false;
        }
        if (code == QzelZel::SwitchSystem) {
            s.firmware = !s.firmware;
            control.updateHeartbeatTimer();
            return false;
        }
        answer = ZelSimConfigResponder::answer(s, control, frame.code, p, reply, known);
        break;
    case Group::Gpio:
        answer = ZelSimGpioResponder::answer(s, frame.code, p, known);
        break;
    case Group::Antenna:
        answer = ZelSimAntennaResponder::answer(s, frame.code, p, known);
        break;
    case Group::Notification:
        answer = notificationAnswer(s, frame.code, p, known);
        break;
    case Group::Tag:
        if (code == QzelZel::SingleInventory) {
            for (const QByteArray& part : ZelSimTagResponder::singleInventoryAnswers(s))
                reply.frames.append(ZelSimFrame(frame.group, frame.code, part));
            return true;
        }
        answer = ZelSimTagResponder::answer(s, control, frame.code, p, reply, known);
        break;
    case Group::Application:
        answer = applicationAnswer(s, frame.code, p, reply, known);
        break;
    case Group::Interrupt:
        // The host's heartbeat and anything else in the interrupt group go unanswered.
        return false;
    case Group::StatusBit:
        answer = statusBitAnswer(s, frame.code, p, known);
        break;
    default:
        known = false;
        break;
    }
    if (!known)
        answer = ZelSimBytes::status(ZelSimStatus::Unknown);
    // The answer comes first; effects such as interrupts were put behind it by the responders.
    reply.frames.prepend(ZelSimFrame(frame.group, frame.code, answer));
    return true;
}

QByteArray ZelSimResponders::notificationAnswer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known)
{
    const bool activate = code == QzelZel::ActivateNotification.code;
    const bool deactivate = code == QzelZel::DeactivateNotification.code;
    if (!(activate || deactivate) || p.size() != 1) {
        known = activate || deactivate;
        return ZelSimBytes::status(ZelSimStatus::BadPayload);
    }
    if (activate)
        s.notifications.insert(quint8(p.at(0)));
    else
        s.notifications.remove(quint8(p.at(0)));
    return ZelSimBytes::status(ZelSimStatus::Ok);
}

QByteArray ZelSimResponders::applicationAnswer(ZelSimState& s, quint8 code, const QByteArray& p, ZelSimReply& reply,
                                               bool& known)
{
    if (code != QzelZel::ApplicationCommand.code) {
        known = false;
        return QByteArray();
    }
    const QByteArray answer = ZelSimTagResponder::appCommandAnswer(s, p);
    return s.pendingResults ? ZelSimTagResponder::makePending(s, answer, reply) : answer;
}

QByteArray ZelSimResponders::statusBitAnswer(ZelSimState& s, quint8 code, const QByteArray& p, bool& known)
{
    if (code != QzelZel::AcknowledgeStatusBit.code || p.size() != 1) {
        known = code == QzelZel::AcknowledgeStatusBit.code;
        return ZelSimBytes::status(ZelSimStatus::BadPayload);
    }
    const quint8 bit = quint8(p.at(0));
    if (bit < 64)
        s.statusRegister &= ~(quint64(1) << bit);
    return ZelSimBytes::status(ZelSimStatus::Ok);
}
