#include "frameworks/sync/WorkerPool.h"

#include <algorithm>
#include <utility>

WorkerPool::WorkerPool(std::size_t threads) {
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
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();  // never throws: `run` wraps every task
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task,
                     const std::function<void(std::size_t, std::exception_ptr)>& finished) {
    run(count, nullptr, task, finished);
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& prepare,
                     const std::function<void(std::size_t)>& task,
                     const std::function<void(std::size_t, std::exception_ptr)>& finished) {
    if (count == 0) return;
    // Lives on this frame: nothing returns before every task has reported in.
    struct Results {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::pair<std::size_t, std::exception_ptr>> ended;
    } results;
    const auto job = [&task, &results](std::size_t i) {
        return [&task, &results, i] {
            std::exception_ptr thrown;
            try {
                task(i);
            } catch (...) {
                thrown = std::current_exception();
            }
            // Notified under the lock, so that the caller cannot have left (and taken
            // `results` with it) before this thread is done with it.
            std::lock_guard lock(results.mutex);
            results.ended.emplace_back(i, std::move(thrown));
            results.arrived.notify_one();
        };
    };

    std::exception_ptr callerFailure;   // from `finished`: nothing more is handed to it
    std::exception_ptr prepareFailure;  // from `prepare`: what ran is still handed back
    std::size_t handed = 0;
    const auto hand = [&](std::deque<std::pair<std::size_t, std::exception_ptr>>& ended) {
        for (auto& [index, thrown] : ended) {
            ++handed;
            if (callerFailure) continue;
            try {
                finished(index, std::move(thrown));
            } catch (...) {
                callerFailure = std::current_exception();
            }
        }
        ended.clear();
    };
    std::size_t queued = 0;
    if (!prepare) {
        std::lock_guard lock(mutex_);
        for (; queued < count; ++queued) queue_.emplace_back(job(queued));
        ready_.notify_all();
    } else {
        // Each task goes to the pool as soon as it is prepared, and what has ended meanwhile is
        // handed back between two preparations: the threads start on the first tasks while the
        // caller still prepares the later ones.
        std::deque<std::pair<std::size_t, std::exception_ptr>> ended;
        for (; queued < count && !callerFailure; ++queued) {
            try {
                prepare(queued);
            } catch (...) {
                prepareFailure = std::current_exception();
                break;
            }
            {
                std::lock_guard lock(mutex_);
                queue_.emplace_back(job(queued));
            }
            ready_.notify_one();
            {
                std::lock_guard lock(results.mutex);
                ended.swap(results.ended);
            }
            hand(ended);
        }
    }

    while (handed < queued) {
        std::deque<std::pair<std::size_t, std::exception_ptr>> ended;
        {
            std::unique_lock lock(results.mutex);
            results.arrived.wait(lock, [&] { return !results.ended.empty(); });
            ended.swap(results.ended);
        }
        hand(ended);
    }
    if (callerFailure) std::rethrow_exception(callerFailure);
    if (prepareFailure) std::rethrow_exception(prepareFailure);
}
