// BFGS secant matrix.
#include "trBFGS.h"

#include <cmath>

// Keeps a secant approximation of the Hessian and corrects it after a step from the change of
// gradient. The constructors differ in the starting matrix they give to trSecantUpdate. update
// forms its products with the current matrix, tests whether the pair is usable, and then adds two
// rank-one terms in place, writing a two-character mark to the log for the outcome.
trBFGS::trBFGS(unsigned long n, qelError*& err) : trSecantUpdate(n, err) {
  // The object exists even when the base reports an error, so the caller must test err before
  // using the matrix.
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trBFGS::trBFGS(const trVector& diagonal, qelError*& err)
    : trSecantUpdate(diagonal, err) {
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trBFGS::trBFGS(const qelHybridMatrix& initial, qelError*& err)
    : trSecantUpdate(initial, err) {
  if (err != NULL) {
    WARNING(err->describe());
  }
}

trBFGS::~trBFGS() {}

qelString trBFGS::getUpdateName() const { return "BFGS"; }

trMatrixVector* trBFGS::getReducedHessian(
    std::vector<trBounds::qelActivityStatus> activity, qelError*& err) {
  return reduce(activity, submatrix, err);
}

void trBFGS::update(const trVector& step, const trVector& newGradient,
                    const trVector& oldGradient, std::ostream& logStream,
                    qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!checkUpdateSizes(step, newGradient, oldGradient, err)) {
    return;
  }
  const unsigned long n = step.size();
  trVector y(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    y[i] = newGradient[i] - oldGradient[i];
  }
  // The product must be taken before the loops below, which change the matrix it is computed from.
  const trVector bs = (*this)(step, err);
  if (err != NULL) {
    WARNING(err->describe());
    logStream << "% ";
    return;
  }
  qelReal ss = 0.0;
  qelReal yy = 0.0;
  qelReal sBs = 0.0;
  qelReal ys = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    ss += step[i] * step[i];
    yy += y[i] * y[i];
    sBs += step[i] * bs[i];
    ys += y[i] * step[i];
  }
  const qelReal normS = std::sqrt(ss);
  const qelReal normY = std::sqrt(yy);
  // A negligible step or gradient change tells nothing; a curvature that is
  // not positive would make the matrix indefinite (or divide by zero).
  if (normS < qelEPSILON || normY < qelEPSILON ||
      qelEPSILON * normS * normY > std::fabs(ys) || !(ys > 0.0) ||
      !(sBs > 0.0)) {
    // The matrix stays as it was. The negated comparisons also catch a NaN curvature.
    logStream << "% ";
    return;
  }
  if (secantEquationHolds(y, bs, newGradient, oldGradient)) {
    logStream << "# ";
    return;
  }
  logStream << "  ";
  // Adds y y'/ys and subtracts bs bs'/sBs. In one dimension with B = 2, step 1 and y = 3, this
  // gives 2 + 9/3 - 4/2 = 3, so B times the step is now y. Both terms are symmetric, so pairs with
  // c >= r are enough.
  for (unsigned int r = 0; r < matrix.dimension; ++r) {
    for (unsigned int c = r; c < matrix.dimension; ++c) {
      matrix.addElement(r, c, (y[r] * y[c]) / ys, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      matrix.addElement(r, c, (-bs[r] * bs[c]) / sBs, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
}
