// The ranking server's HTTP side: listening, connections, routes, the web game's files and the
// access log. Every answer about results comes from the Service; nothing here decides what is
// ranked. One thread runs every connection (Boost.Asio's event loop, Boost.Beast's HTTP); the
// Service's calls, which wait for a check or the database, run on threads of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/metrics.h"
#include "server/service.h"

struct FrontOptions {
    int requestSeconds = 10;   // a whole request, headers and body, from when the connection is ready for it
    int writeSeconds = 60;     // a whole answer
    int perAddress = 32;       // connections at once from one address (a trusted proxy has no cap)
    int maxConnections = 8192; // connections at once in all
    int drainSeconds = 30;     // at a stop, how long the requests in flight may still take
    int submitters = 128;      // threads taking submissions (most of them wait for a check)
    int readers = 8;           // threads answering reads of the database
    std::size_t bodyBudget = 128u << 20;  // request bodies held at once, in bytes
    std::vector<std::string> trustedProxies;  // ADDR or ADDR/BITS: their X-Forwarded-For counts
    std::FILE* log = stderr;   // the access log, a line a request
};

// An address block, as --trusted-proxy gives it; nothing when the text is not one.
struct Network {
    std::vector<unsigned char> bytes;  // 4 or 16
    int bits = 0;
    bool contains(const std::vector<unsigned char>& address) const;
};
std::optional<Network> parseNetwork(const std::string& text);

class HttpFront {
public:
    // healthy: whether the database answers now (GET /healthz); queueDepth: the checks waiting.
    HttpFront(Service& service, FrontOptions options, Metrics& metrics,
              std::function<bool()> healthy, std::function<int()> queueDepth);
    ~HttpFront();

    // Binds; port 0 takes a free one. Returns the port, or -1.
    int bind(const std::string& address, int port);
    // Serves until stop(), then answers the requests in flight (for at most drainSeconds).
    // Returns whether every one was answered.
    bool serve();
    // From any thread, any time after the constructor: no new connections or requests.
    void stop();
    // From any thread: the access log goes to this file from now on (the old one is closed).
    void replaceLog(std::FILE* log);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
