// Values that the feasible SQP routines share with the optimiser adaptor:
// the new-point flag of the user functions and three tolerances. They are
// defined here, with their initial values, until the adaptor's own source
// takes them over.

#include "mycfsqp.h"

int x_is_new = 1;
double objeps = -1.0;
double objrep = -1.0;
double gLgeps = -1.0;
