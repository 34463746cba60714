// Difference gradient of the SolvOpt minimiser, used when the caller gives
// no gradient of the objective or of the maximal constraint residual.

#include "myapprgrdn.h"

#include <cmath>

#include "qelTypes.h"

void apprgrdn(unsigned short n, double* g, double* x, double f,
              solvoptFunction fun, double* deltax, unsigned short obj) {
  const double smallStep = 5e-15;
  const double objectiveStep = 2e-10;
  for (unsigned short i = 0; i < n; ++i) {
    const double xi = x[i];
    double d = qelMax<double>(smallStep, std::fabs(xi)) * deltax[i];
    const double sign = (deltax[i] >= 0.0) ? 1.0 : -1.0;
    bool central = false;
    if (obj != 0) {
      if (std::fabs(d) < objectiveStep) {
        d = sign * objectiveStep;
        central = true;
      }
    } else if (std::fabs(d) < smallStep) {
      d = sign * smallStep;
    }
    x[i] = xi + d;
    double fi = fun(x);
    if (obj != 0) {
      // A step too small to change the value is enlarged.
      for (int retry = 0; fi == f && retry < 3; ++retry) {
        d *= 10.0;
        x[i] = xi + d;
        fi = fun(x);
      }
    }
    g[i] = (fi - f) / d;
    if (central) {
      x[i] = xi - d;
      const double fb = fun(x);
      g[i] = ((f - fb) / d + g[i]) * 0.5;
    }
    x[i] = xi;
  }
}
