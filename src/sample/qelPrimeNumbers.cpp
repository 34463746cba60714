/*
 * Lists the primes up to a bound with a sieve of Eratosthenes, run by whichever query comes first;
 * the computed flag keeps later queries from appending the primes again.
 */
#include "qelPrimeNumbers.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"

qelPrimeNumbers::qelPrimeNumbers(unsigned long bound)
    : computed(qelFALSE), upperBound(bound) {}

void qelPrimeNumbers::computePrimes() {
  std::vector<char> composite(upperBound + 1, 0);
  // Factors up to the square root are enough: each composite up to 30 has a prime factor of at
  // most 5.
  for (unsigned long i = 2; i * i <= upperBound; ++i) {
    if (!composite[i]) {
      for (unsigned long j = 2 * i; j <= upperBound; j += i) {
        composite[j] = 1;
      }
    }
  }
  for (unsigned long k = 2; k <= upperBound; ++k) {
    if (!composite[k]) {
      primes.push_back(k);
    }
  }
  computed = qelTRUE;
}

unsigned long qelPrimeNumbers::getNumberOfPrimes() {
  if (!computed) {
    computePrimes();
  }
  return primes.size();
}

unsigned long qelPrimeNumbers::getPrime(unsigned long i, qelError*& err) {
  if (!computed) {
    computePrimes();
  }
  // Indices start at 0: with a bound of 10 the primes are 2, 3, 5 and 7, so 3 gives 7 and 4 is an
  // error.
  if (i >= primes.size()) {
    std::ostringstream str;
    str << "There are only " << primes.size() << " primes available";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return 0;
  }
  return primes[i];
}
