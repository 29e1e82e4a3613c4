// Figures for the EPC decoder (not a test): EPCs decoded per second over 1,000,000 random 96-bit
// EPCs whose header is one of the decoded 96-bit schemes, the rest of the bits random, so that
// most decode and some are turned down (partition 7, a company prefix of too many digits). The
// best of three rounds; the share decoded and the time per EPC beside it.

#include "QzelEpcDecoder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

int main()
{
    constexpr int Count = 1000000;
    constexpr int Rounds = 3;
    const uchar headers[] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x2C};

    QRandomGenerator random(96);
    std::vector<uchar> epcs(size_t(Count) * 12);
    for (int i = 0; i < Count; ++i) {
        uchar* epc = &epcs[size_t(i) * 12];
        epc[0] = headers[random.bounded(int(sizeof(headers)))];
        for (int b = 1; b < 12; ++b)
            epc[b] = uchar(random.bounded(256));
    }

    qsizetype characters = 0;   // keeps the results alive for the optimiser
    // Best EPCs per second over the rounds; the EPCs that decode go to `valid` when given.
    const auto measure = [&](const std::vector<uchar>& set, const char* what, std::vector<uchar>* valid) {
        const int count = int(set.size() / 12);
        double best = 0;
        int decoded = 0;
        for (int round = 0; round < Rounds; ++round) {
            decoded = 0;
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < count; ++i) {
                const QzelGlobal::EpcIdentity id = QzelEpcDecoder::decode(&set[size_t(i) * 12], 12);
                decoded += id.ok ? 1 : 0;
                characters += id.ok ? id.elementString.size() + id.tagUri.size() : id.reason.size();
                if (valid && round == 0 && id.ok)
                    valid->insert(valid->end(), set.begin() + i * 12, set.begin() + i * 12 + 12);
            }
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            best = qMax(best, count / seconds);
        }
        std::printf("%s:\n", what);
        std::printf("  %d EPCs, %d decoded as valid (%.1f %%), the others turned down with a reason\n", count, decoded,
            100.0 * decoded / count);
        std::printf("  decoded per second (best of %d): %10.0f  (%.0f ns per EPC)\n", Rounds, best, 1e9 / best);
    };

    std::vector<uchar> valid;
    measure(epcs, "random 96-bit EPCs with valid headers", &valid);
    measure(valid, "only those of them that are valid EPCs", nullptr);
    std::printf("(%lld characters of output)\n", static_cast<long long>(characters));
    return 0;
}
