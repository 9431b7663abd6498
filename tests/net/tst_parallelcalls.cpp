// Jobs over several connections at once: each once, one at a time a connection, never far
// ahead of the one waited for, and a failure given back at its turn.
#include "platform/net/parallelcalls.h"
#include "platform/net/tnetconnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ntr::ParallelCalls;
using ntr::TNetConnection;

/** Connections the jobs are handed; none is ever connected. */
struct Lanes
{
    // The pointers are taken after the vector has its final size. Growing connections later, or
    // copying a Lanes, would leave pointers aimed at other storage.
    explicit Lanes(int count)
        : connections(size_t(count))
    {
        for (TNetConnection &connection : connections)
            pointers.push_back(&connection);
    }
    std::vector<TNetConnection> connections;
    std::vector<TNetConnection *> pointers;
};

TEST(ParallelCalls, EveryJobRunsOnceAndAConnectionRunsOneJobAtATime)
{
    constexpr int jobs = 60;
    Lanes lanes(4);
    std::vector<std::atomic_int> runs(jobs);
    std::mutex mutex;
    std::set<TNetConnection *> busy;
    std::set<TNetConnection *> used;
    std::atomic_bool overlapped = false;
    ParallelCalls calls(lanes.pointers, jobs, [&](TNetConnection &connection, int job) {
        {
            std::lock_guard lock(mutex);
            // insert reports false in second when the connection is already busy, meaning two jobs
            // hold it at once. The flag is sticky, so one overlap is enough to fail the test at
            // the end.
            overlapped = overlapped || !busy.insert(&connection).second;
            used.insert(&connection);
        }
        // Sleeps of 0, 200 and 400 microseconds in turn make neighbouring jobs finish out of
        // order. The mutex is not held here, or the jobs could not overlap at all.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (job % 3)));
        ++runs[size_t(job)];
        std::lock_guard lock(mutex);
        busy.erase(&connection);
        return true;
    });
    for (int job = 0; job < jobs; ++job) {
        calls.wait(job);
        EXPECT_EQ(runs[size_t(job)].load(), 1) << job;
    }
    EXPECT_FALSE(overlapped);
    EXPECT_GT(used.size(), 1u);
}

TEST(ParallelCalls, NoJobStartsFarAheadOfTheOneWaitedFor)
{
    Lanes lanes(3);
    // Declared before calls and so destroyed after it, because the jobs write to it by reference.
    std::atomic_int started = 0;
    ParallelCalls calls(lanes.pointers, 100, [&](TNetConnection &, int) {
        ++started;
        return true;
    });
    std::this_thread::sleep_for(100ms);
    const int ahead = started.load();
    EXPECT_GE(ahead, 3);
    EXPECT_LE(ahead, 6) << "two a connection";
    calls.wait(9);
    std::this_thread::sleep_for(100ms);
    // Waiting for job 9 accounts for jobs 0 to 9, ten in all, and three connections may be two
    // jobs ahead each: 10 + 6 = 16.
    EXPECT_LE(started.load(), 10 + 6);
}

TEST(ParallelCalls, AFailureComesBackAtItsTurnAndNoJobStartsAfterIt)
{
    constexpr int jobs = 40;
    constexpr int failing = 5;
    Lanes lanes(4);
    std::atomic_int highestStarted = -1;
    ParallelCalls calls(lanes.pointers, jobs, [&](TNetConnection &, int job) {
        // Raises the stored maximum without a lock. A failed exchange reloads seen, and the loop
        // ends once job is stored or a higher number is already there.
        for (int seen = highestStarted;
             job > seen && !highestStarted.compare_exchange_weak(seen, job);) {
        }
        if (job == failing)
            throw std::runtime_error("Servidor indisponível.");
        return true;
    });
    for (int job = 0; job < failing; ++job)
        EXPECT_NO_THROW(calls.wait(job)) << job;
    try {
        calls.wait(failing);
        FAIL() << "the failure was not given back";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "Servidor indisponível.");
    }
    std::this_thread::sleep_for(50ms);
    // Four connections, two jobs each, put the limit at 5 + 8 = 13, so job 12 is the highest that
    // may have started.
    EXPECT_LT(highestStarted.load(), failing + 4 * 2);
    EXPECT_THROW(calls.wait(jobs - 1), std::exception) << "a job never started is no success";
}

TEST(ParallelCalls, AJobThatSaysStopEndsTheJobsAfterIt)
{
    Lanes lanes(2);
    std::atomic_int started = 0;
    ParallelCalls calls(lanes.pointers, 50, [&](TNetConnection &, int job) {
        ++started;
        return job != 0;
    });
    EXPECT_NO_THROW(calls.wait(0));
    std::this_thread::sleep_for(50ms);
    // Job 0 returning false is a stop and no failure, so wait(0) does not throw. Two connections
    // may have begun two jobs each by then.
    EXPECT_LE(started.load(), 4);
    EXPECT_THROW(calls.wait(49), std::exception);
}

TEST(ParallelCalls, LeavingWaitsForTheJobsInFlight)
{
    Lanes lanes(4);
    std::atomic_int finished = 0;
    std::atomic_int started = 0;
    {
        ParallelCalls calls(lanes.pointers, 20, [&](TNetConnection &, int) {
            ++started;
            std::this_thread::sleep_for(30ms);
            ++finished;
            return true;
        });
        // Shorter than a job's 30 ms, so jobs are still running when the scope ends and calls is
        // destroyed.
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(started.load(), 0);
    EXPECT_EQ(finished.load(), started.load());
}

} // namespace
