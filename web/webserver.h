#pragma once

#include "web/websettings.h"

#include <functional>
#include <memory>

namespace ntr::web {

/**
 * ntr-web at work: HTTPS on the server's HTTP library, the page's files, the JSON API, and
 * the reports as ntr-host child processes run from the thread that builds this (it needs an
 * event loop). The database and the application server are reached from a lookup thread of
 * its own. Listening once constructed; throws ntr::Error when it cannot start.
 */
class WebServer
{
public:
    explicit WebServer(const WebSettings &settings);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    int port() const;
    /**
     * Takes no more reports and says so to the balancer's test; drained runs on this thread
     * once the reports taken have ended and their files were fetched (or waited for).
     */
    void drain(std::function<void()> drained);

private:
    struct Parts;
    std::unique_ptr<Parts> d;
};

} // namespace ntr::web
