// A function of the scaled variables y = x / s over a function of x, for
// the optimisers of a problem whose variables are badly scaled.

#include "qelScaledFunction.h"

#include <cmath>

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelScoresFactor.h"
#include "trHessian.h"

// Presents a function of x as a function of y, with x_i = s_i y_i, by forwarding each call to the
// wrapped function and converting what goes in and out. Points and directions are multiplied by s
// on the way in; gradients are multiplied by s_i and Hessian entries by s_i s_j on the way out,
// while values, slopes and counts pass unchanged. The calls share one buffer for the converted
// point, which the next call overwrites.
qelScaledFunction::qelScaledFunction(trFunction* function, const trVector& scales)
    : qelWrappedFunction(function), s(scales), point(scales.size(), 0.0) {}

// Returns the member buffer, not a new vector, so the result holds only until the next call. With
// s = 1000, y = 0.5 gives x = 500; a variable beyond the end of the scales is taken as unscaled.
trVector& qelScaledFunction::pointOf(const trVector& y) {
  point.resize(y.size());
  for (unsigned long i = 0; i < y.size(); ++i) {
    point[i] = (i < s.size()) ? s[i] * y[i] : y[i];
  }
  return point;
}

// The chain rule, in place: df/dy_i = s_i df/dx_i, so 0.002 with s = 1000 becomes 2. The same
// product turns a direction in y into one in x, which is why the methods below also apply it to
// directions.
void qelScaledFunction::scaleGradient(trVector* g) const {
  if (g == NULL) return;
  for (unsigned long i = 0; i < g->size() && i < s.size(); ++i) {
    (*g)[i] *= s[i];
  }
}

// Works in place and returns the same matrix. Each pair is visited once, with j >= i, so that a
// symmetric entry is not scaled twice: 4 with scales 10 and 0.5 becomes 20.
trHessian* qelScaledFunction::scaleHessian(trHessian* h, qelError*& err) const {
  if (h == NULL) return NULL;
  const unsigned long n = h->getDimension();
  for (unsigned long i = 0; i < n && i < s.size(); ++i) {
    for (unsigned long j = i; j < n && j < s.size(); ++j) {
      // Two unit scales leave the entry as it is, so it is neither read nor written.
      if (s[i] == 1.0 && s[j] == 1.0) continue;
      const qelReal v = h->getElement(i, j, err);
      if (err != NULL) return NULL;
      h->setElement(i, j, v * s[i] * s[j], err);
      if (err != NULL) return NULL;
    }
  }
  return h;
}

qelReal qelScaledFunction::getFunction(trVector* y, qelBoolean* success,
                                       qelError*& err) {
  return wrapped->getFunction(&pointOf(*y), success, err);
}

trVector* qelScaledFunction::getGradient(trVector* y, trVector* grad,
                                         qelBoolean* success, qelError*& err) {
  trVector* g = wrapped->getGradient(&pointOf(*y), grad, success, err);
  scaleGradient(g);
  return g;
}

qelReal qelScaledFunction::getFunctionAndGradient(trVector* y, trVector* grad,
                                                  qelBoolean* success,
                                                  qelError*& err) {
  const qelReal value =
      wrapped->getFunctionAndGradient(&pointOf(*y), grad, success, err);
  // Only the gradient changes units: the value is that of the same function at the same point.
  scaleGradient(grad);
  return value;
}

qelReal qelScaledFunction::getFunctionBeforeGradient(trVector* y,
                                                     qelBoolean* success,
                                                     qelError*& err) {
  return wrapped->getFunctionBeforeGradient(&pointOf(*y), success, err);
}

trVector qelScaledFunction::getHessianTimesVector(trVector* y,
                                                  const trVector* v,
                                                  qelBoolean* success,
                                                  qelError*& err) {
  // S H S v: the product at x with s v, scaled again.
  trVector sv = *v;
  // sv is a copy because the scaling is done in place and v belongs to the caller.
  scaleGradient(&sv);
  trVector hv = wrapped->getHessianTimesVector(&pointOf(*y), &sv, success, err);
  scaleGradient(&hv);
  return hv;
}

trHessian* qelScaledFunction::computeHessian(trVector* y, trHessian& hessian,
                                             qelBoolean* success,
                                             qelError*& err) {
  trHessian* h = wrapped->computeHessian(&pointOf(*y), hessian, success, err);
  // On an error the matrix goes back as the wrapped function left it, still in the units of x.
  if (err != NULL) return h;
  return scaleHessian(h, err);
}

trHessian* qelScaledFunction::getCheapHessian(trVector* y, trHessian& hessian,
                                              qelBoolean* success,
                                              qelError*& err) {
  trHessian* h = wrapped->getCheapHessian(&pointOf(*y), hessian, success, err);
  if (err != NULL) return h;
  return scaleHessian(h, err);
}

trHessian* qelScaledFunction::getRobustBhhh(trVector* y, trHessian& hessian,
                                            qelBoolean* success,
                                            qelError*& err) {
  trHessian* h = wrapped->getRobustBhhh(&pointOf(*y), hessian, success, err);
  if (err != NULL) return h;
  return scaleHessian(h, err);
}

bool qelScaledFunction::getRobustBhhhAlong(
    trVector* y, const std::vector<trVector>& directions,
    std::vector<trVector>* products,
    std::vector<std::vector<qelReal> >* alongBoth, qelBoolean* success,
    qelError*& err) {
  if (y == NULL || products == NULL) {
    err = new qelErrNullPointer(y == NULL ? "trVector" : "std::vector");
    WARNING(err->describe());
    return false;
  }
  // An item's score along d in y is its score along s d in x: the sums
  // along both directions are the wrapped function's, its products are
  // scaled as a gradient is.
  std::vector<trVector> inX(directions);
  // With s = 10, a step of 1 in y is a step of 10 in x: an item's score of 0.3 in x gives 3 along
  // it, which is also its score in y.
  for (trVector& d : inX) scaleGradient(&d);
  if (!wrapped->getRobustBhhhAlong(&pointOf(*y), inX, products, alongBoth,
                                   success, err)) {
    return false;
  }
  for (trVector& p : *products) scaleGradient(&p);
  return true;
}

bool qelScaledFunction::getSlopesAlong(trVector* y,
                                       const std::vector<trVector>& directions,
                                       std::vector<qelReal>* slopes,
                                       qelBoolean* success, qelError*& err) {
  if (y == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return false;
  }
  std::vector<trVector> inX(directions);
  for (trVector& d : inX) scaleGradient(&d);
  // A slope is a derivative along a direction and has no component to convert. With a gradient of
  // 0.2 in x, s = 10 and d = 1, the wrapped function gives 0.2 * 10 = 2, the slope in y.
  return wrapped->getSlopesAlong(&pointOf(*y), inX, slopes, success, err);
}

// Along d in y, as getSlopesAlong asks the wrapped function along s d.
void qelScaledFunction::foreseeScoresAlong(
    const std::vector<trVector>& directions) {
  std::vector<trVector> inX(directions);
  // The scaling must stay the same as in the later requests, or the scores kept for these
  // directions would not match the ones asked.
  for (trVector& d : inX) scaleGradient(&d);
  wrapped->foreseeScoresAlong(inX);
}

unsigned long qelScaledFunction::scoresRowsAtMost() const {
  return wrapped->scoresRowsAtMost();
}

// In y the Hessian is S H S: entry (i, j) and its terms times s_i s_j.
bool qelScaledFunction::getHessianTermSizes(std::vector<qelReal>* sizes,
                                            qelReal* weightsRoot) const {
  if (!wrapped->getHessianTermSizes(sizes, weightsRoot)) return false;
  // One factor of s_i per variable is enough, since entry (i, j) takes the sizes of both its
  // variables. The absolute value keeps a size non-negative under a negative scale; weightsRoot
  // belongs to no variable and is left alone.
  for (unsigned long i = 0; i < sizes->size() && i < s.size(); ++i) {
    (*sizes)[i] *= std::fabs(s[i]);
  }
  return true;
}

unsigned long qelScaledFunction::scoresItems() const {
  return wrapped->scoresItems();
}

bool qelScaledFunction::isScoresFactorAvailable() const {
  return wrapped->isScoresFactorAvailable();
}

bool qelScaledFunction::getScoresFactor(trVector* y, qelScoresFactor* factor,
                                        qelBoolean* success, qelError*& err) {
  if (y == NULL || factor == NULL) {
    err = new qelErrNullPointer(y == NULL ? "trVector" : "qelScoresFactor");
    WARNING(err->describe());
    return false;
  }
  // The columns expected in the scaled units are those of the wrapped
  // function times s.
  if (!factor->expectedColumns().empty()) {
    // The pass below fills the factor in the units of x, so its expectations must be in them too:
    // a column expected at 20 with s = 10 becomes 2. The division needs scales other than zero.
    std::vector<qelReal> unscaled = factor->expectedColumns();
    for (std::size_t j = 0; j < unscaled.size() && j < s.size(); ++j) {
      unscaled[j] /= s[j];
    }
    factor->expectColumns(unscaled, factor->expectedBoundRatio());
  }
  if (!wrapped->getScoresFactor(&pointOf(*y), factor, success, err)) {
    return false;
  }
  // This must follow the pass, which leaves the columns in the units of x. If F'F is the sum of
  // the scores' products in x, multiplying column j of F by s_j gives the factor of that sum in y.
  factor->scaleColumns(std::vector<qelReal>(s.begin(), s.end()));
  return true;
}
