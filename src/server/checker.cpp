// The checker's processes: the waiting checkers started and kept, a request for each check,
// a wall clock, and the verdict read back.
#include "server/checker.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "server/check_serve.h"

namespace fs = std::filesystem;

// Runs the checker program in a child process and turns what it prints into a verdict or a digest.
// check and digestOf both take a slot from free_, call run and give the slot back, so the number
// of children at once stays within the worker count. run makes a private folder, starts the child
// in it, reads its output through a pipe until the end or the deadline, and reaps it. lastLine
// then finds the answer in that output, and check splits it into outcome, fields and reason.
std::string programFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// The whole value has to be a decimal number: "120" gives 120, while "12x", an empty value and a
// missing key all give otherwise, so a caller cannot tell these apart.
std::int64_t CheckerVerdict::number(const std::string& key, std::int64_t otherwise) const {
    auto found = fields.find(key);
    if (found == fields.end()) return otherwise;
    char* end = nullptr;
    const long long value = std::strtoll(found->second.c_str(), &end, 10);
    return (end == found->second.c_str() || *end != '\0') ? otherwise : value;
}

std::string CheckerVerdict::text(const std::string& key) const {
    auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

Checker::Checker(std::string checkerPath, ReplayLimits limits, int workers)
    : checkerPath_(std::move(checkerPath)), limits_(limits), workers_(workers), free_(workers) {}

namespace {

// Soft and hard limit are set to the same value, so the checker cannot raise the soft one again.
void setLimit(int resource, rlim_t value) {
    rlimit limit{value, value};
    setrlimit(resource, &limit);
}

// The last line the checker printed that starts with `word `.
std::optional<std::string> lastLine(const std::string& output, const std::string& word) {
    std::optional<std::string> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind from position 0 matches only at the start of the line. With the word "verdict",
        // the line "verdict held level=3" gives "held level=3"; a later match replaces an earlier
        // one.
        if (line.rfind(word + " ", 0) == 0) found = line.substr(word.size() + 1);
    }
    return found;
}

// Where the checks' private folders go: $TMPDIR when it is set, else the memory file system
// (a check's files live for milliseconds, and the game's flushes of its score file cost nothing
// there), else the temporary folder.
fs::path scratchFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    // Making an entry in a folder needs both write and search permission on it.
    if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    std::error_code error;
    return fs::temp_directory_path(error);
}

// A check's private folder is named after the server that made it, so that the next start can
// tell a folder of a running server from one that a killed server left.
const std::string kFolderPrefix = "meridoka-check-";

bool serverRunning(pid_t pid) {
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.rfind("meridoka-server", 0) == 0;
}

}  // namespace

int Checker::removeStaleFolders() {
    int removed = 0;
    std::error_code error;
    const fs::path folder = scratchFolder();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0 || !entry.is_directory(error) || entry.is_symlink(error)) continue;
        const std::string rest = name.substr(kFolderPrefix.size());
        const std::size_t dash = rest.find('-');
        char* end = nullptr;
        const long pid = dash == std::string::npos ? 0 : std::strtol(rest.c_str(), &end, 10);
        bool stale;
        if (dash != std::string::npos && end == rest.c_str() + dash) {
            stale = !serverRunning(static_cast<pid_t>(pid));
        } else {
            // Named as servers before this one named them: stale once older than any check.
            const auto age = fs::file_time_type::clock::now() - entry.last_write_time(error);
            stale = !error && age > std::chrono::hours(1);
        }
        if (stale && fs::remove_all(entry.path(), error) > 0 && !error) ++removed;
    }
    return removed;
}

Checker::Waiting Checker::startWaiting() {
    Waiting waiting;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return waiting;
    // Everything the child needs is made before the fork: after it, only system calls.
    std::string program = checkerPath_;
    std::string serve = "--serve";
    char* argv[] = {program.data(), serve.data(), nullptr};
    std::vector<std::string> envText{"PATH=/nonexistent", "LC_ALL=C"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) envText.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // vfork: the server has many threads and a large address space, which a fork copies (and
    // concurrent forks wait for each other on it); the child makes system calls only, on
    // values made before, and then execs or exits.
    const pid_t child = vfork();
    if (child < 0) {
        close(sockets[0]);
        close(sockets[1]);
        return waiting;
    }
    if (child == 0) {
        // The waiting checker: the socket as its standard input and output, the server's
        // errors, no other file of the server's (no socket of a player reaches a check).
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(sockets[1], STDIN_FILENO);
        dup2(sockets[1], STDOUT_FILENO);
        syscall(SYS_close_range, 3u, ~0u, 0u);
        if (chdir("/") != 0) _exit(127);
        setLimit(RLIMIT_NOFILE, 64);
        setLimit(RLIMIT_CORE, 0);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(sockets[1]);
    waiting.pid = child;
    waiting.socket = sockets[0];
    return waiting;
}

void Checker::endWaiting(Waiting& waiting) {
    if (waiting.pid <= 0) return;
    close(waiting.socket);  // a waiting checker ends when its socket closes, and its check with it
    kill(waiting.pid, SIGKILL);
    while (waitpid(waiting.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    waiting = Waiting{};
}

Checker::~Checker() {
    for (Waiting& waiting : idle_) endWaiting(waiting);
}

namespace {

// Sends all of a request; false when the waiting checker is not there to take it.
bool sendAll(int socket, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t put = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

// The waiting checker's answer, "HOW STATUS LENGTH\n" and LENGTH bytes, read by the deadline;
// false when it did not come whole.
bool readAnswer(int socket, std::chrono::steady_clock::time_point deadline, std::string& how,
                std::string& output, bool& late) {
    std::string text;
    std::size_t wanted = std::string::npos;  // the answer's whole length, once its line is in
    char buffer[4096];
    while (text.size() < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            return false;
        }
        pollfd fd{socket, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready <= 0) continue;
        const ssize_t got = read(socket, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(got));
        const std::size_t line = text.find('\n');
        if (wanted == std::string::npos && line != std::string::npos) {
            std::istringstream words(text.substr(0, line));
            std::string status;
            std::size_t length = 0;
            if (!(words >> how >> status >> length) || length > kCheckOutputBytes) return false;
            wanted = line + 1 + length;
        } else if (wanted == std::string::npos && text.size() > 64) {
            return false;
        }
    }
    if (text.size() != wanted) return false;  // more than the answer: not the waiting checker's
    output = text.substr(text.find('\n') + 1);
    return true;
}

// The waiting checker's bound comes first; the server's own waits a little longer.
constexpr int kAnswerGraceSeconds = 10;

}  // namespace

Checker::Run Checker::run(const std::vector<std::string>& arguments,
                          const std::optional<std::string>& recording,
                          const std::string& dataFolder) {
    Run result;
    std::error_code error;
    std::string folder =
        (scratchFolder() / (kFolderPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(folder.data()) == nullptr) return result;
    struct Cleanup {
        std::string folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{folder};

    if (recording) {
        std::ofstream out(folder + "/recording.replay", std::ios::binary);
        out.write(recording->data(), static_cast<std::streamsize>(recording->size()));
        if (!out.flush()) return result;
    }

    std::string body;
    auto field = [&body](const std::string& text) { body.append(text).push_back('\0'); };
    field(folder);
    field(fs::absolute(dataFolder, error).string());
    field(std::to_string(limits_.cpuSeconds));
    field(std::to_string(limits_.memoryBytes));
    field(std::to_string(limits_.fileBytes));
    field(std::to_string(limits_.wallSeconds));
    for (const std::string& argument : arguments) field(argument);
    const std::string request = std::to_string(body.size()) + "\n" + body;

    Waiting waiting;
    {
        std::lock_guard<std::mutex> lock(idleMutex_);
        if (!idle_.empty()) {
            waiting = idle_.back();
            idle_.pop_back();
        }
    }
    // A waiting checker that went while it waited (killed from outside) is started anew.
    if (waiting.pid > 0 && !sendAll(waiting.socket, request)) endWaiting(waiting);
    if (waiting.pid <= 0) {
        waiting = startWaiting();
        if (waiting.pid <= 0) return result;
        if (!sendAll(waiting.socket, request)) {
            endWaiting(waiting);
            return result;
        }
    }

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(limits_.wallSeconds + kAnswerGraceSeconds);
    std::string how;
    bool late = false;
    if (!readAnswer(waiting.socket, deadline, how, result.output, late)) {
        endWaiting(waiting);
        result.output.clear();
        result.timedOut = late;
        return result;
    }
    result.exited = how == "exited";
    result.timedOut = how == "timeout";
    std::lock_guard<std::mutex> lock(idleMutex_);
    idle_.push_back(waiting);
    return result;
}

CheckerVerdict Checker::check(const std::string& recording, const std::string& dataFolder,
                              const std::string& digest) {
    ++waiting_;
    free_.acquire();
    --waiting_;
    Run ran;
    try {
        ran = run({"--max-polls", std::to_string(limits_.maxPolls), "--data-digest", digest,
                   "recording.replay"},
                  recording, dataFolder);
    } catch (...) {
        free_.release();
        throw;
    }
    free_.release();

    CheckerVerdict verdict;
    const std::optional<std::string> line = ran.exited ? lastLine(ran.output, "verdict") : std::nullopt;
    if (!line) {
        verdict.outcome = ran.timedOut ? "timeout" : "crashed";
        verdict.reason = ran.timedOut ? "the replay ran past its time" : "the checker did not answer";
        return verdict;
    }
    std::istringstream words(*line);
    words >> verdict.outcome;
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = word.substr(0, equals);
        if (key == "reason") {
            std::string rest;
            std::getline(words, rest);
            verdict.reason = word.substr(equals + 1) + rest;
            break;
        }
        verdict.fields[key] = word.substr(equals + 1);
    }
    return verdict;
}

// Waits for the same slots as check. A run that failed, was killed or printed no digest line gives
// an empty string, which main takes as an unreadable data set.
std::string Checker::digestOf(const std::string& dataFolder) {
    free_.acquire();
    Run ran = run({"--digest"}, std::nullopt, dataFolder);
    free_.release();
    const std::optional<std::string> line = ran.exited ? lastLine(ran.output, "digest") : std::nullopt;
    return line ? *line : std::string();
}
