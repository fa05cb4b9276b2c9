-- The recordings, each kept once under its SHA-256, and the ranked results.
CREATE TABLE recordings (
  sha256 TEXT PRIMARY KEY,
  body BYTEA NOT NULL,
  size INTEGER NOT NULL);
CREATE TABLE results (
  id BIGSERIAL PRIMARY KEY,
  recording TEXT NOT NULL UNIQUE REFERENCES recordings(sha256),
  dataset TEXT NOT NULL,
  challenge TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  level INTEGER NOT NULL,
  played TEXT NOT NULL,
  seed BIGINT NOT NULL,
  accepted_at BIGINT NOT NULL);
