// Placeholder until the routine is built.
#include "qelDonlp2State.h"

void qelDonlp2State::o8fin() { solchk(); }

void qelDonlp2State::solchk() {}
