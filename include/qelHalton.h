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
 * getUniform(err) serves the dimensions in turn. Each sequence keeps the
 * digits of its index and the powers of its base, so that the next number
 * costs a carry and a sum, without a power per digit.
 */
class qelHalton : public qelUniform {
 public:
  /// Fails when the prime table (bound gevMaxPrimeNumber) holds fewer than
  /// nDimensions primes.
  qelHalton(unsigned int nDimensions, qelError*& err);
  virtual ~qelHalton();
  virtual qelReal getUniform(qelError*& err);
  virtual qelReal getUniform(unsigned long dimension, qelError*& err);
  /// Radical inverse of index in base (the same value as the sequences
  /// give).
  static qelReal computeHalton(unsigned int base, unsigned int index);

 private:
  // The sequence of one dimension: the digits of its next index, least
  // significant first, and base^-(j + 1) for every digit position j.
  struct Sequence {
    unsigned int base = 0;
    std::vector<unsigned int> digits{1};
    std::vector<qelReal> powers;
  };
  static qelReal nextValue(Sequence& s);
  std::vector<Sequence> sequences;
  qelPrimeNumbers primeTable;
  unsigned int currentDimension;
};

#endif
