#ifndef qelSeededUniform_h
#define qelSeededUniform_h

#include <random>

#include "qelUniform.h"

/// Pseudo-random uniform numbers from a generator with a state of its own
/// (a Mersenne twister started at the seed), so that no other user of the
/// process-wide rand() moves it. Values are (x + 0.5) / (RAND_MAX + 1.0)
/// with x in [0, RAND_MAX], as for rand(): never exactly 0 or 1.
class qelSeededUniform : public qelUniform {
 public:
  explicit qelSeededUniform(unsigned long seed);
  virtual ~qelSeededUniform();
  using qelUniform::getUniform;
  virtual qelReal getUniform(qelError*& err);

 private:
  std::mt19937 engine;
};

#endif
