#ifndef qelDataMemory_h
#define qelDataMemory_h

#include <vector>

#include "qelDataStorage.h"

/// The data store that keeps copies of the individuals in memory.
class qelDataMemory : public qelDataStorage {
 public:
  qelDataMemory();
  virtual ~qelDataMemory();
  virtual void push_back(qelIndividualData* individual);
  /// Moves the individual's records into the store.
  virtual void takeIndividual(qelIndividualData* individual);
  virtual unsigned long getSize();
  virtual qelIterator<qelIndividualData*>* createIndIterator();
  virtual void releaseIndIterator();
  virtual qelIterator<qelObservationData*>* createObsIterator();
  virtual void releaseObsIterator();
  virtual std::vector<qelIterator<qelObservationData*>*>
  createObsIteratorThread(unsigned int nThreads, qelError*& err);
  virtual void releaseObsIteratorThread();
  virtual std::vector<qelIterator<qelIndividualData*>*>
  createIndIteratorThread(unsigned int nThreads, qelError*& err);
  virtual void releaseIndIteratorThread();
  virtual qelIterator<qelAggregateObservationData*>* createAggObsIterator();
  virtual void releaseAggObsIterator();
  /// Builds the flat lists of all observations and aggregate observations.
  virtual void finalize();
  /// Removes every individual, with the lists that point into them.
  virtual void erase();
  virtual void reserveMemory(unsigned long n, qelIndividualData* individual);
  virtual qelError* takeStorageError();
  virtual void updateIndividuals(
      const std::function<void(qelIndividualData*, qelError*&)>& change,
      qelError*& err);
  /// Puts the individuals in a random order (the process-wide generator)
  /// and rebuilds the flat lists, so that they never point at moved records.
  void shuffleSample();

 private:
  void rebuildPointerLists();
  std::vector<qelObservationData*> theObsPointers;
  std::vector<qelAggregateObservationData*> theAggObsPointers;
  std::vector<qelIndividualData> theIndividuals;
  qelIterator<qelIndividualData*>* theIndIterator;
  qelIterator<qelObservationData*>* theObsIterator;
  std::vector<qelIterator<qelObservationData*>*> theObsThreadIterators;
  std::vector<qelIterator<qelIndividualData*>*> theIndThreadIterators;
  qelIterator<qelAggregateObservationData*>* theAggObsIterator;
  qelBoolean finalized;
};

#endif
