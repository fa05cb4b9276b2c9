-- The recordings, each kept once under its SHA-256, and the ranked results.
CREATE TABLE recordings (
  sha256 TEXT PRIMARY KEY,
  body BLOB NOT NULL,
  size INTEGER NOT NULL);
CREATE TABLE results (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  recording TEXT NOT NULL UNIQUE REFERENCES recordings(sha256),
  dataset TEXT NOT NULL,
  challenge TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  level INTEGER NOT NULL,
  played TEXT NOT NULL,
  seed INTEGER NOT NULL,
  accepted_at INTEGER NOT NULL);
