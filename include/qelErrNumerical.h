#ifndef qelErrNumerical_h
#define qelErrNumerical_h

#include "qelError.h"
#include "qelFailedUtility.h"

/**
 * Numerical failure met inside an evaluation: a value or derivative that
 * is not finite, a division or modulo by zero, an exponential overflow.
 * Described like a qelErrMiscError ("Error: " and the text); its own kind
 * lets the probability model tell a failed trial point from an error that
 * ends the run. A utility that meets the failure says which utility it is
 * (setFailedUtility), so that the message at the starting point can name
 * it without any text being written during the pass.
 */
class qelErrNumerical : public qelError {
 public:
  explicit qelErrNumerical(const qelString& text);
  virtual ~qelErrNumerical();
  /// "Error: " and the text.
  virtual qelString describe();
  virtual qelBoolean tryToRepair();
  void setFailedUtility(const qelFailedUtility& utility);
  /// The utility where the failure was met; nothing known by default.
  const qelFailedUtility& getFailedUtility() const;

 private:
  qelFailedUtility failedUtility;
};

#endif
