#ifndef qelUniform_h
#define qelUniform_h

#include "qelTypes.h"

class qelError;

/// A source of uniform numbers in [0, 1). The owner destroys a source
/// through this interface.
class qelUniform {
 public:
  virtual ~qelUniform() {}
  virtual qelReal getUniform(qelError*& err) = 0;
  /// The next number for one draw variable (from 0). Sources whose numbers
  /// must not be shared between draw variables (Halton: one prime per
  /// variable) keep one sequence per variable; the others ignore it.
  virtual qelReal getUniform(unsigned long /*drawVariable*/, qelError*& err) {
    return getUniform(err);
  }
};

#endif
