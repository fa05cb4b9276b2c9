// The schema and its history, shared by both databases.
#include "server/store.h"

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
        // A row is one game: its identity is unique per data set (rows from before it are
        // each their own game), a single-use ticket ranks one game, and the date shown is the
        // server's, the recording's own claim kept beside it.
        {3,
         "ALTER TABLE results ADD COLUMN game TEXT NOT NULL DEFAULT '';"
         "UPDATE results SET game = 'recording:' || recording;"
         "ALTER TABLE results ADD COLUMN ticket TEXT NOT NULL DEFAULT '';"
         "ALTER TABLE results ADD COLUMN claimed TEXT NOT NULL DEFAULT '';"
         "ALTER TABLE results ADD COLUMN ended INTEGER NOT NULL DEFAULT 0;"
         "UPDATE results SET claimed = played,"
         "  played = strftime('%Y-%m-%d %H:%M UTC', accepted_at, 'unixepoch');"
         "CREATE UNIQUE INDEX results_game ON results (dataset, game);"
         "CREATE UNIQUE INDEX results_ticket ON results (ticket) WHERE ticket <> '';"
         "CREATE TABLE server_keys (name TEXT PRIMARY KEY, secret TEXT NOT NULL);",
         "ALTER TABLE results ADD COLUMN game TEXT NOT NULL DEFAULT '';"
         "UPDATE results SET game = 'recording:' || recording;"
         "ALTER TABLE results ADD COLUMN ticket TEXT NOT NULL DEFAULT '';"
         "ALTER TABLE results ADD COLUMN claimed TEXT NOT NULL DEFAULT '';"
         "ALTER TABLE results ADD COLUMN ended BIGINT NOT NULL DEFAULT 0;"
         "UPDATE results SET claimed = played,"
         "  played = to_char(to_timestamp(accepted_at) AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI \"UTC\"');"
         "CREATE UNIQUE INDEX results_game ON results (dataset, game);"
         "CREATE UNIQUE INDEX results_ticket ON results (ticket) WHERE ticket <> '';"
         "CREATE TABLE server_keys (name TEXT PRIMARY KEY, secret TEXT NOT NULL);"},
    };
    return migrations;
}

const char* const kRankingQuery =
    "SELECT name, score, level, played, claimed, recording FROM results"
    " WHERE dataset = $1 AND challenge = $2 ORDER BY score DESC, id LIMIT $3 OFFSET $4";

const char* const kRankQuery =
    "SELECT COUNT(*) + 1 FROM results WHERE dataset = $1 AND challenge = $2"
    " AND (score > $3 OR (score = $3 AND id < $4))";

const char* const kRowByRecordingQuery =
    "SELECT dataset, challenge, score, id, recording, name, level FROM results WHERE recording = $1";

const char* const kRowByGameQuery =
    "SELECT dataset, challenge, score, id, recording, name, level FROM results"
    " WHERE dataset = $1 AND game = $2";
