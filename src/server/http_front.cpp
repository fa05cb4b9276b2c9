// The routes over cpp-httplib, its limits, and the web game's folder.
#include "server/http_front.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace {

void respond(httplib::Response& response, const Answer& answer) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.set_content(answer.body, answer.contentType);
}

}  // namespace

HttpFront::HttpFront(Service& service) : service_(service), http_(std::make_unique<httplib::Server>()) {
    const ServiceOptions& options = service_.options();
    const int threads = options.threads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http_->set_payload_max_length(options.maxBody);
    http_->set_read_timeout(options.readTimeoutSeconds, 0);
    http_->set_write_timeout(options.readTimeoutSeconds, 0);
    http_->set_keep_alive_timeout(5);
    // The ranking is public and takes no credentials: a web game served from anywhere may send
    // its results and read the answers.
    http_->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    routes();
}

HttpFront::~HttpFront() = default;

int HttpFront::bind(const std::string& address, int port) {
    const int bound = port == 0 ? http_->bind_to_any_port(address)
                                : (http_->bind_to_port(address, port) ? port : -1);
    if (bound > 0) widenBacklog(bound);
    return bound;
}

// The HTTP library listens with a queue of five waiting connections, which a few dozen clients
// connecting at once overflow (their connections are refused). Listening again on the same
// socket lengthens the queue.
void HttpFront::widenBacklog(int port) {
    for (int fd = 3; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
        sockaddr_storage where{};
        socklen_t length = sizeof where;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) continue;
        const int found = where.ss_family == AF_INET
                              ? ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port)
                              : where.ss_family == AF_INET6
                                    ? ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port)
                                    : -1;
        if (found == port) listen(fd, 1024);
    }
}

void HttpFront::serve() { http_->listen_after_bind(); }
// A stop asked for before serve() has begun to listen would be lost: it waits for that.
void HttpFront::stop() {
    while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    http_->stop();
}

void HttpFront::routes() {
    // Any refusal httplib makes by itself (a body over the limit, a path it does not know) gets a
    // line of reason as well.
    http_->set_error_handler([this](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        if (response.status == 413) {
            respond(response, Service::refusal({413, "too-large",
                                                "a recording is at most " +
                                                    std::to_string(service_.options().maxBody) + " bytes"}));
        } else if (response.status == 404) {
            respond(response, Service::refusal({404, "not-found", "no such page"}));
        } else {
            respond(response, Service::refusal({response.status, "refused", "the request was refused"}));
        }
    });
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                    std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const StoreUnavailable&) {
            Answer answer = Service::refusal({503, "unavailable", "the ranking's database cannot be reached now"});
            answer.headers.emplace_back("Retry-After", "5");
            respond(response, answer);
        } catch (const std::exception& e) {
            respond(response, Service::refusal({500, "failed", e.what()}));
        } catch (...) {
            respond(response, Service::refusal({500, "failed", "an unknown failure"}));
        }
    });

    http_->Post("/api/results", [this](const httplib::Request& q, httplib::Response& r) {
        respond(r, service_.submit(q.body, q.remote_addr));
    });
    http_->Get("/api/rankings", [this](const httplib::Request& q, httplib::Response& r) {
        respond(r, service_.rankings("", q.get_param_value("day"), q.get_param_value("limit"),
                                     q.get_param_value("after")));
    });
    http_->Get(R"(/api/rankings/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) {
        respond(r, service_.rankings(q.matches[1], q.get_param_value("day"), q.get_param_value("limit"),
                                     q.get_param_value("after")));
    });
    http_->Get("/api/challenge", [this](const httplib::Request&, httplib::Response& r) {
        respond(r, service_.challenge());
    });
    http_->Post("/api/tickets", [this](const httplib::Request&, httplib::Response& r) {
        respond(r, service_.ticket());
    });
    http_->Get(R"(/recordings/([0-9a-f]{64}))", [this](const httplib::Request& q, httplib::Response& r) {
        respond(r, service_.recording(q.matches[1]));
    });
    http_->Get(R"(/race/([0-9a-f]{64}))", [this](const httplib::Request& q, httplib::Response& r) {
        respond(r, service_.racePage(q.matches[1], q.get_header_value("Host"),
                                     q.get_header_value("X-Forwarded-Proto") == "https"));
    });
    http_->Get("/", [this](const httplib::Request& q, httplib::Response& r) {
        respond(r, service_.page(q.get_param_value("dataset")));
    });
    const std::string& web = service_.options().webFolder;
    if (!web.empty()) {
        http_->set_mount_point("/play", web);
        // The web game served here shares its results here (when the folder has no such file).
        http_->Get("/play/ranking-server.json", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("{\"server\":\"/\"}\n", "application/json");
        });
    }
}
