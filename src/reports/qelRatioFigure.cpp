/*
 * Divides one estimate by another, or sets withheld and computes no quotient when the figure of
 * either parameter is withheld.
 */
#include "qelRatioFigure.h"

#include "qelModelSpec.h"

qelRatioFigure::qelRatioFigure(const qelModelSpec& spec,
                               const qelBetaLikeParameter& numerator,
                               const qelBetaLikeParameter& denominator) {
  if (spec.isFigureWithheld(numerator) || spec.isFigureWithheld(denominator)) {
    withheld = true;
    return;
  }
  quotient = numerator.estimated / denominator.estimated;
}
