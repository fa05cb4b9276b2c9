// The checker's waiting form: read a request, fork one check under its limits, answer, again.
#include "server/check_serve.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/replay/address_sanitizer.h"

namespace {

// Answers checks over one socket for as long as the server stays connected. Each request is a
// length line and a block of NUL-ended fields; it is run in a forked child whose stdout comes back
// through a pipe, and the answer is a status line followed by that output. The child inherits the
// already loaded program, so nothing is exec'd. Requests are handled strictly one after another:
// the child is reaped before its answer is sent and the next request read.
constexpr int kServer = STDIN_FILENO;  // the socket to the server, read and written

// Loops because a socket may deliver fewer bytes than asked for. End of file before the full size
// counts as failure; a size of 0 succeeds without reading.
bool readAll(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, into, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const char* from, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, from, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        from += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// The next request's fields, or nothing when the server has gone (or spoke out of turn).
std::optional<std::vector<std::string>> nextRequest() {
    std::string header;
    for (char c = 0; c != '\n';) {
        // Read byte by byte, so nothing of the body is consumed along with the length line.
        if (!readAll(kServer, &c, 1) || header.size() > 20) return std::nullopt;
        header += c;
    }
    char* end = nullptr;
    const unsigned long long length = std::strtoull(header.c_str(), &end, 10);
    if (end == header.c_str() || *end != '\n' || length > kCheckRequestBytes) return std::nullopt;
    std::string body(length, '\0');
    if (!readAll(kServer, body.data(), body.size())) return std::nullopt;
    std::vector<std::string> fields;
    for (std::size_t start = 0; start < body.size();) {
        const std::size_t nul = body.find('\0', start);
        // Each field needs its own NUL, the last one too: "5\n" followed by "ab\0c\0" splits into
        // "ab" and "c".
        if (nul == std::string::npos) return std::nullopt;
        fields.push_back(body.substr(start, nul - start));
        start = nul + 1;
    }
    // Folder, data set, CPU seconds, memory bytes, file size, wall seconds, then at least one
    // checker argument.
    if (fields.size() < 7) return std::nullopt;
    return fields;
}

// Soft and hard limit are set alike, so an unprivileged check cannot raise its own again.
void setLimit(int resource, rlim_t value) {
    rlimit limit{value, value};
    setrlimit(resource, &limit);
}

// The forked check: its folder, its standard files, its limits, then the checker itself.
[[noreturn]] void runCheck(std::vector<std::string>& fields, int output, pid_t waiting,
                           int (*checkMain)(int, char**)) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != waiting) _exit(127);  // the waiting process went before the line above
    // The ignored SIGPIPE set in serveChecks is inherited across fork.
    signal(SIGPIPE, SIG_DFL);
    const std::string& folder = fields[0];
    dup2(output, STDOUT_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    // Opened before the chdir below, as a relative folder would no longer resolve after it.
    const int errors = open((folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    // Closes everything from descriptor 3 up, including the original pipe ends; the output lives
    // on as stdout.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("MERIDOKA", fields[1].c_str(), 1);
    for (const char* name : {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        setenv(name, folder.c_str(), 1);
    }
    setLimit(RLIMIT_CPU, std::strtoull(fields[2].c_str(), nullptr, 10));
#ifndef MERIDOKA_ADDRESS_SANITIZER
    // A value of 0 leaves memory unlimited. AddressSanitizer reserves a huge address range, which
    // such a limit would refuse.
    if (const rlim_t memory = std::strtoull(fields[3].c_str(), nullptr, 10)) setLimit(RLIMIT_AS, memory);
#endif
    setLimit(RLIMIT_FSIZE, std::strtoull(fields[4].c_str(), nullptr, 10));
    setLimit(RLIMIT_NOFILE, 64);
    setLimit(RLIMIT_CORE, 0);
    static std::string program = "meridoka-server-check";
    std::vector<char*> argv{program.data()};
    for (std::size_t i = 6; i < fields.size(); ++i) argv.push_back(fields[i].data());
    argv.push_back(nullptr);
    // The closing null is not counted: seven fields give argc 2.
    std::exit(checkMain(static_cast<int>(argv.size() - 1), argv.data()));
}

// One check, and the answer to the server; false when the server has gone.
bool serveOne(std::vector<std::string>& fields, int (*checkMain)(int, char**)) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const pid_t waiting = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Signal number 0 marks a check that never started; the serving goes on.
        return writeAll(kServer, "killed 0 0\n", 11);
    }
    if (child == 0) runCheck(fields, pipeFds[1], waiting, checkMain);
    // While this copy of the write end stayed open, the pipe would never report end of file.
    close(pipeFds[1]);

    const long wallSeconds = std::strtol(fields[5].c_str(), nullptr, 10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wallSeconds);
    // The check's end, to wait for with the same deadline: one that closed its output can
    // still be running.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    std::string output;
    bool timedOut = false, serverGone = false, outputClosed = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // poll skips negative descriptors. A closed pipe left in the set would wake it at once on
        // every turn.
        pollfd fds[3] = {{outputClosed ? -1 : pipeFds[0], POLLIN, 0}, {kServer, POLLRDHUP, 0},
                         {ended, POLLIN, 0}};
        const int ready = poll(fds, 3, static_cast<int>(left.count()));
        // A timeout or an interrupted wait goes back to the deadline test above.
        if (ready <= 0) continue;
        if (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            serverGone = true;
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                outputClosed = true;
            } else if (output.size() < kCheckOutputBytes) {
                // Output past the limit is still read but dropped, so the child never blocks on a
                // full pipe.
                output.append(buffer, static_cast<std::size_t>(got));
            }
        }
        // Done once the output is read whole and the check has ended (or cannot be watched).
        if (outputClosed && (ended < 0 || fds[2].revents != 0)) break;
    }
    close(pipeFds[0]);
    if (ended >= 0) close(ended);
    // Killed before the wait, which would otherwise last as long as the child runs.
    if (timedOut || serverGone) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (serverGone) return false;
    // The last append may overshoot the limit by part of a buffer.
    output.resize(std::min(output.size(), kCheckOutputBytes));
    const std::string how = timedOut ? "timeout 0"
                            : WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                                                : "killed " + std::to_string(WTERMSIG(status));
    // A check that exits with 0 after 57 bytes is answered "exited 0 57\n" and then those bytes.
    const std::string answer = how + " " + std::to_string(output.size()) + "\n" + output;
    return writeAll(kServer, answer.data(), answer.size());
}

}  // namespace

int serveChecks(int (*checkMain)(int, char**)) {
    // Writing to a vanished server then fails in writeAll instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    while (std::optional<std::vector<std::string>> fields = nextRequest()) {
        if (!serveOne(*fields, checkMain)) break;
    }
    return 0;
}
