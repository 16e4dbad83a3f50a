#pragma once

#include "web/server/Context.h"

#include <QString>

#include <memory>

namespace lq::web {

// The web console: an HTTP(S) server on its own threads over the data folder. The handlers
// read and write the data files through the same domain code and locked batches as the window
// program and lingquanctl, so a running ringer follows each change as it follows any writer.
class WebServer
{
public:
    WebServer(const ProgramFolder& folder, const ServerOptions& options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // How a test ring is made; without one the console says the ring is not available.
    void setTestRinger(TestRinger ringer);

    // Binds and starts serving on a thread of its own; false with `error` set when the address
    // cannot be bound or the certificate and key cannot be loaded.
    bool start(QString* error);
    int port() const { return m_port; }
    void stop();

    // Whether serving on `host` without TLS is allowed: loopback addresses only.
    static bool isLoopback(const QString& host);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_port = 0;
};

} // namespace lq::web
