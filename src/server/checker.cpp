// The checker's child processes: fork, limits, exec, a wall clock, and the verdict read back.
#include "server/checker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

#include "platform/replay/address_sanitizer.h"

namespace fs = std::filesystem;

std::string programFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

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

    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> argvText{checkerPath_};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvText) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText{
        "MERIDOKA=" + fs::absolute(dataFolder, error).string(), "PATH=/nonexistent",
        "HOME=" + folder, "TMPDIR=" + folder, "XDG_DATA_HOME=" + folder,
        "XDG_CONFIG_HOME=" + folder, "LC_ALL=C"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) envText.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string errorPath = folder + "/stderr";

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    // vfork: the server has many threads and a large address space, which a fork copies for
    // every check (and concurrent forks wait for each other on it); the child below makes
    // system calls only, on values made before, and then execs or exits.
    const pid_t child = vfork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (child == 0) {
        // The child: limits, a private folder as its only place, and the checker.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        dup2(pipeFds[1], STDOUT_FILENO);
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing >= 0) dup2(nothing, STDIN_FILENO);
        const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors >= 0) dup2(errors, STDERR_FILENO);
        syscall(SYS_close_range, 3u, ~0u, 0u);  // no socket of the server's reaches the checker
        if (chdir(folder.c_str()) != 0) _exit(127);
        setLimit(RLIMIT_CPU, static_cast<rlim_t>(limits_.cpuSeconds));
#ifndef MERIDOKA_ADDRESS_SANITIZER
        setLimit(RLIMIT_AS, static_cast<rlim_t>(limits_.memoryBytes));
#endif
        setLimit(RLIMIT_FSIZE, static_cast<rlim_t>(limits_.fileBytes));
        setLimit(RLIMIT_NOFILE, 64);
        setLimit(RLIMIT_CORE, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits_.wallSeconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (result.output.size() < (1 << 16)) result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    if (result.timedOut) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = !result.timedOut && WIFEXITED(status);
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

std::string Checker::digestOf(const std::string& dataFolder) {
    free_.acquire();
    Run ran = run({"--digest"}, std::nullopt, dataFolder);
    free_.release();
    const std::optional<std::string> line = ran.exited ? lastLine(ran.output, "digest") : std::nullopt;
    return line ? *line : std::string();
}
