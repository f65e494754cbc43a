#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frameworks/sync/WorkerPool.h"

namespace {

// Every task runs once, and every index comes back once on the caller's thread, whatever the
// tasks or the caller throw: a lost index is a transfer whose outcome is never recorded.
struct PoolCase {
    const char* name;
    std::size_t threads;
    std::size_t tasks;
    std::size_t taskThrowsAt;      // none when >= tasks
    std::size_t callerThrowsAt;    // none when >= tasks
};

class PoolRun : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolRun, RunsEveryTaskOnceAndReportsItOnTheCallersThread) {
    const PoolCase& c = GetParam();
    WorkerPool pool(c.threads);
    std::vector<std::atomic<int>> ran(c.tasks);
    std::vector<int> reported(c.tasks, 0);
    std::vector<bool> reportedThrown(c.tasks, false);
    const auto caller = std::this_thread::get_id();
    bool wrongThread = false;
    bool callerThrew = false;
    try {
        pool.run(
            c.tasks,
            [&](std::size_t i) {
                ++ran[i];
                if (i == c.taskThrowsAt) throw std::runtime_error("task failed");
            },
            [&](std::size_t i, std::exception_ptr thrown) {
                wrongThread = wrongThread || std::this_thread::get_id() != caller;
                ++reported[i];
                reportedThrown[i] = thrown != nullptr;
                if (i == c.callerThrowsAt) throw std::logic_error("caller failed");
            });
    } catch (const std::logic_error&) {
        callerThrew = true;
    }
    EXPECT_EQ(callerThrew, c.callerThrowsAt < c.tasks);
    EXPECT_FALSE(wrongThread);
    int reportedCount = 0;
    for (std::size_t i = 0; i < c.tasks; ++i) {
        EXPECT_EQ(ran[i].load(), 1) << i;
        EXPECT_LE(reported[i], 1) << i;
        reportedCount += reported[i];
        if (reported[i]) {
            EXPECT_EQ(reportedThrown[i], i == c.taskThrowsAt) << i;
        }
    }
    if (c.callerThrowsAt >= c.tasks) {
        EXPECT_EQ(reportedCount, int(c.tasks));
    }
    // The pool still works after either failure.
    std::atomic<int> again{0};
    pool.run(3, [&](std::size_t) { ++again; }, [](std::size_t, std::exception_ptr) {});
    EXPECT_EQ(again.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(Table, PoolRun,
                         ::testing::Values(PoolCase{"manyTasks", 4, 1000, 1000, 1000},
                                           PoolCase{"noTasks", 4, 0, 0, 0},
                                           PoolCase{"zeroThreadsStillRuns", 0, 10, 10, 10},
                                           PoolCase{"aTaskThrows", 3, 200, 57, 200},
                                           PoolCase{"theCallerThrows", 3, 200, 200, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerPool, TwoCallersShareOnePool) {
    WorkerPool pool(2);
    std::atomic<int> first{0}, second{0};
    int firstReported = 0, secondReported = 0;
    std::thread other([&] {
        pool.run(500, [&](std::size_t) { ++second; }, [&](std::size_t, std::exception_ptr) { ++secondReported; });
    });
    pool.run(500, [&](std::size_t) { ++first; }, [&](std::size_t, std::exception_ptr) { ++firstReported; });
    other.join();
    EXPECT_EQ(first.load(), 500);
    EXPECT_EQ(second.load(), 500);
    EXPECT_EQ(firstReported, 500);
    EXPECT_EQ(secondReported, 500);
}

// Tasks handed to the pool as the caller prepares them: none runs before its preparation or
// without one, each prepared one runs once, and every one that ran comes back unless the caller
// itself failed; a prepared transfer whose outcome is never recorded is lost.
struct PreparedCase {
    const char* name;
    std::size_t threads;
    std::size_t tasks;
    std::size_t prepareThrowsAt;   // none when >= tasks
    std::size_t finishedThrowsAt;  // none when >= tasks
};

class PreparedRun : public ::testing::TestWithParam<PreparedCase> {};

TEST_P(PreparedRun, RunsOnlyWhatWasPreparedAndReportsIt) {
    const PreparedCase& c = GetParam();
    WorkerPool pool(c.threads);
    std::vector<std::atomic<bool>> prepared(c.tasks);
    std::vector<std::atomic<int>> ran(c.tasks);
    std::vector<int> reported(c.tasks, 0);
    std::atomic<bool> ranUnprepared{false};
    bool threw = false;
    try {
        pool.run(
            c.tasks,
            [&](std::size_t i) {
                if (i == c.prepareThrowsAt) throw std::logic_error("preparation failed");
                prepared[i] = true;
            },
            [&](std::size_t i) {
                if (!prepared[i]) ranUnprepared = true;
                ++ran[i];
            },
            [&](std::size_t i, std::exception_ptr) {
                ++reported[i];
                if (i == c.finishedThrowsAt) throw std::logic_error("caller failed");
            });
    } catch (const std::logic_error&) {
        threw = true;
    }
    EXPECT_EQ(threw, c.prepareThrowsAt < c.tasks || c.finishedThrowsAt < c.tasks);
    EXPECT_FALSE(ranUnprepared);
    for (std::size_t i = 0; i < c.tasks; ++i) {
        EXPECT_EQ(ran[i].load(), prepared[i] ? 1 : 0) << i;
        if (c.prepareThrowsAt < c.tasks) {
            EXPECT_EQ(prepared[i].load(), i < c.prepareThrowsAt) << i;
        }
        if (c.finishedThrowsAt >= c.tasks) {
            EXPECT_EQ(reported[i], ran[i].load()) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PreparedRun,
                         ::testing::Values(PreparedCase{"all", 4, 500, 500, 500},
                                           PreparedCase{"oneThread", 1, 50, 50, 50},
                                           PreparedCase{"preparationFailsMidway", 3, 300, 120, 300},
                                           PreparedCase{"preparationFailsFirst", 2, 10, 0, 10},
                                           PreparedCase{"theCallerFails", 3, 300, 300, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
