#ifndef qelFastKestrum_h
#define qelFastKestrum_h

#include "trFunction.h"

class qelSample;

/**
 * Base of a compiled objective supplied by a scripting caller (the
 * user-function run mode): the class generated from a logit model derives
 * from it and evaluates the log-likelihood itself. The run driver hands it
 * the sample once the sample exists and minimises it in place of its own
 * objective; the caller owns the object.
 */
class qelFastKestrum : public trFunction {
 public:
  qelFastKestrum();
  virtual ~qelFastKestrum();

  /// qelTRUE: the objective is the caller's, not the library's.
  virtual qelBoolean isUserBased();
  /// Keeps the sample (borrowed) for the generated code.
  virtual void setSample(qelSample* s);
  qelSample* getSample() const;

  /// A class that does not know its dimension must not be minimised:
  /// "This function should never be called".
  unsigned long getDimension(qelError*& err) const override;

 protected:
  qelSample* sample;
};

#endif
