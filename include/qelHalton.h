#ifndef qelHalton_h
#define qelHalton_h

#include <vector>

#include "qelPrimeNumbers.h"
#include "qelUniform.h"

/**
 * Halton sequences, one per dimension (draw variable), dimension d using
 * the prime of rank d as its base, every sequence starting at index 1.
 * getUniform(d, err) gives the next number of dimension d, so that each
 * draw variable keeps its own prime whatever the order of the requests;
 * getUniform(err) serves the dimensions in turn.
 */
class qelHalton : public qelUniform {
 public:
  /// Fails when the prime table (bound gevMaxPrimeNumber) holds fewer than
  /// nDimensions primes.
  qelHalton(unsigned int nDimensions, qelError*& err);
  virtual ~qelHalton();
  virtual qelReal getUniform(qelError*& err);
  virtual qelReal getUniform(unsigned long dimension, qelError*& err);
  /// Radical inverse of index in base.
  static qelReal computeHalton(unsigned int base, unsigned int index);

 private:
  std::vector<unsigned int> haltonIndex;
  qelPrimeNumbers primeTable;
  unsigned int currentDimension;
};

#endif
