#ifndef trFinDiffHessian_h
#define trFinDiffHessian_h

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "trVector.h"

class trFunction;
class trHessian;

/**
 * The forward-difference Hessian of a function from its gradient, one
 * coordinate at a time, symmetrised: the computation of
 * trFunction::computeFinDiffHessian (its messages, progress lines,
 * stop-file test and failures are those described there), which calls
 * it with every scale 1. The gradient at x is getGradient's; at the
 * shifted points, of a function that keeps the cheap Hessian of its
 * gradients (isCheapHessianKept), getProbe's, which sum no matrix that the
 * differences would drop and leave its last evaluation as it was, and
 * getGradient's of any other.
 *
 * Each coordinate i is stepped in its own scale s_i, a power of two: by
 * s_i max(|x_i| / s_i, 1) sqrt(qelEPSILON) (step()), the step that the
 * differences of the function of y = x / s take. With s_i = 1 it is the
 * step max(|x_i|, 1) sqrt(qelEPSILON). The variance-covariance step passes
 * the scales that the start's scaling gave the optimisers, so that a
 * coefficient of a column in large units (1e-8, with a standard error of
 * 7e-10) is not stepped by 20 standard errors.
 *
 * Each entry (i, j) off the diagonal averages two estimates, the change of
 * gradient component j along variable i and that of component i along j.
 * Half their difference, the asymmetry, is what the rounding of the
 * gradients and the truncation of the differences leave in the entry: it
 * is kept (asymmetry()), so that a caller can tell a curvature from the
 * noise of the matrix that measured it, with no evaluation of its own.
 */
class trFinDiffHessian {
 public:
  /// Over f, borrowed; `scales` empty, or one positive power of two per
  /// variable.
  explicit trFinDiffHessian(trFunction& f, const trVector& scales = trVector());

  /// The matrix at x into hessian (whose dimension must be the size of x):
  /// the address of hessian, or null on every failure, hessian then left
  /// as it was.
  trHessian* compute(trVector* x, trHessian& hessian, qelBoolean* success,
                     qelError*& err);

  /// After a compute that succeeded: entry (i, j) is half the difference
  /// of the two estimates that entry (i, j) of the matrix averages,
  /// (column i [j] - column j [i]) / 2; 0 on the diagonal. Empty
  /// otherwise.
  const qelMyMatrix& asymmetry() const { return halfDifferences; }

  /// The step along a coordinate of value x in the scale s: the distance
  /// between x and the shifted value as stored, which the quotient divides
  /// by.
  static qelReal step(qelReal x, qelReal scale = 1.0);
  /// Moves a coordinate by its step in the scale; the step taken, signed.
  static qelReal shift(qelReal& coordinate, qelReal scale = 1.0);

 private:

  trFunction& function;
  trVector s;
  qelMyMatrix halfDifferences;
};

#endif
