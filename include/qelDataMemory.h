#ifndef qelDataMemory_h
#define qelDataMemory_h

#include <vector>

#include "qelDataStorage.h"

/// The data store that keeps copies of the individuals in memory. Its
/// iterators read the containers live: one made before finalize walks what
/// the lists hold when its first() is called.
class qelDataMemory : public qelDataStorage {
 public:
  qelDataMemory();
  virtual ~qelDataMemory();
  virtual void push_back(qelIndividualData* individual);
  /// Moves the individual's records into the store.
  virtual void takeIndividual(qelIndividualData* individual);
  virtual unsigned long getSize();
  virtual std::unique_ptr<qelIterator<qelIndividualData*> > createIndIterator();
  virtual std::unique_ptr<qelIterator<qelObservationData*> > createObsIterator();
  /// Slice t of T covers [floor(N t / T), floor(N (t + 1) / T)).
  virtual std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
  createObsIteratorThread(unsigned int nThreads, qelError*& err);
  virtual std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
  createIndIteratorThread(unsigned int nThreads, qelError*& err);
  virtual std::unique_ptr<qelIterator<qelAggregateObservationData*> >
  createAggObsIterator();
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
  qelBoolean finalized;
};

#endif
