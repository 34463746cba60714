#ifndef qelRatioFigure_h
#define qelRatioFigure_h

#include "qelBetaLikeParameter.h"
#include "qelTypes.h"

class qelModelSpec;

/**
 * What the reports print for a ratio of two parameters ([Ratios]),
 * decided once for the .rep and the .html: its value; no figure where the
 * figures of either parameter are withheld (qelModelSpec::isFigureWithheld),
 * as for every figure derived from one; and no figure either where the
 * quotient is not a finite number, a denominator of 0 (a coefficient
 * fixed there, or a run that failed at its start), whose words say so
 * instead of a "nan" or "inf".
 */
class qelRatioFigure {
 public:
  enum class Kind { Value, Withheld, Undefined };
  qelRatioFigure(const qelModelSpec& spec,
                 const qelBetaLikeParameter& numerator,
                 const qelBetaLikeParameter& denominator);
  Kind kind() const { return what; }
  /// The quotient (a finite number where the kind is Value).
  qelReal value() const { return quotient; }
  /// The words in place of the value where the kind is not Value; the
  /// denominator named `denominatorName`.
  qelString words(const qelString& denominatorName) const;

 private:
  Kind what = Kind::Value;
  qelReal quotient = 0.0;
  bool zeroDenominator = false;
};

#endif
