#ifndef ZELSIMFAULTPLAN_H
#define ZELSIMFAULTPLAN_H

#include <QByteArray>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

// The ways the simulated reader fails on demand: commands answered with a status byte of the
// caller's, commands not answered, answers held back, frames damaged or followed by noise on
// the line. Keys are (group << 8) | code.
//
// Threads: the simulator's thread.
class ZelSimFaultPlan
{
public:
    // The next `times` commands under key are answered with just this status byte; times <= 0
    // removes the failure.
    void failCommand(quint16 key, quint8 status, int times);
    // The failure status for a command under key, counted down; false when none is planned.
    bool takeFailure(quint16 key, quint8* status);

    void setSilent(quint16 key, bool silent);
    void setSilentAll(bool silent);
    bool isSilent(quint16 key) const;

    void setAnswerDelay(int ms);
    int answerDelay() const { return m_answerDelay; }

    void damageNextChecksum(int count);
    // Of every 1000 frames sent, about damagePerMille carry a wrong checksum and about
    // noisePerMille follow 1 to 8 random bytes. The same seed gives the same damage.
    void setLineNoise(int damagePerMille, int noisePerMille, quint32 seed);
    int damagePerMille() const { return m_damagePerMille; }
    int noisePerMille() const { return m_noisePerMille; }
    // The bytes of one frame as the line delivers them.
    QByteArray onTheLine(QByteArray bytes);

    void clear();

private:
    struct Fault
    {
        quint8 status = 0;
        int times = 0;
    };

    QHash<quint16, Fault> m_failures;
    QSet<quint16> m_silent;
    bool m_silentAll = false;
    int m_answerDelay = 0;
    int m_damageCount = 0;
    int m_damagePerMille = 0;
    int m_noisePerMille = 0;
    QRandomGenerator m_lineRandom;
};

#endif // ZELSIMFAULTPLAN_H
