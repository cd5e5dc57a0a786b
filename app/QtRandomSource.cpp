/*
 * Draws doubles in [0, 1) from a deterministic generator; equal seeds repeat the sequence.
 */
#include "QtRandomSource.h"

#include <chrono>

void QtRandomSource::seedFromClock()
{
    const auto ticks = static_cast<quint64>(std::chrono::system_clock::now().time_since_epoch().count());
    // XOR folds the high half in, so all 64 bits affect the seed.
    generator_.seed(static_cast<quint32>(ticks ^ (ticks >> 32)));
}

double QtRandomSource::next()
{
    return generator_.generateDouble();
}
