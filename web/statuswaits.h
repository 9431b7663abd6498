#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ntr::web {

/**
 * Answers held until what they wait for has changed, or until a limit passes, so that the page
 * learns a report's new state the moment it comes instead of a poll later. A thread of its own
 * looks at the held ones when told something changed and at each one's limit; it also sends
 * them, so that neither the one telling nor the HTTP threads wait for it.
 */
class StatusWaits
{
public:
    /** True once the answer should go: what it waits for has changed. */
    using Changed = std::function<bool()>;
    /** Sends the answer as it stands now. */
    using Send = std::function<void()>;

    explicit StatusWaits(std::chrono::milliseconds limit);
    /** Sends every answer still held. */
    ~StatusWaits();
    StatusWaits(const StatusWaits &) = delete;
    StatusWaits &operator=(const StatusWaits &) = delete;

    /** Holds send until changed says so (it is asked at once too) or the limit passes. */
    void hold(Changed changed, Send send);
    /** Something may have changed: every held answer is looked at again. Any thread. */
    void changed();
    /** Sends every held answer now and each later one at once (on the way out). */
    void releaseAll();

private:
    using Clock = std::chrono::steady_clock;
    struct Held
    {
        Changed changed;
        Send send;
        Clock::time_point until;
    };

    void run();

    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Held> m_held;
    bool m_lookAgain = false;
    bool m_releasing = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace ntr::web
