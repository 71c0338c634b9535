/*
 * Mapping inputs, and the SIGBUS handler that makes it safe.
 *
 * The handler is installed once, and only while the process leaves SIGBUS
 * at its default action: a process that handles the signal itself (a
 * language runtime, a sanitizer) keeps its handler, and its inputs are
 * read instead. A fault inside a guarded mapping means its file shrank:
 * the handler puts zero pages from the faulting page to the mapping's
 * end (the access then goes on, reading zeros) and notes the fault, so
 * that the call fails instead of writing what it read. Any other SIGBUS
 * meets the default action, exactly as without the handler. The handler
 * only reads atomics and makes one system call.
 *
 * A thread that blocks SIGBUS would be killed by such a fault whatever
 * handler there is: such a caller's inputs are read too.
 */
#include "base/input_mapping.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace morvel {

size_t map_input_min = size_t{256} << 10;

namespace {

// Mappings guarded at once: calls running side by side. A call that finds
// none free reads its input.
constexpr int GUARDS = 64;

struct guard_slot {
    std::atomic<bool> taken{false};
    // [from, to) of the mapping; both 0 when free. from is set first and
    // cleared last, so no moment shows a range that is not the mapping's.
    std::atomic<uintptr_t> from{0}, to{0};
    std::atomic<bool> faulted{false};
};

guard_slot guards[GUARDS];
uintptr_t page_size = 4096;  // set before the handler is installed

void on_sigbus(int, siginfo_t* info, void*) {
    int saved_errno = errno;
    // si_code above 0: the kernel raised it for an access, nobody sent it.
    if (info->si_code > 0) {
        auto at = reinterpret_cast<uintptr_t>(info->si_addr);
        for (guard_slot& g : guards) {
            uintptr_t from = g.from.load(std::memory_order_acquire);
            uintptr_t to = g.to.load(std::memory_order_acquire);
            if (at < from || at >= to) continue;
            uintptr_t page = at & ~(page_size - 1);
            if (mmap(reinterpret_cast<void*>(page), to - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                     -1, 0) == MAP_FAILED)
                break;
            g.faulted.store(true, std::memory_order_release);
            errno = saved_errno;
            return;
        }
    }
    // Not ours: the default action. A fault recurs when the access is
    // retried; a signal that was sent is sent again, to be taken when this
    // handler returns.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
    if (info->si_code <= 0) raise(SIGBUS);
    errno = saved_errno;
}

bool is_ours(const struct sigaction& a) { return (a.sa_flags & SA_SIGINFO) && a.sa_sigaction == on_sigbus; }

std::mutex install_lock;
bool installed = false;  // under install_lock: the handler was put in place

// Whether a SIGBUS on this thread reaches the handler, installed now if
// the process leaves the signal at its default.
bool handler_ready() {
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGBUS)) return false;
    std::lock_guard<std::mutex> hold(install_lock);
    struct sigaction now = {};
    if (sigaction(SIGBUS, nullptr, &now) != 0) return false;
    if (is_ours(now)) return true;
    if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) return false;
    page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction ours = {};
    ours.sa_sigaction = on_sigbus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    installed = sigaction(SIGBUS, &ours, nullptr) == 0;
    return installed;
}

// A library unloaded while its handler is installed would leave the
// signal pointing at code that is gone: the default action comes back.
struct handler_removal {
    ~handler_removal() {
        std::lock_guard<std::mutex> hold(install_lock);
        if (!installed) return;
        struct sigaction now = {};
        if (sigaction(SIGBUS, nullptr, &now) != 0 || !is_ours(now)) return;
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &fallback, nullptr);
    }
} removal_at_unload;

int take_guard(uintptr_t from, uintptr_t to) {
    for (int i = 0; i < GUARDS; i++) {
        bool free_slot = false;
        if (!guards[i].taken.compare_exchange_strong(free_slot, true)) continue;
        guards[i].faulted.store(false);
        guards[i].from.store(from, std::memory_order_release);
        guards[i].to.store(to, std::memory_order_release);
        return i;
    }
    return -1;
}

}  // namespace

bool map_input(int fd, size_t size, input_mapping& out) {
    if (size == 0 || size < map_input_min || !handler_ready()) return false;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t file_span = (size + page - 1) / page * page;
    // A page of zeros after the file's last one: the NUL after its bytes,
    // and an end to any read past them, whatever becomes of the last
    // page's tail if the file grows.
    size_t span = file_span + page;
    void* area = mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return false;
    if (mmap(area, file_span, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        munmap(area, span);
        return false;
    }
    auto from = reinterpret_cast<uintptr_t>(area);
    int guard = take_guard(from, from + span);
    if (guard < 0) {
        munmap(area, span);
        return false;
    }
    out = {static_cast<char*>(area), span, guard};
    return true;
}

void unmap_input(char* base, size_t span, int guard) {
    guard_slot& g = guards[guard];
    g.to.store(0, std::memory_order_release);
    g.from.store(0, std::memory_order_release);
    g.taken.store(false);
    munmap(base, span);
}

bool input_mapping_faulted(int guard) { return guards[guard].faulted.load(std::memory_order_acquire); }

}  // namespace morvel
