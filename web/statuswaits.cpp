/*
 * Holds status requests until something changes or their time runs out, and answers them from one
 * background thread. Other threads only queue a request or raise flags under m_mutex and wake
 * run(), which takes the whole queue, decides each request without the lock and puts the undecided
 * back.
 */
#include "web/statuswaits.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <pthread.h>

namespace ntr::web {

// The thread starts at once, so the members run() uses must be declared before m_thread.
StatusWaits::StatusWaits(std::chrono::milliseconds limit)
    : m_limit(limit)
    , m_thread([this] { run(); })
{}

StatusWaits::~StatusWaits()
{
    {
        const std::lock_guard lock(m_mutex);
        // Without this, join() would wait until the held requests changed or timed out.
        m_releasing = true;
        m_stopping = true;
        m_lookAgain = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StatusWaits::hold(Changed changed, Send send)
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_releasing) {
            m_held.push_back({std::move(changed), std::move(send), Clock::now() + m_limit});
            // Has the new request checked at once, in case its change came before it was held.
            m_lookAgain = true;
            m_wake.notify_one();
            return;
        }
    }
    send(); // on the way out: nothing is held any more
}

void StatusWaits::changed()
{
    {
        const std::lock_guard lock(m_mutex);
        m_lookAgain = true;
    }
    m_wake.notify_one();
}

void StatusWaits::releaseAll()
{
    {
        const std::lock_guard lock(m_mutex);
        m_releasing = true;
        m_lookAgain = true;
    }
    m_wake.notify_one();
}

void StatusWaits::run()
{
    ::pthread_setname_np(::pthread_self(), "ntr-web-espera");
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto soonest
            = std::min_element(m_held.cbegin(), m_held.cend(),
                               [](const Held &a, const Held &b) { return a.until < b.until; });
        const auto woken = [this] {
            return m_lookAgain;
        };
        if (soonest == m_held.cend())
            m_wake.wait(lock, woken);
        else
            m_wake.wait_until(lock, soonest->until, woken);
        // Lowered before the checks, so a change arriving during them brings another round.
        m_lookAgain = false;
        const bool releasing = m_releasing;
        // Looked at and sent without the lock: a check reads the report's state, a send
        // answers the request, and neither should keep others from being held meanwhile.
        std::vector<Held> looked = std::exchange(m_held, {});
        lock.unlock();
        const auto now = Clock::now();
        std::vector<Held> still;
        for (Held &held : looked) {
            if (releasing || now >= held.until || held.changed())
                held.send();
            else
                still.push_back(std::move(held));
        }
        lock.lock();
        // Appended, because hold() may have queued others meanwhile.
        std::move(still.begin(), still.end(), std::back_inserter(m_held));
        if (m_stopping && m_held.empty())
            return;
    }
}

} // namespace ntr::web
