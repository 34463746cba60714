#ifndef qelDataMemory_h
#define qelDataMemory_h

#include <memory>
#include <vector>

#include "qelDataStorage.h"

/// The data store that keeps copies of the individuals in memory. Its
/// iterators read the containers live: one made before finalize walks what
/// the lists hold when its first() is called.
///
/// A cross-section (every individual a single observation without a panel
/// id, whose draws are its observation's) is kept as a list of bare
/// observation records, in blocks that never move: a record per
/// individual would more than double the memory of such a sample. Its
/// individual walks hand out, one at a time, an individual of the
/// iterator's own that holds a copy of the current record. The first
/// individual of another kind turns the records into individuals.
class qelDataMemory : public qelDataStorage {
 public:
  qelDataMemory();
  virtual ~qelDataMemory();
  virtual void push_back(qelIndividualData* individual);
  /// Moves the individual's records into the store.
  virtual void takeIndividual(qelIndividualData* individual);
  /// Stores a copy of `record` as the record of an individual of its own
  /// without a panel id, whose draws are the record's, when the store
  /// keeps such individuals as bare records (it holds no individual yet):
  /// the scalars go straight into the record's slot and the attribute
  /// values and availability flags straight into the shared blocks, with
  /// no individual built. False, with nothing stored, otherwise.
  qelBoolean appendBareCopy(const qelObservationData& record);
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

  virtual unsigned long storedBytes(const qelIndividualData& individual);
  /// True while the store holds bare observation records.
  qelBoolean holdsBareObservations() const;
  /// The bare records that observation walks see: none before finalize,
  /// as for the list of the individuals' observations.
  unsigned long walkedBareObservations() const;
  /// The record of observation `i` (from 0) of a store of bare records.
  qelObservationData* bareObservation(unsigned long i);

 private:
  void rebuildPointerLists();
  /// True when `individual` can be kept as its observation's record.
  static qelBoolean isBareObservation(const qelIndividualData& individual);
  void appendBare(qelObservationData&& record);
  /// The next free slot of the blocks of bare records, counted as stored.
  qelObservationData& newBareSlot();
  /// Turns the bare records into individuals, each with its record.
  void leaveBareRecords();
  /// Moves the attribute values and availability flags of the
  /// individual's records into the store's shared blocks.
  void lendValues(qelIndividualData& individual);
  void lendValues(qelObservationData& record);
  /// The attribute values and availability flags of the stored records.
  qelBlockArena<qelObservationData::qelAttributes> theAttributeValues;
  qelBlockArena<qelBoolean> theAvailabilities;
  std::vector<qelObservationData*> theObsPointers;
  std::vector<qelAggregateObservationData*> theAggObsPointers;
  std::vector<qelIndividualData> theIndividuals;
  /// The bare records, `bareBlockSize` to a block.
  std::vector<std::unique_ptr<qelObservationData[]> > theBareBlocks;
  unsigned long theBareCount;
  qelBoolean finalized;
};

#endif
