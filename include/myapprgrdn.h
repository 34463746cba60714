#ifndef myapprgrdn_h
#define myapprgrdn_h

#include "mysolvopt.h"

// Difference approximation of the gradient of fun at x (n reals) into g.
// f is fun(x), not evaluated again; deltax holds one signed relative step
// per coordinate. For an objective (obj != 0) small steps are raised to
// 2e-10 and taken as central differences, and a step that leaves the value
// unchanged is enlarged up to three times; for a constraint function
// (obj == 0) plain forward differences. Each coordinate of x is restored
// exactly before the next one is moved.
void apprgrdn(unsigned short n, double* g, double* x, double f,
              solvoptFunction fun, double* deltax, unsigned short obj);

#endif
