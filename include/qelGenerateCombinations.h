#ifndef qelGenerateCombinations_h
#define qelGenerateCombinations_h

#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelIterator.h"

/// Walks every combination of one element from each of several ranges, in
/// odometer order, the last range moving fastest. The item is the current
/// combination, one iterator per range, owned by the generator and changed
/// in place by first() and next(). The containers are borrowed.
template <class Iter, class Elem>
class qelGenerateCombinations : public qelIterator<std::vector<Iter>*> {
 public:
  qelGenerateCombinations(std::vector<Iter> begins, std::vector<Iter> ends,
                          qelError*& err)
      : beginIterators(begins), endIterators(ends), currentIterators(begins),
        finished(qelFALSE),
        lastRange(static_cast<unsigned long>(begins.size()) - 1),
        walkable(true) {
    if (beginIterators.size() != endIterators.size()) {
      walkable = false;
      err = new qelErrMiscError("Incompatible sizes");
      WARNING(err->describe());
      return;
    }
    // A combination takes one element of every range: with an empty range
    // there is none.
    for (std::size_t k = 0; k < beginIterators.size(); ++k) {
      if (beginIterators[k] == endIterators[k]) {
        walkable = false;
      }
    }
  }
  virtual ~qelGenerateCombinations() {}

  virtual void first() {
    currentIterators = beginIterators;
    finished = qelFALSE;
  }

  virtual void next() {
    if (isDone()) {
      return;
    }
    unsigned long i = lastRange;
    ++currentIterators[i];
    while (currentIterators[i] == endIterators[i] && !finished) {
      if (i == 0) {
        finished = qelTRUE;
      } else {
        currentIterators[i] = beginIterators[i];
        --i;
        ++currentIterators[i];
      }
    }
  }

  virtual qelBoolean isDone() {
    if (!walkable || currentIterators.empty()) {
      return qelTRUE;
    }
    return (currentIterators[0] == endIterators[0]) ? qelTRUE : qelFALSE;
  }

  virtual std::vector<Iter>* currentItem() { return &currentIterators; }

 private:
  std::vector<Iter> beginIterators;
  std::vector<Iter> endIterators;
  std::vector<Iter> currentIterators;
  qelBoolean finished;
  unsigned long lastRange;
  // False when the numbers of begins and ends differ or a range is empty.
  bool walkable;
};

#endif
