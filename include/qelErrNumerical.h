#ifndef qelErrNumerical_h
#define qelErrNumerical_h

#include "qelError.h"

/**
 * Numerical failure met inside an evaluation: a value or derivative that
 * is not finite, a division or modulo by zero, an exponential overflow.
 * Described like a qelErrMiscError ("Error: " and the text); its own kind
 * lets the probability model tell a failed trial point from an error that
 * ends the run.
 */
class qelErrNumerical : public qelError {
 public:
  explicit qelErrNumerical(const qelString& text);
  virtual ~qelErrNumerical();
  /// "Error: " and the text.
  virtual qelString describe();
  virtual qelBoolean tryToRepair();
};

#endif
