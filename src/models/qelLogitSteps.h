#ifndef qelLogitSteps_h
#define qelLogitSteps_h

// The steps of the logit's probability of one observation (and draw) over
// its available alternatives,
//   ln P_c = s mu (V_c - V_t) - ln sum_j exp(s mu (V_j - V_t)),
// t the first alternative of the largest argument s mu V, so that every
// argument is at most 0 whatever the sign of s mu; and of its derivatives:
// the weights s mu (1{j = c} - P_j) of the utility derivatives and the
// centred utility V_c - sum_j P_j V_j of the mu and scale derivatives.
//
// Written once, on flat arrays indexed by alternative, and inlined into
// each of the logit's evaluations, which run once per observation, draw
// and iteration: the general path of qelProbaMnlModel
// (qelProbaMnlModel.cpp), its pass over observations without draws
// (qelProbaMnlLinearPass.cpp) and its latent classes' pass
// (qelProbaMnlClassTerm.cpp). Each evaluation walks its available
// alternatives with one of the two walks below and takes the steps in the
// same order, so that the latent classes' pass gives the general path's
// values to the last bit; the pass without draws sums the exponentials
// from the largest argument's 1 (sumOfExponentials<true>), as it always
// has, where the others add them in the order of the walk.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "qelAlwaysInline.h"
#include "qelTypes.h"


namespace qelLogitSteps {

/// The available alternatives of an observation, walked as
///   for (i = 0; i < count; ++i) if (takes(i)) ... alternative(i) ...:
/// those that its availabilities mark (every alternative is tested) ...
struct Marked {
  const qelBoolean* available;
  std::size_t count;
  QEL_ALWAYS_INLINE bool takes(std::size_t i) const { return available[i]; }
  QEL_ALWAYS_INLINE std::size_t alternative(std::size_t i) const { return i; }
  /// Whether the alternatives that it does not take are written (0 as a
  /// weight).
  static constexpr bool writesOthers = true;
};

/// ... or the ascending list that a prepared observation holds, whose
/// unlisted alternatives are never written nor read.
struct Listed {
  const unsigned int* alternatives;
  std::size_t count;
  QEL_ALWAYS_INLINE bool takes(std::size_t) const { return true; }
  QEL_ALWAYS_INLINE std::size_t alternative(std::size_t i) const {
    return alternatives[i];
  }
  static constexpr bool writesOthers = false;
};

/// The first alternative of the largest argument s mu V met so far, by
/// its position in the walk, and its utility (none, `at` as given, before
/// the first).
struct Largest {
  qelReal argument = -std::numeric_limits<qelReal>::infinity();
  qelReal utility = 0.0;
  std::size_t at;
  explicit Largest(std::size_t none) : at(none) {}
  QEL_ALWAYS_INLINE void note(std::size_t j, qelReal sm, qelReal value) {
    const qelReal a = sm * value;
    if (a > argument) {
      argument = a;
      utility = value;
      at = j;
    }
  }
};

/// The smallest and largest arguments met.
struct Extremes {
  qelReal smallest;
  qelReal largest;
};

/// V_j - shift into values[j] (where StoreShifted) and its argument
/// s mu (V_j - shift), returned, into arguments[j]; the extremes of the
/// arguments updated.
template <bool StoreShifted = true>
QEL_ALWAYS_INLINE qelReal shiftUtility(std::size_t j, qelReal shift, qelReal sm,
                                    qelReal* __restrict values,
                                    qelReal* __restrict arguments,
                                    Extremes& extremes) {
  const qelReal shifted = values[j] - shift;
  const qelReal argument = sm * shifted;
  if (StoreShifted) values[j] = shifted;
  arguments[j] = argument;
  extremes.largest = std::max(extremes.largest, argument);
  extremes.smallest = std::min(extremes.smallest, argument);
  return argument;
}

/// The exponentials of the arguments into exponentials and their sum,
/// that of the alternative of the largest argument, at position `top` of
/// the walk (none where it is count), 1 without a call: its argument is
/// s mu times 0, exactly 0 for a finite s mu. The sum adds them in the
/// order of the walk, or, TopFirst, starts from top's 1 and adds the
/// others in their order.
template <bool TopFirst, class Alternatives>
QEL_ALWAYS_INLINE qelReal sumOfExponentials(const Alternatives& alternatives,
                                         std::size_t top,
                                         const qelReal* __restrict arguments,
                                         qelReal* __restrict exponentials) {
  qelReal sum = TopFirst ? 1.0 : 0.0;
  for (std::size_t i = 0; i < alternatives.count; ++i) {
    if (!alternatives.takes(i)) continue;
    if (TopFirst && i == top) continue;
    const std::size_t j = alternatives.alternative(i);
    const qelReal e = (!TopFirst && i == top) ? 1.0 : std::exp(arguments[j]);
    exponentials[j] = e;
    sum += e;
  }
  if (TopFirst) exponentials[alternatives.alternative(top)] = 1.0;
  return sum;
}

/// Adds to `count` the exponentials that underflow to the smallest normal
/// number or below. exp(-700) is far above it: where no argument is below
/// -700, none does, and `count` is neither read nor written (a member
/// counter costs no load and store per observation).
template <class Alternatives>
QEL_ALWAYS_INLINE void countUnderflows(const Alternatives& alternatives,
                                    qelReal smallest,
                                    const qelReal* __restrict exponentials,
                                    unsigned long& count) {
  if (!(smallest < -700.0)) return;
  unsigned long underflows = 0;
  for (std::size_t i = 0; i < alternatives.count; ++i) {
    if (alternatives.takes(i) &&
        exponentials[alternatives.alternative(i)] <= qelMinReal) {
      ++underflows;
    }
  }
  count += underflows;
}

/// ln P_c from the arguments and the sum of the exponentials.
QEL_ALWAYS_INLINE qelReal logOfChoice(const qelReal* arguments, std::size_t c,
                                   qelReal sum) {
  return arguments[c] - std::log(sum);
}

/// P_j from its exponential and the sum.
QEL_ALWAYS_INLINE qelReal probability(const qelReal* exponentials, std::size_t j,
                                   qelReal sum) {
  return exponentials[j] / sum;
}

/// The weight common (1{j = c} - P_j) of alternative j's utility
/// derivatives, from its probability.
QEL_ALWAYS_INLINE qelReal weightOf(std::size_t j, std::size_t chosen,
                                qelReal common, qelReal pj) {
  qelReal weight = -common * pj;
  if (j == chosen) weight += common;
  return weight;
}

/// The weights common (1{j = c} - P_j) of the utility derivatives into w,
/// 0 for an alternative not taken where the walk writes those, and, with
/// StoreProbabilities, the probabilities into p; `also(j, weight)` for
/// each alternative taken.
template <bool StoreProbabilities, class Alternatives, class Also>
QEL_ALWAYS_INLINE void setWeights(const Alternatives& alternatives,
                               std::size_t chosen, qelReal common,
                               const qelReal* __restrict exponentials,
                               qelReal sum, qelReal* __restrict w,
                               qelReal* __restrict p, Also also) {
  for (std::size_t i = 0; i < alternatives.count; ++i) {
    const std::size_t j = alternatives.alternative(i);
    if (!alternatives.takes(i)) {
      if (Alternatives::writesOthers) w[j] = 0.0;
      continue;
    }
    const qelReal pj = probability(exponentials, j, sum);
    if (StoreProbabilities) p[j] = pj;
    const qelReal weight = weightOf(j, chosen, common, pj);
    w[j] = weight;
    also(j, weight);
  }
}

/// sum_j P_j V_j over the available alternatives.
template <class Alternatives>
QEL_ALWAYS_INLINE qelReal meanUtility(const Alternatives& alternatives,
                                   const qelReal* __restrict p,
                                   const qelReal* __restrict values) {
  qelReal mean = 0.0;
  for (std::size_t i = 0; i < alternatives.count; ++i) {
    if (!alternatives.takes(i)) continue;
    const std::size_t j = alternatives.alternative(i);
    mean += p[j] * values[j];
  }
  return mean;
}

/// V_c - sum_j P_j V_j, the factor of the mu and scale derivatives.
template <class Alternatives>
QEL_ALWAYS_INLINE qelReal centredUtility(const Alternatives& alternatives,
                                      std::size_t c,
                                      const qelReal* __restrict p,
                                      const qelReal* __restrict values) {
  return values[c] - meanUtility(alternatives, p, values);
}

}  // namespace qelLogitSteps

#endif
