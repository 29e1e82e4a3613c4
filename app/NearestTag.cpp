#include "NearestTag.h"

void NearestTag::clear()
{
    strengths.clear();
    allWithRssi = true;
}

void NearestTag::read(const QString& id, std::optional<int> rssiPercent)
{
    Strength& strength = strengths[id];
    if (!rssiPercent) {
        allWithRssi = false;
        return;
    }
    strength.sum += *rssiPercent;
    ++strength.reads;
}

bool NearestTag::hasRssi() const
{
    return allWithRssi;
}

NearestTag::Decision NearestTag::decide(quint32 lead) const
{
    Decision decision;
    decision.tags = int(strengths.size());
    decision.hadRssi = allWithRssi;
    if (!allWithRssi || strengths.isEmpty())
        return decision;
    // Averages compared without rounding: sum_a / n_a - sum_b / n_b >= lead, multiplied out.
    QString best;
    const Strength* bestStrength = nullptr;
    for (auto it = strengths.constBegin(); it != strengths.constEnd(); ++it) {
        if (!bestStrength || it->sum * bestStrength->reads > bestStrength->sum * it->reads) {
            best = it.key();
            bestStrength = &it.value();
        }
    }
    for (auto it = strengths.constBegin(); it != strengths.constEnd(); ++it) {
        if (it.key() == best)
            continue;
        const qint64 margin = bestStrength->sum * it->reads - it->sum * bestStrength->reads;
        if (margin < qint64(lead) * bestStrength->reads * it->reads)
            return decision;
    }
    decision.winner = best;
    return decision;
}
