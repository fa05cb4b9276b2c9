// UNBUILT: placeholder so the library links while this part is written. Replace it whole.
#include "flow/flow.h"
#include <cstdio>
#include <cstdlib>



#define UNBUILT(name) (std::fprintf(stderr, "unbuilt: %s\n", name), std::abort())

int gameOver() { UNBUILT("gameOver"); }
int recordScore() { UNBUILT("recordScore"); }
void enterName(char*) { UNBUILT("enterName"); }
