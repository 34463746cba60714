#ifndef qelDataFile_h
#define qelDataFile_h

#include <fstream>

#include "qelDataStorage.h"

/**
 * The data store that keeps the individuals in a binary file of the
 * working directory instead of memory. The file gets the name of the
 * setting gevBinaryDataFile, or the first free numbered form of it
 * ("name~1.bin", ...) when that name is taken, so that no existing file is
 * ever overwritten; it is removed when the store is destroyed. Every pass
 * reads the file again from its start; only one walk at a time is served.
 */
class qelDataFile : public qelDataStorage {
 public:
  qelDataFile();
  virtual ~qelDataFile();
  virtual void push_back(qelIndividualData* individual);
  virtual unsigned long getSize();
  virtual qelIterator<qelIndividualData*>* createIndIterator();
  virtual void releaseIndIterator();
  virtual qelIterator<qelObservationData*>* createObsIterator();
  virtual void releaseObsIterator();
  /// Refused: "Feature not yet implemented".
  virtual std::vector<qelIterator<qelObservationData*>*>
  createObsIteratorThread(unsigned int nThreads, qelError*& err);
  virtual void releaseObsIteratorThread();
  /// Refused: "Feature not yet implemented".
  virtual std::vector<qelIterator<qelIndividualData*>*>
  createIndIteratorThread(unsigned int nThreads, qelError*& err);
  virtual void releaseIndIteratorThread();
  virtual qelIterator<qelAggregateObservationData*>* createAggObsIterator();
  virtual void releaseAggObsIterator();
  /// Closes the file for writing.
  virtual void finalize();
  /// Empties the file.
  virtual void erase();
  virtual void reserveMemory(unsigned long n, qelIndividualData* individual);
  virtual qelError* takeStorageError();
  virtual void updateIndividuals(
      const std::function<void(qelIndividualData*, qelError*&)>& change,
      qelError*& err);
  /// The name of the binary file in use.
  qelString getFileName() const;

 private:
  void flushWriter();
  void noteWriteFailure(const qelString& what);
  qelIndividualData theIndividual;
  qelString theFileName;
  std::ofstream theOutputFile;
  unsigned long theSize;
  qelIterator<qelObservationData*>* theObsIterator;
  qelIterator<qelAggregateObservationData*>* theAggObsIterator;
  qelIterator<qelIndividualData*>* theIndIterator;
  qelError* storageError;
};

#endif
