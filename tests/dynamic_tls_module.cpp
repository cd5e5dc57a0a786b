// A library with thread-local data, opened at run time like Qt's image
// plugins open libjpeg: its block of thread-local data comes from malloc the
// first time a thread touches it.
namespace {
thread_local unsigned int counters[2] = {1, 2};
}

extern "C" __attribute__((visibility("default"))) unsigned int *dynamicTlsCounters()
{
    return counters;
}
