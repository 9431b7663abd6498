#pragma once

#include "platform/ntrclient_export.h"

#include <functional>
#include <memory>
#include <vector>

namespace ntr {

class TNetConnection;

/**
 * Numbered jobs, each a run of calls, over several connections at once, one thread a
 * connection. Jobs start in the order of their numbers, each on the first connection free, and
 * never more than a few beyond the one last waited for, so their results need little room. A
 * connection is only ever used by one job at a time, so its own handling of a dropped
 * connection (one more try) stays as it is. After a job throws, or returns false (its server
 * refused a call), no further job starts; those already sent finish. The destructor waits for
 * the jobs in flight.
 */
class NTRCLIENT_EXPORT ParallelCalls
{
public:
    /** Runs job on connection; false when the jobs after it should not start. */
    using Job = std::function<bool(TNetConnection &connection, int job)>;

    /** Starts jobs 0 to jobCount - 1; connections must outlive this object. */
    ParallelCalls(const std::vector<TNetConnection *> &connections, int jobCount, Job job);
    ~ParallelCalls();
    ParallelCalls(const ParallelCalls &) = delete;
    ParallelCalls &operator=(const ParallelCalls &) = delete;

    /**
     * Blocks until job has run and rethrows what it threw (or what stopped the jobs before it
     * started); the jobs before it are then no longer waited for.
     */
    void wait(int job);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ntr
