#include "qelDataMemory.h"

#include "qelShuffleVector.h"
#include "qelSubvectorIterator.h"
#include "qelSubvectorPtrIterator.h"
#include "qelVectorIterator.h"
#include "qelVectorPtrIterator.h"

qelDataMemory::qelDataMemory() : finalized(qelFALSE) {}

qelDataMemory::~qelDataMemory() {}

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

std::unique_ptr<qelIterator<qelIndividualData*> >
qelDataMemory::createIndIterator() {
  return std::unique_ptr<qelIterator<qelIndividualData*> >(
      new qelVectorIterator<qelIndividualData>(&theIndividuals));
}

std::unique_ptr<qelIterator<qelObservationData*> >
qelDataMemory::createObsIterator() {
  return std::unique_ptr<qelIterator<qelObservationData*> >(
      new qelVectorPtrIterator<qelObservationData>(&theObsPointers));
}

std::unique_ptr<qelIterator<qelAggregateObservationData*> >
qelDataMemory::createAggObsIterator() {
  return std::unique_ptr<qelIterator<qelAggregateObservationData*> >(
      new qelVectorPtrIterator<qelAggregateObservationData>(
          &theAggObsPointers));
}

// Bounds of slice t of n slices over size elements: floor(size * t / n).
static unsigned long sliceBound(unsigned long size, unsigned long t,
                                unsigned long n) {
  return static_cast<unsigned long>(
      (static_cast<unsigned long long>(size) * t) / n);
}

std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
qelDataMemory::createObsIteratorThread(unsigned int nThreads,
                                       qelError*& /*err*/) {
  std::vector<std::unique_ptr<qelIterator<qelObservationData*> > > slices;
  const unsigned long n = theObsPointers.size();
  for (unsigned int t = 0; t < nThreads; ++t) {
    slices.emplace_back(new qelSubvectorPtrIterator<qelObservationData>(
        &theObsPointers, sliceBound(n, t, nThreads),
        sliceBound(n, t + 1, nThreads)));
  }
  return slices;
}

std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
qelDataMemory::createIndIteratorThread(unsigned int nThreads,
                                       qelError*& /*err*/) {
  std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > > slices;
  const unsigned long n = theIndividuals.size();
  for (unsigned int t = 0; t < nThreads; ++t) {
    slices.emplace_back(new qelSubvectorIterator<qelIndividualData>(
        &theIndividuals, sliceBound(n, t, nThreads),
        sliceBound(n, t + 1, nThreads)));
  }
  return slices;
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
