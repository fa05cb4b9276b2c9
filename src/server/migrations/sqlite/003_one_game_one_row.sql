-- A row is one game: its identity is unique per data set (rows from before it are each their own
-- game), a single-use ticket ranks one game, and the date shown is the server's, the
-- recording's own claim kept beside it. The key tickets are signed with lives here.
ALTER TABLE results ADD COLUMN game TEXT NOT NULL DEFAULT '';
UPDATE results SET game = 'recording:' || recording;
ALTER TABLE results ADD COLUMN ticket TEXT NOT NULL DEFAULT '';
ALTER TABLE results ADD COLUMN claimed TEXT NOT NULL DEFAULT '';
ALTER TABLE results ADD COLUMN ended INTEGER NOT NULL DEFAULT 0;
UPDATE results SET claimed = played,
  played = strftime('%Y-%m-%d %H:%M UTC', accepted_at, 'unixepoch');
CREATE UNIQUE INDEX results_game ON results (dataset, game);
CREATE UNIQUE INDEX results_ticket ON results (ticket) WHERE ticket <> '';
CREATE TABLE server_keys (name TEXT PRIMARY KEY, secret TEXT NOT NULL);
