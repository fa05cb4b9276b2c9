// Finding the ghost's recording: a file, a ranking server's recording, the day's best.
#include "platform/sharing/ghost_source.h"

#include <httplib.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/replay/recording.h"

using json = nlohmann::json;

namespace {

bool isUrl(const std::string& text) {
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

// GET of url's path on its server: the body, or nothing with *error set.
std::optional<std::string> fetch(const std::string& url, std::string* error) {
    const std::size_t scheme = url.find("://");
    const std::size_t path = url.find('/', scheme + 3);
    const std::string base = url.substr(0, path);
    const std::string target = path == std::string::npos ? "/" : url.substr(path);
    httplib::Client client(base);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    std::size_t received = 0;
    std::string body;
    bool tooLarge = false;
    const httplib::Result answer =
        client.Get(target.c_str(), [&](const char* data, std::size_t length) {
            received += length;
            if (received > kRecordingMaxBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
    if (tooLarge) {
        *error = url + " is larger than " + std::to_string(kRecordingMaxBytes) + " bytes, no recording";
        return std::nullopt;
    }
    if (!answer) {
        *error = "cannot reach " + base;
        return std::nullopt;
    }
    if (answer->status != 200) {
        *error = url + " answered status " + std::to_string(answer->status);
        return std::nullopt;
    }
    return body;
}

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// The day's best game on the server: its ranking of the day's challenge, first row.
std::optional<std::string> dayBest(const std::string& server, const std::string& day,
                                   const std::string& dataSet, std::string* error) {
    const std::string base = withoutTrailingSlash(server);
    // A ranking is named by its data set's name or its digest.
    std::optional<std::string> ranking =
        fetch(base + "/api/rankings/" + dataSet + "?day=" + day + "&limit=1", error);
    if (!ranking) return std::nullopt;
    const json body = json::parse(*ranking, nullptr, false);
    if (!body.is_object() || !body.contains("rows") || !body["rows"].is_array()) {
        *error = "the day's ranking on " + base + " does not read";
        return std::nullopt;
    }
    if (body["rows"].empty()) {
        *error = "nobody has played today's challenge yet";
        return std::nullopt;
    }
    const json& row = body["rows"][0];
    if (!row.contains("recording") || !row["recording"].is_string() ||
        row["recording"].get<std::string>().rfind("/recordings/", 0) != 0) {
        *error = "the day's best game on " + base + " has no recording";
        return std::nullopt;
    }
    // The recording's address is under the server's address, as the API's are.
    return fetch(base + row["recording"].get<std::string>(), error);
}

}  // namespace

std::optional<GhostRequest> takeGhostOption(int& argc, char** argv,
                                            const std::optional<std::string>& challengeServer,
                                            const std::string& day) {
    GhostRequest request{"", challengeServer, day};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ghost") != 0) continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "meridoka: --ghost takes a recording file or URL, or none\n");
            std::exit(1);
        }
        request.named = argv[i + 1];
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        break;
    }
    if (request.named == "none" || (request.named.empty() && !challengeServer)) return std::nullopt;
    return request;
}

std::optional<std::string> fetchGhost(const GhostRequest& request, const std::string& dataSet,
                                      std::string* error) {
    if (request.named.empty()) {
        std::optional<std::string> best = dayBest(*request.challenge, request.day, dataSet, error);
        if (!best) *error = "no ghost of the day's best: " + *error;
        return best;
    }
    if (isUrl(request.named)) return fetch(request.named, error);
    std::string text;
    bool tooLarge = false;
    if (!readRecordingFile(request.named, kRecordingMaxBytes, &text, &tooLarge, error)) {
        return std::nullopt;
    }
    return text;
}

Host* raceGhostOver(Host& top, GhostRequest request, std::optional<std::int64_t> clock,
                    GhostSlot& slot, std::function<void(const std::string&)> tell,
                    std::function<void()> changed) {
    GhostHost::Options options;
    options.headless =
        (std::filesystem::path(machineProgramPath()).parent_path() / "meridoka-headless").string();
    options.fetchNeedsDataSet = request.named.empty();  // the day's best of the player's data set
    options.fetch = [request = std::move(request)](const std::string& dataSet, std::string* error) {
        return fetchGhost(request, dataSet, error);
    };
    options.clock = clock;
    options.tell = std::move(tell);
    options.changed = std::move(changed);
    static GhostHost ghost(top, slot, std::move(options));
    return &ghost;
}
