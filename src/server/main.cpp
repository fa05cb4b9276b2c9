// meridoka-server: one ranking for players anywhere, and every row a replayed game.
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/checker.h"
#include "server/http_front.h"
#include "server/metrics.h"
#include "server/service.h"
#include "server/store.h"

namespace fs = std::filesystem;

#ifndef MERIDOKA_PORT_VERSION
#define MERIDOKA_PORT_VERSION "unknown"
#endif

namespace {

const char* const kHelp =
    "usage: meridoka-server [OPTION]...\n"
    "\n"
    "The shared ranking of meridoka. Every result sent to it is a recording, which the server\n"
    "replays with the game's own engine against its own copy of the recording's data set; a\n"
    "result is ranked only when the replay reaches the score the recording claims.\n"
    "\n"
    "  --listen ADDR:PORT   where to answer (default 127.0.0.1:8090; port 0 takes a free one,\n"
    "                       said on standard output)\n"
    "  --data DIR           the server's folder: the SQLite database lives there\n"
    "                       (default $XDG_DATA_HOME/meridoka-server)\n"
    "  --database URL       PostgreSQL instead of SQLite (postgresql://user@host/db, or any\n"
    "                       libpq connection string): many servers may share one; or\n"
    "                       sqlite:FILE, another SQLite file\n"
    "  --dataset DIR        a further data set (a folder with a configuration and the files it\n"
    "                       names), ranked under the folder's name; may be given again.\n"
    "                       The default data set is the one installed with the game (beside\n"
    "                       the server in a build), and the checker, meridoka-server-check,\n"
    "                       is found beside the server or where it was installed\n"
    "  --web DIR            serve this folder (the web game) under /play/\n"
    "  --margin SECONDS     how long after its game ended a result of a game played offline\n"
    "                       (from a clock the server did not deal) may arrive (default 600)\n"
    "  --ticket-days N      how long after its ticket's clock a dealt game's result may\n"
    "                       arrive, in days (default 7)\n"
    "  --rate N             results taken from one address per minute (default 30; 0: no limit)\n"
    "  --workers N          checks at once (default: the number of cores it may run on)\n"
    "  --max-minutes N      the longest game replayed, in minutes of play (default 120)\n"
    "  --trusted-proxy ADDR[/BITS]  a proxy in front of the server (nginx): from these peers\n"
    "                       the client's address is taken from X-Forwarded-For, for the rate\n"
    "                       and the log; may be given again\n"
    "  --per-address N      connections at once from one address (default 32; a trusted\n"
    "                       proxy has no cap)\n"
    "  --log FILE           the access log, a line a request (default: standard error);\n"
    "                       opened again at SIGHUP\n"
    "  --version            the server's version\n"
    "  --help               this text\n"
    "\n"
    "Interface: POST /api/results (the recording as the body) answers JSON with the rank, or a\n"
    "refusal with its own status and a one-line reason: 400 malformed, 403 too long or a forged\n"
    "or foreign ticket, 409 unknown data set or a reused ticket, 410 an expired ticket, 412 a\n"
    "stale clock, a ticket's clock not the game's or a challenge over, 413 too large, 422 score\n"
    "differs, 429 rate limited, 503 database unreachable or busy, 507 disk full.\n"
    "GET /api/rankings[/DATASET][?day=YYYY-MM-DD][&limit=N][&after=RANK],\n"
    "GET /api/challenge (the day's start clock and ticket), POST /api/tickets (a clock and a\n"
    "single-use ticket for one game), GET /recordings/SHA256, GET / (the page),\n"
    "GET /healthz (the database answers), GET /metrics (Prometheus text).\n"
    "\n"
    "Players share their results with a server by naming it: MERIDOKA_SERVER=URL meridoka\n"
    "sends every ranked game's recording there, and meridoka --challenge URL plays the day's\n"
    "challenge, whose blocks are the same for everyone.\n";

struct Options {
    std::string address = "127.0.0.1";
    int port = 8090;
    std::string dataFolder;
    std::string database;
    std::vector<std::string> dataSets;
    ServiceOptions service;
    int workers = 0;
    int maxMinutes = 120;
    FrontOptions front;
    std::string logFile;
};

// Never returns, so the callers go on as if the value they checked were good.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "meridoka-server: %s (see meridoka-server --help)\n", message.c_str());
    std::exit(2);
}

// Takes a whole decimal number from 0 to 1000000; "12x", "-1" and an empty text are refused. A
// number too long for strtol comes back as the largest long and fails the range test too. The
// bound also keeps the cast to int exact.
int number(const char* text, const char* option) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 1000000) {
        usageError(std::string(option) + " takes a number");
    }
    return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        }
        if (option == "--version") {
            // As the game's programs say theirs: the game's version, then this edition's.
            std::printf("meridoka-server %s\nLinux edition %s\n", MERIDOKA_GAME_VERSION,
                        MERIDOKA_PORT_VERSION);
            std::exit(0);
        }
        if (i + 1 >= argc) usageError("unknown option or a missing value: " + option);
        const char* value = argv[++i];
        if (option == "--listen") {
            std::string text = value;
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos) usageError("--listen takes ADDR:PORT");
            options.address = text.substr(0, colon);
            if (options.address.size() > 2 && options.address.front() == '[') {
                options.address = options.address.substr(1, options.address.size() - 2);
            }
            options.port = number(text.c_str() + colon + 1, "--listen's port");
        } else if (option == "--data") {
            options.dataFolder = value;
        } else if (option == "--database") {
            options.database = value;
        } else if (option == "--dataset") {
            options.dataSets.push_back(value);
        } else if (option == "--web") {
            options.service.webFolder = value;
        } else if (option == "--margin") {
            options.service.clockMarginSeconds = number(value, "--margin");
        } else if (option == "--ticket-days") {
            options.service.ticketDays = number(value, "--ticket-days");
        } else if (option == "--rate") {
            options.service.ratePerMinute = number(value, "--rate");
        } else if (option == "--workers") {
            options.workers = number(value, "--workers");
        } else if (option == "--max-minutes") {
            options.maxMinutes = number(value, "--max-minutes");
        } else if (option == "--trusted-proxy") {
            if (!parseNetwork(value)) usageError("--trusted-proxy takes ADDR or ADDR/BITS");
            options.front.trustedProxies.push_back(value);
        } else if (option == "--per-address") {
            options.front.perAddress = std::max(1, number(value, "--per-address"));
        } else if (option == "--log") {
            options.logFile = value;
        } else {
            usageError("unknown option " + option);
        }
    }
    if (options.dataFolder.empty()) {
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (dataHome && *dataHome) {
            options.dataFolder = std::string(dataHome) + "/meridoka-server";
        } else if (home && *home) {
            options.dataFolder = std::string(home) + "/.local/share/meridoka-server";
        } else {
            usageError("no --data folder, and neither XDG_DATA_HOME nor HOME is set");
        }
    }
    return options;
}

// Where an installed copy keeps the game's data set and the checker, from the server's folder
// (the install rules say; these are the usual places).
#ifndef MERIDOKA_DATA_FROM_PROGRAM
#define MERIDOKA_DATA_FROM_PROGRAM "../share/meridoka"
#endif
#ifndef MERIDOKA_CHECKER_FROM_PROGRAM
#define MERIDOKA_CHECKER_FROM_PROGRAM "../libexec/meridoka"
#endif

// The data set installed with the game: beside the programs in a build, in the game's data
// folder in an installed copy.
std::string defaultDataFolder() {
    const fs::path here = programFolder();
    // The configuration file decides: if it lies beside the program, that folder is the data set.
    if (fs::exists(here / "meridoka.cfg")) return here.string();
    // From /usr/bin this gives /usr/share/meridoka. The path is tidied as text without looking at
    // the disk, so a missing folder shows up only when its digest is asked for.
    return (here / MERIDOKA_DATA_FROM_PROGRAM).lexically_normal().string();
}

// The checker: beside the server in a build, in the game's helper programs' folder installed.
std::string checkerProgram() {
    const fs::path here = programFolder();
    // Without a checker here, a server in /usr/bin looks for
    // /usr/libexec/meridoka/meridoka-server-check. If that is missing too, the first digest comes
    // back empty and main stops.
    if (fs::exists(here / "meridoka-server-check")) return (here / "meridoka-server-check").string();
    return (here / MERIDOKA_CHECKER_FROM_PROGRAM / "meridoka-server-check").lexically_normal().string();
}

// Freed memory goes back to the system: large blocks (bodies, answers) are mapped each on its
// own and unmapped when freed, and a few arenas serve the many threads, so that a flood of reads
// or uploads does not leave the server holding what it took.
void boundMemory() {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

// Every connection is a file descriptor: the soft limit goes up to the hard one.
void raiseOpenFiles() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A data set named on the command line must be one: a folder with the game's configuration.
void requireDataSet(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "meridoka-server: --dataset %s: no such folder\n", folder.c_str());
        std::exit(1);
    }
    if (!fs::is_regular_file(fs::path(folder) / "meridoka.cfg", error)) {
        std::fprintf(stderr, "meridoka-server: --dataset %s: no configuration (meridoka.cfg) in it\n",
                     folder.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    boundMemory();
    Options options = parse(argc, argv);
    raiseOpenFiles();
    for (const std::string& folder : options.dataSets) requireDataSet(folder);
    if (!options.logFile.empty()) {
        options.front.log = std::fopen(options.logFile.c_str(), "a");
        if (options.front.log == nullptr) {
            std::fprintf(stderr, "meridoka-server: cannot write the log %s: %s\n", options.logFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    if (const int removed = Checker::removeStaleFolders()) {
        std::fprintf(stderr, "meridoka-server: removed %d folders that checks of a stopped server left\n",
                     removed);
    }

    // The signals that end the server, and the one that opens its log again, wait for a thread
    // of their own; the checker's children get the ordinary ones back before they start.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The cores this process may run on (a service's CPUAffinity or taskset leaves fewer than
    // the machine has), so that the checks at once are as many as can truly run at once.
    cpu_set_t allowed;
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? std::max(1, CPU_COUNT(&allowed))
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    ReplayLimits limits;
    limits.maxPolls = static_cast<std::int64_t>(options.maxMinutes) * 60 * 300;
    options.service.maxGameSeconds = options.maxMinutes * 60;
    // A replay runs far faster than play; a minute of CPU covers the longest game allowed.
    limits.cpuSeconds = std::max(10, options.maxMinutes / 2);
    limits.wallSeconds = limits.cpuSeconds * 3 / 2;
    Checker checker(checkerProgram(), limits,
                    options.workers > 0 ? options.workers : cores);

    std::vector<DataSet> dataSets;
    auto addDataSet = [&](const std::string& name, const std::string& folder) {
        const std::string digest = checker.digestOf(folder);
        if (digest.empty()) {
            std::fprintf(stderr, "meridoka-server: cannot read the data set in %s\n", folder.c_str());
            std::exit(1);
        }
        dataSets.push_back({name, folder, digest});
        std::fprintf(stderr, "meridoka-server: data set %s (%s) %s\n", name.c_str(), folder.c_str(),
                     digest.c_str());
    };
    addDataSet("default", defaultDataFolder());
    for (const std::string& folder : options.dataSets) {
        addDataSet(fs::path(folder).lexically_normal().filename().string(), folder);
    }

    std::unique_ptr<Store> store;
    try {
        std::error_code error;
        if (options.database.empty()) fs::create_directories(options.dataFolder, error);
        store = openStore(options.database.empty() ? "sqlite:" + options.dataFolder + "/meridoka-server.sqlite"
                                                   : options.database,
                          std::max(4, cores));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "meridoka-server: %s\n", e.what());
        return 1;
    }

    SystemClock clock;
    Metrics metrics;
    MeteredChecker metered(checker, metrics);
    Service service(*store, metered, clock, dataSets, options.service);
    Store& kept = *store;
    HttpFront front(service, options.front, metrics,
                    [&kept] {
                        try {
                            kept.schemaVersion();
                            return true;
                        } catch (const std::exception&) {
                            return false;
                        }
                    },
                    [&checker] { return checker.waiting(); });
    const int port = front.bind(options.address, options.port);
    if (port < 0) {
        std::fprintf(stderr, "meridoka-server: cannot listen on %s:%d\n", options.address.c_str(),
                     options.port);
        return 1;
    }
    const std::string shown = options.address.find(':') != std::string::npos
                                  ? "[" + options.address + "]"
                                  : options.address;
    std::printf("meridoka-server: listening on http://%s:%d/ (%d checks at once)\n", shown.c_str(),
                port, checker.workers());
    std::fflush(stdout);

    // A stop takes no new connection or request, answers those in flight, then ends.
    // SIGHUP opens --log FILE again (after it was rotated away); SIGTERM or SIGINT stops.
    std::thread waiter([&front, ending, logFile = options.logFile] {
        int signal = 0;
        while (sigwait(&ending, &signal) == 0 && signal == SIGHUP) {
            if (logFile.empty()) continue;
            if (std::FILE* log = std::fopen(logFile.c_str(), "a")) {
                front.replaceLog(log);
            } else {
                std::fprintf(stderr, "meridoka-server: cannot open the log %s again: %s\n", logFile.c_str(),
                             std::strerror(errno));
            }
        }
        std::fprintf(stderr, "meridoka-server: stopping; answering the requests in flight\n");
        front.stop();
    });
    waiter.detach();
    const bool drained = front.serve();
    std::fprintf(stderr, drained ? "meridoka-server: stopped\n"
                                 : "meridoka-server: stopped; checks still running were left\n");
    std::fflush(nullptr);
    // Whatever still runs (a check past the bound) is left to end with the process.
    if (!drained) _exit(0);
    return 0;
}
