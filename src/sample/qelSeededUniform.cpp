/*
 * Turns a Mersenne Twister of its own, seeded once, into uniform numbers.
 */
#include "qelSeededUniform.h"

#include <cstdlib>

qelSeededUniform::qelSeededUniform(unsigned long seed)
    : engine(static_cast<std::mt19937::result_type>(seed)) {}

qelSeededUniform::~qelSeededUniform() {}

qelReal qelSeededUniform::getUniform(qelError*& /*err*/) {
  const unsigned long x = static_cast<unsigned long>(engine()) %
                          (static_cast<unsigned long>(RAND_MAX) + 1UL);
  // Without the added 0.5, x = 0 would give 0.
  return (static_cast<qelReal>(x) + 0.5) /
         (static_cast<qelReal>(RAND_MAX) + 1.0);
}
