#ifndef qelRandomNumberGenerator_h
#define qelRandomNumberGenerator_h

#include "qelTypes.h"

class qelError;

/// A generator of the draws of random coefficients. getZeroOneDraw, asked
/// right after getNextValue, gives the number in [0, 1) behind that draw.
class qelRandomNumberGenerator {
 public:
  virtual ~qelRandomNumberGenerator() {}
  virtual qelReal getNextValue(qelError*& err) = 0;
  /// The next draw for one draw variable (from 0): generators built on a
  /// source that keeps one sequence per variable (Halton) use it.
  virtual qelReal getNextValue(unsigned long /*drawVariable*/,
                               qelError*& err) {
    return getNextValue(err);
  }
  virtual qelReal getZeroOneDraw(qelError*& err) = 0;
  /// Called once every draw of the sample is made: closes the dump of the
  /// draws, when there is one, and sets `err` when it could not be written
  /// whole.
  virtual void closeDump(qelError*& /*err*/) {}
};

#endif
