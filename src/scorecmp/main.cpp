// scorecmp: the score file merge tool, a program of its own (it shares no code with the game).
#include "scorecmp/scorecmp.h"

int main() { return runScorecmp(); }
