#ifndef qelStartOnEqualities_h
#define qelStartOnEqualities_h

#include <utility>
#include <vector>

#include "qelEqualityFunction.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The starting point of an estimation brought onto the equalities, linear
 * and nonlinear, that it misses by the rounding of the model file's
 * numbers alone.
 *
 * The model file holds every number in single precision. A run from the
 * .res of another starts from that run's estimates rounded to it, a
 * rounding away from the equalities that the first run met: W1 + W2 = 1 by
 * 2.98e-8 after examples/latentclass, at a log-likelihood 9e-5 above the
 * maximum, which an optimiser that finds the point optimal keeps; B_TIME =
 * 0.5 B_COST^2 by 7e-11 after the logit example under it, which the start's
 * check warns of. Moving the start onto them gives the rerun the first
 * run's log-likelihood.
 *
 * An equality a.x = b is missed by rounding when |a.x - b| is at most
 * 2^-23 (sum_i |a_i x_i| + |b|): each value rounded to single precision
 * moves its term by at most 2^-24 of it, the coefficients and the right
 * side being the model file's own numbers in both runs; the factor 2 takes
 * in the first run's own residual. A nonlinear equality h(x) = 0 is
 * missed by rounding when |h(x)| is at most 2^-23 sum_i |g_i x_i|, g its
 * gradient at x: the first order of the same roundings, its constants being
 * the model file's own numbers in both runs. A start that misses one by
 * more is left as it is, for the optimiser (and the start's check) to deal
 * with.
 *
 * Each value moves in proportion to its size, as its rounding did: the
 * point is the one nearest x in sum_i ((y_i - x_i) / x_i)^2 that meets
 * every equality, the values at one of their bounds and those at 0 (which
 * single precision holds exactly) staying where they are. Where that
 * point does not exist (dependent equalities through values that cannot
 * move) or leaves a bound, the start is left as it is. The nonlinear
 * equalities are met by Newton steps in the same measure, each on them
 * linearised at the last point, until each value is within the rounding
 * of its evaluation in double precision (qelRoundingOfValue); where a few
 * steps do not get there, the start is left as it is.
 *
 * The run driver builds one on the start before the log-likelihood there
 * is computed, with the model's equalities and bounds.
 */
class qelStartOnEqualities {
 public:
  typedef std::vector<std::pair<trVector, qelReal> > Linear;

  /// The equalities a.x = b, the start x and its bounds.
  qelStartOnEqualities(const trVector& x, const Linear& equalities,
                       const trVector& lower, const trVector& upper);
  /// The same with the nonlinear equalities h(x) = 0.
  qelStartOnEqualities(const trVector& x, const Linear& equalities,
                       const std::vector<qelEqualityFunction>& nonLinear,
                       const trVector& lower, const trVector& upper);

  /// Whether the start was moved onto the equalities.
  bool isMoved() const { return moved; }
  /// The point the run starts from: x moved, or x.
  const trVector& getPoint() const { return point; }
  /// The equalities that x misses by rounding, each with a.x - b at x:
  /// empty when it meets them all, or misses one by more.
  const std::vector<std::pair<unsigned long, qelReal> >& getRoundingMisses()
      const {
    return misses;
  }
  /// The nonlinear equalities that x misses by rounding, each with h(x):
  /// empty when it meets them all, or misses an equality by more.
  const std::vector<std::pair<unsigned long, qelReal> >&
  getNonLinearRoundingMisses() const {
    return nonLinearMisses;
  }

  /// The largest miss of a.x = b at x that the rounding of single precision
  /// explains.
  static qelReal roundingOf(const trVector& a, qelReal b, const trVector& x);

 private:
  /// x moved onto the equalities; false when no such point is found.
  bool project(const Linear& equalities,
               const std::vector<qelEqualityFunction>& nonLinear,
               const trVector& lower, const trVector& upper);

  trVector point;
  bool moved;
  std::vector<std::pair<unsigned long, qelReal> > misses;
  std::vector<std::pair<unsigned long, qelReal> > nonLinearMisses;
};

#endif
