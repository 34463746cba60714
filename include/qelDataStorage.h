#ifndef qelDataStorage_h
#define qelDataStorage_h

#include <functional>
#include <vector>

#include "qelAggregateObservationData.h"
#include "qelIndividualData.h"
#include "qelIterator.h"
#include "qelObservationData.h"

class qelError;

/**
 * Store of the individuals of a sample, in memory or in a binary file.
 * The store owns every iterator that it hands out: a shared iterator is made
 * at the first request, the same object comes back until it is released,
 * and callers begin every walk with first() and never free it.
 */
class qelDataStorage {
 public:
  virtual ~qelDataStorage() {}
  /// Stores a copy of the individual (a null pointer is ignored).
  virtual void push_back(qelIndividualData* individual) = 0;
  /// Stores the individual, taking over its content where the store can
  /// (a null pointer is ignored); the individual's lists are left empty.
  virtual void takeIndividual(qelIndividualData* individual) {
    push_back(individual);
    if (individual != NULL) {
      individual->theObservations.clear();
      individual->theAggregateObservations.clear();
    }
  }
  virtual unsigned long getSize() = 0;
  virtual qelIterator<qelIndividualData*>* createIndIterator() = 0;
  virtual void releaseIndIterator() = 0;
  virtual qelIterator<qelObservationData*>* createObsIterator() = 0;
  virtual void releaseObsIterator() = 0;
  virtual std::vector<qelIterator<qelObservationData*>*>
  createObsIteratorThread(unsigned int nThreads, qelError*& err) = 0;
  virtual void releaseObsIteratorThread() = 0;
  virtual std::vector<qelIterator<qelIndividualData*>*>
  createIndIteratorThread(unsigned int nThreads, qelError*& err) = 0;
  virtual void releaseIndIteratorThread() = 0;
  virtual qelIterator<qelAggregateObservationData*>* createAggObsIterator() = 0;
  virtual void releaseAggObsIterator() = 0;
  /// Ends the filling; called once after the last push_back.
  virtual void finalize() = 0;
  virtual void erase() = 0;
  virtual void reserveMemory(unsigned long n, qelIndividualData* individual) = 0;
  /// The first failure to store data (an unwritable file), or NULL. The
  /// caller takes the error over; it is returned once.
  virtual qelError* takeStorageError() = 0;
  /// Applies `change` to every stored individual, in storage order, and
  /// keeps the changed records: in memory in place, on file by rewriting
  /// the file. Stops at the first error that `change` stores.
  virtual void updateIndividuals(
      const std::function<void(qelIndividualData*, qelError*&)>& change,
      qelError*& err) = 0;
};

#endif
