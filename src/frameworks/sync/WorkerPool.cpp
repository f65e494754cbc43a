/*
 * Threads pull jobs from one shared queue under `mutex_`, woken through `ready_`. A `Stream` wraps
 * each task so that its end and what it threw land in the stream's own `Ended` list, which the
 * caller drains with `collect` and hands to `finished` on its own thread. `run` is a stream that
 * adds every index and then finishes.
 */
#include "frameworks/sync/WorkerPool.h"

#include <algorithm>
#include <utility>

WorkerPool::WorkerPool(std::size_t threads) {
    // Zero threads becomes one, so that queued jobs always have a thread to run them.
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Reached with `stopping_` set, a thread still runs what is queued and only leaves
            // once the queue is empty.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();  // never throws: `run` wraps every task
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task,
                     const std::function<void(std::size_t, std::exception_ptr)>& finished) {
    Stream stream(*this, finished);
    // The task is captured by reference: `finish` returns only after every job has ended, so
    // `task` outlives them.
    for (std::size_t i = 0; i < count; ++i) stream.add([&task, i] { task(i); });
    stream.finish();
}

WorkerPool::Stream::Stream(WorkerPool& pool, std::function<void(std::size_t, std::exception_ptr)> finished)
    : pool_(pool), finished_(std::move(finished)) {}

WorkerPool::Stream::~Stream() {
    // The tasks hold on to ended_: nothing leaves before every one has reported in.
    std::unique_lock lock(ended_.mutex);
    ended_.arrived.wait(lock, [this] { return ended_.running == 0; });
}

std::size_t WorkerPool::Stream::add(std::function<void()> task) {
    const std::size_t index = added_++;
    {
        std::lock_guard lock(ended_.mutex);
        // Counted before the job is queued, so a waiter never sees zero running while this task is
        // still pending.
        ++ended_.running;
    }
    {
        std::lock_guard lock(pool_.mutex_);
        pool_.queue_.emplace_back([this, task = std::move(task), index] {
            std::exception_ptr thrown;
            try {
                task();
            } catch (...) {
                thrown = std::current_exception();
            }
            // Notified under the lock, so that the caller cannot have left (and taken ended_
            // with it) before this thread is done with it.
            std::lock_guard lock(ended_.mutex);
            ended_.ended.emplace_back(index, std::move(thrown));
            --ended_.running;
            ended_.arrived.notify_all();
        });
    }
    pool_.ready_.notify_one();
    return index;
}

void WorkerPool::Stream::collect(bool wait, std::chrono::milliseconds upTo) {
    std::deque<std::pair<std::size_t, std::exception_ptr>> ended;
    {
        std::unique_lock lock(ended_.mutex);
        const auto arrived = [this] { return !ended_.ended.empty() || ended_.running == 0; };
        // A timed wait can end with an empty list, and then nothing is handed on.
        if (wait && upTo.count() > 0) ended_.arrived.wait_for(lock, upTo, arrived);
        else if (wait) ended_.arrived.wait(lock, arrived);
        ended.swap(ended_.ended);
    }
    for (auto& [index, thrown] : ended) {
        ++handed_;
        // Ends after a failure are still counted, so `handed_` can reach `added_` and `finish`
        // stops looping.
        if (callerFailure_) continue;
        try {
            finished_(index, std::move(thrown));
        } catch (...) {
            callerFailure_ = std::current_exception();
        }
    }
    // The failure is held until every task has been handed: with 5 added and 3 handed, nothing is
    // thrown yet.
    if (callerFailure_ && handed_ == added_) std::rethrow_exception(std::exchange(callerFailure_, nullptr));
}

void WorkerPool::Stream::finish() {
    while (handed_ < added_) collect(true);
}
