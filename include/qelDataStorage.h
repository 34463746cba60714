#ifndef qelDataStorage_h
#define qelDataStorage_h

#include <functional>
#include <memory>
#include <vector>

#include "qelAggregateObservationData.h"
#include "qelIndividualData.h"
#include "qelIterator.h"
#include "qelObservationData.h"

class qelError;

/**
 * Store of the individuals of a sample, in memory or in a binary file.
 * Every create call makes a new iterator that belongs to the caller: walks
 * through different iterators never disturb each other, so that walks may
 * be nested or run one per thread. Callers begin every walk with first().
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
  /// Bytes of memory that storing `individual` adds beyond its
  /// observations' own records (their memorySize); 0 for a store on file.
  virtual unsigned long storedBytes(const qelIndividualData& /*individual*/) {
    return 0;
  }
  virtual std::unique_ptr<qelIterator<qelIndividualData*> >
  createIndIterator() = 0;
  virtual std::unique_ptr<qelIterator<qelObservationData*> >
  createObsIterator() = 0;
  /// One iterator per thread over disjoint slices that cover the sample.
  virtual std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
  createObsIteratorThread(unsigned int nThreads, qelError*& err) = 0;
  virtual std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
  createIndIteratorThread(unsigned int nThreads, qelError*& err) = 0;
  virtual std::unique_ptr<qelIterator<qelAggregateObservationData*> >
  createAggObsIterator() = 0;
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
