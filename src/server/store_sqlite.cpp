// The SQLite store: one file in WAL mode, one connection behind a lock, every commit on disk
// (synchronous FULL) before an answer of success.
#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>
#include <string>

#include "server/store.h"

namespace {

// What a failed call means to the server: no room (507), the file busy or out of reach for now
// (503), or a failure of its own.
[[noreturn]] void throwFor(int code, const std::string& message) {
    // The comparisons are with primary result codes, which sqlite3_errcode gives as long as
    // extended codes are not switched on for the connection. With them on, a variant such as
    // SQLITE_IOERR_WRITE would fall through to runtime_error.
    if (code == SQLITE_FULL) throw StoreFull(message);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_IOERR || code == SQLITE_CANTOPEN) {
        throw StoreUnavailable(message);
    }
    throw std::runtime_error("sqlite: " + message);
}

// Holds one prepared statement for the length of a scope. Parameters are bound by name with the
// dollar sign included, so SQL written with PostgreSQL's $1, $2 works here too, and a name used
// twice in a statement needs one bind.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // When this throws, the destructor does not run; nothing is left over, because a failed
        // prepare sets statement_ to null.
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(const char* name, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary such as
        // row.text(0) in rowOf may be passed.
        sqlite3_bind_text(statement_, index(name), text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(const char* name, const std::string& bytes) {
        sqlite3_bind_blob(statement_, index(name), bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(const char* name, std::int64_t value) {
        sqlite3_bind_int64(statement_, index(name), value);
        return *this;
    }
    // One step: true with a row to read, false when done.
    bool step() {
        // A lock that outlasts the busy timeout shows up here as SQLITE_BUSY and leaves through
        // fail as StoreUnavailable.
        const int status = sqlite3_step(statement_);
        if (status == SQLITE_ROW) return true;
        if (status == SQLITE_DONE) return false;
        fail();
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) {
        // Reading as a blob with an explicit size serves both text and recording bodies and keeps
        // zero bytes. SQLite gives a null pointer for NULL and for an empty blob; both become an
        // empty string.
        const void* bytes = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                     : std::string();
    }

private:
    int index(const char* name) { return sqlite3_bind_parameter_index(statement_, name); }
    [[noreturn]] void fail() { throwFor(sqlite3_errcode(db_), sqlite3_errmsg(db_)); }

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// lock_ guards the connection, while queueLock_ guards queue_ and writing_. The private methods
// that use the connection take no lock: their caller holds lock_, or is the constructor.
// std::mutex is not recursive, so a public method must not call another one while it holds lock_.
class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& file, int busyMilliseconds) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                    SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails. It carries the message,
            // which is copied before the handle is closed; closing a null handle does nothing.
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreUnavailable("cannot open " + file + ": " + message);
        }
        sqlite3_busy_timeout(db_, busyMilliseconds);
        execute("PRAGMA journal_mode=WAL");
        execute("PRAGMA synchronous=FULL");
        execute("PRAGMA foreign_keys=ON");
        migrate();
    }
    ~SqliteStore() override { sqlite3_close(db_); }

    // Results that arrive together are committed together: one transaction, one flush to the
    // disk, and every one of them answered once it is on the disk.
    StoredResult add(const ResultRow& row, const std::string& recording) override {
        // Lives on this thread's stack while the queue holds a pointer to it, which works because
        // add does not return before done is set.
        Pending mine{&row, &recording, {}, nullptr, false};
        std::unique_lock<std::mutex> queue(queueLock_);
        queue_.push_back(&mine);
        // The first thread to find no writer writes for all those queued. If A is writing when B
        // and C arrive, both wait; when A is done, one of them, say B, takes the batch {B, C}, and
        // C wakes to find its result ready.
        while (!mine.done) {
            if (writing_) {
                written_.wait(queue);
                continue;
            }
            writing_ = true;
            std::vector<Pending*> batch;
            batch.swap(queue_);
            // The queue is open during the write: results that arrive meanwhile gather there and
            // form the next batch. It also means lock_ is not taken while queueLock_ is held.
            queue.unlock();
            writeBatch(batch);
            queue.lock();
            writing_ = false;
            // All are woken, since the threads of this batch have to return and one of the newly
            // queued has to become the next writer.
            written_.notify_all();
        }
        if (mine.failure) std::rethrow_exception(mine.failure);
        return mine.result;
    }

    std::optional<StoredResult> find(const std::string& recordingSha) override {
        std::lock_guard<std::mutex> hold(lock_);
        return rowOf(kRowByRecordingQuery, recordingSha, "");
    }

    std::optional<StoredResult> findGame(const std::string& dataset, const std::string& game) override {
        std::lock_guard<std::mutex> hold(lock_);
        return rowOf(kRowByGameQuery, dataset, game);
    }

    std::vector<RankingRow> ranking(const std::string& dataset, const std::string& challenge,
                                    int limit, std::int64_t offset) override {
        std::lock_guard<std::mutex> hold(lock_);
        Statement query(db_, kRankingQuery);
        query.bind("$1", dataset).bind("$2", challenge).bind("$3", std::int64_t{limit});
        query.bind("$4", offset);
        std::vector<RankingRow> rows;
        while (query.step()) {
            RankingRow row;
            row.rank = offset + static_cast<std::int64_t>(rows.size()) + 1;
            row.name = query.text(0);
            row.score = static_cast<std::int32_t>(query.integer(1));
            row.level = static_cast<std::int32_t>(query.integer(2));
            row.played = query.text(3);
            row.claimed = query.text(4);
            row.recording = query.text(5);
            row.race = query.text(6);
            rows.push_back(row);
        }
        return rows;
    }

    std::string ticketKey(const std::string& candidate) override {
        std::lock_guard<std::mutex> hold(lock_);
        Statement(db_, "INSERT INTO server_keys (name, secret) VALUES ('tickets', $1)"
                       " ON CONFLICT DO NOTHING")
            .bind("$1", candidate)
            .step();
        Statement query(db_, "SELECT secret FROM server_keys WHERE name = 'tickets'");
        return query.step() ? query.text(0) : candidate;
    }

    std::optional<std::string> recording(const std::string& recordingSha) override {
        std::lock_guard<std::mutex> hold(lock_);
        Statement query(db_, "SELECT body FROM recordings WHERE sha256 = $1");
        query.bind("$1", recordingSha);
        if (!query.step()) return std::nullopt;
        return query.text(0);
    }

    int schemaVersion() override {
        std::lock_guard<std::mutex> hold(lock_);
        return currentVersion();
    }

private:
    // One waiting add. A null failure means that result holds the answer.
    struct Pending {
        const ResultRow* row;
        const std::string* recording;
        StoredResult result{};
        std::exception_ptr failure;
        bool done = false;
    };

    void writeBatch(const std::vector<Pending*>& batch) {
        std::lock_guard<std::mutex> hold(lock_);
        try {
            Transaction transaction(*this);
            // Rows go in by order of arrival, and each sees those before it: a game sent twice in
            // one batch is ranked once and then reported as a duplicate. A rank counts just the
            // rows already in, so 500 points followed by 900 can both be told rank 1.
            for (Pending* pending : batch) pending->result = insert(*pending->row, *pending->recording);
            transaction.commit();
        } catch (...) {
            // The transaction has rolled back by now, so nothing of the batch is stored and each
            // of its adds must fail, even those whose result was already filled in.
            for (Pending* pending : batch) pending->failure = std::current_exception();
        }
        // Set after a failure too, or the threads of the batch would wait forever.
        for (Pending* pending : batch) pending->done = true;
    }

    StoredResult insert(const ResultRow& row, const std::string& recording) {
        Statement(db_, "INSERT INTO recordings (sha256, body, size) VALUES ($1, $2, $3)"
                       " ON CONFLICT DO NOTHING")
            .bind("$1", row.recording)
            .bindBlob("$2", recording)
            .bind("$3", static_cast<std::int64_t>(recording.size()))
            .step();
        Statement insert(db_,
                         "INSERT INTO results (recording, dataset, challenge, name, score, level,"
                         " played, seed, accepted_at, game, ticket, claimed, ended, race)"
                         " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)"
                         " ON CONFLICT DO NOTHING");
        insert.bind("$1", row.recording).bind("$2", row.dataset).bind("$3", row.challenge);
        insert.bind("$4", row.name).bind("$5", std::int64_t{row.score});
        insert.bind("$6", std::int64_t{row.level}).bind("$7", row.played).bind("$8", row.seed);
        insert.bind("$9", row.acceptedAt).bind("$10", row.game).bind("$11", row.ticket);
        insert.bind("$12", row.claimed).bind("$13", row.ended).bind("$14", row.race).step();
        // sqlite3_changes speaks of the latest completed write, so it has to be read before
        // another INSERT or DELETE runs. It is 0 when a conflict held the row back.
        if (sqlite3_changes(db_) == 1) return rowOf(kRowByRecordingQuery, row.recording, "").value();
        // Nothing added: the game or the recording has its row, or the ticket was used.
        std::optional<StoredResult> known = rowOf(kRowByGameQuery, row.dataset, row.game);
        if (!known) known = rowOf(kRowByRecordingQuery, row.recording, "");
        if (known) {
            known->duplicate = true;
            return *known;
        }
        // No row has this game or this recording, so the ticket was the conflict; the recording
        // inserted above goes out again unless a result refers to it.
        Statement(db_, "DELETE FROM recordings WHERE sha256 = $1"
                       " AND NOT EXISTS (SELECT 1 FROM results WHERE recording = $1)")
            .bind("$1", row.recording)
            .step();
        StoredResult refused;
        refused.ticketReused = true;
        return refused;
    }

    struct Transaction {
        // IMMEDIATE takes the write lock at the start, where the busy timeout applies. A
        // transaction that began by reading could be refused at its first write without any wait.
        explicit Transaction(SqliteStore& store) : store_(store) { store_.execute("BEGIN IMMEDIATE"); }
        ~Transaction() {
            // The status is ignored because a destructor must not throw, and because SQLite may
            // have rolled back by itself already, as it can on a full disk.
            if (!done_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void commit() {
            store_.execute("COMMIT");
            done_ = true;
        }
        SqliteStore& store_;
        bool done_ = false;
    };

    void execute(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // The code is read before any further call on the connection can replace it. The
            // message is SQLite's memory, copied and then released ahead of the throw.
            const int code = sqlite3_errcode(db_);
            const std::string text = message ? message : "failed";
            sqlite3_free(message);
            throwFor(code, text + " in " + sql);
        }
    }

    int currentVersion() {
        Statement query(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        return query.step() ? static_cast<int>(query.integer(0)) : 0;
    }

    void migrate() {
        execute("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY,"
                " applied_at INTEGER NOT NULL)");
        // The version is read under the write lock, so a second process opening the file waits and
        // then finds the migrations done. They commit together: if version 3 fails after 2 ran,
        // the file stays at 1.
        Transaction transaction(*this);
        const int current = currentVersion();
        for (const Migration& migration : sqliteMigrations()) {
            if (migration.version <= current) continue;
            execute(migration.sql);
            Statement(db_, "INSERT INTO schema_migrations (version, applied_at)"
                           " VALUES ($1, strftime('%s','now'))")
                .bind("$1", std::int64_t{migration.version})
                .step();
        }
        transaction.commit();
    }

    // The row a look-up query finds ($1 and, when it takes one, $2), with its rank.
    std::optional<StoredResult> rowOf(const char* sql, const std::string& first, const std::string& second) {
        Statement row(db_, sql);
        row.bind("$1", first);
        // An empty second means the query has no $2.
        if (!second.empty()) row.bind("$2", second);
        if (!row.step()) return std::nullopt;
        Statement rank(db_, kRankQuery);
        // The first four columns feed kRankQuery. The score and the id are bound as integers
        // because SQLite does not compare a number with text by value.
        rank.bind("$1", row.text(0)).bind("$2", row.text(1)).bind("$3", row.integer(2));
        rank.bind("$4", row.integer(3));
        rank.step();
        StoredResult result;
        result.rank = rank.integer(0);
        result.challenge = row.text(1);
        result.score = static_cast<std::int32_t>(row.integer(2));
        result.recording = row.text(4);
        result.name = row.text(5);
        result.level = static_cast<std::int32_t>(row.integer(6));
        return result;
    }

    sqlite3* db_ = nullptr;
    std::mutex lock_;  // the connection
    std::mutex queueLock_;
    std::condition_variable written_;
    std::vector<Pending*> queue_;
    bool writing_ = false;
};

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& file, int busyMilliseconds) {
    return std::make_unique<SqliteStore>(file, busyMilliseconds);
}
