#ifndef qelDataFileListIterator_h
#define qelDataFileListIterator_h

#include <memory>
#include <vector>

#include "qelDataFile.h"
#include "qelDataFileIndIterator.h"
#include "qelIndividualData.h"
#include "qelIterator.h"

/// Walks one list of every individual of the binary-file store (its
/// observations or its aggregate observations), individual by individual,
/// through a reader of the file of its own, so that other walks of the
/// store never move it; individuals whose list is empty are passed over.
/// A yielded pointer is valid until the walk moves to the next individual.
template <class T, std::vector<T> qelIndividualData::*List>
class qelDataFileListIterator : public qelIterator<T*> {
 public:
  explicit qelDataFileListIterator(qelDataFile* store)
      : theDataFile(store), thePosition(0), theCurrentIndividual(NULL) {}
  virtual ~qelDataFileListIterator() {}

  virtual void first() {
    theCurrentIndividual = NULL;
    if (theDataFile == NULL) {
      return;
    }
    if (!theIndIterator) {
      theIndIterator = theDataFile->createFileReader();
    } else {
      theDataFile->flushWriter();
    }
    theIndIterator->first();
    if (theIndIterator->isDone()) {
      return;
    }
    theCurrentIndividual = theIndIterator->currentItem();
    thePosition = 0;
    skipEmptyIndividuals();
  }

  virtual void next() {
    if (theCurrentIndividual == NULL) {
      return;
    }
    ++thePosition;
    skipEmptyIndividuals();
  }

  virtual qelBoolean isDone() {
    if (!theIndIterator || theCurrentIndividual == NULL) {
      return qelTRUE;
    }
    return theIndIterator->isDone();
  }

  virtual T* currentItem() {
    if (theCurrentIndividual == NULL) {
      return NULL;
    }
    return &((theCurrentIndividual->*List)[thePosition]);
  }

 private:
  void skipEmptyIndividuals() {
    while (theCurrentIndividual != NULL &&
           thePosition >= (theCurrentIndividual->*List).size()) {
      theIndIterator->next();
      if (theIndIterator->isDone()) {
        return;
      }
      theCurrentIndividual = theIndIterator->currentItem();
      thePosition = 0;
    }
  }

  qelDataFile* theDataFile;
  std::unique_ptr<qelDataFileIndIterator> theIndIterator;
  unsigned long thePosition;
  qelIndividualData* theCurrentIndividual;
};

#endif
