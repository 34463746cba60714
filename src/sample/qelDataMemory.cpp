#include "qelDataMemory.h"

#include "qelShuffleVector.h"
#include "qelSubvectorIterator.h"
#include "qelSubvectorPtrIterator.h"
#include "qelVectorIterator.h"
#include "qelVectorPtrIterator.h"

qelDataMemory::qelDataMemory()
    : theIndIterator(NULL),
      theObsIterator(NULL),
      theAggObsIterator(NULL),
      finalized(qelFALSE) {}

qelDataMemory::~qelDataMemory() {
  releaseIndIterator();
  releaseObsIterator();
  releaseAggObsIterator();
  releaseObsIteratorThread();
  releaseIndIteratorThread();
}

void qelDataMemory::push_back(qelIndividualData* individual) {
  if (individual == NULL) {
    return;
  }
  theIndividuals.push_back(*individual);
  if (finalized) {
    // A record added after finalize may have moved the others.
    rebuildPointerLists();
  }
}

void qelDataMemory::takeIndividual(qelIndividualData* individual) {
  if (individual == NULL) {
    return;
  }
  theIndividuals.push_back(std::move(*individual));
  individual->theObservations.clear();
  individual->theAggregateObservations.clear();
  if (finalized) {
    rebuildPointerLists();
  }
}

unsigned long qelDataMemory::getSize() { return theIndividuals.size(); }

qelIterator<qelIndividualData*>* qelDataMemory::createIndIterator() {
  if (theIndIterator == NULL) {
    theIndIterator = new qelVectorIterator<qelIndividualData>(&theIndividuals);
  }
  return theIndIterator;
}

void qelDataMemory::releaseIndIterator() {
  delete theIndIterator;
  theIndIterator = NULL;
}

qelIterator<qelObservationData*>* qelDataMemory::createObsIterator() {
  if (theObsIterator == NULL) {
    theObsIterator =
        new qelVectorPtrIterator<qelObservationData>(&theObsPointers);
  }
  return theObsIterator;
}

void qelDataMemory::releaseObsIterator() {
  delete theObsIterator;
  theObsIterator = NULL;
}

qelIterator<qelAggregateObservationData*>*
qelDataMemory::createAggObsIterator() {
  if (theAggObsIterator == NULL) {
    theAggObsIterator =
        new qelVectorPtrIterator<qelAggregateObservationData>(
            &theAggObsPointers);
  }
  return theAggObsIterator;
}

void qelDataMemory::releaseAggObsIterator() {
  delete theAggObsIterator;
  theAggObsIterator = NULL;
}

// Bounds of slice t of n slices over size elements: floor(size * t / n).
static unsigned long sliceBound(unsigned long size, unsigned long t,
                                unsigned long n) {
  return static_cast<unsigned long>(
      (static_cast<unsigned long long>(size) * t) / n);
}

std::vector<qelIterator<qelObservationData*>*>
qelDataMemory::createObsIteratorThread(unsigned int nThreads,
                                       qelError*& /*err*/) {
  if (theObsThreadIterators.size() != nThreads) {
    // A set of another size is replaced, never left half in place.
    releaseObsIteratorThread();
    theObsThreadIterators.assign(nThreads, NULL);
  }
  if (nThreads >= 1 && theObsThreadIterators[0] == NULL) {
    unsigned long n = theObsPointers.size();
    for (unsigned int t = 0; t < nThreads; ++t) {
      theObsThreadIterators[t] =
          new qelSubvectorPtrIterator<qelObservationData>(
              &theObsPointers, sliceBound(n, t, nThreads),
              sliceBound(n, t + 1, nThreads));
    }
  }
  return theObsThreadIterators;
}

void qelDataMemory::releaseObsIteratorThread() {
  for (qelIterator<qelObservationData*>*& it : theObsThreadIterators) {
    delete it;
    it = NULL;
  }
}

std::vector<qelIterator<qelIndividualData*>*>
qelDataMemory::createIndIteratorThread(unsigned int nThreads,
                                       qelError*& /*err*/) {
  if (theIndThreadIterators.size() != nThreads) {
    releaseIndIteratorThread();
    theIndThreadIterators.assign(nThreads, NULL);
  }
  if (nThreads >= 1 && theIndThreadIterators[0] == NULL) {
    unsigned long n = theIndividuals.size();
    for (unsigned int t = 0; t < nThreads; ++t) {
      theIndThreadIterators[t] = new qelSubvectorIterator<qelIndividualData>(
          &theIndividuals, sliceBound(n, t, nThreads),
          sliceBound(n, t + 1, nThreads));
    }
  }
  return theIndThreadIterators;
}

void qelDataMemory::releaseIndIteratorThread() {
  for (qelIterator<qelIndividualData*>*& it : theIndThreadIterators) {
    delete it;
    it = NULL;
  }
}

void qelDataMemory::rebuildPointerLists() {
  theObsPointers.clear();
  theAggObsPointers.clear();
  for (qelIndividualData& ind : theIndividuals) {
    for (qelObservationData& o : ind.theObservations) {
      theObsPointers.push_back(&o);
    }
    for (qelAggregateObservationData& a : ind.theAggregateObservations) {
      theAggObsPointers.push_back(&a);
    }
  }
}

void qelDataMemory::finalize() {
  finalized = qelTRUE;
  rebuildPointerLists();
}

void qelDataMemory::erase() {
  theIndividuals.clear();
  theObsPointers.clear();
  theAggObsPointers.clear();
}

void qelDataMemory::reserveMemory(unsigned long n,
                                  qelIndividualData* individual) {
  if (individual == NULL) {
    return;
  }
  theIndividuals.resize(n, *individual);
  if (finalized) {
    rebuildPointerLists();
  }
}

qelError* qelDataMemory::takeStorageError() { return NULL; }

void qelDataMemory::updateIndividuals(
    const std::function<void(qelIndividualData*, qelError*&)>& change,
    qelError*& err) {
  for (qelIndividualData& ind : theIndividuals) {
    change(&ind, err);
    if (err != NULL) {
      return;
    }
  }
}

void qelDataMemory::shuffleSample() {
  qelShuffleVector<qelIndividualData> shuffle;
  shuffle(&theIndividuals);
  if (finalized) {
    rebuildPointerLists();
  }
}
