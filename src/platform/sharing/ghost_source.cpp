// Finding the ghost's recording: a file, a ranking server's recording, the day's best, the row
// above the player's own, the player's own best.
#include "platform/sharing/ghost_source.h"

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "platform/replay/recorder.h"
#include "platform/replay/recording.h"
#include "platform/replay/sha256.h"
#include "platform/sharing/sharing.h"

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
    ignoreBrokenPipes();
    httplib::Client client(base);
    client.set_connection_timeout(5, 0);
    // The limit holds for each wait for data, not for the whole transfer, so a slow but steady
    // answer can take longer than ten seconds.
    client.set_read_timeout(10, 0);
    std::size_t received = 0;
    std::string body;
    bool tooLarge = false;
    const httplib::Result answer =
        client.Get(target.c_str(), [&](const char* data, std::size_t length) {
            received += length;
            // The sum is tested before the piece is appended, so body stays within the limit
            // whatever length the server announces. An answer of exactly kRecordingMaxBytes
            // passes. Ranking pages come through here too and share the limit.
            if (received > kRecordingMaxBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
    // Returning false from the receiver cancels the request, which makes answer a failure as well.
    // This test therefore has to come before the next one, or an oversized answer would be
    // reported as an unreachable server.
    if (tooLarge) {
        *error = url + " is larger than " + std::to_string(kRecordingMaxBytes) + " bytes, no recording";
        return std::nullopt;
    }
    if (!answer) {
        *error = "cannot reach " + base;
        return std::nullopt;
    }
    // The client follows no redirects by default, so a 301 or 302 ends here too, with its status
    // in the message.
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

// One page of the day's ranking of the data set on the server (a ranking is named by its data
// set's name or its digest): its rows, or nothing with *error set.
std::optional<json> dayRankingRows(const std::string& base, const std::string& day,
                                   const std::string& dataSet, int limit, int after,
                                   std::string* error) {
    std::optional<std::string> ranking =
        fetch(base + "/api/rankings/" + dataSet + "?day=" + day + "&limit=" + std::to_string(limit) +
                  "&after=" + std::to_string(after),
              error);
    if (!ranking) return std::nullopt;
    // With exceptions turned off, text that is not JSON gives a discarded value. That value is no
    // object, so the check below handles it together with answers of the wrong shape.
    json body = json::parse(*ranking, nullptr, false);
    if (!body.is_object() || !body.contains("rows") || !body["rows"].is_array()) {
        *error = "the day's ranking on " + base + " does not read";
        return std::nullopt;
    }
    return body["rows"];
}

// The row's recording address, or "" when it has none that can be used. Only a path under
// /recordings/ is accepted, so that joined to the base it stays on the same server; a full URL in
// the row gives "". The form is that of OwnRecording::address, which lets aboveMine compare the
// two directly.
std::string rowRecording(const json& row) {
    if (!row.is_object() || !row.contains("recording") || !row["recording"].is_string()) return "";
    const std::string address = row["recording"].get<std::string>();
    return address.rfind("/recordings/", 0) == 0 ? address : "";
}

// The recording of a row of the server's, fetched from under the server's address (as the
// API's are).
std::optional<std::string> rowGame(const std::string& base, const json& row, const std::string& whose,
                                   std::string* error) {
    const std::string address = rowRecording(row);
    if (address.empty()) {
        *error = whose + " on " + base + " has no recording";
        return std::nullopt;
    }
    return fetch(base + address, error);
}

// The day's best game on the server: its ranking of the day's challenge, first row.
std::optional<std::string> dayBest(const std::string& server, const std::string& day,
                                   const std::string& dataSet, std::string* error) {
    const std::string base = withoutTrailingSlash(server);
    std::optional<json> rows = dayRankingRows(base, day, dataSet, 1, 0, error);
    if (!rows) return std::nullopt;
    // An empty list is a valid answer and differs from a failed request, for which dayRankingRows
    // has already set *error.
    if (rows->empty()) {
        *error = "nobody has played today's challenge yet";
        return std::nullopt;
    }
    return rowGame(base, (*rows)[0], "the day's best game", error);
}

// The row just above the player's own best row of the day: the first row, from the top, whose
// recording is one of the player's own is theirs. Read a page at a time, at most kPages of them.
std::optional<std::string> aboveMine(const Challenge& challenge, const std::string& dataSet,
                                     const std::string& rankingPath, std::string* error) {
    constexpr int kPage = 500;  // the most rows the server gives at once
    constexpr int kPages = 20;
    const std::vector<OwnRecording> own = ownRecordings(rankingPath, dataSet, challenge.day.ticket);
    // Checked before any request: without a recording of the player's own no row could match.
    if (own.empty()) {
        *error = "no game of yours on today's challenge yet";
        return std::nullopt;
    }
    std::set<std::string> mine;
    for (const OwnRecording& recording : own) mine.insert(recording.address);
    const std::string base = withoutTrailingSlash(challenge.server);
    const std::string day = challengeDay(challenge.day.seconds);
    // Null until a row has been passed. It is declared outside the page loop so that it survives a
    // page change: when the player's row is the first of the second page, the row above it is the
    // last of the first page.
    json previous;
    for (int page = 0; page < kPages; ++page) {
        // The offset is the number of rows already read: 0, 500, 1000 and so on up to 9500, so the
        // search covers at most 10000 rows.
        std::optional<json> rows = dayRankingRows(base, day, dataSet, kPage, page * kPage, error);
        if (!rows) return std::nullopt;
        for (const json& row : *rows) {
            // A row without a usable address gives "", which cannot match, because each address in
            // the set starts with "/recordings/".
            if (mine.count(rowRecording(row)) != 0) {
                if (previous.is_null()) {
                    *error = "you are first on today's challenge: no game above yours";
                    return std::nullopt;
                }
                return rowGame(base, previous, "the game above yours", error);
            }
            previous = row;
        }
        // A short page is the last one. If the ranking ends exactly on a full page, one more
        // request brings an empty page and ends the loop here.
        if (static_cast<int>(rows->size()) < kPage) break;
    }
    *error = "no game of yours is in today's ranking on " + base + " yet";
    return std::nullopt;
}

}  // namespace

// Takes "--ghost VALUE" out of the arguments and turns it into a request. Without the option the
// choice is "best" when there is a challenge and "none" otherwise. A missing value ends the
// program, while best or above without a challenge only prints a message and gives no ghost.
std::optional<GhostRequest> takeGhostOption(int& argc, char** argv,
                                            const std::optional<Challenge>& challenge) {
    GhostRequest request;
    request.challenge = challenge;
    std::string what = challenge ? "best" : "none";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ghost") != 0) continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "meridoka: --ghost takes best, above, mine, a recording file or URL, or none\n");
            std::exit(1);
        }
        what = argv[i + 1];
        // Moves the rest down by two places, the closing null pointer at argv[argc] included. With
        // argc 5 and the option at 1, j runs from 1 to 3: arguments 3 and 4 land at 1 and 2, the
        // null at 3, and argc becomes 3.
        for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        break;
    }
    if (what == "none") return std::nullopt;
    if (what == "best" || what == "above") {
        if (!challenge) {
            std::fprintf(stderr, "meridoka: no ghost: --ghost %s races on the day's challenge "
                                 "(--challenge URL) only\n", what.c_str());
            return std::nullopt;
        }
        request.choice = what == "best" ? GhostRequest::Choice::DayBest : GhostRequest::Choice::AboveMine;
    } else if (what == "mine") {
        request.choice = GhostRequest::Choice::Mine;
    } else {
        // Anything else is a file or URL, told apart later in fetchGhost. A file called like one
        // of the words needs a path, such as ./mine.
        request.named = what;
    }
    return request;
}

// The player's recordings for the data set, highest points first and each game once. An empty
// dayTicket lifts the restriction to one day.
std::vector<OwnRecording> ownRecordings(const std::string& rankingPath, const std::string& dataSet,
                                        const std::string& dayTicket) {
    std::vector<OwnRecording> found;
    if (rankingPath.empty()) return found;
    const std::string kept = recordingFolderFor(rankingPath);
    std::vector<std::filesystem::path> files;
    for (const std::string& folder : {kept, unsharedFolderFor(kept)}) {
        // With an error code a folder that does not exist or cannot be opened skips the loop
        // instead of throwing, so either folder may be absent.
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().extension() == ".replay" && it->is_regular_file(error)) files.push_back(it->path());
        }
    }
    // Directory order is unspecified. Sorting by path makes it repeatable which copy of a game is
    // kept and how equal points are ordered.
    std::sort(files.begin(), files.end());
    std::set<std::string> seen;
    for (const std::filesystem::path& file : files) {
        OwnRecording own;
        own.file = file.string();
        RecordingHeader header;
        std::string error;
        bool tooLarge = false;
        // Files that cannot be read, have no points or belong to another data set or day are
        // passed over silently; one bad file does not spoil the list.
        if (!readRecordingFile(own.file, kRecordingMaxBytes, &own.text, &tooLarge, &error) ||
            !parseRecordingHeader(own.text, &header, &error) || !header.points ||
            header.dataSet != dataSet || (!dayTicket.empty() && header.ticket != dayTicket)) {
            continue;
        }
        const std::string canonical = canonicalRecording(own.text, SIZE_MAX, &error);
        if (canonical.empty()) continue;
        own.points = *header.points;
        // The address is the digest of the canonical text, not of the file's bytes, so files with
        // the same canonical text get the same address and the set below keeps only the first.
        own.address = "/recordings/" + sha256Hex(canonical);
        if (seen.insert(own.address).second) found.push_back(std::move(own));
    }
    // Stable, so equal points stay in path order: a with 300, b with 500 and c with 300 come out
    // as b, a, c. fetchGhost relies on the best being at the front.
    std::stable_sort(found.begin(), found.end(),
                     [](const OwnRecording& a, const OwnRecording& b) { return a.points > b.points; });
    return found;
}

// Returns the recording's text, or nothing with the reason in *error. DayBest and AboveMine use
// request.challenge without testing it; takeGhostOption makes such requests only when there is a
// challenge.
std::optional<std::string> fetchGhost(const GhostRequest& request, const std::string& dataSet,
                                      const std::string& rankingPath, std::string* error) {
    switch (request.choice) {
    case GhostRequest::Choice::DayBest: {
        std::optional<std::string> best =
            dayBest(request.challenge->server, challengeDay(request.challenge->day.seconds), dataSet, error);
        if (!best) *error = "no ghost of the day's best: " + *error;
        return best;
    }
    case GhostRequest::Choice::AboveMine:
        return aboveMine(*request.challenge, dataSet, rankingPath, error);
    case GhostRequest::Choice::Mine: {
        // Without a challenge the ticket is empty, and the player's best game of any day on this
        // data set is chosen.
        const std::string ticket = request.challenge ? request.challenge->day.ticket : "";
        std::vector<OwnRecording> own = ownRecordings(rankingPath, dataSet, ticket);
        if (own.empty()) {
            *error = request.challenge ? "no game of yours on today's challenge yet"
                                       : "no game of yours kept on this data set yet";
            return std::nullopt;
        }
        return std::move(own.front().text);
    }
    case GhostRequest::Choice::Named:
        break;
    }
    if (isUrl(request.named)) return fetch(request.named, error);
    std::string text;
    bool tooLarge = false;
    if (!readRecordingFile(request.named, kRecordingMaxBytes, &text, &tooLarge, error)) {
        return std::nullopt;
    }
    return text;
}

// The host is a static local, built by the first call and living until the program ends, so the
// caller must not delete it. A later call returns the same host, and its own arguments have no
// effect.
Host* raceGhostOver(Host& top, GhostRequest request, GhostSlot& slot,
                    std::function<void(const std::string&)> tell, std::function<void()> changed) {
    GhostHost::Options options;
    options.headless =
        (std::filesystem::path(machineProgramPath()).parent_path() / "meridoka-headless").string();
    // The day's best and the player's own are chosen on the player's data set.
    options.fetchNeedsDataSet = request.choice != GhostRequest::Choice::Named;
    // The challenge and the choice have to be read before the next statement, which moves request
    // into the fetch function.
    if (request.challenge) options.clock = request.challenge->day.seconds;
    options.fetch = [request = std::move(request)](const std::string& dataSet, const std::string& rankingPath,
                                                   std::string* error) {
        return fetchGhost(request, dataSet, rankingPath, error);
    };
    options.tell = std::move(tell);
    options.changed = std::move(changed);
    static GhostHost ghost(top, slot, std::move(options));
    return &ghost;
}
