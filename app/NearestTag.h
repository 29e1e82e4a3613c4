#ifndef NEARESTTAG_H
#define NEARESTTAG_H

#include <QHash>
#include <QString>

#include <optional>

// Which of several tags read in one scan is the nearest: the one whose reader-level RSSI
// percentage, averaged over its reads, leads every other tag's by at least `lead` points. Where a
// read came without RSSI nothing can be told, and no tag wins.
// Threading: plain value, one thread at a time.
class NearestTag
{
public:
    struct Decision
    {
        // Empty when no tag leads clearly.
        QString winner;
        int tags = 0;
        // Every read carried an RSSI value.
        bool hadRssi = true;
    };

    void clear();
    void read(const QString& id, std::optional<int> rssiPercent);
    // Every read so far carried an RSSI value.
    bool hasRssi() const;
    Decision decide(quint32 lead) const;

private:
    struct Strength
    {
        qint64 sum = 0;
        qint64 reads = 0;
    };
    QHash<QString, Strength> strengths;
    bool allWithRssi = true;
};

#endif // NEARESTTAG_H
