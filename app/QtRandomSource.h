#pragma once

#include <QRandomGenerator>

#include "game/RandomSource.h"

// The platform's generator, seeded from the clock.
class QtRandomSource : public RandomSource {
public:
    void seedFromClock() override;
    double next() override;

private:
    QRandomGenerator generator_;
};
