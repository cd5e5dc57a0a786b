#pragma once

#include <deque>
#include <stdexcept>

#include "game/RandomSource.h"

// Hands out the numbers a test lines up, and counts the reseeds.
class ScriptedRandom : public RandomSource {
public:
    void seedFromClock() override { ++seeds; }
    double next() override
    {
        if (numbers.empty())
            throw std::logic_error("ScriptedRandom: no number lined up");
        const double r = numbers.front();
        numbers.pop_front();
        ++draws;
        return r;
    }
    // Lines up the numbers that draw the code c1 c2 c3 c4 (colours 1..6).
    void lineUpCode(int c1, int c2, int c3, int c4)
    {
        for (int colour : {c1, c2, c3, c4})
            numbers.push_back((colour - 1 + 0.5) / 6.0);
    }

    std::deque<double> numbers;
    int seeds = 0;
    int draws = 0;
};
