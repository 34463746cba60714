#ifndef qelSequenceIterator_h
#define qelSequenceIterator_h

#include <vector>

#include "qelDisplay.h"
#include "qelIterator.h"

/// Walks several iterators over one item type one after the other, as if
/// they were one, passing over those that have no item. The sub-iterators
/// are borrowed: the chain never frees them.
template <class T>
class qelSequenceIterator : public qelIterator<T> {
 public:
  /// A null argument gives a chain with no sub-iterator.
  explicit qelSequenceIterator(qelIterator<T>* it)
      : iterators(), currentIterator(notStarted) {
    addIterator(it);
  }
  virtual ~qelSequenceIterator() { releaseIterators(); }

  /// Appends a sub-iterator; a null pointer is ignored.
  void addIterator(qelIterator<T>* it) {
    if (it != nullptr) {
      iterators.push_back(it);
    }
  }

  /// The chain frees none of its sub-iterators: only says so.
  void releaseIterators() {
    DEBUG_MESSAGE("---> not in charge anymore of releasing the memory");
  }

  virtual void first() {
    for (qelIterator<T>* it : iterators) {
      it->first();
    }
    currentIterator = 0;
    skipDoneIterators();
  }

  virtual void next() {
    if (isDone()) {
      return;
    }
    iterators[currentIterator]->next();
    skipDoneIterators();
  }

  virtual qelBoolean isDone() {
    return (currentIterator >= iterators.size()) ? qelTRUE : qelFALSE;
  }

  virtual T currentItem() {
    if (isDone()) {
      WARNING("Should not call currentItem when iterator is done");
      return T();
    }
    return iterators[currentIterator]->currentItem();
  }

 private:
  void skipDoneIterators() {
    while (!isDone() && iterators[currentIterator]->isDone()) {
      ++currentIterator;
    }
  }

  // Position before the first walk: done.
  static constexpr typename std::vector<qelIterator<T>*>::size_type notStarted =
      static_cast<typename std::vector<qelIterator<T>*>::size_type>(-1);

  std::vector<qelIterator<T>*> iterators;
  typename std::vector<qelIterator<T>*>::size_type currentIterator;
};

#endif
