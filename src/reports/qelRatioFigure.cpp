#include "qelRatioFigure.h"

#include <cmath>

#include "qelModelSpec.h"
#include "qelStdErrorsOfResult.h"

qelRatioFigure::qelRatioFigure(const qelModelSpec& spec,
                               const qelBetaLikeParameter& numerator,
                               const qelBetaLikeParameter& denominator) {
  if (spec.isFigureWithheld(numerator) || spec.isFigureWithheld(denominator)) {
    what = Kind::Withheld;
    return;
  }
  quotient = numerator.estimated / denominator.estimated;
  if (!std::isfinite(quotient)) {
    what = Kind::Undefined;
    zeroDenominator = denominator.estimated == 0.0;
  }
}

qelString qelRatioFigure::words(const qelString& denominatorName) const {
  switch (what) {
    case Kind::Withheld:
      return qelWithheldFigure;
    case Kind::Undefined:
      return zeroDenominator
                 ? "undefined: " + denominatorName + " is 0"
                 : qelString("undefined: the quotient is not a finite number");
    case Kind::Value:
      break;
  }
  return qelString();
}
