#ifndef qelUniform_h
#define qelUniform_h

#include "qelTypes.h"

class qelError;

/// A source of uniform numbers in (0, 1).
class qelUniform {
 public:
  virtual ~qelUniform() {}
  virtual qelReal getUniform(qelError*& err) = 0;
};

#endif
