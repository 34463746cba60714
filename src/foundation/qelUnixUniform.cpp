/*
 * Draws uniform reals from the C library's rand(), whose state is shared by the whole process, so
 * seeding one object restarts the sequence for all.
 */
#include "qelUnixUniform.h"

#include <cstdlib>

qelUnixUniform::qelUnixUniform(unsigned long s) : seed(s) {
  std::srand(static_cast<unsigned int>(seed));
}

qelUnixUniform::~qelUnixUniform() {}

void qelUnixUniform::setSeed(unsigned long s) {
  seed = s;
  std::srand(static_cast<unsigned int>(seed));
}

unsigned long qelUnixUniform::getSeed() const { return seed; }

// The half offset and the divisor RAND_MAX + 1 keep the result strictly between 0 and 1.
qelReal qelUnixUniform::getUniform(qelError*& /*err*/) {
  return (static_cast<qelReal>(std::rand()) + 0.5) /
         (static_cast<qelReal>(RAND_MAX) + 1.0);
}
