-- Each game's score over its clock, as the check noted it ("SECONDS:POINTS,..."), drawn beside
-- the ranking; rows ranked before have none.
ALTER TABLE results ADD COLUMN race TEXT NOT NULL DEFAULT '';
