/*
 * A few threads for the stages whose work splits into independent items:
 * reading a large input, reading every object's references, serialising
 * objects, compressing object streams, reading runs ahead of the writer.
 *
 * The calling thread always takes part, so a machine (or a process limit)
 * that gives no thread still finishes the work, only slower. An exception
 * thrown by an item (std::bad_alloc) ends the work on every thread and is
 * thrown again on the calling thread.
 *
 * A library call runs some nine such stages one after another. Making a
 * thread for each costs more than it looks: on the 2-core development
 * machine a new thread begins to run about 250 us after it is made, a
 * parked one 30-50 us after it is woken. So a call keeps a crew: threads
 * made when first wanted, parked between stages, all joined when the call
 * ends, so that none outlives it.
 *
 * Two backends, chosen when the library is built: threads (parallel.cpp),
 * or the calling thread alone (parallel_serial.cpp) where a platform has
 * none, as WebAssembly without shared memory has not. The results are the
 * same; every caller already copes with being given no thread.
 */
#ifndef MORVEL_BASE_PARALLEL_H
#define MORVEL_BASE_PARALLEL_H

#include <cstddef>
#include <functional>
#include <memory>

namespace morvel {

// How many threads work worth `units` of some measure should use, given
// that `per_thread` units pay for one thread: from 1 to the cores there
// are, at most 4 (at most thread_limit, which tests lower to compare the
// work done on one thread with the work spread).
size_t threads_for(size_t units, size_t per_thread);
extern size_t thread_limit;

// Calls item(i, worker) once for every i in [0, count), on `threads`
// threads (the calling one among them); items are handed out in order,
// `batch` at a time. worker, below threads, names the thread, for state of
// its own.
void for_each_item(size_t count, size_t threads, size_t batch, const std::function<void(size_t, size_t)>& item);

// Runs one() on a thread of its own while the calling thread runs two(),
// and returns once both are done (one after the other when threads are
// limited to one or none can be had). An exception from either is thrown
// again here.
void side_by_side(const std::function<void()>& one, const std::function<void()>& two);

struct crew;
struct own_thread;

// While one lives on a thread, the threads that thread (and the threads
// working for it) hands work to come from its crew: parked ones first,
// else new ones that it keeps, up to a few; beyond those, threads of their
// own as without a crew. Its end joins them all.
class thread_crew {
   public:
    thread_crew();
    ~thread_crew();
    thread_crew(const thread_crew&) = delete;
    thread_crew& operator=(const thread_crew&) = delete;

   private:
    std::unique_ptr<crew> crew_;
    [[maybe_unused]] crew* outer_;  // (the serial backend keeps no crews)
};

// A function run beside the calling thread, on a thread of the crew or
// one of its own. It must not throw.
class side_task {
   public:
    side_task();
    ~side_task();
    side_task(const side_task&) = delete;
    side_task& operator=(const side_task&) = delete;

    // Starts fn; false when no thread could be had (fn is then not run).
    bool start(std::function<void()> fn);
    // Waits for fn to end if it has begun; fn that has not begun by now
    // never runs. Whether fn ran.
    bool join();

   private:
    friend struct crew;
    enum class phase : unsigned char { idle, queued, running, done };

    std::function<void()> fn_;
    [[maybe_unused]] crew* crew_ = nullptr;       // the crew fn_ was handed to
    [[maybe_unused]] phase phase_ = phase::idle;  // under the crew's lock
    std::unique_ptr<own_thread> thread_;  // when no crew took fn_
};

}  // namespace morvel

#endif
