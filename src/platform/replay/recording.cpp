// A run written down as a script, and the header comment of a recording.
#include "platform/replay/recording.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "config/config.h"
#include "config/datafile.h"
#include "machine/files.h"
#include "platform/headless/headless.h"
#include "platform/replay/sha256.h"

namespace {

constexpr const char* kFirstLine = "# meridoka 1.56 recording";

// Header values are kept on one line: a control byte, a byte above ASCII and "%" itself are
// written as %XX.
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= ' ' && c < 0x7F && c != '%') {
            out += static_cast<char>(c);
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        }
    }
    return out;
}

std::optional<std::string> unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) return std::nullopt;
        auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        i += 2;
    }
    return out;
}

std::string formatted(const char* format, const std::tm& moment) {
    char text[32];
    std::strftime(text, sizeof text, format, &moment);
    return text;
}

}  // namespace

std::string dataSetDigest() {
    const char* const names[] = {gConfig.CFG,      gConfig.BLOCKNAME, gConfig.CHRNAME,
                                 gConfig.EFSNAME,  gConfig.PANICNAME, gConfig.FONTNAME,
                                 "meridoka.r1",    "meridoka.g1",     "meridoka.b1"};
    Sha256 hash;
    for (const char* name : names) {
        hash.add(name);
        hash.add(std::string_view("\0", 1));
        std::string bytes;
        bool found = false;
        if (std::FILE* stream = openDataFile(name, "rb")) {
            found = true;
            char buffer[8192];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
            closeDataFile(stream);
        }
        hash.add(found ? std::to_string(bytes.size()) : std::string("-"));
        hash.add(std::string_view("\0", 1));
        hash.add(bytes);
    }
    return "sha256:" + hash.finishHex();
}

std::string clockText(const std::tm& moment) { return formatted("%Y-%m-%d %H:%M:%S", moment); }
std::string rankingDate(const std::tm& moment) { return formatted("%y/%m/%d", moment); }
std::string rankingTime(const std::tm& moment) { return formatted("%H:%M:%S", moment); }

// ---- The script ------------------------------------------------------------------------------

RecordingScript::RecordingScript(const std::tm& start, std::function<std::int64_t()> steadyMicroseconds)
    : steadyMicroseconds_(std::move(steadyMicroseconds)) {
    text_ = "clock " + clockText(start) + "\n";
    if (steadyMicroseconds_) lastEventAt_ = steadyMicroseconds_();
}

void RecordingScript::poll(bool keySeen) {
    ++polls_;
    if (keySeen && firstSeen_ < 0) firstSeen_ = polls_;
}

// A key the game saw at its k-th test after the last event is due k - 1 polls after it: the
// headless machine puts it in the buffer before that test. A key the game waited for without
// seeing it first is due after every test that found none, and may come later still: it is due
// as long after the last event as the player took, so that a replay waits as long at the title,
// the tables and the name entry as the player did.
void RecordingScript::keyTaken(KeyPress key) {
    std::int64_t wait = firstSeen_ >= 0 ? firstSeen_ - anchor_ - 1 : polls_ - anchor_;
    if (firstSeen_ < 0 && steadyMicroseconds_) {
        wait = std::max(wait, (steadyMicroseconds_() - lastEventAt_) / kPollMicroseconds);
    }
    add(wait, scriptTokenFor(key));
    // A key still in the buffer is seen again at the next test.
    firstSeen_ = -1;
}

void RecordingScript::effectWaitEnded() {
    // A key seen and not taken stands before the mark on the timeline: it would hold the mark
    // back. The game takes the keys it sees before it waits for an effect, so this does not
    // happen; should it, the key's place is kept and the mark left out.
    if (firstSeen_ >= 0) return;
    add(polls_ - anchor_, "aftereffect");
}

void RecordingScript::clockRead(const std::tm& moment) {
    if (firstSeen_ >= 0) return;  // as above: the clock line could not come before the key
    add(polls_ - anchor_, "clock " + clockText(moment));
}

std::string RecordingScript::text() const {
    const std::int64_t since = polls_ - anchor_;
    return since > 0 ? text_ + "wait " + std::to_string(since) + "\n" : text_;
}

void RecordingScript::add(std::int64_t waitPolls, const std::string& event) {
    if (waitPolls > 0) text_ += "wait " + std::to_string(waitPolls) + " ";
    text_ += event;
    text_ += "\n";
    anchor_ = polls_;
    if (steadyMicroseconds_) lastEventAt_ = steadyMicroseconds_();
}

// ---- The header ------------------------------------------------------------------------------

std::string formatRecording(const RecordingHeader& header, const std::string& script) {
    std::string text = std::string(kFirstLine) + ": a meridoka-headless script\n";
    text += "# recorded: " + header.recorded + "\n";
    for (const std::string& argument : header.arguments) {
        text += "# argument: " + escaped(argument) + "\n";
    }
    text += "# settings: " + escaped(header.settings) + "\n";
    if (!header.points) {
        text += "# result: none\n";
    } else {
        text += "# result: " + std::to_string(*header.points);
        if (!header.resultDate.empty()) text += " " + header.resultDate + " " + header.resultTime;
        text += "\n";
    }
    if (!header.dataSet.empty()) text += "# data: " + escaped(header.dataSet) + "\n";
    if (!header.ticket.empty()) text += "# ticket: " + escaped(header.ticket) + "\n";
    text += "# ranking-file: " + escaped(header.rankingName) + "\n";
    text += "# ranking: " + (header.ranking ? escaped(*header.ranking) : std::string("none")) + "\n";
    return text + script;
}

bool parseRecordingHeader(const std::string& text, RecordingHeader* header, std::string* error) {
    auto fail = [error](const std::string& message) {
        if (error != nullptr) *error = message;
        return false;
    };
    if (text.rfind(kFirstLine, 0) != 0) return fail("not a meridoka recording");
    *header = RecordingHeader{};
    bool sawResult = false;
    bool sawRanking = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && line.rfind("#", 0) == 0) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a copy with DOS line ends
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(2, colon - 2);
        const std::string value = line.substr(colon + 2);
        if (key == "recorded") {
            header->recorded = value;
        } else if (key == "argument" || key == "settings" || key == "ranking" ||
                   key == "ranking-file" || key == "data" || key == "ticket") {
            std::optional<std::string> plain = unescaped(value);
            if (!plain) return fail("a broken '" + key + "' line");
            if (key == "argument") header->arguments.push_back(*plain);
            if (key == "settings") header->settings = *plain;
            if (key == "ranking-file") header->rankingName = *plain;
            if (key == "data") header->dataSet = *plain;
            if (key == "ticket") header->ticket = *plain;
            if (key == "ranking") {
                sawRanking = true;
                if (value != "none") header->ranking = *plain;
            }
        } else if (key == "result") {
            sawResult = true;
            if (value == "none") continue;
            std::istringstream fields(value);
            std::int32_t points = 0;
            if (!(fields >> points)) return fail("a broken 'result' line");
            header->points = points;
            fields >> header->resultDate >> header->resultTime;
        }
    }
    if (!sawResult || !sawRanking) return fail("a recording without its result or ranking");
    return true;
}

std::string canonicalRecording(const std::string& text, std::size_t events, std::string* error) {
    RecordingHeader header;
    if (!parseRecordingHeader(text, &header, error)) return "";
    const std::string script = canonicalScript(text, events, error);
    if (script.empty()) return "";
    return formatRecording(header, script);
}

// ---- Getting a replay ready ------------------------------------------------------------------

namespace {

constexpr const char* kFolderPrefix = "meridoka-replay-";

// The process a replay folder's name names, or 0 when the name is none of ours.
pid_t ownerOf(const std::string& name) {
    if (name.rfind(kFolderPrefix, 0) != 0) return 0;
    const char* digits = name.c_str() + std::strlen(kFolderPrefix);
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    return end != digits && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Removes the replay folders of this user whose process is gone: a check or replay that was
// killed could not remove its own.
void removeStaleReplayFolders(const std::filesystem::path& temporary) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(temporary, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = ownerOf(name);
        if (owner == 0 || owner == ::getpid()) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours)
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

std::string gReplayFolder;

void removeOwnReplayFolder() { removeReplayFolder(gReplayFolder); }

}  // namespace

std::string shownFileName(const std::string& file) { return printableText(file, file.size()); }

bool readRecordingFile(const std::string& file, std::size_t maxBytes, std::string* text,
                       bool* tooLarge, std::string* error) {
    *tooLarge = false;
    bool over = false;
    if (!readWholeFileUpTo(file, maxBytes, *text, &over)) {
        *error = "cannot read '" + shownFileName(file) + "'";
        return false;
    }
    if (over) {
        *tooLarge = true;
        *error = shownFileName(file) + ": larger than " + std::to_string(maxBytes) +
                 " bytes, no recording";
        text->clear();
        return false;
    }
    return true;
}

std::string makeReplayFolder() {
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) return "";
    removeStaleReplayFolders(temporary);
    std::string pattern =
        (temporary / (kFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

void removeReplayFolder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

namespace {

// A file in a replay's new folder, written once: the folder is private and thrown away after
// the replay, so the file needs no atomic replacement nor a flush to the disk.
bool writeNewFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

bool prepareReplayText(const std::string& programPath, const std::string& text,
                       const std::string& folder, PreparedReplay* out, std::string* error) {
    auto fail = [error](const std::string& message) {
        if (error != nullptr) *error = message;
        return false;
    };
    out->script = text;
    std::string why;
    if (!parseRecordingHeader(out->script, &out->header, &why)) return fail(why);
    const std::string& name = out->header.rankingName;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        return fail("a recording without the name of its score file");
    }
    out->scoreFolder = folder;
    if (out->header.ranking && !writeNewFile((std::filesystem::path(folder) / name).string(),
                                             *out->header.ranking)) {
        return fail("cannot write the replay's ranking");
    }
    out->arguments.clear();
    out->arguments.push_back(programPath);
    for (const std::string& argument : out->header.arguments) out->arguments.push_back(argument);
    return true;
}

bool prepareReplay(const std::string& programPath, const std::string& file, PreparedReplay* out,
                   std::string* error) {
    std::string text;
    bool tooLarge = false;
    std::string why;
    if (!readRecordingFile(file, kRecordingMaxBytes, &text, &tooLarge, &why)) {
        if (error != nullptr) *error = why;
        return false;
    }
    const std::string folder = makeReplayFolder();
    if (folder.empty()) {
        if (error != nullptr) *error = "cannot make a folder for the replay";
        return false;
    }
    gReplayFolder = folder;
    std::atexit(removeOwnReplayFolder);
    if (!prepareReplayText(programPath, text, folder, out, &why)) {
        if (error != nullptr) *error = shownFileName(file) + ": " + printableText(why);
        return false;
    }
    return true;
}
