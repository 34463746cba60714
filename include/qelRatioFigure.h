#ifndef qelRatioFigure_h
#define qelRatioFigure_h

#include "qelBetaLikeParameter.h"
#include "qelTypes.h"

class qelModelSpec;

/**
 * What the reports print for a ratio of two parameters ([Ratios]),
 * decided once for the .rep and the .html: no figure where the figures of
 * either parameter are withheld (qelModelSpec::isFigureWithheld), as for
 * every figure derived from one, and the quotient otherwise. A quotient
 * over a denominator of 0 (a coefficient fixed there, or a run that
 * stopped at a start of zeros) is an infinity or NaN, which each report
 * writes as its stream writes such a value ("inf", "-inf", "nan").
 */
class qelRatioFigure {
 public:
  qelRatioFigure(const qelModelSpec& spec,
                 const qelBetaLikeParameter& numerator,
                 const qelBetaLikeParameter& denominator);
  /// The ratio has no figure: the words qelWithheldFigure stand in its
  /// place.
  bool isWithheld() const { return withheld; }
  /// The quotient of the estimates, finite or not (where not withheld).
  qelReal value() const { return quotient; }

 private:
  bool withheld = false;
  qelReal quotient = 0.0;
};

#endif
