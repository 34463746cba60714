#ifndef qelStartOnEqualities_h
#define qelStartOnEqualities_h

#include <utility>
#include <vector>

#include "qelTypes.h"
#include "trVector.h"

/**
 * The starting point of an estimation brought onto the linear equalities
 * that it misses by the rounding of the model file's numbers alone.
 *
 * The model file holds every number in single precision. A run from the
 * .res of another starts from that run's estimates rounded to it, a
 * rounding away from the equalities that the first run met: W1 + W2 = 1 by
 * 2.98e-8 after examples/latentclass, at a log-likelihood 9e-5 above the
 * maximum, which an optimiser that finds the point optimal keeps. Moving
 * the start onto them gives the rerun the first run's log-likelihood.
 *
 * An equality a.x = b is missed by rounding when |a.x - b| is at most
 * 2^-23 (sum_i |a_i x_i| + |b|): each value rounded to single precision
 * moves its term by at most 2^-24 of it, the coefficients and the right
 * side being the model file's own numbers in both runs; the factor 2 takes
 * in the first run's own residual. A start that misses one by more is
 * left as it is, for the optimiser (and the start's check) to deal with.
 *
 * Each value moves in proportion to its size, as its rounding did: the
 * point is the one nearest x in sum_i ((y_i - x_i) / x_i)^2 that meets
 * every equality, the values at one of their bounds and those at 0 (which
 * single precision holds exactly) staying where they are. Where that
 * point does not exist (dependent equalities through values that cannot
 * move) or leaves a bound, the start is left as it is.
 *
 * The run driver builds one on the start before the log-likelihood there
 * is computed, with the model's linear equalities and bounds.
 */
class qelStartOnEqualities {
 public:
  /// The equalities a.x = b, the start x and its bounds.
  qelStartOnEqualities(
      const trVector& x,
      const std::vector<std::pair<trVector, qelReal> >& equalities,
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

  /// The largest miss of a.x = b at x that the rounding of single precision
  /// explains.
  static qelReal roundingOf(const trVector& a, qelReal b, const trVector& x);

 private:
  /// x moved onto the equalities; false when no such point is found.
  bool project(const std::vector<std::pair<trVector, qelReal> >& equalities,
               const trVector& lower, const trVector& upper);

  trVector point;
  bool moved;
  std::vector<std::pair<unsigned long, qelReal> > misses;
};

#endif
