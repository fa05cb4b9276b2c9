// Running the checker: each recording is replayed by meridoka-server-check in a process of its
// own, in a private temporary folder, under limits of CPU time, memory, file size, open files
// and wall-clock time, and at most as many at once as the machine has cores. The processes are
// forked by the checker's waiting form (check_serve.h), one kept for each worker, so that a
// check does not pay for starting a program.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include <sys/types.h>

struct ReplayLimits {
    int cpuSeconds = 60;               // RLIMIT_CPU
    std::int64_t memoryBytes = 512ll << 20;  // RLIMIT_AS (not in a sanitizer build)
    std::int64_t fileBytes = 4ll << 20;      // RLIMIT_FSIZE: the private score file and its copy
    int wallSeconds = 90;              // then the child is killed
    std::int64_t maxPolls = 2 * 3600 * 300;
};

// What the checker said, as its verdict line gives it.
struct CheckerVerdict {
    // held, differs, unranked, malformed, old, items, data, too-long, or, when the checker
    // itself did not answer: crashed (a signal or no verdict), timeout.
    std::string outcome;
    std::string reason;                 // the checker's own words, for the refusals it states
    std::map<std::string, std::string> fields;  // claimed, reached, level, seed, after, ...

    std::int64_t number(const std::string& key, std::int64_t otherwise = -1) const;
    std::string text(const std::string& key) const;
};

// What the rules need of a checker: a verdict on one recording against one data set. Blocks
// while every worker is busy; never throws for what the recording holds.
class ResultChecker {
public:
    virtual ~ResultChecker() = default;
    // digest: the data set's, as found when the server started (its data sets are its own and
    // do not change under it), so that a check does not hash the files again.
    virtual CheckerVerdict check(const std::string& recording, const std::string& dataFolder,
                                 const std::string& digest) = 0;
};

class Checker final : public ResultChecker {
public:
    // checkerPath: the meridoka-server-check program; workers: checks at once.
    Checker(std::string checkerPath, ReplayLimits limits, int workers);
    // Ends the waiting processes.
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // Replays the recording against the data set in dataFolder, in a child process.
    CheckerVerdict check(const std::string& recording, const std::string& dataFolder,
                         const std::string& digest) override;
    // The digest of the data set in dataFolder, as the game finds its files; empty when the
    // checker could not tell.
    std::string digestOf(const std::string& dataFolder);

    int workers() const { return workers_; }
    // Checks waiting for a worker now.
    int waiting() const { return waiting_.load(); }

    // Removes the private folders that checks of servers no longer running left behind (a
    // server killed mid-check cannot remove its own). Returns how many went.
    static int removeStaleFolders();

private:
    // A waiting checker (meridoka-server-check --serve) and the socket it is spoken to on.
    struct Waiting {
        pid_t pid = -1;
        int socket = -1;
    };
    Waiting startWaiting();
    static void endWaiting(Waiting& waiting);

    // Runs the checker with these arguments in a fresh private folder holding the recording
    // (when given); its standard output, or nothing when it did not end by itself.
    struct Run {
        std::string output;
        bool exited = false;   // ended by itself (any status)
        bool timedOut = false;
    };
    Run run(const std::vector<std::string>& arguments, const std::optional<std::string>& recording,
            const std::string& dataFolder);

    std::string checkerPath_;
    ReplayLimits limits_;
    int workers_;
    std::counting_semaphore<1024> free_;
    std::mutex idleMutex_;
    std::vector<Waiting> idle_;  // at most one for each worker
    std::atomic<int> waiting_{0};
};

// The folder the programs of this build sit in (where meridoka-server-check and the default
// data set are found).
std::string programFolder();
