// The schema and its history, shared by both databases.
#include "server/store.h"

// Supplies the table definitions for both databases and the two queries that read ranks from them.
// Migrations stand in rising version order, each pairing SQLite text with its PostgreSQL
// counterpart, so both reach the same columns under the same version. Within version 1, recordings
// comes first because results references it.
const std::vector<Migration>& schemaMigrations() {
    static const std::vector<Migration> migrations = {
        {1,
         "CREATE TABLE recordings ("
         "  sha256 TEXT PRIMARY KEY,"
         "  body BLOB NOT NULL,"
         "  size INTEGER NOT NULL);"
         "CREATE TABLE results ("
         "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
         "  recording TEXT NOT NULL UNIQUE REFERENCES recordings(sha256),"
         "  dataset TEXT NOT NULL,"
         "  challenge TEXT NOT NULL DEFAULT '',"
         "  name TEXT NOT NULL,"
         "  score INTEGER NOT NULL,"
         "  level INTEGER NOT NULL,"
         "  played TEXT NOT NULL,"
         "  seed INTEGER NOT NULL,"
         "  accepted_at INTEGER NOT NULL);",
         "CREATE TABLE recordings ("
         "  sha256 TEXT PRIMARY KEY,"
         "  body BYTEA NOT NULL,"
         "  size INTEGER NOT NULL);"
         "CREATE TABLE results ("
         "  id BIGSERIAL PRIMARY KEY,"
         "  recording TEXT NOT NULL UNIQUE REFERENCES recordings(sha256),"
         "  dataset TEXT NOT NULL,"
         "  challenge TEXT NOT NULL DEFAULT '',"
         "  name TEXT NOT NULL,"
         "  score INTEGER NOT NULL,"
         "  level INTEGER NOT NULL,"
         "  played TEXT NOT NULL,"
         "  seed BIGINT NOT NULL,"
         "  accepted_at BIGINT NOT NULL);"},
        // A ranking is read by data set and challenge, best score first, the earlier of two
        // equal ones above.
        {2, "CREATE INDEX results_ranking ON results (dataset, challenge, score DESC, id);",
         "CREATE INDEX results_ranking ON results (dataset, challenge, score DESC, id);"},
    };
    return migrations;
}

// The id settles equal scores, so the order is fixed and agrees with kRankQuery.
const char* const kRankingQuery =
    "SELECT name, score, level, played, recording FROM results"
    " WHERE dataset = $1 AND challenge = $2 ORDER BY score DESC, id LIMIT $3";

// Counts the rows ahead and adds one: with 500 (id 3), 500 (id 7) and 400 (id 1), the row with id
// 7 has one ahead of it and ranks 2.
const char* const kRankQuery =
    "SELECT COUNT(*) + 1 FROM results WHERE dataset = $1 AND challenge = $2"
    " AND (score > $3 OR (score = $3 AND id < $4))";
