#ifndef ZELSIMRSSI_H
#define ZELSIMRSSI_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// The two raw RSSI bytes a reader sends for a signal its host shows as a given percentage. Passive
// readers send two channels (Q and I, full scale 32), so they report the percentage in steps of
// 3.125; active readers send dBm from -120 to -30, in steps of about 1.1 percent. A percentage
// between two steps has no raw value and is refused with the two that exist around it.
//
// Threads: pure functions, any thread.
class ZelSimRssi
{
    Q_DECLARE_TR_FUNCTIONS(ZelSimRssi)

public:
    // True with the raw bytes for `percent` on a reader of this type word, or false with a reason.
    static bool rawForPercent(quint32 readerType, int percent, QByteArray& raw, QString& error);

private:
    // The percentage the host shows for raw bytes from this reader type; -1 when they are not two.
    static int percentOf(quint32 readerType, const QByteArray& raw);
    static bool isActive(quint32 readerType);
};

#endif // ZELSIMRSSI_H
