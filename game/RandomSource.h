#pragma once

// The pseudo-random numbers of a game: uniform in [0, 1), reseeded from the
// clock at every reset of the board.  The window supplies the platform's
// generator; tests supply numbers of their own.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void seedFromClock() = 0;
    virtual double next() = 0;
};
