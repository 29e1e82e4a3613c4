/*
 * Holds the planned failures, which callers query by command key, and applies line damage to the
 * bytes of outgoing frames. Counted faults use themselves up as they are taken, while silence,
 * delay and noise rates stay until changed or cleared.
 */
#include "ZelSimFaultPlan.h"

#include <QtGlobal>

void ZelSimFaultPlan::failCommand(quint16 key, quint8 status, int times)
{
    // A new plan replaces an earlier one for the same key; the counts do not add up.
    if (times > 0)
        m_failures.insert(key, Fault{ status, times });
    else
        m_failures.remove(key);
}

bool ZelSimFaultPlan::takeFailure(quint16 key, quint8* status)
{
    auto failure = m_failures.find(key);
    if (failure == m_failures.end())
        return false;
    *status = failure->status;
    // With times 3 the third call still reports the failure and then erases the entry, so the
    // fourth finds none.
    if (--failure->times <= 0)
        m_failures.erase(failure);
    return true;
}

void ZelSimFaultPlan::setSilent(quint16 key, bool silent)
{
    if (silent)
        m_silent.insert(key);
    else
        m_silent.remove(key);
}

void ZelSimFaultPlan::setSilentAll(bool silent)
{
    m_silentAll = silent;
}

bool ZelSimFaultPlan::isSilent(quint16 key) const
{
    return m_silentAll || m_silent.contains(key);
}

void ZelSimFaultPlan::setAnswerDelay(int ms)
{
    m_answerDelay = qMax(0, ms);
}

void ZelSimFaultPlan::damageNextChecksum(int count)
{
    m_damageCount = qMax(0, count);
}

void ZelSimFaultPlan::setLineNoise(int damagePerMille, int noisePerMille, quint32 seed)
{
    m_damagePerMille = qBound(0, damagePerMille, 1000);
    m_noisePerMille = qBound(0, noisePerMille, 1000);
    m_lineRandom.seed(seed);
}

QByteArray ZelSimFaultPlan::onTheLine(QByteArray bytes)
{
    bool damage = false;
    if (m_damageCount > 0) {
        --m_damageCount;
        // Counted damage comes first and draws no random number.
        damage = true;
    } else if (m_damagePerMille > 0 && int(m_lineRandom.bounded(1000)) < m_damagePerMille) {
        damage = true;
    }
    // Flipping every bit of the last byte, the checksum, guarantees a mismatch.
    if (damage)
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 0xFF);
    if (m_noisePerMille > 0 && int(m_lineRandom.bounded(1000)) < m_noisePerMille) {
        // The upper bound is exclusive.
        QByteArray noise(int(m_lineRandom.bounded(1, 9)), '\0');
        for (char& c : noise)
            c = char(m_lineRandom.bounded(256));
        bytes.append(noise);
    }
    return bytes;
}

void ZelSimFaultPlan::clear()
{
    m_failures.clear();
    m_silent.clear();
    m_silentAll = false;
    m_answerDelay = 0;
    m_damageCount = 0;
    m_damagePerMille = 0;
    m_noisePerMille = 0;
}
