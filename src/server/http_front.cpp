// The connections, over Boost.Beast on one Boost.Asio event loop: each request must arrive whole
// within its deadline, each address holds a bounded number of connections, and what blocks (a
// check, the database) runs on a thread pool while the loop goes on with the others.
#include "server/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Steady = std::chrono::steady_clock;

namespace {

// Requests whose headers are longer than this are refused (431).
constexpr std::size_t kHeaderLimit = 16 * 1024;
// Answers at least this long are followed by giving freed memory back to the system (within a
// second: the trims are gathered).
constexpr std::size_t kLargeAnswer = 64 * 1024;
// A connection closed after a refusal of its body still reads (and drops) what the client sends,
// so that the client reads the refusal before it sees the connection close; this long at most.
constexpr auto kLingerTime = std::chrono::seconds(2);

// The length tells the family, 4 bytes for IPv4 and 16 for IPv6, and Network::contains relies on
// it to keep the two apart.
std::vector<unsigned char> addressBytes(const asio::ip::address& address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return {bytes.begin(), bytes.end()};
    }
    const auto bytes = address.to_v6().to_bytes();
    return {bytes.begin(), bytes.end()};
}

// An IPv4 client reaching a dual-stack socket is shown, and counted, as its IPv4 address.
asio::ip::address plain(const asio::ip::address& address) {
    // Without this step a trusted IPv4 proxy seen through an IPv6 socket would give 16 bytes and
    // not match its 4-byte network.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

// What the cap on connections counts as one address: an IPv4 address, or an IPv6 /64 (the
// least a network is given, so one host cannot take a new address for each connection).
std::string capKey(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_string();
    // The first 8 bytes are the 64 bits kept; the other 8 become zero, so two addresses that
    // differ only there give the same key and share one count.
    auto bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

// Spaces and tabs around the text are cut first, because the entries of a forwarded list are
// usually written with a space after the comma. Text that is not an address, the empty text
// included, gives nothing instead of an exception.
std::optional<asio::ip::address> parseAddress(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(std::string(text), error);
    if (error) return std::nullopt;
    return plain(address);
}

// The value 0 to 15, or -1 for a character that is no hex digit, which percentDecoded takes as a
// broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX decoded (and '+' as a space in a query); nothing when an escape is broken.
std::optional<std::string> percentDecoded(std::string_view text, bool query) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // An escape needs two characters after the percent sign. In "%41" the last index is 2,
            // below the size 3, so it is read; "%4" at the end of the text is broken.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // For "%2F" the digits are 2 and 15, giving 47, the slash. The result is not decoded
            // again, so "%252F" becomes the text "%2F".
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Splits at '&' first and decodes afterwards, so an escaped '&' or '=' stays part of its key or
// value. A key without '=' gets an empty value.
std::map<std::string, std::string> queryOf(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        const auto key = percentDecoded(pair.substr(0, equals), true);
        const auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                            : percentDecoded(pair.substr(equals + 1), true);
        // The first value of a repeated key stays: "day=1&day=2" gives 1. A pair with a broken
        // escape is dropped and the rest of the query is still read.
        if (key && value && !out.count(*key)) out[*key] = *value;
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

// A key that is missing and one given with an empty value look the same to the caller.
std::string valueOf(const std::map<std::string, std::string>& query, const char* key) {
    auto found = query.find(key);
    return found == query.end() ? std::string() : found->second;
}

// What the web game's files are sent as.
const char* contentTypeOf(const std::string& name) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"}, {".json", "application/json"},
        {".webmanifest", "application/manifest+json"}, {".png", "image/png"},
        {".svg", "image/svg+xml"}, {".ico", "image/vnd.microsoft.icon"},
        {".txt", "text/plain; charset=utf-8"}, {".map", "application/json"},
        {".replay", "text/plain; charset=us-ascii"}};
    for (const auto& [suffix, type] : kTypes) {
        const std::size_t length = std::strlen(suffix);
        // The name must be longer than the suffix, so a file called just ".js" gets the general
        // type. The comparison heeds case, and the dot in each suffix keeps ".js" from matching a
        // name that ends in ".mjs".
        if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0) return type;
    }
    return "application/octet-stream";
}

// A file of the web folder, opened one component at a time below the folder: a path with an
// empty, dot or dot-dot component, a NUL, or a symbolic link on the way is none. Returns the
// open file (or -1) and, when it is one, the file's name.
int openBelow(int root, const std::string& relative) {
    if (root < 0 || relative.find('\0') != std::string::npos) return -1;
    // The walk closes the folder it stands in at each step, so it starts from a duplicate and the
    // root descriptor stays open for the next request.
    int at = dup(root);
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const bool last = slash == std::string::npos;
        // Refusing a leading dot covers "." and ".." and hidden files as well. An empty part comes
        // from a doubled slash, a leading one or a trailing one. The path was percent-decoded
        // before it came here, so "%2e%2e" is seen as "..".
        if (part.empty() || part.front() == '.') {
            close(at);
            return -1;
        }
        // Each component is opened relative to the folder just opened. O_NOFOLLOW applies to that
        // one component, which is why the path is not opened in a single call; O_DIRECTORY makes
        // an inner component that is a plain file fail at once.
        const int next = openat(at, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        close(at);
        if (next < 0) return -1;
        at = next;
        if (last) break;
        start = slash + 1;
    }
    struct stat about {};
    // A folder opens for reading too, so the kind is checked on the open descriptor; checking by
    // name could look at another file than the one opened. The caller owns the descriptor
    // returned.
    if (fstat(at, &about) != 0 || !S_ISREG(about.st_mode)) {
        close(at);
        return -1;
    }
    return at;
}

std::string utcNow() {
    // The seconds and the milliseconds come from one reading of the clock. Two readings could fall
    // on both sides of a full second and give a time nearly a second off.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm moment{};
    gmtime_r(&seconds, &moment);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", moment.tm_year + 1900,
                  moment.tm_mon + 1, moment.tm_mday, moment.tm_hour, moment.tm_min, moment.tm_sec, millis);
    return text;
}

// A path as the log shows it: printable, without spaces, and short.
std::string shownPath(std::string_view target) {
    std::string out;
    // The cut at 300 is made on the input; an escaped byte takes three characters, so the result
    // can reach 900. Escaping spaces and line ends keeps a request on one line with its fields
    // apart: a raw space shows as %20. A percent sign is left as sent.
    for (unsigned char c : target.substr(0, 300)) {
        if (c <= 0x20 || c >= 0x7f || c == '"') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? "-" : out;
}

// What a submission came to, for the log: ranked, duplicate, or the refusal's code.
std::string verdictOf(const Answer& answer) {
    if (answer.status == 201) return "ranked";
    if (answer.status == 200) return "duplicate";
    // With exceptions turned off a body that is not JSON gives a discarded value, which is no
    // object, and the general word below is used.
    const nlohmann::json body = nlohmann::json::parse(answer.body, nullptr, false);
    if (body.is_object() && body.contains("refused") && body["refused"].is_string()) {
        return body["refused"].get<std::string>();
    }
    return "refused";
}

// Shared by work(), when a job throws StoreUnavailable, and by the health page, when the health
// function says no. Retry-After asks the client to wait five seconds.
Answer storeUnavailable() {
    Answer answer = Service::refusal({503, "unavailable", "the ranking's database cannot be reached now"});
    answer.headers.emplace_back("Retry-After", "5");
    return answer;
}

}  // namespace

bool Network::contains(const std::vector<unsigned char>& address) const {
    // Different lengths mean different families, and those do not match even when the network has
    // 0 bits.
    if (address.size() != bytes.size()) return false;
    int left = bits;
    for (std::size_t i = 0; i < bytes.size() && left > 0; ++i, left -= 8) {
        // Whole bytes are compared first, then the high bits of the last one. For 20 bits, left is
        // 20, 12 and 4: two bytes with mask 0xff and a third with 0xf0. With 0 bits the loop does
        // not run and the whole family matches.
        const unsigned mask = left >= 8 ? 0xffu : (0xffu << (8 - left)) & 0xffu;
        if ((address[i] & mask) != (bytes[i] & mask)) return false;
    }
    return true;
}

// Reads an address with or without "/BITS". Without it the network is that single address, 32 or
// 128 bits. An IPv4-mapped IPv6 text becomes IPv4 in parseAddress, so its bits are then limited to
// 32.
std::optional<Network> parseNetwork(const std::string& text) {
    const std::size_t slash = text.find('/');
    const std::optional<asio::ip::address> address = parseAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    Network network;
    network.bytes = addressBytes(*address);
    const int most = static_cast<int>(network.bytes.size()) * 8;
    network.bits = most;
    if (slash != std::string::npos) {
        const std::string bits = text.substr(slash + 1);
        // At most three digits and nothing else, so the stoi below can neither throw nor overflow:
        // the largest value it meets is 999, which the bound after it refuses.
        if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        network.bits = std::stoi(bits);
        if (network.bits > most) return std::nullopt;
    }
    return network;
}

class Session;

struct HttpFront::Impl {
    // theOptions is moved into the member, so what comes after reads this->options. The pools are
    // sized from it, which is why options must stay declared before them. At least one thread is
    // given to each pool, since a pool with none would not run its jobs.
    Impl(Service& theService, FrontOptions theOptions, Metrics& theMetrics,
         std::function<bool()> isHealthy, std::function<int()> checksWaiting)
        : service(theService),
          options(std::move(theOptions)),
          metrics(theMetrics),
          healthy(std::move(isHealthy)),
          queueDepth(std::move(checksWaiting)),
          checks(static_cast<std::size_t>(std::max(1, this->options.submitters))),
          reads(static_cast<std::size_t>(std::max(1, this->options.readers))) {
        for (const std::string& text : this->options.trustedProxies) {
            // An entry that does not parse is left out, and connections from that proxy then count
            // as those of an ordinary client.
            if (std::optional<Network> network = parseNetwork(text)) trusted.push_back(*network);
        }
        const std::string& web = theService.options().webFolder;
        // webRoot stays -1 when no folder is named or it cannot be opened; the paths under /play
        // are then answered 404.
        if (!web.empty()) webRoot = open(web.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Impl() {
        if (webRoot >= 0) close(webRoot);
    }

    void accept();
    void beginDrain();
    void trimNowAndThen();
    void sessionEnded(Session* session, const std::string& key);
    bool isTrusted(const std::vector<unsigned char>& address) const {
        for (const Network& network : trusted) {
            if (network.contains(address)) return true;
        }
        return false;
    }

    Service& service;
    const FrontOptions options;
    Metrics& metrics;
    std::function<bool()> healthy;
    std::function<int()> queueDepth;

    // The connections, timers and acceptor run their handlers on the one thread that calls
    // serve(). The pools hand their answers back by posting here, and replaceLog() and stop() post
    // here too.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};
    asio::steady_timer drainTimer{io};
    // Submissions wait for a check there; reads of the database, the page and the health here,
    // so that a queue of checks never holds a ranking back.
    asio::thread_pool checks;
    asio::thread_pool reads;
    // Raised on the loop and lowered on a thread of the checks pool, hence atomic.
    std::atomic<int> waitingSubmissions{0};
    // Set by pool threads in work() and taken back by the trim timer on the loop.
    std::atomic<bool> largeAnswers{false};
    asio::steady_timer trimTimer{io};
    // The bodies of the requests being read or answered, by their Content-Length: a request
    // that would take this past options.bodyBudget is answered 503 before its body is read.
    std::size_t bodyBytes = 0;
    std::vector<Network> trusted;
    int webRoot = -1;

    // The event loop's own: no lock.
    std::unordered_map<std::string, int> perAddress;
    // Plain pointers that keep no session alive. They stay valid because a session enters itself
    // when constructed and leaves when destroyed.
    std::unordered_set<Session*> sessions;
    bool draining = false;
    // What serve() returns. It turns false in one place, when the drain timer runs out with
    // sessions still open.
    bool drained = true;
    std::FILE* log = options.log;  // or the file it was opened again as (SIGHUP)
};

// One connection: requests read one after another (pipelined ones from the buffer), each
// answered before the next is read.
class Session : public std::enable_shared_from_this<Session> {
public:
    // peerBytes_ must be declared before trustedPeer_, which is worked out from it. The count in
    // perAddress is raised by accept() before this, and the destructor gives it back through
    // sessionEnded().
    Session(HttpFront::Impl& front, tcp::socket socket, asio::ip::address peer)
        : front_(front), stream_(std::move(socket)), peer_(peer.to_string()), capKey_(capKey(peer)),
          peerBytes_(addressBytes(peer)), trustedPeer_(front.isTrusted(peerBytes_)) {
        front_.sessions.insert(this);
        front_.metrics.connectionOpened();
    }
    // Runs when the last handler holding the session is gone. Room in the body budget is still
    // held here when the body was cut off before an answer was written.
    ~Session() {
        releaseBody();
        front_.metrics.connectionClosed();
        front_.sessionEnded(this, capKey_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start() { readNext(); }

    // At a stop: a connection waiting for its next request, with nothing of it read, is closed.
    void closeWhenIdle() {
        // Bytes in the buffer mean a request has begun, and it may finish. The cancel makes the
        // pending read fail, onHeader returns, and the session ends with its handler.
        if (reading_ && buffer_.size() == 0) stream_.cancel();
    }

    void answer(Answer answer);

private:
    void readNext();
    void onHeader(beast::error_code error);
    void onRequest(beast::error_code error);
    void route();
    void refuseAndClose(const Refusal& refusal);
    template <class Body>
    void send(std::shared_ptr<http::response<Body>> response, std::size_t bytes);
    void onWritten(beast::error_code error);
    void linger();
    void serveFile(const std::string& relative);
    void work(asio::thread_pool& pool, std::function<Answer()> job);
    void log(int status, std::size_t bytes);
    void releaseBody() {
        // Setting the share to zero lets this run both after an answer and in the destructor
        // without lowering the total twice.
        front_.bodyBytes -= heldBody_;
        heldBody_ = 0;
    }

    HttpFront::Impl& front_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string peer_;
    std::string capKey_;
    std::vector<unsigned char> peerBytes_;
    bool trustedPeer_;
    // True from the start of a header read until its handler runs, so that a stop can tell a
    // waiting connection from one being answered.
    bool reading_ = false;
    bool keepAlive_ = false;
    bool closeAfter_ = false;  // the request's body was not read: close after the answer
    std::size_t heldBody_ = 0; // of the front's body budget

    // The request being answered, for the log.
    std::string client_;
    std::string method_;
    std::string target_;
    std::string verdict_;
    Steady::time_point started_;
    // Keeps the response alive while it is being written. The type is void because the body may be
    // a string, a file or empty.
    std::shared_ptr<void> writing_;
};

void Session::readNext() {
    if (front_.draining) return;  // the connection ends with the session
    // A parser reads one message, so each request gets a new one and what the last one held is
    // destroyed. buffer_ is kept: it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(front_.service.options().maxBody);
    verdict_.clear();
    closeAfter_ = false;
    reading_ = true;
    // One deadline for the whole request, headers and body, from now.
    stream_.expires_after(std::chrono::seconds(front_.options.requestSeconds));
    // The deadline just set also covers a kept connection's silence before its next request. The
    // shared_ptr in the handler is what keeps the session alive during the read.
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                self->onHeader(error);
                            });
}

void Session::onHeader(beast::error_code error) {
    // The logged time starts when the headers are in or have failed, so the idle time between two
    // requests on one connection is not part of it.
    started_ = Steady::now();
    reading_ = false;
    if (error) {
        // The declared Content-Length is enough to refuse here, before any of the body is waited
        // for. A chunked body has no declared length and is caught in onRequest.
        if (error == http::error::body_limit) {
            const http::request<http::string_body>& request = parser_->get();
            method_ = std::string(request.method_string());
            target_ = std::string(request.target());
            client_ = peer_;
            return refuseAndClose({413, "too-large",
                                   "a recording is at most " +
                                       std::to_string(front_.service.options().maxBody) + " bytes"});
        }
        if (error == http::error::header_limit) {
            client_ = peer_;
            return refuseAndClose({431, "refused", "the request's headers are too long"});
        }
        // There is nobody to answer in these cases. Returning starts no new operation, so the
        // session is released and its connection closes.
        if (error == http::error::end_of_stream || error == beast::error::timeout ||
            error == asio::error::operation_aborted || error == asio::error::connection_reset ||
            buffer_.size() == 0) {
            return;  // closed, or silent past its deadline: the connection ends
        }
        client_ = peer_;
        return refuseAndClose({400, "malformed", "not an HTTP request"});
    }
    const http::request<http::string_body>& request = parser_->get();
    method_ = std::string(request.method_string());
    target_ = std::string(request.target());
    client_ = peer_;
    if (trustedPeer_) {
        // The rightmost address the trusted proxies did not add is the client's.
        const auto forwarded = request.find("X-Forwarded-For");
        if (forwarded != request.end()) {
            std::string_view list(forwarded->value().data(), forwarded->value().size());
            // Walks from the right, each address being the one the hop after it saw. For "client,
            // proxyA, proxyB" with both proxies trusted, client_ becomes proxyB, then proxyA, then
            // client. An entry that is no address stops the walk and leaves the last good one; if
            // the whole list is trusted, the leftmost stays.
            while (!list.empty()) {
                const std::size_t comma = list.rfind(',');
                const std::string_view last = comma == std::string_view::npos ? list : list.substr(comma + 1);
                const std::optional<asio::ip::address> address = parseAddress(last);
                if (!address) break;
                client_ = address->to_string();
                if (!front_.isTrusted(addressBytes(*address))) break;
                list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
            }
        }
    }
    // The body's room, from the budget of bodies held at once (a chunked one may take the most).
    const std::size_t declared = parser_->content_length()
                                     ? static_cast<std::size_t>(*parser_->content_length())
                                     : (parser_->chunked() ? front_.service.options().maxBody : 0);
    // With a budget of 100 and 80 held, a request declaring 30 would make 110 and is refused; one
    // declaring 20 makes 100 and is taken. heldBody_ is still 0 on refusal, so the answer gives
    // nothing back to the budget.
    if (front_.bodyBytes + declared > front_.options.bodyBudget) {
        closeAfter_ = true;
        if (method_ == "POST") verdict_ = "busy";
        Answer busy = Service::refusal({503, "busy", "the server is taking many uploads now; try again soon"});
        busy.headers.emplace_back("Retry-After", "5");
        return answer(std::move(busy));
    }
    // Counted before the read starts, so that other requests arriving meanwhile see this room as
    // taken. It is given back once the answer is written, or by the destructor.
    heldBody_ = declared;
    front_.bodyBytes += declared;
    auto readBody = [self = shared_from_this()] {
        http::async_read(self->stream_, self->buffer_, *self->parser_,
                         [self](beast::error_code failed, std::size_t) { self->onRequest(failed); });
    };
    const auto expect = request.find(http::field::expect);
    // Such a client holds its body back until it is told to go on, so the interim answer must be
    // written before the read. With no body to come, is_done() is true and the step is skipped.
    // The handler holds proceed because the write uses it until it ends.
    if (expect != request.end() && beast::iequals(expect->value(), "100-continue") && !parser_->is_done()) {
        auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request.version());
        http::async_write(stream_, *proceed, [proceed, readBody](beast::error_code failed, std::size_t) {
            if (!failed) readBody();
        });
        return;
    }
    readBody();
}

void Session::onRequest(beast::error_code error) {
    // A chunked body that grew past the limit while being read.
    if (error == http::error::body_limit) {
        return refuseAndClose({413, "too-large",
                               "a recording is at most " +
                                   std::to_string(front_.service.options().maxBody) + " bytes"});
    }
    if (error) return;  // cut off, or past its deadline: the connection ends
    // The read deadline must not run on while a job waits for a check or the database. send() sets
    // a new one for the writing.
    stream_.expires_never();
    route();
}

void Session::refuseAndClose(const Refusal& refusal) {
    // The rest of the body may still be on its way, and on a kept connection it would be taken for
    // the next request.
    closeAfter_ = true;
    if (method_.empty()) method_ = "-";
    if (method_ == "POST") verdict_ = refusal.code;
    answer(Service::refusal(refusal));
}

// Runs job on a pool thread and brings its answer back to the loop. The session reads nothing
// meanwhile, so job may use its members without a lock. An exception must not leave the posted
// function, hence the handlers that turn it into an answer.
void Session::work(asio::thread_pool& pool, std::function<Answer()> job) {
    asio::post(pool, [self = shared_from_this(), job = std::move(job)]() mutable {
        Answer answer;
        try {
            answer = job();
        } catch (const StoreUnavailable&) {
            // Caught ahead of the general handlers, so that the client gets a 503 with a time to
            // retry, not a 500.
            answer = storeUnavailable();
        } catch (const std::exception& e) {
            answer = Service::refusal({500, "failed", e.what()});
        } catch (...) {
            answer = Service::refusal({500, "failed", "an unknown failure"});
        }
        if (answer.body.size() >= kLargeAnswer) self->front_.largeAnswers = true;
        // The reference is taken before self is moved into the posted handler. Moving self, not
        // copying it, leaves this thread with no share in the session, so that its destructor,
        // which changes the front's unlocked tables, does not run on a pool thread.
        auto& loop = self->front_.io;
        asio::post(loop, [self = std::move(self), answer = std::move(answer)]() mutable {
            self->answer(std::move(answer));
        });
    });
}

void Session::route() {
    http::request<http::string_body>& request = parser_->get();
    const std::string_view target(request.target().data(), request.target().size());
    const std::size_t question = target.find('?');
    const std::string_view rawPath = target.substr(0, question);
    const auto query = queryOf(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
    // Decoded before any path is compared, so the routes below see an escaped letter or slash as
    // the plain one. The query is cut off before that, so an escaped question mark stays in the
    // path.
    const std::optional<std::string> decoded = percentDecoded(rawPath, false);
    if (!decoded || decoded->find('\0') != std::string::npos) {
        return answer(Service::refusal({400, "malformed", "a broken path"}));
    }
    const std::string& path = *decoded;
    const http::verb method = request.method();
    const bool reading = method == http::verb::get || method == http::verb::head;
    Service& service = front_.service;

    // A browser's question before a request from another origin, answered alike for any path. A
    // 204 has no body, so the content type is emptied and answer() leaves that header out.
    if (method == http::verb::options) {
        Answer allowed;
        allowed.status = 204;
        allowed.contentType.clear();
        allowed.headers = {{"Access-Control-Allow-Methods", "GET, HEAD, POST, OPTIONS"},
                           {"Access-Control-Allow-Headers", "Content-Type"},
                           {"Access-Control-Max-Age", "86400"}};
        return answer(std::move(allowed));
    }
    if (path == "/api/results" && method == http::verb::post) {
        // The body is the recording, whatever type the client says it is.
        std::string body = std::move(request.body());
        // A copy, because the log still needs client_ after the job has taken its own.
        std::string client = client_;
        // Counts submissions queued for a thread of the checks pool. The job lowers it as its
        // first step, so a submission already running is not counted here.
        ++front_.waitingSubmissions;
        return work(front_.checks, [this, body = std::move(body), client = std::move(client)] {
            --front_.waitingSubmissions;
            Answer answer = front_.service.submit(body, client);
            // Written on the pool thread and read by the log on the loop. That needs no lock
            // because the answer is posted to the loop only after this.
            verdict_ = verdictOf(answer);
            return answer;
        });
    }
    // A ticket is signed in memory: no store, no wait.
    if (path == "/api/tickets" && method == http::verb::post) return answer(service.ticket());
    // From here on only GET and HEAD remain, so a POST to an unknown path gets 405, not 404. HEAD
    // runs the same code as GET, and answer() leaves the body out.
    if (!reading) return answer(Service::refusal({405, "refused", "this method is not answered here"}));
    if (path == "/api/rankings" || path.rfind("/api/rankings/", 0) == 0) {
        // "/api/rankings/" is 14 characters long. With or without its last slash the name is
        // empty; a name with a further slash in it is no page.
        const std::string name = path.size() > 14 ? path.substr(14) : std::string();
        if (path.size() > 14 && name.find('/') != std::string::npos) {
            return answer(Service::refusal({404, "not-found", "no such page"}));
        }
        // The values are copied into the job, since route() has returned by the time it runs.
        return work(front_.reads, [&service, name, day = valueOf(query, "day"), limit = valueOf(query, "limit"),
                                   after = valueOf(query, "after")] {
            return service.rankings(name, day, limit, after);
        });
    }
    if (path == "/api/challenge") return answer(service.challenge());
    static const std::string kRecordings = "/recordings/";
    if (path.rfind(kRecordings, 0) == 0) {
        const std::string sha = path.substr(kRecordings.size());
        // Exactly 64 lowercase hex digits reach the service; the same digits in capitals are
        // answered 404 without a look at the store.
        if (sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return answer(Service::refusal({404, "not-found", "no such recording"}));
        }
        return work(front_.reads, [&service, sha] { return service.recording(sha); });
    }
    static const std::string kRace = "/race/";
    if (path.rfind(kRace, 0) == 0) {
        const std::string sha = path.substr(kRace.size());
        if (sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != std::string::npos) {
            return answer(Service::refusal({404, "not-found", "no such recording"}));
        }
        std::string host(request[http::field::host]);
        const bool https = request["X-Forwarded-Proto"] == "https";
        return work(front_.reads, [&service, sha, host = std::move(host), https] {
            return service.racePage(sha, host, https);
        });
    }
    if (path == "/") {
        return work(front_.reads, [&service, dataset = valueOf(query, "dataset")] { return service.page(dataset); });
    }
    if (path == "/healthz") {
        // healthy() may wait, so it runs on the pool of reads. A queue of submissions in the other
        // pool does not delay it.
        return work(front_.reads, [this] {
            if (!front_.healthy()) return storeUnavailable();
            Answer ok;
            ok.body = "ok\n";
            ok.contentType = "text/plain; charset=us-ascii";
            return ok;
        });
    }
    if (path == "/metrics") {
        Answer metrics;
        // The depth shown adds what queueDepth reports and the submissions that no pool thread has
        // picked up yet.
        metrics.body = front_.metrics.text(front_.queueDepth() + front_.waitingSubmissions.load());
        metrics.contentType = "text/plain; version=0.0.4; charset=utf-8";
        return answer(std::move(metrics));
    }
    if (front_.webRoot >= 0 && (path == "/play" || path.rfind("/play/", 0) == 0)) {
        // The slash matters: relative links in the page would otherwise resolve against "/" and
        // not "/play/".
        if (path == "/play") {
            Answer moved = Service::refusal({301, "moved", "the game is at /play/"});
            moved.headers.emplace_back("Location", "/play/");
            return answer(std::move(moved));
        }
        // "/play/" is 6 characters long. "/play/" itself leaves an empty rest and gives
        // index.html; "/play/a/" gives a/index.html.
        std::string relative = path.substr(6);
        if (relative.empty() || relative.back() == '/') relative += "index.html";
        return serveFile(relative);
    }
    answer(Service::refusal({404, "not-found", "no such page"}));
}

void Session::serveFile(const std::string& relative) {
    const int fd = openBelow(front_.webRoot, relative);
    if (fd < 0) {
        // Looked at after the open has failed, so a file of this name in the folder comes first.
        // The address "/" means the server the page came from.
        if (relative == "ranking-server.json") {
            // The web game served here shares its results here (when the folder has no such file).
            Answer here;
            here.body = "{\"server\":\"/\"}\n";
            return answer(std::move(here));
        }
        return answer(Service::refusal({404, "not-found", "no such file"}));
    }
    beast::file file;
    // From here file owns the descriptor and closes it; reset() then passes it on to the response
    // body, so no path below closes it by hand.
    file.native_handle(fd);
    auto response = std::make_shared<http::response<http::file_body>>(http::status::ok, parser_->get().version());
    beast::error_code error;
    response->body().reset(std::move(file), error);
    if (error) return answer(Service::refusal({500, "failed", "the file cannot be read"}));
    response->set(http::field::content_type, contentTypeOf(relative));
    response->set("Access-Control-Allow-Origin", "*");
    response->set(http::field::cache_control, "no-cache");
    response->keep_alive(parser_->get().keep_alive());
    response->prepare_payload();
    const std::size_t size = static_cast<std::size_t>(response->body().size());
    if (parser_->get().method() == http::verb::head) {
        // The head of the same answer, without its body.
        auto head = std::make_shared<http::response<http::empty_body>>(http::status::ok, response->version());
        // The fields are copied from the full response, and the length is set by hand because the
        // empty body would count as 0.
        head->base() = response->base();
        head->content_length(size);
        return send(head, 0);
    }
    send(response, size);
}

// Builds the response to the request still held in parser_, so it must run on the loop and before
// readNext() replaces the parser.
void Session::answer(Answer answer) {
    const http::request<http::string_body>& request = parser_->get();
    auto response = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(answer.status), request.version() == 10 ? 10 : 11);
    if (!answer.contentType.empty()) response->set(http::field::content_type, answer.contentType);
    response->set("Access-Control-Allow-Origin", "*");
    for (const auto& [name, value] : answer.headers) response->set(name, value);
    const std::size_t size = answer.body.size();
    response->body() = std::move(answer.body);
    // Kept open only when the client wants it and the request was read whole.
    response->keep_alive(!closeAfter_ && request.keep_alive());
    response->prepare_payload();
    if (request.method() == http::verb::head) {
        // The length of the full body was taken before it was moved, and is declared here although
        // no body is sent, as HEAD asks for.
        response->body().clear();
        response->content_length(size);
        return send(response, 0);
    }
    send(response, size);
}

// The last step of each answer, for files and strings alike. The handler logs, frees the response,
// gives back the body budget and then goes on in onWritten(), in that order: a next request must
// find heldBody_ at 0.
template <class Body>
void Session::send(std::shared_ptr<http::response<Body>> response, std::size_t bytes) {
    // Changed before the write, so that the client is told the connection closes, and before
    // keepAlive_ is read from it.
    if (front_.draining) response->keep_alive(false);
    keepAlive_ = response->keep_alive();
    const int status = response->result_int();
    writing_ = response;
    // A deadline of its own for the write, so that a client that does not read its answer cannot
    // hold the session for good.
    stream_.expires_after(std::chrono::seconds(front_.options.writeSeconds));
    http::async_write(stream_, *response,
                      [self = shared_from_this(), status, bytes](beast::error_code error, std::size_t) {
                          self->log(status, bytes);
                          self->writing_.reset();
                          self->releaseBody();
                          self->onWritten(error);
                      });
}

void Session::onWritten(beast::error_code error) {
    if (error) return;
    // Tested before keepAlive_, which is false here too: this close has to read off the unread
    // body first.
    if (closeAfter_) return linger();
    if (!keepAlive_) {
        beast::error_code ignored;
        // Ends the sending side. The socket itself closes when the session goes after this return.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
    }
    readNext();
}

// The client may still be sending the body that was refused: it is read and dropped for a
// moment, so that the close does not reset the connection before the refusal is read.
void Session::linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    // Drops what was read ahead. The bytes read next are not committed to the buffer, so it stays
    // empty and its space is used again in each round.
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(16384),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                if (!error) self->linger();
                            });
}

void Session::log(int status, std::size_t bytes) {
    // The count is made even when no log is open. An answer whose write failed is counted and
    // logged as well, with the size it was meant to have.
    front_.metrics.answered(status);
    std::FILE* out = front_.log;
    if (out == nullptr) return;
    const double milliseconds =
        std::chrono::duration<double, std::milli>(Steady::now() - started_).count();
    // The fields are time, client, method, path, status, body bytes, milliseconds and, for a
    // submission, its verdict. The flush after it puts the line in the file at once.
    std::fprintf(out, "%s %s %s %s %d %zu %.1fms%s%s\n", utcNow().c_str(),
                 client_.empty() ? peer_.c_str() : client_.c_str(), method_.empty() ? "-" : method_.c_str(),
                 shownPath(target_).c_str(), status, bytes, milliseconds, verdict_.empty() ? "" : " ",
                 verdict_.c_str());
    std::fflush(out);
}

// Takes one connection and then calls itself again, so one accept is pending at a time.
void HttpFront::Impl::accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
        // beginDrain() closes the acceptor, and the chain of accepts ends here.
        if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (error) {
            // Out of file descriptors, or the like: a pause, and then the next.
            acceptPause.expires_after(std::chrono::milliseconds(50));
            // The wait's error is not looked at: beginDrain() closes the acceptor before it
            // cancels this pause, so is_open() already tells whether to go on.
            acceptPause.async_wait([this](beast::error_code) {
                if (acceptor.is_open()) accept();
            });
            return;
        }
        beast::error_code ignored;
        const asio::ip::address peer = plain(socket.remote_endpoint(ignored).address());
        const std::string key = capKey(peer);
        const bool trustedPeer = isTrusted(addressBytes(peer));
        // A trusted proxy carries many clients and is exempt from the cap for one address, though
        // not from the total. With a cap of 4, the fifth connection of an address is refused while
        // four are open.
        if (static_cast<int>(sessions.size()) >= options.maxConnections ||
            (!trustedPeer && perAddress[key] >= options.perAddress)) {
            metrics.connectionRefused();
            // Reading the map with [] makes an entry of 0 for an unknown address; it is taken out
            // again so that refusals do not let the map grow.
            if (perAddress[key] == 0) perAddress.erase(key);
            socket.close(ignored);
        } else {
            // Raised before the session exists and lowered by sessionEnded(), under the same key.
            // The option set after it sends small answers without waiting to gather more data.
            ++perAddress[key];
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(*this, std::move(socket), peer)->start();
        }
        accept();
    });
}

// Called from the session's destructor. An entry is erased when its count reaches 0, so the map
// holds addresses with open connections. During a drain the last session to go stops the loop,
// without waiting for the drain timer.
void HttpFront::Impl::sessionEnded(Session* session, const std::string& key) {
    sessions.erase(session);
    auto found = perAddress.find(key);
    if (found != perAddress.end() && --found->second <= 0) perAddress.erase(found);
    if (draining && sessions.empty()) io.stop();
}

// The memory freed since the last large answer goes back to the system, once a second at most
// (a trim walks every arena: after each answer it would cost more than the answers).
void HttpFront::Impl::trimNowAndThen() {
    trimTimer.expires_after(std::chrono::seconds(1));
    // The cancel in beginDrain() arrives as an error and ends the chain of timers.
    trimTimer.async_wait([this](beast::error_code error) {
        if (error) return;
        // exchange reads and clears the flag in one step, so a large answer finished in between
        // sets it for the next round and is not lost. The trim runs on the pool, since it would
        // hold up the connections on the loop.
        if (largeAnswers.exchange(false)) asio::post(reads, [] { malloc_trim(0); });
        trimNowAndThen();
    });
}

void HttpFront::Impl::beginDrain() {
    // A second stop changes nothing, so it does not push the drain's deadline back.
    if (draining) return;
    draining = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptPause.cancel();
    trimTimer.cancel();
    // The cancelled reads finish later, from the loop, so no session leaves the set while it is
    // being walked.
    for (Session* session : sessions) session->closeWhenIdle();
    if (sessions.empty()) {
        io.stop();
        return;
    }
    // Sessions still reading or being answered get this long. If the last one ends sooner,
    // sessionEnded() stops the loop and drained stays true.
    drainTimer.expires_after(std::chrono::seconds(options.drainSeconds));
    drainTimer.async_wait([this](beast::error_code error) {
        if (error) return;
        drained = false;
        io.stop();
    });
}

HttpFront::HttpFront(Service& service, FrontOptions options, Metrics& metrics,
                     std::function<bool()> healthy, std::function<int()> queueDepth)
    : impl_(std::make_unique<Impl>(service, std::move(options), metrics, std::move(healthy),
                                   std::move(queueDepth))) {}

HttpFront::~HttpFront() = default;

// Returns the port listened on, or -1 when the address is no IP address or the socket cannot be
// opened, bound or listened on. Port 0 lets the system choose, which is why the answer is read
// back from the acceptor.
int HttpFront::bind(const std::string& address, int port) {
    beast::error_code error;
    const asio::ip::address where = asio::ip::make_address(address, error);
    if (error) return -1;
    const tcp::endpoint endpoint(where, static_cast<unsigned short>(port));
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (error) return -1;
    // Allows a restart to bind while old connections on the port are still winding down. A failure
    // here is passed over: the bind below sets error anew.
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
    acceptor.bind(endpoint, error);
    if (error) return -1;
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) return -1;
    return acceptor.local_endpoint().port();
}

// bind() must have succeeded first. Blocks its thread as the event loop until a stop has drained
// the connections or given up on them; false means some were still open at the deadline.
bool HttpFront::serve() {
    impl_->accept();
    impl_->trimNowAndThen();
    impl_->io.run();
    return impl_->drained;
}

void HttpFront::replaceLog(std::FILE* log) {
    // Posted because the loop's thread is the one that writes the log: no line can be half written
    // when the old file is closed. The front owns the file given here and closes it at the next
    // replacement, unless it is stderr or stdout.
    asio::post(impl_->io, [impl = impl_.get(), log] {
        std::FILE* old = impl->log;
        impl->log = log;
        if (old != nullptr && old != stderr && old != stdout) std::fclose(old);
    });
}

void HttpFront::stop() {
    // Returns at once; the drain begins on the loop, where the tables it changes are used without
    // a lock.
    asio::post(impl_->io, [impl = impl_.get()] { impl->beginDrain(); });
}
