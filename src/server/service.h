// The ranking server's HTTP service: results in, rankings and recordings out, the day's
// challenge, the ranking page and (when given) the web game's folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/checker.h"
#include "server/store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

struct DataSet {
    std::string name;    // as it appears in URLs: "default", or the folder's own name
    std::string folder;
    std::string digest;  // "sha256:..."
};

struct ServiceOptions {
    std::size_t maxBody = 1 << 20;
    int clockMarginSeconds = 600;  // besides the game's own length
    int ratePerMinute = 30;        // submissions per address; 0: no limit
    int readTimeoutSeconds = 10;
    int threads = 128;
    std::string webFolder;         // served under /play/ when set
};

// A one-line refusal: the HTTP status and what the answer says.
struct Refusal {
    int status;
    std::string code;    // "malformed", "unknown-data-set", "score-differs", ...
    std::string reason;
};

class Service {
public:
    Service(Store& store, Checker& checker, std::vector<DataSet> dataSets, ServiceOptions options);
    ~Service();

    // Binds; port 0 takes a free one. Returns the port, or -1.
    int bind(const std::string& address, int port);
    // Serves until stop().
    void serve();
    void stop();

    // The day's challenge clock for the moment `now` (seconds since 1970): the day's start.
    static std::int64_t challengeClock(std::int64_t now);
    static std::string dayOf(std::int64_t seconds);

private:
    void routes();
    static void widenBacklog(int port);
    void submit(const httplib::Request& request, httplib::Response& response);
    void rankings(const httplib::Request& request, httplib::Response& response, const std::string& name);
    void page(const httplib::Request& request, httplib::Response& response);
    bool allowed(const std::string& address);
    const DataSet* dataSetNamed(const std::string& name) const;
    const DataSet* dataSetWithDigest(const std::string& digest) const;

    Store& store_;
    Checker& checker_;
    std::vector<DataSet> dataSets_;
    ServiceOptions options_;
    std::unique_ptr<httplib::Server> http_;

    struct Bucket {
        double tokens;
        std::int64_t lastMicroseconds;
    };
    std::mutex rateLock_;
    std::map<std::string, Bucket> buckets_;
};

// The data set digest a recording's header names ("sha256:" and 64 hex digits), read from its
// leading comment lines without trusting the rest: nothing when there is no such line; a
// refusal when the text is no recording.
std::optional<std::string> headerDataSet(const std::string& recording, std::optional<Refusal>* refused);
// Text made safe for HTML.
std::string htmlEscaped(const std::string& text);
