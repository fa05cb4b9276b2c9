// The ranking page: the open ranking and the day's challenge of one data set, as HTML.
#include <optional>
#include <sstream>

#include "server/race_picture.h"
#include "server/service.h"

namespace {

// Builds two HTML pages in memory: the ranking of one data set, and the instructions for racing
// one recording. The ranking page reads rows from the store twice, for the open ranking and for
// today's challenge, and turns each list into a picture of the leading games followed by a table.
// The race page first makes sure the recording exists, then shows the command to type and links to
// it. Both share the style sheet, and names pass through htmlEscaped before they enter the markup.
constexpr int kPageRows = 100;

// The class names here must match those written below and by racePicture. On screens up to 30rem
// wide the level and date columns disappear, heading and cells together, so both need the class.
// The pre setting keeps runs of spaces in a player's name.
const char* const kPageStyle = R"(
body{font-family:system-ui,sans-serif;margin:0;padding:1rem;background:#0b0b1e;color:#eee}
h1{font-size:1.4rem;margin:.2rem 0 1rem}h2{font-size:1.1rem;margin:1.5rem 0 .5rem}
nav a{margin-right:.8rem}a{color:#8cf}
table{border-collapse:collapse;width:100%;max-width:40rem}
th,td{padding:.35rem .4rem;text-align:left;border-bottom:1px solid #334}
td.n{text-align:right;font-variant-numeric:tabular-nums}
.name{font-family:ui-monospace,monospace;white-space:pre;letter-spacing:.05em}
p.note{color:#aab;font-size:.9rem;max-width:40rem}
svg.race{display:block;width:100%;max-width:28rem;height:auto;margin:.2rem 0 .8rem}
@media (max-width:30rem){th.level,td.level,th.date,td.date{display:none}}
)";

}  // namespace

// Works in one pass over the input, so the ampersands it inserts are not escaped again. Both kinds
// of quote are replaced, which lets the result stand inside an attribute as well as between tags.
// Other bytes, UTF-8 sequences included, pass unchanged. Escaping a text twice would show the
// entities to the reader.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

Answer Service::page(const std::string& wanted) {
    const DataSet* set = dataSetNamed(wanted.empty() ? dataSets_.front().name : wanted);
    // An unknown name shows the first data set instead of an error. This needs dataSets_ to hold
    // at least one entry.
    if (set == nullptr) set = &dataSets_.front();
    // The challenge's clock decides the day, and the same string serves as heading and as filter
    // for the second table, so the two cannot disagree around midnight.
    const std::string today = dayOf(challengeClock(clock_.nowSeconds()));

    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>meridoka ranking</title><style>"
         << kPageStyle << "</style></head><body>\n<h1>meridoka: the shared ranking</h1>\n<nav>";
    for (const DataSet& other : dataSets_) {
        html << "<a href=\"/?dataset=" << htmlEscaped(other.name) << "\">" << htmlEscaped(other.name)
             << "</a>";
    }
    if (!options_.webFolder.empty()) html << "<a href=\"/play/\">play</a>";
    html << "</nav>\n";
    // Appends one section to the shared stream, so the order of the calls is the order on the
    // page. An empty day stands for the open ranking.
    auto table = [&](const std::string& title, const std::string& day) {
        html << "<h2>" << htmlEscaped(title) << "</h2>\n";
        const std::vector<RankingRow> rows = store_.ranking(set->digest, day, kPageRows, 0);
        if (rows.empty()) {
            html << "<p class=\"note\">No result yet.</p>\n";
            // Leaves this section only; the rest of the page is still written.
            return;
        }
        std::vector<RaceLine> lines;
        for (const RankingRow& row : rows) {
            // Rows come in the store's order, so the picture takes the first kRaceLines of them. A
            // race that cannot be parsed becomes an empty one, which keeps its place here but is
            // skipped by racePicture: with two such rows among the first, two fewer lines are
            // drawn. When none can be drawn the picture is an empty string and the table stands
            // alone.
            if (static_cast<int>(lines.size()) == kRaceLines) break;
            lines.push_back({row.rank, row.name, row.score,
                             parseRace(row.race).value_or(std::vector<RacePoint>{})});
        }
        html << racePicture("The score over the time of play of the top games: " + title, lines);
        html << "<table><tr><th class=\"n\">#</th><th>name</th><th class=\"n\">score</th>"
                "<th class=\"n level\">level</th><th class=\"date\">date</th><th></th></tr>\n";
        for (const RankingRow& row : rows) {
            // A path without a host, used both for the download and as the replay parameter of the
            // web game.
            const std::string link = "/recordings/" + row.recording;
            html << "<tr><td class=\"n\">" << row.rank << "</td><td class=\"name\">"
                 << htmlEscaped(row.name) << "</td><td class=\"n\">" << row.score
                 << "</td><td class=\"n level\">" << row.level << "</td><td class=\"date\" title=\""
                 << htmlEscaped("the recording claims " + row.claimed) << "\">"
                 << htmlEscaped(row.played) << "</td><td><a href=\"" << link << "\">recording</a>";
            // The web game is linked only when a folder for it is configured.
            if (!options_.webFolder.empty()) {
                html << " <a href=\"/play/?replay=" << link << "\">watch</a>";
            }
            html << " <a href=\"/race/" << row.recording << "\">race</a>";
            html << "</td></tr>\n";
        }
        html << "</table>\n";
    };
    table("Data set " + set->name, "");
    table("Today's challenge (" + today + ")", today);
    html << "<p class=\"note\">Every row is one game, a recording this server replayed with the "
            "game's own engine on this data set: the game was played to that score, from a clock "
            "the server dealt (or, for a game played offline, one of the minutes before it "
            "arrived), and the same game ranks once, under its first sender's name. The date is "
            "the server's (the ticket's clock, or the result's arrival); the recording's own "
            "claim shows when you point at it. Who pressed the keys, no replay can tell.</p>\n"
            "</body></html>\n";
    Answer out;
    out.body = html.str();
    out.contentType = "text/html; charset=utf-8";
    return out;
}

namespace {

// The address a player's program reaches this server at, as the request named it: its Host
// header when that is a plain host name or address (with a port), else a stand-in to replace.
std::string serverAddress(const std::string& host, bool https) {
    bool plain = !host.empty() && host.size() <= 255;
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
        plain = plain && allowed;
    }
    return std::string(https ? "https://" : "http://") + (plain ? host : "SERVER");
}

}  // namespace

// The host and https arguments shape only the commands shown to the player; the page's own links
// are relative and work without them.
Answer Service::racePage(const std::string& sha, const std::string& host, bool https) {
    std::optional<std::string> body;
    try {
        // Only the presence of the recording matters here; its bytes are not used. An unreachable
        // database is answered with 503, so that it is not mistaken for a recording that does not
        // exist, which gets 404.
        body = store_.recording(sha);
    } catch (const StoreUnavailable&) {
        return refusal({503, "unavailable", "the ranking's database cannot be reached now"});
    }
    if (!body) return refusal({404, "not-found", "no such recording"});
    // The command runs on the player's own machine, so it needs the full address, unlike the links
    // further down.
    const std::string recording = serverAddress(host, https) + "/recordings/" + sha;
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>meridoka: race a game</title><style>"
         << kPageStyle << "code{word-break:break-all}</style></head><body>\n<h1>Race this game</h1>\n"
         << "<p class=\"note\">Play beside this game as it was played: it replays in a second well "
            "beside yours, in step with your game, its score under it. In the window:</p>\n"
         << "<p><code>meridoka --ghost " << htmlEscaped(recording) << "</code></p>\n"
         << "<p class=\"note\">On the day's challenge (<code>meridoka --challenge "
         << htmlEscaped(serverAddress(host, https)) << "</code>) the day's best game races beside "
            "yours without being named. A game of another data set, or on today's challenge one "
            "from another day, is refused with the reason.</p>\n"
         << "<nav><a href=\"/recordings/" << sha << "\">recording</a>";
    // Watching and racing in the page open the same web game and differ only in the parameter:
    // replay or ghost.
    if (!options_.webFolder.empty()) {
        html << "<a href=\"/play/?replay=/recordings/" << sha << "\">watch</a>"
             << "<a href=\"/play/?ghost=/recordings/" << sha << "\">race in the page</a>";
    }
    html << "<a href=\"/\">ranking</a></nav>\n</body></html>\n";
    Answer out;
    out.body = html.str();
    out.contentType = "text/html; charset=utf-8";
    return out;
}
