// The PostgreSQL store: a few connections shared by the server's threads; a connection lost
// (the database restarted) is made anew at its next use, and while that fails the store is
// unavailable. Servers behind one proxy share the database: the migrations run under an
// advisory lock, and a recording submitted to two of them at once is still ranked once.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "server/store.h"

namespace {

// Keeps ranked results in PostgreSQL through a fixed pool of connections. A public method takes a
// Lease, which blocks until a connection is idle, and sends its statements through that
// Connection, whose run and plain turn a failed statement into StoreUnavailable, StoreFull or a
// plain runtime_error. Writes that belong together, in add and migrate, run inside a Transaction
// that rolls back unless its commit succeeded. The pool's mutex is held just while a connection is
// taken or given back, so threads with different connections work side by side.
constexpr long long kMigrationLock = 0x6d657269646f6b61;  // "meridoka"

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Owns one libpq connection, opened at the first get and not at construction, so a large pool
// costs one connection until several threads need one at once. It has no lock of its own: the
// Lease that holds it keeps other threads off.
class Connection {
public:
    explicit Connection(const std::string& url) : url_(url) {}
    ~Connection() {
        if (conn_) PQfinish(conn_);
    }

    // A connection that answers, made anew when the old one broke.
    PGconn* get() {
        // PQstatus tells what libpq last noticed, without asking the server. After a restart of
        // the database the next statement can still go out on the old connection and fail with
        // StoreUnavailable; the get after that sees the bad status and connects again.
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return conn_;
        if (conn_) PQfinish(conn_);
        conn_ = PQconnectdb(url_.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish frees it.
            // Clearing conn_ then keeps the destructor and the next get from finishing the same
            // connection twice.
            const std::string message = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreUnavailable("postgresql: " + message);
        }
        return conn_;
    }

    // Runs sql with text parameters (the ones listed in binary are sent as bytes).
    Result run(const char* sql, const std::vector<std::string>& params,
               const std::vector<bool>& binary = {}) {
        PGconn* conn = get();
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (std::size_t i = 0; i < params.size(); ++i) {
            values.push_back(params[i].data());
            lengths.push_back(static_cast<int>(params[i].size()));
            // A binary list shorter than params means text for the rest. The lengths matter for
            // binary values alone: libpq reads a text value up to its terminating zero.
            formats.push_back(i < binary.size() && binary[i] ? 1 : 0);
        }
        Result result(PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr,
                                   values.data(), lengths.data(), formats.data(), 0),
                      &PQclear);
        check(result.get());
        return result;
    }

    // PQexec, unlike PQexecParams, takes several statements separated by semicolons, so a
    // migration's whole text can go through in one call.
    Result plain(const char* sql) {
        Result result(PQexec(get(), sql), &PQclear);
        check(result.get());
        return result;
    }

private:
    void check(PGresult* result) {
        // A null result counts as a fatal error; it has no SQLSTATE, so code stays empty and the
        // message comes from the connection instead.
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state ? state : "";
        // Class 08 is a lost connection, 57P a shutdown, 53 lack of resources.
        if (PQstatus(conn_) != CONNECTION_OK || code.rfind("08", 0) == 0 ||
            code.rfind("57P", 0) == 0 || code == "53300") {
            throw StoreUnavailable("postgresql: " + message);
        }
        // 53100 is PostgreSQL's disk_full.
        if (code == "53100") throw StoreFull("postgresql: " + message);
        throw std::runtime_error("postgresql: " + message);
    }

    std::string url_;
    PGconn* conn_ = nullptr;
};

// A method that holds a Lease must not call another public method of the store: that one asks for
// a second connection and, with a pool of one, waits forever.
class PostgresStore final : public Store {
public:
    // connections must be at least 1, or the Lease here has nothing to wait for. This Lease's
    // first statement makes the first real connection, so an unreachable database leaves the
    // constructor as StoreUnavailable.
    PostgresStore(const std::string& url, int connections) {
        for (int i = 0; i < connections; ++i) pool_.push_back(std::make_unique<Connection>(url));
        for (auto& c : pool_) idle_.push_back(c.get());
        Lease lease(*this);
        migrate(lease.connection());
    }

    // Inserts first and looks up after, so that two servers cannot both find a game missing and
    // both rank it. ON CONFLICT DO NOTHING waits for a rival transaction holding the same key and
    // adds nothing if that one commits; at PostgreSQL's default isolation the look-ups that follow
    // then see its row.
    StoredResult add(const ResultRow& row, const std::string& recording) override {
        Lease lease(*this);
        Connection& c = lease.connection();
        // Declared after the lease and so destroyed before it: the ROLLBACK of a failed add is
        // sent before another thread can get the connection.
        Transaction transaction(c);
        c.run("INSERT INTO recordings (sha256, body, size) VALUES ($1, $2, $3)"
              " ON CONFLICT DO NOTHING",
              {row.recording, recording, std::to_string(recording.size())}, {false, true, false});
        Result inserted = c.run(
            "INSERT INTO results (recording, dataset, challenge, name, score, level, played, seed,"
            " accepted_at, game, ticket, claimed, ended, race)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)"
            " ON CONFLICT DO NOTHING",
            {row.recording, row.dataset, row.challenge, row.name, std::to_string(row.score),
             std::to_string(row.level), row.played, std::to_string(row.seed),
             std::to_string(row.acceptedAt), row.game, row.ticket, row.claimed,
             std::to_string(row.ended), row.race});
        StoredResult result;
        // PQcmdTuples gives the number of rows as text: "1" when the result went in, "0" when a
        // conflict held it back.
        if (std::string(PQcmdTuples(inserted.get())) == "1") {
            result = rowOf(c, kRowByRecordingQuery, {row.recording}).value();
        } else {
            // Nothing added: the game or the recording has its row, or the ticket was used.
            std::optional<StoredResult> known = rowOf(c, kRowByGameQuery, {row.dataset, row.game});
            if (!known) known = rowOf(c, kRowByRecordingQuery, {row.recording});
            if (known) {
                result = *known;
                result.duplicate = true;
            } else {
                // Neither the game nor the recording has a row here, so the recording inserted
                // above would be kept for no result. NOT EXISTS spares it should a result refer to
                // it after all.
                c.run("DELETE FROM recordings WHERE sha256 = $1"
                      " AND NOT EXISTS (SELECT 1 FROM results WHERE recording = $1)",
                      {row.recording});
                result.ticketReused = true;
            }
        }
        transaction.commit();
        return result;
    }

    std::optional<StoredResult> find(const std::string& recordingSha) override {
        Lease lease(*this);
        return rowOf(lease.connection(), kRowByRecordingQuery, {recordingSha});
    }

    std::optional<StoredResult> findGame(const std::string& dataset, const std::string& game) override {
        Lease lease(*this);
        return rowOf(lease.connection(), kRowByGameQuery, {dataset, game});
    }

    std::vector<RankingRow> ranking(const std::string& dataset, const std::string& challenge,
                                    int limit, std::int64_t offset) override {
        Lease lease(*this);
        Result result = lease.connection().run(
            kRankingQuery, {dataset, challenge, std::to_string(limit), std::to_string(offset)});
        std::vector<RankingRow> rows;
        for (int i = 0; i < PQntuples(result.get()); ++i) {
            RankingRow row;
            // Counted from the offset, not read from the query: with offset 20 the first row gets
            // 20 + 0 + 1 = 21.
            row.rank = offset + i + 1;
            row.name = PQgetvalue(result.get(), i, 0);
            row.score = std::atoi(PQgetvalue(result.get(), i, 1));
            row.level = std::atoi(PQgetvalue(result.get(), i, 2));
            row.played = PQgetvalue(result.get(), i, 3);
            row.claimed = PQgetvalue(result.get(), i, 4);
            row.recording = PQgetvalue(result.get(), i, 5);
            row.race = PQgetvalue(result.get(), i, 6);
            rows.push_back(row);
        }
        return rows;
    }

    std::string ticketKey(const std::string& candidate) override {
        Lease lease(*this);
        Connection& c = lease.connection();
        // The first server to insert decides the key. A later insert changes nothing, and the
        // SELECT then gives that server the key already held, not its own candidate.
        c.run("INSERT INTO server_keys (name, secret) VALUES ('tickets', $1) ON CONFLICT DO NOTHING",
              {candidate});
        Result result = c.run("SELECT secret FROM server_keys WHERE name = 'tickets'", {});
        return PQntuples(result.get()) == 1 ? std::string(PQgetvalue(result.get(), 0, 0)) : candidate;
    }

    std::optional<std::string> recording(const std::string& recordingSha) override {
        Lease lease(*this);
        Connection& c = lease.connection();
        // The body comes back as bytes.
        PGconn* conn = c.get();
        const char* values[] = {recordingSha.c_str()};
        // The last argument asks for a binary result, which run does not offer: as text, a bytea
        // value would arrive escaped. The length must come from PQgetlength because the body may
        // contain zero bytes.
        Result result(PQexecParams(conn, "SELECT body FROM recordings WHERE sha256 = $1", 1, nullptr,
                                   values, nullptr, nullptr, 1),
                      &PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            throw StoreUnavailable(std::string("postgresql: ") + PQerrorMessage(conn));
        }
        if (PQntuples(result.get()) == 0) return std::nullopt;
        return std::string(PQgetvalue(result.get(), 0, 0),
                           static_cast<std::size_t>(PQgetlength(result.get(), 0, 0)));
    }

    int schemaVersion() override {
        Lease lease(*this);
        return currentVersion(lease.connection());
    }

private:
    // One connection, taken from the idle ones for the time of one request.
    class Lease {
    public:
        explicit Lease(PostgresStore& store) : store_(store) {
            std::unique_lock<std::mutex> hold(store_.lock_);
            store_.returned_.wait(hold, [this] { return !store_.idle_.empty(); });
            connection_ = store_.idle_.back();
            store_.idle_.pop_back();
        }
        // The connection is back in idle_ and the mutex released before the notify, so the woken
        // thread can take it at once. One returned connection serves one waiter, hence notify_one.
        ~Lease() {
            {
                std::lock_guard<std::mutex> hold(store_.lock_);
                store_.idle_.push_back(connection_);
            }
            store_.returned_.notify_one();
        }
        Connection& connection() { return *connection_; }

    private:
        PostgresStore& store_;
        Connection* connection_;
    };

    struct Transaction {
        explicit Transaction(Connection& c) : c_(c) { c_.plain("BEGIN"); }
        ~Transaction() {
            if (done_) return;
            try {
                c_.plain("ROLLBACK");
            } catch (...) {
                // A broken connection has rolled back by itself.
            }
        }
        void commit() {
            // A COMMIT that throws leaves done_ false, and the destructor still tries a ROLLBACK.
            // If just the answer was lost, the row may be stored; the same game sent again then
            // comes back as a duplicate.
            c_.plain("COMMIT");
            done_ = true;
        }
        Connection& c_;
        bool done_ = false;
    };

    static int currentVersion(Connection& c) {
        Result result = c.plain("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        return std::atoi(PQgetvalue(result.get(), 0, 0));
    }

    static void migrate(Connection& c) {
        Transaction transaction(c);
        // The lock lasts until the transaction ends. It comes before the version is read, so a
        // second server starting at the same time waits here and then sees the migrations the
        // first one committed.
        c.plain(("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")").c_str());
        c.plain("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY,"
                " applied_at BIGINT NOT NULL)");
        const int current = currentVersion(c);
        for (const Migration& migration : postgresMigrations()) {
            // With current at 2 and migrations 1 to 3, just 3 runs. Since current is the highest
            // version applied, a migration added later under a lower number would be skipped.
            if (migration.version <= current) continue;
            c.plain(migration.sql);
            c.run("INSERT INTO schema_migrations (version, applied_at)"
                  " VALUES ($1, EXTRACT(EPOCH FROM now())::BIGINT)",
                  {std::to_string(migration.version)});
        }
        transaction.commit();
    }

    // The row a look-up query finds with these parameters, with its rank.
    static std::optional<StoredResult> rowOf(Connection& c, const char* sql,
                                             const std::vector<std::string>& params) {
        Result row = c.run(sql, params);
        if (PQntuples(row.get()) == 0) return std::nullopt;
        // The look-up queries must begin with the four values kRankQuery takes, in its order: data
        // set, challenge, score, id. Columns 4 to 6 are the recording, the name and the level.
        Result rank = c.run(kRankQuery, {PQgetvalue(row.get(), 0, 0), PQgetvalue(row.get(), 0, 1),
                                         PQgetvalue(row.get(), 0, 2), PQgetvalue(row.get(), 0, 3)});
        StoredResult result;
        result.rank = std::atoll(PQgetvalue(rank.get(), 0, 0));
        result.challenge = PQgetvalue(row.get(), 0, 1);
        result.score = std::atoi(PQgetvalue(row.get(), 0, 2));
        result.recording = PQgetvalue(row.get(), 0, 4);
        result.name = PQgetvalue(row.get(), 0, 5);
        result.level = std::atoi(PQgetvalue(row.get(), 0, 6));
        return result;
    }

    // pool_ owns the connections for the store's whole life; idle_ points at those not leased now.
    std::vector<std::unique_ptr<Connection>> pool_;
    std::vector<Connection*> idle_;
    std::mutex lock_;
    std::condition_variable returned_;
};

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string& url, int connections) {
    return std::make_unique<PostgresStore>(url, connections);
}
