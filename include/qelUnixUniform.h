#ifndef qelUnixUniform_h
#define qelUnixUniform_h

#include "qelUniform.h"

/// Pseudo-random uniform numbers from the process-wide standard generator
/// rand(). Constructing one, or calling setSeed, reseeds that generator for
/// every user of it. Values are (rand() + 0.5) / (RAND_MAX + 1.0), so never
/// exactly 0 or 1.
class qelUnixUniform : public qelUniform {
 public:
  explicit qelUnixUniform(unsigned long seed);
  virtual ~qelUnixUniform();
  void setSeed(unsigned long seed);
  /// The seed last given, not the state the generator has reached.
  unsigned long getSeed() const;
  using qelUniform::getUniform;
  virtual qelReal getUniform(qelError*& err);

 private:
  unsigned long seed;
};

#endif
