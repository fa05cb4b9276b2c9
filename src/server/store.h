// Where the ranked results live: SQLite (one file, the default) or PostgreSQL (many servers over
// one database), chosen by the scheme of the database's address. One schema, brought up to date
// by each database's own numbered migrations when a store is opened; a game ranks once, and its
// recording is kept once, under the SHA-256 of its canonical form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A result the checker has proven.
struct ResultRow {
    std::string recording;   // the SHA-256 of the recording's canonical form, 64 hex digits
    std::string dataset;     // the data set's digest ("sha256:...")
    std::string game;        // the game's identity (the checker's `game`): unique per data set
    std::string ticket;      // the single-use ticket it was dealt (its nonce), else empty
    std::string challenge;   // the day ("YYYY-MM-DD") of a daily challenge, else empty
    std::string name;
    std::int32_t score = 0;  // points
    std::int32_t level = 0;
    std::string played;      // when it was played, as the server knows it: "2027-01-04 08:38 UTC"
    std::string claimed;     // the date and time the recording claims ("YY/MM/DD HH:MM:SS")
    std::int64_t seed = 0;   // the clock the game's blocks came from
    std::int64_t ended = 0;  // the second of the game's own clock at which it ended
    std::int64_t acceptedAt = 0;  // seconds since 1970
    std::string race;        // its score over its clock, as the checker said it (race.h), or ""
};

// A ranked row, as add and the look-ups give it back.
struct StoredResult {
    std::int64_t rank = 0;   // 1 is the best, among the results of its data set and challenge
    bool duplicate = false;  // the game was ranked before: this is its row
    bool ticketReused = false;  // nothing was added: another game was ranked with its ticket
    std::string recording;
    std::string name;
    std::int32_t score = 0;
    std::int32_t level = 0;
    std::string challenge;
};

struct RankingRow {
    std::int64_t rank = 0;
    std::string name;
    std::int32_t score = 0;
    std::int32_t level = 0;
    std::string played;
    std::string claimed;
    std::string recording;
    std::string race;        // as ResultRow's: "" for a row ranked before races were noted
};

// The database cannot be reached now (the server answers 503 and tries again later).
struct StoreUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The database has no room for the row (nothing of it was written).
struct StoreFull : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Store {
public:
    virtual ~Store() = default;
    // Ranks the result and keeps its recording, in one transaction: returns once it is
    // committed. A game (or a recording) ranked before gives its own row back, marked
    // duplicate; a ticket another game was ranked with adds nothing (ticketReused).
    virtual StoredResult add(const ResultRow& row, const std::string& recording) = 0;
    // The row of a recording that is ranked already.
    virtual std::optional<StoredResult> find(const std::string& recordingSha) = 0;
    // The row of a game that is ranked already, by its data set and identity.
    virtual std::optional<StoredResult> findGame(const std::string& dataset, const std::string& game) = 0;
    // `limit` rows of a data set (of one challenge day, or the open ranking), from the one
    // after the best `offset`.
    virtual std::vector<RankingRow> ranking(const std::string& dataset, const std::string& challenge,
                                            int limit, std::int64_t offset) = 0;
    // The key the server signs its tickets with: the one the database holds, or `candidate`,
    // kept there from now on when it held none (so every server over one database shares it).
    virtual std::string ticketKey(const std::string& candidate) = 0;
    virtual std::optional<std::string> recording(const std::string& recordingSha) = 0;
    // The schema's version after the migrations ran.
    virtual int schemaVersion() = 0;
};

// Opens (creating it when missing) the SQLite file, in WAL mode. A write that finds the file
// locked waits up to busyMilliseconds, then the store is unavailable.
std::unique_ptr<Store> openSqliteStore(const std::string& file, int busyMilliseconds = 10000);
// Connects to PostgreSQL ("postgresql://..." or a libpq connection string) with up to
// `connections` connections. Throws StoreUnavailable when the first connection fails.
std::unique_ptr<Store> openPostgresStore(const std::string& url, int connections);

// The store an address names, by its scheme: "sqlite:FILE", "postgresql://..." or
// "postgres://..." (and a libpq "key=value ..." connection string). Throws StoreUnavailable when
// it cannot be opened, std::invalid_argument for an address no store takes.
std::unique_ptr<Store> openStore(const std::string& address, int connections);

// The migrations of each kind of database, in the order they run: version n's statements,
// from src/server/migrations/DIALECT/NNN_*.sql (built into the server).
struct Migration {
    int version;
    const char* name;  // the file's
    const char* sql;
};
const std::vector<Migration>& sqliteMigrations();
const std::vector<Migration>& postgresMigrations();

// The one query a ranking needs (served by the index the migrations make), in the placeholder
// form both databases take: $1 data set, $2 challenge day, $3 the number of rows, $4 the rows
// skipped.
extern const char* const kRankingQuery;
// The rank of a row: $1 data set, $2 challenge, $3 its score, $4 its id.
extern const char* const kRankQuery;
// A ranked row's fields for StoredResult, by $1 recording, or by $1 data set and $2 game.
extern const char* const kRowByRecordingQuery;
extern const char* const kRowByGameQuery;
