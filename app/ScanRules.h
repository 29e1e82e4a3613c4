#ifndef SCANRULES_H
#define SCANRULES_H

#include <QtGlobal>

// How scans decide which tags go out: one tag per press, every tag once as it enters the field
// (presence), or every tag of the field at one press (batch); and what a single scan does with a
// second tag. The defaults are the single scan of one tag that refuses a second one.
// Threading: plain value.
struct ScanRules
{
    enum class Mode { Single, Presence, Batch };
    enum class TwoTags { Refuse, Nearest };

    // A batch ends this long after the last tag seen for the first time.
    static constexpr qint64 BatchQuietMs = 500;

    Mode mode = Mode::Single;
    // Reads that make a tag clear in a single scan and in presence mode.
    quint32 reads = 10;
    // Presence: a tag not read for this long is gone, and goes out again when it comes back.
    quint32 absentMs = 1500;
    // Presence switches itself off after this long without a new tag; 0 never.
    quint32 idleMinutes = 10;
    quint32 batchMs = 2000;
    quint32 batchReads = 2;
    TwoTags twoTags = TwoTags::Refuse;
    // Points of reader RSSI percentage by which the nearest tag must lead every other one.
    quint32 nearestLead = 15;

    bool operator==(const ScanRules& other) const
    {
        return mode == other.mode && reads == other.reads && absentMs == other.absentMs
            && idleMinutes == other.idleMinutes && batchMs == other.batchMs && batchReads == other.batchReads
            && twoTags == other.twoTags && nearestLead == other.nearestLead;
    }
    bool operator!=(const ScanRules& other) const { return !(*this == other); }
};

#endif // SCANRULES_H
