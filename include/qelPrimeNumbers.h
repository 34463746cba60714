#ifndef qelPrimeNumbers_h
#define qelPrimeNumbers_h

#include <vector>

#include "qelTypes.h"

class qelError;

/// The prime numbers up to a bound, by the sieve of Eratosthenes, computed
/// at the first question.
class qelPrimeNumbers {
 public:
  explicit qelPrimeNumbers(unsigned long upperBound);
  unsigned long getNumberOfPrimes();
  /// The prime of rank i (rank 0 is 2); an error past the last one.
  unsigned long getPrime(unsigned long i, qelError*& err);

 private:
  void computePrimes();
  qelBoolean computed;
  unsigned long upperBound;
  std::vector<unsigned long> primes;
};

#endif
