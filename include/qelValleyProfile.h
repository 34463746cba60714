#ifndef qelValleyProfile_h
#define qelValleyProfile_h

#include <functional>
#include <utility>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The minimised function along a nearly flat direction with the other free
 * directions taken to their best, for the reader of the variance step's
 * flat directions (qelFlatDirectionReader).
 *
 * A model that the data determine only up to a normalisation that curves
 * (a scale beside every coefficient it multiplies, the alphas of one
 * alternative beside the constants that absorb them, a product of two
 * coefficients) keeps its values along a curve through the maximum. The
 * straight line that touches that curve leaves it, and its values drop
 * as the fourth power of the step: read along the line, such a valley
 * looks curved, or determined by what a point a little off its ridge
 * makes of it. At each point p read, one Newton step on the other free
 * directions, from the gradient at p and the inverse of the Hessian in
 * hand on those directions, y = -K g(p), brings the point back into the
 * valley: the value at p + y (shortened to stay in the box) is read in
 * place of the value at p, where it is the higher log-likelihood (a step
 * from a point far from the valley, where the Hessian in hand no longer
 * holds, may lose). A straight valley reads as it does along its
 * line (the step is about 0 there); a curved one reads flat.
 *
 * Each value costs one pass for the value and gradient at p and one for
 * the value at p + y; no matrix is formed. The values are those of points read, never a prediction, so
 * that a rise that a reading finds is one that the values show.
 */
class qelValleyProfile {
 public:
  using Value = qelCurvatureAlongDirection::Value;
  /// The value at x into f and the gradient into g, from one pass; false
  /// on a numerical failure, or with err set on an error.
  using ValueAndGradient =
      std::function<bool(trVector& x, qelReal* f, trVector* g, qelError*& err)>;
  /// The Newton step over the variables (in their units, zero on the
  /// variables that the step leaves alone) from the gradient g there.
  using NewtonStep = std::function<trVector(const trVector& g)>;

  qelValleyProfile(const Value& value, const ValueAndGradient& gradient,
                   const NewtonStep& newton, const trVector& lower,
                   const trVector& upper);

  /// The function at p with the other directions taken to their best:
  /// into f; false on a numerical failure, or with err set on an error.
  bool valueAt(trVector& p, qelReal* f, qelError*& err);
  /// valueAt as a function that a reading takes.
  Value asValue();

  /// The point whose value valueAt gave at p (p itself, or p moved by
  /// the Newton step on the others), into *read: false where valueAt gave
  /// no value at p.
  bool pointRead(const trVector& p, trVector* read) const;

  /// The evaluations taken: gradients, and values.
  unsigned long gradients() const { return gradientsTaken; }
  unsigned long values() const { return valuesTaken; }

  /// The largest fraction of y that keeps p + s y within the box.
  static qelReal withinBox(const trVector& p, const trVector& y,
                           const trVector& lower, const trVector& upper);

 private:
  Value value;
  ValueAndGradient gradient;
  NewtonStep newton;
  trVector lower;
  trVector upper;
  unsigned long gradientsTaken = 0;
  unsigned long valuesTaken = 0;
  /// Each p that valueAt gave a value at and, where the step's point gave
  /// it, that point (empty where p's own did).
  std::vector<std::pair<trVector, trVector> > read;
};

#endif
