#ifndef qelDataFile_h
#define qelDataFile_h

#include <fstream>

#include "qelDataStorage.h"

class qelDataFileIndIterator;

/**
 * The data store that keeps the individuals in a binary file of the
 * working directory instead of memory. The file gets the name of the
 * setting gevBinaryDataFile, or the first free numbered form of it
 * ("name~1.bin", ...) when that name is taken, so that no existing file is
 * ever overwritten; it is removed when the store is destroyed. Every
 * iterator has its own reader of the file, so that walks never disturb
 * each other; each pass reads the file again from its start.
 */
class qelDataFile : public qelDataStorage {
 public:
  qelDataFile();
  virtual ~qelDataFile();
  virtual void push_back(qelIndividualData* individual);
  virtual unsigned long getSize();
  virtual std::unique_ptr<qelIterator<qelIndividualData*> > createIndIterator();
  virtual std::unique_ptr<qelIterator<qelObservationData*> > createObsIterator();
  /// Refused: "Feature not yet implemented".
  virtual std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
  createObsIteratorThread(unsigned int nThreads, qelError*& err);
  /// Refused: "Feature not yet implemented".
  virtual std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
  createIndIteratorThread(unsigned int nThreads, qelError*& err);
  virtual std::unique_ptr<qelIterator<qelAggregateObservationData*> >
  createAggObsIterator();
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
  /// A new reader of the file, after everything written so far has been
  /// pushed out to it.
  std::unique_ptr<qelDataFileIndIterator> createFileReader();
  /// Pushes out to the file what the writer still buffers.
  void flushWriter();

 private:
  void noteWriteFailure(const qelString& what);
  qelIndividualData theIndividual;
  qelString theFileName;
  std::ofstream theOutputFile;
  unsigned long theSize;
  qelError* storageError;
};

#endif
