#ifndef qelUnixUniform_h
#define qelUnixUniform_h

#include "qelUniform.h"

/// Pseudo-random uniform numbers from the standard generator rand(), which
/// this class alone seeds. Values are (rand() + 0.5) / (RAND_MAX + 1.0), so
/// never exactly 0 or 1.
class qelUnixUniform : public qelUniform {
 public:
  explicit qelUnixUniform(unsigned long seed);
  virtual ~qelUnixUniform();
  void setSeed(unsigned long seed);
  unsigned long getSeed() const;
  virtual qelReal getUniform(qelError*& err);

 private:
  unsigned long seed;
};

#endif
