#ifndef KESTRUM_TEST_SIMPLE_BOUNDS_SUPPORT_H
#define KESTRUM_TEST_SIMPLE_BOUNDS_SUPPORT_H

// Small bound-constrained problems with known minima for the simple-bounds
// optimisers: an objective from plain functions in a box, posed as the
// maximum-likelihood problem the run driver hands to every optimiser.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qelMaxLikeProblem.h"
#include "qelParameters.h"
#include "trBounds.h"
#include "trTestFunction.h"

namespace sbtest {

struct BoxProblem {
  BoxProblem(unsigned long n, TestFunction::Value f, TestFunction::Gradient g,
             const trVector& lower, const trVector& upper)
      : function(n, f, g), bounds(lower, upper, err),
        problem(&function, &bounds) {}
  qelError* err = NULL;
  TestFunction function;
  trBounds bounds;
  qelMaxLikeProblem problem;
};

// sum_i w_i (x_i - c_i)^2: minimum at the projection of c onto the box.
inline std::unique_ptr<BoxProblem> quadratic(const trVector& c,
                                             const trVector& w,
                                             const trVector& lower,
                                             const trVector& upper) {
  auto f = [c, w](const trVector& x) {
    qelReal v = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      v += w[i] * (x[i] - c[i]) * (x[i] - c[i]);
    }
    return v;
  };
  auto g = [c, w](const trVector& x) {
    trVector d(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) d[i] = 2.0 * w[i] * (x[i] - c[i]);
    return d;
  };
  return std::unique_ptr<BoxProblem>(
      new BoxProblem(c.size(), f, g, lower, upper));
}

// 100 (y - x^2)^2 + (1 - x)^2.
inline std::unique_ptr<BoxProblem> rosenbrock(const trVector& lower,
                                              const trVector& upper) {
  auto f = [](const trVector& v) {
    const qelReal a = v[1] - v[0] * v[0];
    return 100.0 * a * a + (1.0 - v[0]) * (1.0 - v[0]);
  };
  auto g = [](const trVector& v) {
    const qelReal a = v[1] - v[0] * v[0];
    return trVector{-400.0 * a * v[0] - 2.0 * (1.0 - v[0]), 200.0 * a};
  };
  return std::unique_ptr<BoxProblem>(new BoxProblem(2, f, g, lower, upper));
}

// Spoils the first candidate of a run of at most two iterations with the
// secant matrix: value call 3 (after the start and the first Cauchy point).
// With zeroStep the conjugate gradients accept the zero step at once and
// that value fails numerically; otherwise it is a NaN reported as a
// success, so that the ratio is not a number.
inline void spoilFirstCandidate(TestFunction& f, bool zeroStep) {
  qelParameters* s = qelParameters::the();
  s->setBTRMaxIter(2);
  s->setBTRExactHessian(0);
  if (zeroStep) {
    s->setTSFractionGradientRequired(2.0f);
    s->setTSExpTheta(0.0f);
    f.numericalFailureAt = 3;
    // Gradient call 1 is the start's; the accepted candidates' calls that
    // follow must not fail.
    f.onGradient = [&f](unsigned long call) {
      if (call >= 2) f.numericalFailureAt = 0;
    };
    return;
  }
  const TestFunction::Value value = f.value;
  f.value = [&f, value](const trVector& x) {
    return f.valuePoints.size() == 3 ? std::nan("") : value(x);
  };
}

}  // namespace sbtest

#endif
