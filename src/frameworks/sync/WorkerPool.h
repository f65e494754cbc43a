#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads, made once and kept, that run tasks handed to them. Starting threads per
// batch of work costs more than the work when the items are small.
class WorkerPool {
public:
    // At least one thread.
    explicit WorkerPool(std::size_t threads);
    // Joins the threads; no `run` may be under way.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t threadCount() const { return threads_.size(); }

    // Runs task(0) ... task(count - 1) on the pool's threads, roughly in that order, and hands each
    // index to `finished` on the calling thread as soon as its task has ended, together with what
    // the task threw (null when it returned). Returns once every task has ended, also when
    // `finished` throws (what it threw first is thrown on afterwards, and no later index is
    // handed to it). Several callers may use one pool at once.
    void run(std::size_t count, const std::function<void(std::size_t)>& task,
             const std::function<void(std::size_t, std::exception_ptr)>& finished);

    // Tasks handed in one at a time while the earlier ones run, so that a caller can prepare the
    // next while the pool works. Each task's end goes to `finished` on the caller's thread, with
    // the number `add` gave it, when the caller collects. Leaving, it waits for its tasks (those
    // not collected are not handed on).
    class Stream {
    public:
        Stream(WorkerPool& pool, std::function<void(std::size_t, std::exception_ptr)> finished);
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        std::size_t add(std::function<void()> task);
        // Hands on the ends that have come in; with `wait`, first waits until at least one has,
        // unless none is running. Once `finished` has thrown, no later end is handed to it, and
        // what it threw first is thrown on when every task has ended.
        // A wait of `upTo` at most, when given, may end with nothing to hand on.
        void collect(bool wait, std::chrono::milliseconds upTo = std::chrono::milliseconds(0));
        // Collects until every task handed in has ended.
        void finish();
        std::size_t unfinished() const { return added_ - handed_; }
        // Whether `finished` has thrown: what is still to be handed in would go unrecorded.
        bool failed() const { return callerFailure_ != nullptr; }
        // The number the next `add` gives.
        std::size_t added() const { return added_; }

    private:
        struct Ended {
            std::mutex mutex;
            std::condition_variable arrived;
            std::deque<std::pair<std::size_t, std::exception_ptr>> ended;
            std::size_t running = 0;
        };
        WorkerPool& pool_;
        std::function<void(std::size_t, std::exception_ptr)> finished_;
        Ended ended_;
        std::size_t added_ = 0;
        std::size_t handed_ = 0;
        std::exception_ptr callerFailure_;
    };

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
