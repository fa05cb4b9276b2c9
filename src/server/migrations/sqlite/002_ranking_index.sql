-- A ranking is read by data set and challenge, best score first, the earlier of two equal ones
-- above.
CREATE INDEX results_ranking ON results (dataset, challenge, score DESC, id);
