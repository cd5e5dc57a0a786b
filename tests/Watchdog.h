#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Ends the test at once, with a message, when the code it watches has not
// returned within `limit`.  An event loop that spins never lets a timer of
// its own fire, so the watch runs in a thread of its own.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, const char *what)
        : thread_([this, limit, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!woken_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "FAIL!  still running after %lld ms: %s\n",
                               static_cast<long long>(limit.count()), what);
                  std::fflush(stderr);
                  std::_Exit(EXIT_FAILURE);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        woken_.notify_one();
        thread_.join();
    }

    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::thread thread_;   // last: it starts once the rest is ready
};
