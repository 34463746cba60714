#ifndef qelUtilTerm_h
#define qelUtilTerm_h

#include "qelTypes.h"

class qelArithRandom;

/**
 * One term of a utility that is linear in the parameters: the parameter
 * `beta` times the attribute `x`; also a term of the linear expression of
 * a random coefficient, where `xId` is the number of the draw.
 */
class qelUtilTerm {
 public:
  qelUtilTerm();

  /// Name of the parameter.
  qelString beta;
  /// Id of the parameter in the beta value vector; qelBadId for a term
  /// written with a random coefficient.
  unsigned long betaId;
  /// Name of the attribute (data column or named expression).
  qelString x;
  /// Id of the attribute in an observation's attribute vector.
  unsigned long xId;
  /// Draw that also multiplies the term, qelBadId when none.
  unsigned long drawId;
  /// 1 when the term involves a random coefficient or a draw.
  qelBoolean isRandom;
  /// Random coefficient of a term written as coefficient times attribute
  /// (borrowed; the store owns the node).
  qelArithRandom* randomCoefficient;
  /// Probability that the term's random coefficient is zero (0.0: none).
  /// Kept as the real probability, never truncated to a flag.
  qelReal massAtZero;
  /// For a term of a random coefficient with a probability mass at zero:
  /// the coefficient's own draw, whose mass-at-zero flag makes the whole
  /// coefficient zero for the current draw (location, spread and
  /// covariance terms alike). qelBadId otherwise.
  unsigned long zeroDrawId;
  /// Line of the model file where the reader read the term, so that an
  /// error found when the specification is indexed can say where the term
  /// stands; 0 for a term built elsewhere.
  unsigned long line;
};

#endif
