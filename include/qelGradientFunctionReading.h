#ifndef qelGradientFunctionReading_h
#define qelGradientFunctionReading_h

#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelProbeAlongVariable.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * A parameter that the point does not see, read across its box once a
 * variable beside it is opened a little from where it stands: the mass
 * point of a latent class of probability 0, opened by a small probability
 * moved into the class from another, or, in the same shape, a nest's
 * parameter beside an alpha at 0.
 *
 * For a mixture this reads its gradient function. A probability e moved
 * into a class at mass point b changes the log-likelihood by
 * e D(b) + O(e^2), D(b) = sum over the items of w (P(b) / P - 1), P the
 * mixture's probability of the item and P(b) the class's at b: the point
 * is a maximum of the mixture only where D stays within its rounding over
 * the class's box. The values tell it without the items' probabilities:
 * the probability is opened by each of a few fractions of its box, and at
 * each the mass point is read on a grid across its box, the others held,
 * and refined between the neighbours of the grid's highest value; the
 * highest value found is a rise where it lies beyond the rounding of the
 * values there. Every
 * reading takes values only: no gradient, no Hessian.
 *
 * Callers: qelLatentClassRules, for an empty class (opened from 0, the
 * largest other class giving the probability), for merged twins (read
 * from the point with one twin's probability moved whole to the other,
 * which empties it at no cost), and for a class of a small probability
 * (first emptied into the largest class, then opened as an empty one).
 * Nothing opened reads the variables across their box from the start as
 * it is.
 */
class qelGradientFunctionReading {
 public:
  using Value = qelCurvatureAlongDirection::Value;

  /// The variable opened (`opened`, moved from its value toward the inside
  /// of its box, `inward` +1 or -1, by fractions of `width`), and the
  /// variable that gives what it takes, keeping their sum (`giver`;
  /// qelBadId where none). With `opened` qelBadId nothing is opened: the
  /// variables are read from the start as it is.
  struct Opening {
    unsigned long opened = qelBadId;
    int inward = 1;
    qelReal width = 0.0;
    unsigned long giver = qelBadId;
  };

  /// What a reading found: the highest value's rise over the base (0 where
  /// none rose beyond `beyond`), in the terms of a rise across a reach
  /// (variable read and its value, the opened variable as the partner,
  /// the giver), the point read there, and whether the rise stands beyond
  /// roundingTimes the rounding of the values at that point.
  struct Found {
    qelProbeAlongVariable::Rise rise;
    trVector point;
    bool stands = false;
  };

  /// f, the minimised function; the box [lower, upper]; `base`, the value
  /// that a rise is measured from; `beyond`, below which a difference of
  /// values is none.
  qelGradientFunctionReading(const Value& f, const trVector& lower,
                             const trVector& upper, qelReal base,
                             qelReal beyond);

  /// From `start`, `opening` opened by each of `fractions` of its width
  /// (those that keep it and the giver within their boxes), each variable
  /// of `across` with a finite box read across it: the highest rise into
  /// `found`. False with err set on an error of an evaluation.
  bool read(const trVector& start, const Opening& opening,
            const std::vector<unsigned long>& across,
            const std::vector<qelReal>& fractions, Found* found,
            qelError*& err) const;

  /// The points of the grid across a box, its ends included, and the
  /// values of the refinement between two of them.
  static constexpr int grid = 17;
  static constexpr int refinements = 12;

 private:
  /// f at `at` with variable j at t: how far below the base (negative:
  /// above); not a number where f fails there.
  bool riseAt(trVector& at, unsigned long j, qelReal t, qelReal* rise,
              qelError*& err) const;
  /// From `opened` (the start with the opening applied), variable j read
  /// across [lower, upper]: the highest rise beyond `beyond` and j's value
  /// there (rise 0 where none). False on an error.
  bool acrossBox(const trVector& opened, unsigned long j, qelReal* rise,
                 qelReal* at, qelError*& err) const;

  Value f;
  const trVector& lower;
  const trVector& upper;
  qelReal base;
  qelReal beyond;
};

#endif
