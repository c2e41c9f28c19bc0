// Preloaded into a Qt program by tools/bench/startup/smaps: copies /proc/self/smaps to the file
// named by ORVANE_SMAPS_OUT when QCoreApplication::quit() is first called. The start-up
// benchmark's two programs both quit through it at their first paint, so the copy shows what
// each holds in memory at the moment the benchmark stops counting.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void copySmaps()
{
    const char *out = std::getenv("ORVANE_SMAPS_OUT");
    if (!out)
        return;
    const int from = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
    const int to = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A static buffer: the copy must not add heap pages to what it measures.
    static char buffer[1 << 16];
    ssize_t n = 0;
    while (from >= 0 && to >= 0 && (n = ::read(from, buffer, sizeof buffer)) > 0)
        if (::write(to, buffer, size_t(n)) != n)
            break;
    if (from >= 0)
        ::close(from);
    if (to >= 0)
        ::close(to);
}

} // namespace

// QCoreApplication::quit(), a static member function: its mangled name, so that the hook needs
// no Qt headers. The real one is found next in the lookup order.
extern "C" void _ZN16QCoreApplication4quitEv()
{
    static bool copied = false;
    if (!copied) {
        copied = true;
        copySmaps();
    }
    using Quit = void (*)();
    static const auto real = reinterpret_cast<Quit>(::dlsym(RTLD_NEXT, "_ZN16QCoreApplication4quitEv"));
    if (real)
        real();
}
