#ifndef qelCorrelationPairs_h
#define qelCorrelationPairs_h

#include <cstdint>
#include <map>
#include <vector>

#include "qelCorrelation.h"
#include "qelTypes.h"

class qelBetaLikeParameter;
class qelEstimationResult;

/**
 * The pairs of the correlation tables of the text and HTML reports, built
 * once per estimation and read by both: every pair of the free estimated
 * coefficients (neither fixed nor discrete, with a standard error, inside
 * the variance-covariance matrix), the smaller name first, in the order of
 * qelCompareCorrelation (increasing absolute classical t statistic of the
 * difference, a value that is not a number and a pair without a t-test
 * last, then the names).
 *
 * A pair is held as the positions of its two coefficients and its sort
 * key, 16 bytes whatever the names; its statistics are computed by the
 * operations of qelCorrelation from the record's matrices when a row is
 * written (statistics), once a row: the .rep formats each row twice (once
 * for its column widths), the .html once. A model of K coefficients has
 * K (K - 1) / 2 pairs.
 *
 * The object borrows the names of `betas` and the matrices of the record:
 * both outlive it (qelModelSpec drops it with its record).
 */
class qelCorrelationPairs {
 public:
  /// A free coefficient: its name, estimation-vector index and estimate,
  /// whether the record withholds its robust figure alone, and whether its
  /// standard error, classical or robust, is the 0 of a coefficient that
  /// nothing free moves (qelEstimationResult::figureOf).
  struct Coefficient {
    const qelString* name;
    unsigned long index;
    qelReal estimated;
    bool robustWithheld;
    bool zero;
    bool robustZero;
  };

  qelCorrelationPairs(const std::map<qelString, qelBetaLikeParameter>& betas,
                      const qelEstimationResult& result);

  /// The free coefficients in name order (the rows and columns of the
  /// HTML matrices).
  const std::vector<Coefficient>& coefficients() const { return free; }
  std::size_t size() const { return pairs.size(); }
  const Coefficient& first(std::size_t k) const {
    return free[pairs[k].first];
  }
  const Coefficient& second(std::size_t k) const {
    return free[pairs[k].second];
  }
  /// The coefficient has a robust figure: the record has the robust
  /// matrix, the coefficient lies inside it and its robust figure is not
  /// withheld.
  bool hasRobustFigure(const Coefficient& c) const;
  /// Both coefficients of the k-th pair have a robust figure: the pair
  /// has robust statistics; a table leaves the robust ones of the other
  /// pairs empty.
  bool hasRobustFigures(std::size_t k) const {
    return hasRobustFigure(first(k)) && hasRobustFigure(second(k));
  }

  /// The k-th pair's statistics, without names, computed from the record's
  /// matrices as the list's order took them: the classical ones, and the
  /// robust ones where it has them (hasRobustFigures), 0 otherwise.
  /// `tested` (`robustTested`) says whether the pair has a t-test, which
  /// it has not where both coefficients have the standard error 0 of one
  /// that nothing free moves, beside the cases of qelCorrelation (the
  /// difference's variance the rounding of the entries it subtracts, two
  /// coefficients that the constraints tie, or its t-test beyond
  /// 1 / roundingShare): a table leaves the t-test, its p-value and the
  /// mark empty.
  qelCorrelation statistics(std::size_t k) const;

 private:
  /// The positions of the two coefficients in `free`, and the key of the
  /// order: the size of the classical t-test, or HUGE_VAL for one that is
  /// not a number and for a pair without a t-test.
  struct Pair {
    qelReal key;
    std::uint32_t first;
    std::uint32_t second;
  };
  /// The pair's statistics, classical and, where both coefficients have a
  /// robust figure, robust.
  qelCorrelation statisticsOf(const Coefficient& x, const Coefficient& y) const;
  const qelEstimationResult& result;
  std::vector<Coefficient> free;
  std::vector<Pair> pairs;
};

#endif
