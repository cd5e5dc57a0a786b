// The leak check at exit must survive a dynamic thread-local block that
// starts 16 bytes into a page: the spot where the sanitizer runtime of GCC up
// to 13 reads a header that is not there (see sanitizer_environment in
// tests/CMakeLists.txt).  In the widget tests such a block lands there only
// by chance; here it is put there on purpose.
// Usage: dynamic_tls_at_exit path/to/dynamic_tls_module.so
// Exits 77 (skipped) when the allocator does not hand out its small blocks in
// the order this relies on.
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr std::uintptr_t pageSize = 4096;
// glibc asks malloc for the block (8 bytes); with the address sanitizer that
// comes from the same size class as every other 8-byte allocation.
constexpr std::size_t blockSize = sizeof(unsigned int[2]);
std::array<void *, 8192> held;   // kept, so that no block is handed out twice

std::uintptr_t pageOffset(const void *p)
{
    return reinterpret_cast<std::uintptr_t>(p) % pageSize;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s path/to/dynamic_tls_module.so\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto counters = reinterpret_cast<unsigned int *(*)()>(dlsym(module, "dynamicTlsCounters"));
    if (!counters) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    // Small blocks follow each other through a page, 32 bytes apart; stop on
    // the one that ends the page, so that the next begins 16 bytes into one.
    std::size_t count = 0;
    do {
        held[count] = std::malloc(blockSize);
    } while (pageOffset(held[count++]) != pageSize - 16 && count < held.size());

    const unsigned int *block = counters();   // glibc allocates the block now
    std::printf("thread-local block at %p, %zu bytes into its page\n", static_cast<const void *>(block),
                static_cast<std::size_t>(pageOffset(block)));
    std::fflush(stdout);   // a failing leak check ends the process without flushing
    if (pageOffset(block) != 16) {
        std::printf("skipped: the block did not land 16 bytes into a page\n");
        return 77;
    }
    if (block[0] != 1 || block[1] != 2) {
        std::fprintf(stderr, "the thread-local block does not hold its initial values\n");
        return 1;
    }
    for (std::size_t i = 0; i < count; ++i)
        std::free(held[i]);
    return 0;   // the leak check runs now
}
