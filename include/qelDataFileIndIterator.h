#ifndef qelDataFileIndIterator_h
#define qelDataFileIndIterator_h

#include <fstream>

#include "qelIndividualData.h"
#include "qelIterator.h"

/// Reads the binary sample file record by record into one buffered
/// individual; every first() reopens the file at its start.
class qelDataFileIndIterator : public qelIterator<qelIndividualData*> {
 public:
  qelDataFileIndIterator(qelString fileName, qelIndividualData buffer);
  virtual ~qelDataFileIndIterator();
  virtual void first();
  virtual void next();
  virtual qelBoolean isDone();
  /// The buffer: valid until the next first() or next().
  virtual qelIndividualData* currentItem();

 private:
  void read();
  qelString theFileName;
  std::ifstream theInputFile;
  qelIndividualData theIndividual;
  qelBoolean endReached;
};

#endif
