// Times the cover slide of the game window: wall time and the CPU time the
// process spent on it, over a few games.  Run it through bench/cover-slide.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/Controls.h"
#include "app/Program.h"
#include "app/Resources.h"
#include "game/frmQuorvex.h"

namespace {
#ifdef _WIN32
// Windows counts a process's user and kernel time in 100 ns steps.
double cpuMilliseconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    auto ms = [](const FILETIME &t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(user) + ms(kernel);
}
#else
double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
#endif
} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // QApplication has already taken its own options out of argv. Without an argument there are 5
    // runs; "0" or a word gives atoi's 0, raised to 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    Resources::loadFonts();
    Program program;
    program.messages.setAnswerer([](const QString &) {});
    program.start();
    program.windows.instance(WindowId::WelcomePage)->controls().button("cmdEnter")->click();
    auto *game = program.windows.instance<frmQuorvex>(WindowId::Quorvex);
    if (!QTest::qWaitForWindowExposed(game)) {
        std::fprintf(stderr, "cover_slide: the game window was never shown\n");
        return 1;
    }

    std::printf("%-4s %10s %10s\n", "run", "wall ms", "cpu ms");
    for (int run = 1; run <= runs; ++run) {
        // Runs the event loop for 200 ms, so that work still queued from the round before falls
        // outside the measurement.
        QTest::qWait(200);
        const double cpuBefore = cpuMilliseconds();
        QElapsedTimer wall;
        wall.start();
        game->cmdStartgame_Click();
        // Only what happens before the click handler returns is timed. The wall clock is read
        // before the CPU time, so the second getrusage call does not count in it.
        const qint64 wallMs = wall.elapsed();
        const double cpuMs = cpuMilliseconds() - cpuBefore;
        std::printf("%-4d %10lld %10.1f\n", run, static_cast<long long>(wallMs), cpuMs);
        game->imgUserPeg1_Click(0);
        game->imgUserPeg2_Click(0);
        game->imgUserPeg3_Click(0);
        game->imgUserPeg4_Click(0);
        game->cmdGuess_Click(0);
        // The one guess may solve the game by chance; only an unsolved game is given up before the
        // next run.
        if (!game->state().Solved)
            game->cmdGiveUp_Click();
    }
    return 0;
}
