/*
 * Steps an index through a vector of index pairs, behind the first, next, isDone and currentItem
 * calls of qelIterator.
 */
#ifndef qelConstraintNestIterator_h
#define qelConstraintNestIterator_h

#include <utility>
#include <vector>
#include "qelTypes.h"
#include "qelIterator.h"

// Walks its own copy of the pairs of estimation-vector positions of nest
// coefficients constrained to be equal.
class qelConstraintNestIterator
    : public qelIterator<std::pair<unsigned long, unsigned long> > {
public:
  typedef std::pair<unsigned long, unsigned long> pairType;

  // The position starts at 0, so a new iterator is usable without calling first().
  explicit qelConstraintNestIterator(const std::vector<pairType>& pairs)
      : thePairs(pairs), theCurrent(0) {}

  void first() override { theCurrent = 0; }
  void next() override {
    // The position stops at the number of pairs; further calls there change nothing.
    if (!isDone()) ++theCurrent;
  }
  qelBoolean isDone() override {
    return (theCurrent >= thePairs.size()) ? qelTRUE : qelFALSE;
  }
  pairType currentItem() override {
    // At the end, or with no pairs, this sentinel pair is returned and the vector is not indexed.
    if (isDone()) return pairType(qelBadId, qelBadId);
    return thePairs[theCurrent];
  }

private:
  std::vector<pairType> thePairs;
  std::vector<pairType>::size_type theCurrent;
};

#endif
