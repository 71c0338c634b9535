/*
 * Items handed out through one atomic counter; the first exception stops
 * the hand-out and is kept for the calling thread. A crew's threads wait
 * for work on one queue, each queued function with a thread of its own
 * free for it, so a function handed over always begins (or is taken back
 * by its owner first).
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace morvel {

size_t thread_limit = 4;

struct own_thread {
    std::thread thread;
};

struct crew {
    // Two stages may hand out work at once (the loading's search and scan
    // each split theirs), so room for twice the threads of one stage.
    static constexpr size_t MAX_THREADS = 8;

    std::mutex lock;
    std::condition_variable work_ready, work_done;
    std::vector<side_task*> queue;
    std::vector<std::thread> threads;
    size_t free_threads = 0;  // not running a function: parked, or on their way to the queue
    bool quit = false;

    bool take(side_task& t);
    bool finish(side_task& t);
    void serve();
};

namespace {

thread_local crew* current_crew = nullptr;

}  // namespace

// Queues t when a thread is free for it, or can be made; false otherwise.
bool crew::take(side_task& t) {
    std::unique_lock<std::mutex> hold(lock);
    if (free_threads <= queue.size()) {
        if (threads.size() >= MAX_THREADS) return false;
        try {
            threads.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            return false;
        }
        free_threads++;
    }
    t.crew_ = this;
    t.phase_ = side_task::phase::queued;
    queue.push_back(&t);
    hold.unlock();
    work_ready.notify_one();
    return true;
}

// Takes t back if no thread has begun it, else waits for its end.
bool crew::finish(side_task& t) {
    std::unique_lock<std::mutex> hold(lock);
    bool ran = t.phase_ != side_task::phase::queued;
    if (ran)
        work_done.wait(hold, [&] { return t.phase_ == side_task::phase::done; });
    else
        queue.erase(std::find(queue.begin(), queue.end(), &t));
    t.phase_ = side_task::phase::idle;
    t.crew_ = nullptr;
    return ran;
}

void crew::serve() {
    current_crew = this;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        work_ready.wait(hold, [&] { return quit || !queue.empty(); });
        if (queue.empty()) return;
        side_task* t = queue.front();
        queue.erase(queue.begin());
        free_threads--;
        t->phase_ = side_task::phase::running;
        hold.unlock();
        t->fn_();
        hold.lock();
        // The owner may end t as soon as the lock is let go.
        t->phase_ = side_task::phase::done;
        free_threads++;
        work_done.notify_all();
    }
}

thread_crew::thread_crew() : crew_(std::make_unique<crew>()), outer_(current_crew) {
    // Room reserved now: taking work then never allocates.
    crew_->threads.reserve(crew::MAX_THREADS);
    crew_->queue.reserve(crew::MAX_THREADS);
    current_crew = crew_.get();
}

thread_crew::~thread_crew() {
    current_crew = outer_;
    {
        std::lock_guard<std::mutex> hold(crew_->lock);
        crew_->quit = true;
    }
    crew_->work_ready.notify_all();
    for (std::thread& t : crew_->threads) t.join();
}

side_task::side_task() = default;

side_task::~side_task() { join(); }

bool side_task::start(std::function<void()> fn) {
    fn_ = std::move(fn);
    if (current_crew && current_crew->take(*this)) return true;
    try {
        thread_.reset(new (std::nothrow) own_thread);
        if (!thread_) return false;
        thread_->thread = std::thread([this] { fn_(); });
        return true;
    } catch (const std::system_error&) {
        thread_.reset();
        return false;
    }
}

bool side_task::join() {
    if (crew_) return crew_->finish(*this);
    if (!thread_) return false;
    thread_->thread.join();
    thread_.reset();
    return true;
}

size_t threads_for(size_t units, size_t per_thread) {
    size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    size_t wanted = per_thread > 0 ? units / per_thread : 1;
    return std::clamp<size_t>(wanted, 1, std::max<size_t>(1, std::min(cores, thread_limit)));
}

void for_each_item(size_t count, size_t threads, size_t batch, const std::function<void(size_t, size_t)>& item) {
    batch = std::max<size_t>(batch, 1);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    std::mutex error_lock;
    auto work = [&](size_t worker) {
        try {
            for (size_t from; !stop && (from = next.fetch_add(batch)) < count;)
                for (size_t i = from; i < std::min(from + batch, count); i++) item(i, worker);
        } catch (...) {
            std::lock_guard<std::mutex> hold(error_lock);
            if (!error) error = std::current_exception();
            stop = true;
        }
    };
    {
        size_t wanted = 0;
        while (wanted + 1 < threads && (wanted + 1) * batch < count) wanted++;
        // A helper not begun when the calling thread is done finds no items
        // left: taken back, it is not missed.
        std::vector<side_task> helpers(wanted);
        for (size_t t = 0; t < wanted; t++)
            if (!helpers[t].start([&work, t] { work(t + 1); })) break;
        work(0);
    }
    if (error) std::rethrow_exception(error);
}

void side_by_side(const std::function<void()>& one, const std::function<void()>& two) {
    std::exception_ptr one_failed, two_failed;
    auto run_one = [&] {
        try {
            one();
        } catch (...) {
            one_failed = std::current_exception();
        }
    };
    side_task beside;
    bool started = threads_for(2, 1) >= 2 && beside.start(run_one);
    if (!started) run_one();
    try {
        two();
    } catch (...) {
        two_failed = std::current_exception();
    }
    // Taken back before a thread began it: it runs here.
    if (started && !beside.join()) run_one();
    if (one_failed) std::rethrow_exception(one_failed);
    if (two_failed) std::rethrow_exception(two_failed);
}

}  // namespace morvel
