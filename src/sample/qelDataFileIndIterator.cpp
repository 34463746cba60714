/*
 * Reads individuals one after another from a binary file into a single buffer. first() must come
 * before currentItem(), as it reopens the file and reads the first record.
 */
#include "qelDataFileIndIterator.h"

qelDataFileIndIterator::qelDataFileIndIterator(qelString fileName,
                                               qelIndividualData buffer)
    : theFileName(fileName), theIndividual(buffer), endReached(qelFALSE) {
  theInputFile.open(theFileName.c_str(), std::ios::in | std::ios::binary);
}

qelDataFileIndIterator::~qelDataFileIndIterator() {}

void qelDataFileIndIterator::first() {
  endReached = qelFALSE;
  if (theInputFile.is_open()) {
    theInputFile.close();
  }
  theInputFile.clear();
  theInputFile.open(theFileName.c_str(), std::ios::in | std::ios::binary);
  if (theInputFile.is_open()) {
    theInputFile.clear();
    theInputFile.seekg(0, std::ios::beg);
  }
  read();
}

void qelDataFileIndIterator::read() {
  theIndividual.readBinary(theInputFile);
  // The end shows only when a read fails, so each record is read ahead and isDone() then tells
  // whether the buffer holds one.
  if (!theInputFile.good()) {
    endReached = qelTRUE;
  }
}

void qelDataFileIndIterator::next() {
  if (!endReached) {
    read();
  }
}

qelBoolean qelDataFileIndIterator::isDone() {
  return (endReached || !theInputFile.good()) ? qelTRUE : qelFALSE;
}

qelIndividualData* qelDataFileIndIterator::currentItem() {
  // The next read overwrites this object; a caller that keeps a record must copy it.
  return &theIndividual;
}
