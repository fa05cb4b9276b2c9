// The queries both databases share (the schema's history is in migrations/, one list a database).
#include "server/store.h"

#include <stdexcept>

const char* const kRankingQuery =
    "SELECT name, score, level, played, claimed, recording, race FROM results"
    " WHERE dataset = $1 AND challenge = $2 ORDER BY score DESC, id LIMIT $3 OFFSET $4";

// Counts the rows ahead and adds one: with 500 (id 3), 500 (id 7) and 400 (id 1), the row with id
// 7 has one ahead of it and ranks 2.
const char* const kRankQuery =
    "SELECT COUNT(*) + 1 FROM results WHERE dataset = $1 AND challenge = $2"
    " AND (score > $3 OR (score = $3 AND id < $4))";

const char* const kRowByRecordingQuery =
    "SELECT dataset, challenge, score, id, recording, name, level FROM results WHERE recording = $1";

const char* const kRowByGameQuery =
    "SELECT dataset, challenge, score, id, recording, name, level FROM results"
    " WHERE dataset = $1 AND game = $2";

namespace {

struct Opener {
    const char* prefix;  // how an address of this store starts
    std::unique_ptr<Store> (*open)(const std::string& address, int connections);
};

std::unique_ptr<Store> sqliteAt(const std::string& address, int) {
    return openSqliteStore(address.substr(std::string("sqlite:").size()));
}

std::unique_ptr<Store> postgresAt(const std::string& address, int connections) {
    return openPostgresStore(address, connections);
}

// The one place that knows which store takes which address.
constexpr Opener kStores[] = {
    {"sqlite:", sqliteAt},
    {"postgresql://", postgresAt},
    {"postgres://", postgresAt},
};

}  // namespace

std::unique_ptr<Store> openStore(const std::string& address, int connections) {
    for (const Opener& store : kStores) {
        if (address.rfind(store.prefix, 0) == 0) return store.open(address, connections);
    }
    // libpq's own form: "host=... dbname=...".
    if (address.find("://") == std::string::npos && address.find('=') != std::string::npos) {
        return postgresAt(address, connections);
    }
    throw std::invalid_argument("no database takes the address " + address +
                                " (sqlite:FILE, postgresql://...)");
}
