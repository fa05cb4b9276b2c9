// The ranking server's HTTP side: listening, connections, routes and files. Every answer comes
// from the Service; nothing here decides what is ranked.
#pragma once

#include <memory>
#include <string>

#include "server/service.h"

namespace httplib {
class Server;
}

class HttpFront {
public:
    explicit HttpFront(Service& service);
    ~HttpFront();

    // Binds; port 0 takes a free one. Returns the port, or -1.
    int bind(const std::string& address, int port);
    // Serves until stop().
    void serve();
    void stop();

private:
    void routes();
    static void widenBacklog(int port);

    Service& service_;
    std::unique_ptr<httplib::Server> http_;
};
