"""Score files and game scripts for the end-to-end tests of the score records and the game over:
lines in the score file's layout, rankings that a game of 0 points enters, and scripts that play
whole games quickly."""

import re

# A game with the blocks falling at once, no title: it ends within a few thousand polls with 0
# points (the default data set clears only large groups).
FAST = ["/TITLE=0", "/SP=1"]
# Long enough for any fast game to end before the key arrives at the game-over wait.
GAME = "wait 200000 x"

LINE = re.compile(rb"^[-0-9 ]{5}0 .{12} .{8} .{8}\r\n$", re.S)


def score_line(score, name, date="89/01/01", time="12:00:00"):
    return b"%05d0 %12s %8s %8s\r\n" % (score, name.encode(), date.encode(), time.encode())


def ranking(scores, prefix="OLD"):
    """A score file whose row i has scores[i] and the name prefix + i."""
    return b"".join(score_line(s, "%s%d" % (prefix, i)) for i, s in enumerate(scores))


# Every row below zero: a game of 0 points enters at row 0.
BELOW_ZERO = [-1 - i for i in range(10)]


def rows_of(data):
    """The lines of a score file, each checked against the layout."""
    lines = data.splitlines(keepends=True)
    for line in lines:
        assert LINE.match(line), line
    return lines


def typed_name(letters):
    """The script keys that type a name and end it with return."""
    return " ".join(letters) + " CR"
