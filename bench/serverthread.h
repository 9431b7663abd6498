/*
 * Runs an AppServer on a second thread with its own event loop. The constructor returns only once
 * that thread has tried to bind, because the port comes back through a promise; the destructor
 * asks the loop to quit and then joins the thread.
 */
#pragma once

#include "appserver/appserver.h"

#include <QEventLoop>
#include <QMetaObject>

#include <future>
#include <thread>

namespace bench {

/** ntr-appserver on the event loop of a thread of its own, while this object lives. */
class ServerThread
{
public:
    explicit ServerThread(ntr::appserver::ServerSettings settings)
        : m_settings(std::move(settings))
        , m_log(m_settings.logFile, m_settings.auditFile)
    {
        std::promise<int> listening;
        m_serving = std::thread([this, &listening] {
            QEventLoop loop;
            ntr::appserver::AppServer server(m_settings, m_log);
            // Set before the promise is fulfilled, so the destructor finds the pointer in place
            // once the constructor has returned.
            m_loop = &loop;
            listening.set_value(server.bind());
            loop.exec();
            server.stop([] {});
        });
        m_port = listening.get_future().get();
    }
    ~ServerThread()
    {
        // Queued, so that quit() runs inside the loop: a direct call made before exec() has begun
        // would be lost.
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        m_serving.join();
    }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    /** The loopback port it listens on. */
    int port() const { return m_port; }

private:
    // Must stay declared before m_log, which is built from its file names.
    ntr::appserver::ServerSettings m_settings;
    ntr::appserver::CallLog m_log;
    QEventLoop *m_loop = nullptr;
    std::thread m_serving;
    int m_port = 0;
};

} // namespace bench
