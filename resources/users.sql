-- The template of the user database "users.db": the tables with their current columns and the first rows.
-- Built into the bundle at build time (tools/usersdb) and copied to the documents folder on the first start.

CREATE TABLE config (
  music INTEGER,
  sound INTEGER,
  theme INTEGER,
  tutorial_hint INTEGER DEFAULT 1,
  tutorial_undo INTEGER DEFAULT 1,
  puzzle_preview INTEGER DEFAULT 1,
  xmas_notification INTEGER DEFAULT 1,
  newpacks TEXT(255) DEFAULT '',
  config_version INTEGER DEFAULT 0,
  state TEXT(255) DEFAULT NULL,
  language INTEGER DEFAULT 0,
  never_reset_puzzle INTEGER DEFAULT 0
);
INSERT INTO config (music, sound, theme) VALUES (1, 1, 0);

CREATE TABLE profiles (
  pk INTEGER PRIMARY KEY,
  name TEXT,
  mode INTEGER,
  pack1 INTEGER,
  puzzle1 INTEGER,
  pack2 INTEGER,
  puzzle2 INTEGER,
  hintpoint INTEGER,
  hslot INTEGER DEFAULT 5,
  pack3 INTEGER DEFAULT 0,
  puzzle3 INTEGER DEFAULT 0
);
INSERT INTO profiles (pk, name, mode, pack1, puzzle1, pack2, puzzle2, hintpoint) VALUES (1, 'Player', 0, 5, 0, 5, 0, 3);

CREATE TABLE statistics (
  name TEXT,
  value REAL
);
INSERT INTO statistics VALUES ('relax.beginner.last.count', 0);
INSERT INTO statistics VALUES ('relax.intermediate.last.count', 0);
INSERT INTO statistics VALUES ('relax.advanced.last.count', 0);
INSERT INTO statistics VALUES ('relax.expert.last.count', 0);
INSERT INTO statistics VALUES ('relax.beginner.count', 0);
INSERT INTO statistics VALUES ('relax.intermediate.count', 0);
INSERT INTO statistics VALUES ('relax.advanced.count', 0);
INSERT INTO statistics VALUES ('relax.expert.count', 0);
INSERT INTO statistics VALUES ('relax.original.count', 0);
INSERT INTO statistics VALUES ('challenge.beginner.last.count', 0);
INSERT INTO statistics VALUES ('challenge.intermediate.last.count', 0);
INSERT INTO statistics VALUES ('challenge.advanced.last.count', 0);
INSERT INTO statistics VALUES ('challenge.expert.last.count', 0);
INSERT INTO statistics VALUES ('challenge.beginner.count', 0);
INSERT INTO statistics VALUES ('challenge.intermediate.count', 0);
INSERT INTO statistics VALUES ('challenge.advanced.count', 0);
INSERT INTO statistics VALUES ('challenge.expert.count', 0);
INSERT INTO statistics VALUES ('challenge.original.count', 0);
INSERT INTO statistics VALUES ('puzzlemaster.count', 0);
INSERT INTO statistics VALUES ('moves.count', 0);
INSERT INTO statistics VALUES ('puzzlemaster.in.a.row.count', 0);
INSERT INTO statistics VALUES ('puzzle.2star.in.a.row.count', 0);
INSERT INTO statistics VALUES ('puzzle.1star.in.a.row.count', 0);
INSERT INTO statistics VALUES ('multiplayer.puzzles.count', 0);
INSERT INTO statistics VALUES ('dailypuzzle.puzzles.count', 0);
INSERT INTO statistics VALUES ('relax.starterpack.count', 0);
INSERT INTO statistics VALUES ('challenge.starterpack.count', 0);
