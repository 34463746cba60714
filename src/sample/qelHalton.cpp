/*
 * Generates Halton sequences, one for each dimension, with the prime of that dimension as base. A
 * sequence keeps its next index as digits in that base, least significant first, so nextValue can
 * sum the radical inverse and step the index without any division. Asking for a given dimension
 * advances that sequence alone, while getUniform without a dimension goes through the dimensions
 * in turn and starts again after the last.
 */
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
  // Converted to unsigned, a negative bound would become huge, so it is replaced by 0.
  if (bound < 0) {
    return 0;
  }
  if (bound > largestPrimeBound) {
    return static_cast<unsigned long>(largestPrimeBound);
  }
  return static_cast<unsigned long>(bound);
}

qelHalton::qelHalton(unsigned int nDimensions, qelError*& err)
    : sequences(nDimensions), primeTable(primeBound()),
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

// Works on a local sequence, so the stored ones do not move. Base 3 and index 5 give the digits 2,
// 1 and the value 2/3 + 1/9 = 7/9.
qelReal qelHalton::computeHalton(unsigned int base, unsigned int index) {
  Sequence s;
  s.base = base;
  s.digits.clear();
  for (; index > 0; index /= base) {
    s.digits.push_back(index % base);
  }
  return nextValue(s);
}

// The radical inverse of the sequence's index, summed from the least
// significant digit up with the powers computed once; then the index is
// moved on by one, carrying through the digits.
qelReal qelHalton::nextValue(Sequence& s) {
  while (s.powers.size() < s.digits.size()) {
    s.powers.push_back(std::pow(static_cast<qelReal>(s.base),
                                -1.0 - static_cast<qelReal>(s.powers.size())));
  }
  qelReal result = 0.0;
  for (std::size_t j = 0; j < s.digits.size(); ++j) {
    result = s.powers[j] * s.digits[j] + result;
  }
  std::size_t j = 0;
  for (; j < s.digits.size(); ++j) {
    if (++s.digits[j] < s.base) {
      break;
    }
    s.digits[j] = 0;
  }
  // The carry ran through all digits, so the number gets longer: in base 3, index 8 is 2, 2 and
  // becomes 0, 0, 1. An empty list, index 0, becomes 1.
  if (j == s.digits.size()) {
    s.digits.push_back(1);
  }
  return result;
}

qelReal qelHalton::getUniform(unsigned long dimension, qelError*& err) {
  if (dimension >= sequences.size()) {
    std::ostringstream str;
    str << "Halton dimension " << dimension << " requested, but only "
        << sequences.size() << " are generated";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return 0.0;
  }
  Sequence& s = sequences[dimension];
  // A base of 0 marks a sequence whose prime has not been looked up yet; this happens once, at its
  // first draw.
  if (s.base == 0) {
    unsigned long p = primeTable.getPrime(dimension, err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    s.base = static_cast<unsigned int>(p);
  }
  return nextValue(s);
}

qelReal qelHalton::getUniform(qelError*& err) {
  if (currentDimension >= sequences.size()) {
    currentDimension = 0;
  }
  qelReal u = getUniform(currentDimension, err);
  // After an error the position stays, so the next call asks for the same dimension again.
  if (err == NULL) {
    ++currentDimension;
  }
  return u;
}
