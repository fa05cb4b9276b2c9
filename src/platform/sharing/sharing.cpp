// Sending recordings to the ranking server, and reading the day's challenge from it.
#include "platform/sharing/sharing.h"

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <mutex>
#include <thread>

#include "machine/files.h"
#include "platform/replay/sha256.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// "http://host:port/prefix" as the client's base ("http://host:port") and the path before
// /api ("/prefix").
bool splitUrl(const std::string& url, std::string* base, std::string* prefix) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::size_t path = url.find('/', scheme + 3);
    *base = url.substr(0, path);
    *prefix = path == std::string::npos ? std::string() : url.substr(path);
    while (!prefix->empty() && prefix->back() == '/') prefix->pop_back();
    // Compares the whole scheme, case included: "httpx" and "HTTP" are both turned down.
    return url.compare(0, scheme, "http") == 0 || url.compare(0, scheme, "https") == 0;
}

// Makes a server's text fit for one line to the player: each byte outside printable ASCII becomes
// a space, so a line break cannot split the message and a two-byte UTF-8 letter leaves two spaces.
// At most 160 characters are kept.
std::string stripped(const std::string& text) {
    std::string out;
    for (char c : text) out += (c >= 0x20 && c < 0x7F) ? c : ' ';
    return out.substr(0, 160);
}

}  // namespace

std::optional<std::string> sharedRankingServer() {
    const char* url = std::getenv("MERIDOKA_SERVER");
    if (url == nullptr || *url == '\0') return std::nullopt;
    return std::string(url);
}

std::string unsharedFolderFor(const std::string& recordingFolder) {
    return (fs::path(recordingFolder) / "unshared").string();
}

void ignoreBrokenPipes() {
    // The sending thread and a thread fetching a clock can both arrive here, hence the once flag.
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

ResultSharing::ResultSharing(std::string serverUrl, std::function<void(const std::string&)> tell)
    : url_(std::move(serverUrl)), tell_(std::move(tell)) {}

void ResultSharing::share(const std::string& folder, const std::string& recording) {
    std::error_code error;
    fs::create_directories(folder, error);
    // Named by the digest of its content, so the same recording shared twice takes one file in the
    // folder. A folder that could not be made shows up as a failed write just below.
    const std::string file = (fs::path(folder) / (sha256Hex(recording) + ".replay")).string();
    if (!replaceFile(file, recording)) {
        tell_("shared ranking: could not queue the recording");
        return;
    }
    // The file is on disk before its name is queued, so a program that ends now still finds it at
    // the next start.
    std::lock_guard<std::mutex> hold(lock_);
    files_.push_back(file);
    // Tested and set under the lock, so share and retry between them start one thread. It begins
    // by waiting for this lock.
    if (!started_) {
        started_ = true;
        std::thread([this] { run(); }).detach();
    }
    wake_.notify_one();
}

void ResultSharing::retry(const std::string& folder) {
    std::error_code error;
    std::lock_guard<std::mutex> hold(lock_);
    // With the error argument, a folder that does not exist yet gives an empty listing instead of
    // an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".replay") files_.push_back(entry.path().string());
    }
    // With nothing to send, no thread is started.
    if (files_.empty()) return;
    if (!started_) {
        started_ = true;
        std::thread([this] { run(); }).detach();
    }
    wake_.notify_one();
}

// The thread lives as long as the program: at its end it is simply cut off, and whatever it
// had not sent is still in the queue folder.
void ResultSharing::run() {
    for (;;) {
        std::string file;
        {
            // The lock covers the choice of a file and is released before send, which can wait
            // minutes for the server; otherwise share would hold up the game for that long.
            std::unique_lock<std::mutex> hold(lock_);
            for (;;) {
                if (!files_.empty()) {
                    file = files_.front();
                    files_.pop_front();
                    break;
                }
                // The map is ordered by due time, so its first entry is the earliest. New files go
                // ahead of retries that are due.
                if (!later_.empty() && later_.begin()->first <= std::chrono::steady_clock::now()) {
                    file = later_.begin()->second;
                    later_.erase(later_.begin());
                    break;
                }
                if (later_.empty()) {
                    // Waiting gives up the lock, and the loop looks at both queues again after
                    // each wake, so a wake without cause does no harm.
                    wake_.wait(hold);
                } else {
                    wake_.wait_until(hold, later_.begin()->first);
                }
            }
        }
        send(file);
    }
}

ResultSharing::Outcome ResultSharing::outcomeOf(int status, const std::string& body,
                                                const std::string& retryAfter) {
    // Parsing without exceptions: a body that is no JSON, such as a proxy's error page, gives a
    // value that is not an object, and field then returns null for each key.
    json answer = json::parse(body, nullptr, false);
    auto field = [&answer](const char* key) {
        return answer.is_object() && answer.contains(key) ? answer[key] : json();
    };
    if (status == 200 || status == 201) {
        const json rank = field("rank");
        const json kind = field("kind");
        const json day = field("challenge");
        std::string which;
        if (field("duplicate") == true) {
            which = " (ranked before)";
        } else if (kind == "ticket") {
            which = " (a game on a clock the server dealt)";
        } else if (kind == "challenge" && day.is_string()) {
            which = " (the challenge of " + stripped(day.get<std::string>()) + ")";
        } else if (kind == "clock") {
            which = " (a game on the player's own clock)";
        }
        // For example, status 201 with rank 3 and kind "clock" gives "shared ranking: #3 (a game
        // on the player's own clock)"; without a numeric rank it says "#?".
        return {"shared ranking: #" + (rank.is_number() ? std::to_string(rank.get<long long>()) : "?") + which,
                true};
    }
    // Busy: the same recording is taken later, as soon as the server said.
    if (status == 429 || status == 503) {
        char* end = nullptr;
        const long said = std::strtol(retryAfter.c_str(), &end, 10);
        // The header counts only when all of it is a positive number: "120" gives 120 s, "7200" is
        // cut to 3600, and an empty header, "0" or a date gives 30. The cut comes before the cast,
        // so a huge number cannot overflow the int.
        const int seconds = (end != retryAfter.c_str() && *end == '\0' && said > 0)
                                ? static_cast<int>(std::min(said, 3600L))
                                : 30;
        return {"shared ranking busy; will try again in " + std::to_string(seconds) + " s", false, seconds};
    }
    // Unreachable or failing for now: the next start sends it again.
    if (status == 408 || status >= 500 || status <= 0) {
        return {"shared ranking not reached; will try again at the next start", false};
    }
    const json reason = field("reason");
    // Any status left is final: done is true, so send deletes the file. Without a reason in the
    // body the player reads, say, "status 400".
    return {"shared ranking refused it: " + stripped(reason.is_string() ? reason.get<std::string>()
                                                                        : "status " + std::to_string(status)),
            true};
}

void ResultSharing::send(const std::string& file) {
    std::string recording;
    // A queued file that cannot be read is passed over silently, for instance when its name was
    // queued twice and the first sending removed it.
    if (!readWholeFile(file, recording)) return;
    std::string base, prefix;
    // Stands when the address cannot be split: not done, so the recording is kept for a start with
    // another address.
    Outcome outcome{"shared ranking: MERIDOKA_SERVER is no http:// or https:// address", false};
    if (splitUrl(url_, &base, &prefix)) {
        ignoreBrokenPipes();
        httplib::Client client(base);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(120, 0);  // the server replays the game before it answers
        client.set_write_timeout(30, 0);
        const httplib::Result answer =
            client.Post((prefix + "/api/results").c_str(), recording, "text/plain");
        // A request that got no answer has no status or headers to read, so it goes in as status
        // 0.
        outcome = answer ? outcomeOf(answer->status, answer->body, answer->get_header_value("Retry-After"))
                         : outcomeOf(0, "");
    }
    if (outcome.done) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    if (outcome.retrySeconds > 0) {
        std::lock_guard<std::mutex> hold(lock_);
        // No wake is needed, since this runs on the thread that run loops on, and it looks at this
        // map before it waits again. The file itself stays on disk meanwhile.
        later_.emplace(std::chrono::steady_clock::now() + std::chrono::seconds(outcome.retrySeconds), file);
    }
    // Told with the lock released, so a slow listener does not block share.
    tell_(outcome.news);
}

namespace {

// One request for a dealt clock: its JSON's "seconds" and "ticket".
std::optional<DealtClock> fetchDealtClock(const std::string& url, bool ticket, std::string* error) {
    std::string base, prefix;
    if (!splitUrl(url, &base, &prefix)) {
        *error = "'" + url + "' is no http:// or https:// address";
        return std::nullopt;
    }
    ignoreBrokenPipes();
    httplib::Client client(base);
    // A ticket is fetched while a game waits to start, so it gets shorter limits than the
    // challenge.
    client.set_connection_timeout(ticket ? 2 : 5, 0);
    client.set_read_timeout(ticket ? 3 : 10, 0);
    const httplib::Result answer = ticket ? client.Post((prefix + "/api/tickets").c_str(), "", "text/plain")
                                          : client.Get((prefix + "/api/challenge").c_str());
    if (!answer) {
        *error = "cannot reach " + base;
        return std::nullopt;
    }
    const json body = json::parse(answer->body, nullptr, false);
    // The order matters: the body must be an object before its keys are looked up, and each type
    // is checked because get throws on a wrong one. A "seconds" of 1.5 or "12" is refused.
    if (answer->status != 200 || !body.is_object() || !body.contains("seconds") ||
        !body["seconds"].is_number_integer() || !body.contains("ticket") || !body["ticket"].is_string()) {
        *error = base + " gave no " + (ticket ? "ticket" : "challenge") + " (status " +
                 std::to_string(answer->status) + ")";
        return std::nullopt;
    }
    return DealtClock{body["seconds"].get<std::int64_t>(), body["ticket"].get<std::string>()};
}

}  // namespace

std::optional<DealtClock> fetchChallenge(const std::string& url, std::string* error) {
    return fetchDealtClock(url, false, error);
}

std::optional<DealtClock> fetchTicket(const std::string& url, std::string* error) {
    return fetchDealtClock(url, true, error);
}
