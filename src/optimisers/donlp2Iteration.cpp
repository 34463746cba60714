// Placeholder until the routine is built.
#include "qelDonlp2State.h"

std::string qelDonlp2State::o8opti() { optite = -11.0f; return "not built"; }
