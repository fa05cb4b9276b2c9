// Where the ranked results live: SQLite (one file, the default) or PostgreSQL (many servers over
// one database). One schema, brought up to date by numbered migrations when a store is opened;
// a recording is kept once, under its SHA-256, and ranks at most one result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A result the checker has proven.
struct ResultRow {
    std::string recording;   // the recording's SHA-256, 64 hex digits
    std::string dataset;     // the data set's digest ("sha256:...")
    std::string challenge;   // the day ("YYYY-MM-DD") of a daily challenge, else empty
    std::string name;
    std::int32_t score = 0;  // points
    std::int32_t level = 0;
    std::string played;      // the ranking's date and time, "YY/MM/DD HH:MM:SS"
    std::int64_t seed = 0;   // the clock the game's blocks came from
    std::int64_t acceptedAt = 0;  // seconds since 1970
};

struct RankedResult {
    std::int64_t rank = 0;   // 1 is the best, among the results of its data set and challenge
    bool duplicate = false;  // the recording was ranked before: this is its row
};

struct RankingRow {
    std::int64_t rank = 0;
    std::string name;
    std::int32_t score = 0;
    std::int32_t level = 0;
    std::string played;
    std::string recording;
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
    // committed. A recording ranked before gives its own row back, marked duplicate.
    virtual RankedResult add(const ResultRow& row, const std::string& recording) = 0;
    // The rank of a recording that is ranked already.
    virtual std::optional<RankedResult> find(const std::string& recordingSha) = 0;
    // The best `limit` rows of a data set (of one challenge day, or the open ranking).
    virtual std::vector<RankingRow> ranking(const std::string& dataset, const std::string& challenge,
                                            int limit) = 0;
    virtual std::optional<std::string> recording(const std::string& recordingSha) = 0;
    // The schema's version after the migrations ran.
    virtual int schemaVersion() = 0;
};

// Opens (creating it when missing) the SQLite file, in WAL mode.
std::unique_ptr<Store> openSqliteStore(const std::string& file);
// Connects to PostgreSQL ("postgresql://..." or a libpq connection string) with up to
// `connections` connections. Throws StoreUnavailable when the first connection fails.
std::unique_ptr<Store> openPostgresStore(const std::string& url, int connections);

// The numbered migrations: version n's statements for each kind of database.
struct Migration {
    int version;
    const char* sqlite;
    const char* postgres;
};
const std::vector<Migration>& schemaMigrations();

// The one query a ranking needs (served by the index the migrations make), in the placeholder
// form both databases take: $1 data set, $2 challenge day, $3 the number of rows.
extern const char* const kRankingQuery;
// The rank of a row: $1 data set, $2 challenge, $3 its score, $4 its id.
extern const char* const kRankQuery;
