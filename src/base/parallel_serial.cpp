/*
 * The thread helper where the library is built without threads: every
 * item and both halves of side_by_side run on the calling thread, in
 * order, and a side task is never started (its callers then do its work
 * themselves, as when a threaded build cannot have a thread).
 */
#include "base/parallel.h"

#include <exception>

namespace morvel {

size_t thread_limit = 1;

struct crew {};
struct own_thread {};

size_t threads_for(size_t, size_t) { return 1; }

void for_each_item(size_t count, size_t, size_t, const std::function<void(size_t, size_t)>& item) {
    for (size_t i = 0; i < count; i++) item(i, 0);
}

void side_by_side(const std::function<void()>& one, const std::function<void()>& two) {
    // Both run even when the first fails, as they would side by side, and
    // the first one's failure is the one thrown.
    std::exception_ptr failed[2];
    const std::function<void()>* halves[2] = {&one, &two};
    for (int k = 0; k < 2; k++) {
        try {
            (*halves[k])();
        } catch (...) {
            failed[k] = std::current_exception();
        }
    }
    for (const std::exception_ptr& f : failed)
        if (f) std::rethrow_exception(f);
}

thread_crew::thread_crew() : outer_(nullptr) {}
thread_crew::~thread_crew() = default;

side_task::side_task() = default;
side_task::~side_task() = default;

bool side_task::start(std::function<void()>) { return false; }
bool side_task::join() { return false; }

}  // namespace morvel
