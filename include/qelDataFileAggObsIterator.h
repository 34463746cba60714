/*
 * Fixes at compile time which list the inherited walker reads, adding no state or steps of its
 * own.
 */
#ifndef qelDataFileAggObsIterator_h
#define qelDataFileAggObsIterator_h

#include "qelDataFileListIterator.h"

/// Walks the aggregate observations of the binary-file store.
class qelDataFileAggObsIterator
    : public qelDataFileListIterator<
          qelAggregateObservationData,
          &qelIndividualData::theAggregateObservations> {
 public:
  // The store is borrowed; no reader exists until first().
  explicit qelDataFileAggObsIterator(qelDataFile* store)
      : qelDataFileListIterator(store) {}
  virtual ~qelDataFileAggObsIterator() {}
};

#endif
