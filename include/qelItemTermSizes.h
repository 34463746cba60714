#ifndef qelItemTermSizes_h
#define qelItemTermSizes_h

#include <algorithm>
#include <cstddef>

#include "qelTypes.h"
#include "qelVariables.h"

/**
 * The sizes of the terms that one item's derivatives sum, as the model
 * that computes them tells them: beside each derivative, the sum of the
 * absolute values of the terms that form it. A logit's derivative along a
 * coefficient is w s mu (x_c - sum_j P_j x_j), whose terms are x_c and the
 * P_j x_j: with x far from 0 beside its spread (times in seconds, a year,
 * a shift common to every alternative) the terms are large and the
 * derivative small, and its rounding is eps times the terms, not the
 * derivative. The scores' factor keeps the lengths of those sizes
 * (qelScoresFactor::termLengths), and the identification reads a null
 * direction against them.
 *
 * The likelihood owns it and hands it to its model (the observation or
 * panel model, or the mixture over the discrete parameters) for the
 * passes that fill the scores' factor only; the model writes what it
 * knows (an entry that it leaves at 0 counts as the derivative's own
 * size) and the gather reads it with the item's derivatives and clears it
 * for the next item. Entries by
 * beta id, by model parameter id, and those of mu and of the group's
 * scale.
 */
struct qelItemTermSizes {
  qelVariables beta;
  qelVariables param;
  qelReal mu = 0.0;
  qelReal scale = 0.0;
  /// The model wrote sizes for the item; without them each derivative is
  /// its only term.
  bool told = false;

  /// Sizes for `betas` betas and `params` model parameters, all 0.
  void reset(unsigned long betas, unsigned long params) {
    beta.assign(betas, 0.0);
    param.assign(params, 0.0);
    mu = 0.0;
    scale = 0.0;
    told = false;
  }
  /// Every entry back to 0, for the next item.
  void clear() {
    for (qelReal& s : beta) s = 0.0;
    for (qelReal& s : param) s = 0.0;
    mu = 0.0;
    scale = 0.0;
    told = false;
  }
  /// Adds factor (>= 0) times the entries of `other`, of the same sizes
  /// or fewer: the sizes of a derivative that sums others with weights
  /// combine with the weights' absolute values.
  void addScaled(const qelItemTermSizes& other, qelReal factor) {
    const std::size_t nb = std::min(beta.size(), other.beta.size());
    for (std::size_t k = 0; k < nb; ++k) beta[k] += factor * other.beta[k];
    const std::size_t np = std::min(param.size(), other.param.size());
    for (std::size_t k = 0; k < np; ++k) param[k] += factor * other.param[k];
    mu += factor * other.mu;
    scale += factor * other.scale;
    told = told || other.told;
  }
  /// Every entry times factor (>= 0).
  void scaleBy(qelReal factor) {
    for (qelReal& s : beta) s *= factor;
    for (qelReal& s : param) s *= factor;
    mu *= factor;
    scale *= factor;
  }
};

#endif
