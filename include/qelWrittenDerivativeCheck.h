#ifndef qelWrittenDerivativeCheck_h
#define qelWrittenDerivativeCheck_h

#include <functional>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The comparison of the derivatives that a model file writes in
 * [Derivatives] with the log-likelihood's own finite differences, at the
 * point where the optimiser ended, for the run driver before the
 * variance-covariance step: a derivative that disagrees with its utility
 * leaves the optimiser's end, the standard errors and the verdict on the
 * point to a function that is not the log-likelihood's gradient.
 *
 * It takes what one value-and-gradient pass at the point gives (the
 * gradient and the BHHH matrix of the derivatives written) and n + 1
 * value passes that keep each item's term (its weighted log-probability):
 * one at the point, with each coordinate moved by a few units of its last
 * place, and one with each variable i moved by its step h_i. The step is
 * in the variable's own scale: `stepInUnits` times its standard error by
 * the written scores, 1 / sqrt(B_ii) (or the step given for a variable
 * whose written scores vanish), toward the inside of its box, and the
 * step taken is the distance between the stored values.
 *
 * Along each variable it compares
 * - the gradient of the log-likelihood, written (minus the gradient given)
 *   and by differences, sum_n (t_n(x + h_i e_i) - t_n(x)) / h_i;
 * - the items' scores: the slope of each item's log-probability by the
 *   differences, s_ni = (t_n(x + h_i e_i) - t_n(x)) / (h_i w_n), against
 *   the written ones, which the BHHH matrix B = sum_n w_n g_n g_n' sums:
 *   the sizes sqrt(B_ii) and sqrt(sum_n w_n s_ni^2), and, between two
 *   variables whose sizes agree, the correlations of their scores (a
 *   derivative of the wrong sign, at a maximum where both gradients are
 *   0, shows there). At a maximum the gradient says little (a derivative
 *   twice too large ends where the right one does), each item's score
 *   says it all.
 * Each figure by differences carries an error bound, from the values'
 * rounding and the truncation of the differences, so that derivatives
 * that agree never trip it, in any units of the variables:
 * - each item's term is rounded within roundingTimes eps (|t_n| + w_n),
 *   and within the spread that the jittered point measures (its sum
 *   against the value at the point, the total of the items' roundings
 *   there, scales every item's bound up where it is larger);
 * - each item's slope is truncated within truncationTimes h_i / 2
 *   (s_ni^2 + B_ii / W), W the items' total weight: a log-probability's
 *   curvature is of the size of its squared score; the gradient's within
 *   truncationTimes h_i / 2 B_ii;
 * - the written gradient's sums within roundingTimes eps sqrt(W B_ii).
 * An item's slopes are kept in single precision for the correlations,
 * whose bound counts that rounding; beyond maxKeptSlopes of them the
 * correlations are not compared.
 *
 * Those bounds take each written score as its own only term. A score is a
 * sum of terms that may cancel (w (x_c - sum_j P_j x_j) of a logit, with x
 * a column common to every alternative): it carries eps times the sizes
 * of its terms, not of its value, and so does the difference of the
 * values, whose utilities moved by h times those terms. Where the first
 * reading disagrees, the lengths of the terms' sizes (TermLengths, L_i =
 * sqrt(sum_n w_n sizes_ni^2), one pass of the derivatives written) decide:
 * every figure is read again with 2 roundingTimes eps L_i added to the
 * bound of each score's slope and 2 roundingTimes eps sqrt(W) L_i to that
 * of the gradient (the written and the differences' rounding). Those
 * bounds are never below the first ones, so that a reading that agrees at
 * once agrees with them, and the pass is taken only where it can change
 * the verdict: right derivatives where the gradient and the scores vanish
 * (a coefficient in every utility alike, a saddle) are never called wrong.
 *
 * A figure disagrees when the written one lies beyond the bound of the
 * figure by differences. A pair of correlations that disagree names the
 * variables of the pair that have written derivatives (both where neither
 * or both have).
 */
class qelWrittenDerivativeCheck {
 public:
  /// The items' terms at x: each item's weighted log-probability and its
  /// weight (none where `weights` is null), in the same order at every
  /// point, and minus their sum (the
  /// minimised function) into *value; false on a numerical failure, or
  /// with err set on an error.
  using ItemTerms = std::function<bool(
      const trVector& x, std::vector<qelReal>* terms,
      std::vector<qelReal>* weights, qelReal* value, qelError*& err)>;

  /// What one value-and-gradient pass at the point gives, with the box.
  struct Point {
    trVector x;
    /// The minimised function (minus the log-likelihood) at x, and its
    /// gradient and BHHH matrix (n rows of n) by the derivatives written.
    qelReal value = 0.0;
    trVector gradient;
    std::vector<trVector> bhhh;
    trVector lower;
    trVector upper;
    /// The step of a variable whose written scores vanish (B_ii = 0).
    trVector fallbackSteps;
    /// The variables that [Derivatives] writes a derivative of (all of
    /// them where empty).
    std::vector<bool> written;
  };

  /// A figure of the log-likelihood along a variable or a pair: by the
  /// derivatives written, by finite differences, and the bound of the
  /// latter's error.
  struct Figure {
    qelReal written = 0.0;
    qelReal differences = 0.0;
    qelReal error = 0.0;
    bool disagrees() const;
  };
  /// Along one variable: its gradient and the size of its items' scores.
  struct Along {
    unsigned long variable = 0;
    bool measured = false;
    Figure gradient;
    Figure size;
  };
  /// The correlation of the items' scores along two variables.
  struct Pair {
    unsigned long first = 0;
    unsigned long second = 0;
    Figure correlation;
  };

  /// The lengths of the sizes of the terms that the written scores of
  /// each variable sum at the point, in order (qelScoresFactor::
  /// termLengths); false where they cannot be had, or with err set on an
  /// error.
  using TermLengths =
      std::function<bool(std::vector<qelReal>* lengths, qelError*& err)>;

  /// Reads the passes, and `termLengths`, where given, once the first
  /// reading disagrees. False with err set on an error; a pass that fails
  /// leaves its variable unmeasured.
  bool run(const Point& point, const ItemTerms& itemTerms, qelError*& err,
           const TermLengths& termLengths = TermLengths());
  /// Every variable, measured or not, in order.
  const std::vector<Along>& alongEach() const { return along; }
  /// The pairs whose correlations disagree, the largest disagreement
  /// (per error bound) first.
  const std::vector<Pair>& disagreeingPairs() const { return pairs; }
  /// Whether some figure disagrees.
  bool disagrees() const;
  /// The variables that a disagreement names, increasing: those whose
  /// gradient or size disagrees, and of each disagreeing pair those that
  /// the written derivatives name.
  std::vector<unsigned long> named() const;
  /// Whether the correlations were compared (the slopes kept).
  bool pairsCompared() const { return slopesKept; }
  /// The largest distance between a written figure and one by
  /// differences, in units of the latter's error bound: of the gradients,
  /// the sizes and the correlations compared (0 for none).
  struct Margins {
    qelReal gradient = 0.0;
    qelReal size = 0.0;
    qelReal correlation = 0.0;
  };
  const Margins& largestDistances() const { return margins; }

  /// The step of each variable in units of its standard error.
  static constexpr qelReal stepInUnits = 1.0 / (1 << 20);
  /// The multiples of eps of the items' terms and weights that bound their
  /// rounding, and of a log-probability's squared score that bounds its
  /// curvature.
  static constexpr qelReal roundingTimes = 64.0;
  static constexpr qelReal truncationTimes = 16.0;
  /// The margin over the spread that the jittered point reads, a single
  /// reading of the rounding.
  static constexpr qelReal spreadTimes = 64.0;
  /// The most slopes kept, items times variables.
  static constexpr unsigned long maxKeptSlopes = 1UL << 24;

 private:
  /// What the pass along one variable read: its step, signed, the change
  /// of the items' terms, their slopes' sum of weighted squares, and the
  /// parts of the bounds of the errors (the rounding's at the items' own
  /// bounds, which the jitter scales).
  struct Reading {
    bool read = false;
    qelReal step = 0.0;
    qelReal change = 0.0;
    qelReal squares = 0.0;
    qelReal curvature = 0.0;
    qelReal rounding = 0.0;
    qelReal truncationSquares = 0.0;
    qelReal crossSquares = 0.0;
    qelReal roundingSquares = 0.0;
  };
  /// The item terms at the point jittered, into base and baseWeights, and
  /// the items' bounds of their rounding. False where the pass failed.
  bool readBase(const Point& point, const ItemTerms& itemTerms,
                qelError*& err);
  /// The factor of the items' rounding bounds that the jitter's spread
  /// asks for (1 where it lies within them).
  qelReal roundingScale(const Point& point) const;
  /// The step of variable i, signed, and the point moved by it.
  qelReal stepOf(const Point& point, unsigned long i, trVector* moved) const;
  /// Reads variable i's pass.
  bool readAlong(const Point& point, const ItemTerms& itemTerms,
                 unsigned long i, qelError*& err);
  /// Every figure of the variables read and of their pairs, the
  /// rounding's bounds taken `scale` times.
  void figures(const Point& point, qelReal scale);
  /// Variable i's figures and their bounds, the rounding's taken `scale`
  /// times, with the rounding of its scores' terms (termRounding).
  void figuresOf(const Point& point, unsigned long i, qelReal scale);
  /// The rounding of the terms from their lengths, and the figures read
  /// again with it; false where the lengths are not had.
  bool readWithTerms(const Point& point, qelReal scale,
                     const TermLengths& termLengths, qelError*& err);
  /// The correlations of the pairs of variables whose sizes agree.
  void comparePairs(const Point& point);
  /// Whether variable i has written derivatives (Point::written).
  bool writtenOf(unsigned long i) const;

  std::vector<Along> along;
  std::vector<Pair> pairs;
  Margins margins;
  std::vector<bool> written;
  /// The point jittered, from which every step is taken, and the value
  /// there.
  trVector jittered;
  qelReal jitteredValue = 0.0;
  std::vector<Reading> readings;
  std::vector<qelReal> base;
  std::vector<qelReal> baseWeights;
  /// Each item's bound on its term's rounding.
  std::vector<qelReal> itemRounding;
  qelReal totalWeight = 0.0;
  /// Per variable, the norm of the slopes' error bound, and the slopes
  /// (items by variables, single precision) where kept.
  std::vector<qelReal> slopeErrors;
  std::vector<float> slopes;
  bool slopesKept = false;
  /// Per variable, roundingTimes eps times the length of its scores'
  /// terms (0 until they are read).
  std::vector<qelReal> termRounding;
};

#endif
