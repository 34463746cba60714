/*
 * Keeps the sample in memory in one of two forms: a vector of individuals or, while each
 * individual is just one plain observation, bare observation records in blocks. A theBareCount
 * above 0 marks the bare form; the first individual that does not fit it makes leaveBareRecords()
 * convert what is stored. Iterators hide the difference from callers. In the form with
 * individuals, observations are walked through lists of pointers, which finalize() builds and
 * which are rebuilt when individuals are added or reordered later.
 */
#include "qelDataMemory.h"

#include <utility>

#include "qelShuffleVector.h"
#include "qelSubvectorIterator.h"
#include "qelSubvectorPtrIterator.h"
#include "qelVectorIterator.h"
#include "qelVectorPtrIterator.h"

namespace {

// Records per block of bare records: blocks of a few hundred kilobytes,
// so that the last one's unused records cost little.
const unsigned long bareBlockShift = 11;
// The size must be a power of two, here 2048, because bareObservation() splits an index with a
// shift and a mask.
const unsigned long bareBlockSize = 1UL << bareBlockShift;

// Walks the observations of records [first, last) of the store, bare
// records or the observations of its individuals, whichever it holds when
// first() is called; `last` qelBadId is the end of the store at that time.
class qelMemoryObsIterator : public qelIterator<qelObservationData*> {
 public:
  qelMemoryObsIterator(qelDataMemory* store,
                       std::vector<qelObservationData*>* pointers,
                       unsigned long first, unsigned long last)
      : theStore(store),
        thePointers(pointers),
        theFirst(first),
        theLast(last),
        theEnd(0),
        theCurrent(0),
        bare(qelFALSE) {}
  virtual void first() {
    // The form and the size are read here and not in the constructor, so an iterator may be
    // created before the store is filled. Until first() is called theEnd is 0 and the walk counts
    // as done.
    bare = theStore->holdsBareObservations();
    const unsigned long size =
        bare ? theStore->walkedBareObservations()
             : static_cast<unsigned long>(thePointers->size());
    // A slice end beyond the present size is cut back to it, so that the walk stays within the
    // records.
    theEnd = (theLast == qelBadId || theLast > size) ? size : theLast;
    theCurrent = theFirst;
  }
  virtual void next() { ++theCurrent; }
  virtual qelBoolean isDone() {
    return (theCurrent >= theEnd) ? qelTRUE : qelFALSE;
  }
  virtual qelObservationData* currentItem() {
    return bare ? theStore->bareObservation(theCurrent)
                : (*thePointers)[theCurrent];
  }

 private:
  qelDataMemory* theStore;
  std::vector<qelObservationData*>* thePointers;
  unsigned long theFirst;
  unsigned long theLast;
  unsigned long theEnd;
  unsigned long theCurrent;
  qelBoolean bare;
};

// Walks bare records [first, last) as individuals: the item is an
// individual of the iterator's own holding a copy of the current record
// (assigned over the previous one, so that its storage is reused).
class qelBareIndIterator : public qelIterator<qelIndividualData*> {
 public:
  qelBareIndIterator(qelDataMemory* store, unsigned long first,
                     unsigned long last)
      : theStore(store), theFirst(first), theLast(last), theCurrent(0) {
    // currentItem() assigns to element 0, which has to exist beforehand.
    theIndividual.theObservations.resize(1);
  }
  virtual void first() { theCurrent = theFirst; }
  virtual void next() { ++theCurrent; }
  virtual qelBoolean isDone() {
    // An open end is looked up at each call, so records appended during the walk are reached too.
    const unsigned long end =
        (theLast == qelBadId) ? theStore->getSize() : theLast;
    return (theCurrent >= end) ? qelTRUE : qelFALSE;
  }
  virtual qelIndividualData* currentItem() {
    const qelObservationData& record = *theStore->bareObservation(theCurrent);
    // Changes made through the returned individual reach this copy and not the store;
    // updateIndividuals() is the way to change stored records. The next call overwrites the copy,
    // so its address must not be kept as if it were one record's.
    theIndividual.theObservations[0] = record;
    theIndividual.drawLayout = record.drawLayout;
    theIndividual.panelDraws = record.panelDraws;
    return &theIndividual;
  }

 private:
  qelDataMemory* theStore;
  unsigned long theFirst;
  unsigned long theLast;
  unsigned long theCurrent;
  qelIndividualData theIndividual;
};

}  // namespace

qelDataMemory::qelDataMemory() : theBareCount(0), finalized(qelFALSE) {}

qelDataMemory::~qelDataMemory() {}

qelBoolean qelDataMemory::isBareObservation(
    const qelIndividualData& individual) {
  // A record may stand alone only if its individual can be rebuilt from it. The individual must
  // therefore have no id of its own, exactly one observation, no aggregate observations, and the
  // same draw fields as that observation; leaveBareRecords() relies on this.
  if (individual.id != qelBadId || individual.theObservations.size() != 1 ||
      !individual.theAggregateObservations.empty()) {
    return qelFALSE;
  }
  const qelObservationData& o = individual.theObservations.front();
  return (individual.drawLayout == o.drawLayout &&
          individual.panelDraws == o.panelDraws)
             ? qelTRUE
             : qelFALSE;
}

qelBoolean qelDataMemory::holdsBareObservations() const {
  return (theBareCount > 0) ? qelTRUE : qelFALSE;
}

unsigned long qelDataMemory::walkedBareObservations() const {
  // Before finalize() a walk over observations finds nothing, just as the pointer lists are still
  // empty in the other form.
  return finalized ? theBareCount : 0;
}

qelObservationData* qelDataMemory::bareObservation(unsigned long i) {
  // The high bits choose the block and the low 11 bits the slot: record 5000 is in block 2 (5000 /
  // 2048), slot 904 (5000 - 4096).
  return &theBareBlocks[i >> bareBlockShift][i & (bareBlockSize - 1)];
}

qelObservationData& qelDataMemory::newBareSlot() {
  // At a multiple of 2048, zero included, the existing blocks are full. Adding a block moves no
  // record, so pointers to bare records stay valid while the store grows.
  if ((theBareCount & (bareBlockSize - 1)) == 0) {
    theBareBlocks.emplace_back(new qelObservationData[bareBlockSize]);
  }
  return *bareObservation(theBareCount++);
}

void qelDataMemory::appendBare(qelObservationData&& record) {
  newBareSlot() = std::move(record);
}

qelBoolean qelDataMemory::appendBareCopy(const qelObservationData& record) {
  // A bare record cannot join stored individuals. The caller gets qelFALSE, nothing is stored, and
  // it has to add the record in another way.
  if (!theIndividuals.empty()) {
    return qelFALSE;
  }
  qelObservationData& slot = newBareSlot();
  // The fields are copied one by one so that the two value lists can go through takeCopy() below.
  // A field added to qelObservationData must be added here as well, or it is lost from samples
  // stored this way.
  slot.choice = record.choice;
  slot.aggWeight = record.aggWeight;
  slot.weight = record.weight;
  slot.isLast = record.isLast;
  slot.holdsMissingCode = record.holdsMissingCode;
  slot.numbersOfCode = record.numbersOfCode;
  slot.memorySize = record.memorySize;
  slot.group = record.group;
  slot.id = record.id;
  theAttributeValues.takeCopy(slot.attributes, record.attributes.data(),
                              record.attributes.size());
  theAvailabilities.takeCopy(slot.availability, record.availability.data(),
                             record.availability.size());
  // The draws stay in blocks of the record's own, as in a stored copy
  // (a sample without draws has none to copy).
  if (!record.draws.empty() || !record.massAtZero.empty() ||
      !record.unifDrawsForSnpPolynomial.empty()) {
    slot.draws = record.draws;
    slot.massAtZero = record.massAtZero;
    slot.unifDrawsForSnpPolynomial = record.unifDrawsForSnpPolynomial;
  }
  slot.drawLayout = record.drawLayout;
  slot.panelDraws = record.panelDraws;
  if (finalized) {
    rebuildPointerLists();
  }
  return qelTRUE;
}

void qelDataMemory::leaveBareRecords() {
  if (theBareCount == 0) {
    return;
  }
  std::vector<qelIndividualData> individuals(theBareCount);
  for (unsigned long i = 0; i < theBareCount; ++i) {
    qelObservationData* record = bareObservation(i);
    // The draw fields are read before the record is moved from, since its contents can't be relied
    // on afterwards.
    individuals[i].drawLayout = record->drawLayout;
    individuals[i].panelDraws = record->panelDraws;
    individuals[i].theObservations.push_back(std::move(*record));
  }
  // The blocks and the count go together: a count left above 0 would send bareObservation() into
  // blocks that are gone.
  theBareBlocks.clear();
  theBareCount = 0;
  // Records are kept bare only while the store holds no individual.
  theIndividuals = std::move(individuals);
}

void qelDataMemory::lendValues(qelObservationData& record) {
  theAttributeValues.take(record.attributes);
  theAvailabilities.take(record.availability);
}

void qelDataMemory::lendValues(qelIndividualData& individual) {
  for (qelObservationData& o : individual.theObservations) {
    lendValues(o);
  }
  // Members of aggregate observations are records too, one level deeper, and their values are
  // handed over in the same way.
  for (qelAggregateObservationData& a : individual.theAggregateObservations) {
    for (qelObservationData& o : a.theMembers) {
      lendValues(o);
    }
  }
}

void qelDataMemory::push_back(qelIndividualData* individual) {
  if (individual == NULL) {
    return;
  }
  if (theIndividuals.empty() && isBareObservation(*individual)) {
    // The caller keeps its individual, so lendValues() works on a copy here and on the stored
    // element in the other branch.
    qelObservationData record(individual->theObservations.front());
    lendValues(record);
    appendBare(std::move(record));
  } else {
    leaveBareRecords();
    theIndividuals.push_back(*individual);
    lendValues(theIndividuals.back());
  }
  if (finalized) {
    // A record added after finalize may have moved the others.
    rebuildPointerLists();
  }
}

void qelDataMemory::takeIndividual(qelIndividualData* individual) {
  if (individual == NULL) {
    return;
  }
  if (theIndividuals.empty() && isBareObservation(*individual)) {
    // Here the caller gives up the contents, so the record is moved and no copy is made.
    lendValues(individual->theObservations.front());
    appendBare(std::move(individual->theObservations.front()));
  } else {
    leaveBareRecords();
    theIndividuals.push_back(std::move(*individual));
    lendValues(theIndividuals.back());
  }
  // Moving the observation out leaves an emptied element in the list. Clearing both lists gives
  // the caller an individual without observations in either branch, ready to be filled again.
  individual->theObservations.clear();
  individual->theAggregateObservations.clear();
  if (finalized) {
    rebuildPointerLists();
  }
}

unsigned long qelDataMemory::storedBytes(const qelIndividualData& ind) {
  // The answer depends on the present form: the same single observation costs 0 here while no
  // individual is stored, and a full individual once one is.
  if (theIndividuals.empty() && isBareObservation(ind)) {
    // The record's slot in its block: counted by its memorySize.
    return 0;
  }
  // The individual itself, the blocks of its lists and one entry per
  // observation in the store's lists of observations.
  unsigned long total = sizeof(qelIndividualData);
  // Only what the heap block takes beyond the observations themselves is added, since their own
  // size is counted elsewhere, by memorySize. Aggregate observations have no such count, so their
  // block is added whole.
  total += qelObservationData::heapBlockSize(ind.theObservations.size() *
                                             sizeof(qelObservationData)) -
           ind.theObservations.size() * sizeof(qelObservationData);
  total += qelObservationData::heapBlockSize(
      ind.theAggregateObservations.size() *
      sizeof(qelAggregateObservationData));
  for (const qelAggregateObservationData& a : ind.theAggregateObservations) {
    total += qelObservationData::heapBlockSize(a.theMembers.size() *
                                               sizeof(qelObservationData)) -
             a.theMembers.size() * sizeof(qelObservationData);
  }
  // For example, 3 observations and 1 aggregate observation add 4 pointers, 32 bytes where a
  // pointer takes 8.
  total += (ind.theObservations.size() + ind.theAggregateObservations.size()) *
           sizeof(void*);
  return total;
}

unsigned long qelDataMemory::getSize() {
  return (theBareCount > 0) ? theBareCount
                            : static_cast<unsigned long>(theIndividuals.size());
}

std::unique_ptr<qelIterator<qelIndividualData*> >
qelDataMemory::createIndIterator() {
  // The form is settled when the iterator is created, not in first() as for observations. An
  // iterator over bare records must not be used after the store has turned them into individuals.
  if (theBareCount > 0) {
    return std::unique_ptr<qelIterator<qelIndividualData*> >(
        new qelBareIndIterator(this, 0, qelBadId));
  }
  return std::unique_ptr<qelIterator<qelIndividualData*> >(
      new qelVectorIterator<qelIndividualData>(&theIndividuals));
}

std::unique_ptr<qelIterator<qelObservationData*> >
qelDataMemory::createObsIterator() {
  return std::unique_ptr<qelIterator<qelObservationData*> >(
      new qelMemoryObsIterator(this, &theObsPointers, 0, qelBadId));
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
  // With 10 elements and 4 slices the bounds are 0, 2, 5, 7 and 10. Each slice ends where the next
  // begins, so no element is missed or walked twice. The product is formed in the wider type
  // because it could overflow a 32-bit unsigned long.
  return static_cast<unsigned long>(
      (static_cast<unsigned long long>(size) * t) / n);
}

std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
qelDataMemory::createObsIteratorThread(unsigned int nThreads,
                                       qelError*& /*err*/) {
  std::vector<std::unique_ptr<qelIterator<qelObservationData*> > > slices;
  // The bounds are fixed now, so the slices belong after finalize(): before it the pointer list is
  // empty and every slice over individuals' observations would be too.
  const unsigned long n = (theBareCount > 0) ? theBareCount
                                             : theObsPointers.size();
  for (unsigned int t = 0; t < nThreads; ++t) {
    slices.emplace_back(new qelMemoryObsIterator(
        this, &theObsPointers, sliceBound(n, t, nThreads),
        sliceBound(n, t + 1, nThreads)));
  }
  return slices;
}

std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
qelDataMemory::createIndIteratorThread(unsigned int nThreads,
                                       qelError*& /*err*/) {
  std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > > slices;
  const unsigned long n = getSize();
  for (unsigned int t = 0; t < nThreads; ++t) {
    if (theBareCount > 0) {
      // Each slice has its own individual to copy records into, so threads do not write to a
      // shared buffer.
      slices.emplace_back(new qelBareIndIterator(
          this, sliceBound(n, t, nThreads), sliceBound(n, t + 1, nThreads)));
    } else {
      slices.emplace_back(new qelSubvectorIterator<qelIndividualData>(
          &theIndividuals, sliceBound(n, t, nThreads),
          sliceBound(n, t + 1, nThreads)));
    }
  }
  return slices;
}

void qelDataMemory::rebuildPointerLists() {
  // The lists hold addresses inside the vectors of the individuals, which go stale when those
  // vectors grow or are reordered. Bare records are not listed; in that form both lists end up
  // empty.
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
  // The flag stays set, even through erase(), so records added later are visible to observation
  // walks without a second call.
  finalized = qelTRUE;
  rebuildPointerLists();
}

void qelDataMemory::erase() {
  // The records go first, then the two stores that their values were handed to.
  theIndividuals.clear();
  theBareBlocks.clear();
  theBareCount = 0;
  theAttributeValues.clear();
  theAvailabilities.clear();
  theObsPointers.clear();
  theAggObsPointers.clear();
}

void qelDataMemory::reserveMemory(unsigned long n,
                                  qelIndividualData* individual) {
  if (individual == NULL) {
    return;
  }
  // The conversion comes first because the resize creates individuals, which can't stand beside
  // bare records.
  leaveBareRecords();
  // This sets the size and not just the capacity: getSize() then gives n. Added individuals are
  // copies of the one passed in, and any beyond n are dropped.
  theIndividuals.resize(n, *individual);
  if (finalized) {
    rebuildPointerLists();
  }
}

qelError* qelDataMemory::takeStorageError() { return NULL; }

void qelDataMemory::updateIndividuals(
    const std::function<void(qelIndividualData*, qelError*&)>& change,
    qelError*& err) {
  if (theBareCount > 0) {
    // Each record is lent to an individual for the change, then taken back.
    qelIndividualData ind;
    ind.theObservations.resize(1);
    for (unsigned long i = 0; i < theBareCount; ++i) {
      qelObservationData* record = bareObservation(i);
      ind.drawLayout = record->drawLayout;
      ind.panelDraws = record->panelDraws;
      // The change may have altered the number of observations in the previous round, and the swap
      // below needs a first element.
      ind.theObservations.resize(1);
      // Swapping lends the record without copying its lists.
      std::swap(ind.theObservations.front(), *record);
      change(&ind, err);
      if (!ind.theObservations.empty()) {
        // The record goes back before err is tested, so the one whose change failed is not lost
        // from the store. Records changed earlier stay changed; nothing is rolled back.
        std::swap(ind.theObservations.front(), *record);
      }
      if (err != NULL) {
        return;
      }
    }
    return;
  }
  for (qelIndividualData& ind : theIndividuals) {
    change(&ind, err);
    if (err != NULL) {
      return;
    }
  }
}

void qelDataMemory::shuffleSample() {
  if (theBareCount > 0) {
    // The order that shuffling the individuals would give: the same
    // exchanges, made on their positions.
    std::vector<unsigned long> order(theBareCount);
    for (unsigned long i = 0; i < theBareCount; ++i) {
      order[i] = i;
    }
    qelShuffleVector<unsigned long> shuffle;
    shuffle(&order);
    std::vector<std::unique_ptr<qelObservationData[]> > blocks;
    // The old blocks are set aside and the count restarts at 0, so appendBare() fills new blocks
    // in the shuffled order. With order {2, 0, 1}, old record 2 becomes record 0. Old and new
    // blocks exist side by side until the end.
    blocks.swap(theBareBlocks);
    const unsigned long n = theBareCount;
    theBareCount = 0;
    for (unsigned long i = 0; i < n; ++i) {
      const unsigned long k = order[i];
      appendBare(std::move(blocks[k >> bareBlockShift][k & (bareBlockSize - 1)]));
    }
    return;
  }
  qelShuffleVector<qelIndividualData> shuffle;
  shuffle(&theIndividuals);
  // Observation walks follow the pointer lists, which would otherwise still give the order before
  // the shuffle.
  if (finalized) {
    rebuildPointerLists();
  }
}
