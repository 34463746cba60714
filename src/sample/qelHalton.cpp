#include "qelHalton.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelParameters.h"

// Largest prime bound accepted: far above what any model asks for, and
// small enough for the sieve to fit in memory.
static const long largestPrimeBound = 100000000L;

static unsigned long primeBound() {
  long bound = qelParameters::the()->getgevMaxPrimeNumber();
  if (bound < 0) {
    return 0;
  }
  if (bound > largestPrimeBound) {
    return static_cast<unsigned long>(largestPrimeBound);
  }
  return static_cast<unsigned long>(bound);
}

qelHalton::qelHalton(unsigned int nDimensions, qelError*& err)
    : haltonIndex(nDimensions, 1), primeTable(primeBound()),
      currentDimension(0) {
  unsigned long n = primeTable.getNumberOfPrimes();
  if (n < nDimensions) {
    std::ostringstream str;
    str << nDimensions << " Halton series must be generated, but there are "
        << "only " << n << " prime numbers available" << std::endl
        << "Increase the value of gevMaxPrimeNumber in the parameters file";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
  }
}

qelHalton::~qelHalton() {}

qelReal qelHalton::computeHalton(unsigned int base, unsigned int index) {
  qelReal result = 0.0;
  qelReal exponent = -1.0;
  while (index > 0) {
    unsigned int digit = index % base;
    index /= base;
    result = std::pow(static_cast<qelReal>(base), exponent) * digit + result;
    exponent -= 1.0;
  }
  return result;
}

qelReal qelHalton::getUniform(unsigned long dimension, qelError*& err) {
  if (dimension >= haltonIndex.size()) {
    std::ostringstream str;
    str << "Halton dimension " << dimension << " requested, but only "
        << haltonIndex.size() << " are generated";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return 0.0;
  }
  unsigned long p = primeTable.getPrime(dimension, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  qelReal u = computeHalton(static_cast<unsigned int>(p),
                            haltonIndex[dimension]);
  ++haltonIndex[dimension];
  return u;
}

qelReal qelHalton::getUniform(qelError*& err) {
  if (currentDimension >= haltonIndex.size()) {
    currentDimension = 0;
  }
  qelReal u = getUniform(currentDimension, err);
  if (err == NULL) {
    ++currentDimension;
  }
  return u;
}
