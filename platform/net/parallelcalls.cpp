#include "platform/net/parallelcalls.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ntr {

namespace {

/** Jobs that may run ahead of the one waited for, per connection. */
constexpr int jobsAheadPerConnection = 2;

} // namespace

struct ParallelCalls::Private
{
    Job job;
    int jobCount = 0;
    int window = 0;

    std::mutex mutex;
    std::condition_variable changed;
    int nextJob = 0;   // the next job to start
    int waitedFor = 0; // the jobs below it are no longer waited for
    bool stopped = false;
    std::vector<char> done;
    std::vector<std::exception_ptr> errors;
    std::vector<std::thread> threads;

    void stopAndJoin()
    {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
        for (std::thread &thread : threads)
            thread.join();
        threads.clear();
    }

    /** The error that stopped the jobs before job could start. */
    std::exception_ptr firstError() const
    {
        for (const std::exception_ptr &error : errors) {
            if (error)
                return error;
        }
        return std::make_exception_ptr(
            std::logic_error("a job was waited for after the jobs before it had stopped"));
    }

    void runJobs(TNetConnection &connection)
    {
        for (;;) {
            int current = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] {
                    return stopped || nextJob >= jobCount || nextJob < waitedFor + window;
                });
                if (stopped || nextJob >= jobCount)
                    return;
                current = nextJob++;
            }
            std::exception_ptr error;
            bool goOn = false;
            try {
                goOn = job(connection, current);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                done[current] = 1;
                errors[current] = error;
                stopped = stopped || !goOn;
            }
            changed.notify_all();
        }
    }
};

ParallelCalls::ParallelCalls(const std::vector<TNetConnection *> &connections,
                             int jobCount,
                             Job job)
    : d(std::make_unique<Private>())
{
    d->job = std::move(job);
    d->jobCount = jobCount;
    d->window = int(connections.size()) * jobsAheadPerConnection;
    d->done.assign(size_t(jobCount), 0);
    d->errors.resize(size_t(jobCount));
    d->threads.reserve(connections.size());
    try {
        for (TNetConnection *connection : connections)
            d->threads.emplace_back([this, connection] { d->runJobs(*connection); });
    } catch (...) {
        d->stopAndJoin();
        throw;
    }
}

ParallelCalls::~ParallelCalls()
{
    d->stopAndJoin();
}

void ParallelCalls::wait(int job)
{
    std::exception_ptr error;
    {
        std::unique_lock lock(d->mutex);
        // The jobs before it are no longer waited for: it may start, with a few after it.
        if (job > d->waitedFor) {
            d->waitedFor = job;
            d->changed.notify_all();
        }
        // A job that was never started is one a failure before it stopped.
        d->changed.wait(lock, [this, job] {
            return d->done[size_t(job)] != 0 || (d->stopped && job >= d->nextJob);
        });
        d->waitedFor = std::max(d->waitedFor, job + 1);
        error = d->done[size_t(job)] != 0 ? d->errors[size_t(job)] : d->firstError();
    }
    d->changed.notify_all();
    if (error)
        std::rethrow_exception(error);
}

} // namespace ntr
