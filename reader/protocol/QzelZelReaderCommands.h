#ifndef QZELZELREADERCOMMANDS_H
#define QZELZELREADERCOMMANDS_H

#include "QzelZelCommandPattern.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// The commands on the reader itself: identity and status, RF settings, configuration and control,
// and the host's heartbeat. One function per command over the engine.
//
// Threads: the caller's thread, one command at a time.
class QzelZelReaderCommands : public QzelZelCommandPattern
{
public:
    QzelZelReaderCommands(QzelZelEngine& engine, const QzelTraceModule& trace);

    // Four RF setters use the older codes of the configuration group while this is on (default).
    void setUseDeprecatedRfFunctions(bool use);
    bool useDeprecatedRfFunctions() const;

    // --- reader identity and status ---
    int getReaderID(ulong& id);
    int getReaderType(ulong& type);
    int getHardwareRevision(ulong& rev);
    int getSoftwareRevision(ulong& rev);
    int getBootloaderRevision(ulong& rev);
    int getCurrentSystem(QString& system);
    int getCurrentState(int& state);
    int getStatusRegister(qulonglong& reg);
    int getAntennaCount(uchar& count);

    // --- RF settings ---
    int getAttenuation(ushort& max, ushort& current);
    int getFrequency(uchar& mode, uchar& maxCount, QList<uint>& freqs);
    int getSensitivity(short& max, short& min, short& current);
    int getLBTParams(ushort& listenTime, ushort& idleTime, ushort& maxAllocTime, short& rssiThreshold);
    int setAttenuation(ushort value);
    int setFrequency(uchar mode, QList<uint> freqs);
    int setSensitivity(short wanted, short& set);
    int setLBTParams(ushort listenTime, ushort idleTime, ushort maxAllocTime, short rssiThreshold);

    // --- configuration and control ---
    int sendHeartBeat();
    int reboot();
    int setHeartBeat(uchar type, ushort interval);
    int setAntennaPower(bool on);
    int restoreSettings();
    int saveSettings();
    int setParam(ushort address, QByteArray value);
    int getParam(ushort address, QByteArray& value);
    int setReaderName(QString name);
    int getReaderName(QString& name);
    int setReaderLocation(QString location);
    int getReaderLocation(QString& location);
    int switchCommBaudrate(ulong baudrate);
    int switchCommInterface(uchar interface);
    int switchSystem();
    int bootloaderCommand(QByteArray request, QByteArray& answer);

private:
    int readWord(QzelZel::Code code, const QString& name, const QString& traceName, const QString& tryingText,
                 const QString& okText, bool exact, ulong& value);
    Command rfSetter(QzelZel::Code deprecatedCode, QzelZel::Code currentCode, const QString& name) const;
    int sendWithoutAnswer(QzelZel::Code code, const QString& name, const QString& tryingText);
    int setText(QzelZel::Code code, const QString& name, const QString& traceName, const QString& tooLarge,
                const QString& tryingText, const QString& text);
    int getText(QzelZel::Code code, const QString& name, const QString& traceName, const QString& tryingText,
                const QString& okText, QString& text);

    bool m_useDeprecatedRfFunctions = true;
};

#endif // QZELZELREADERCOMMANDS_H
