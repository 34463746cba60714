/*
 * Supplies only the list member; first(), next(), isDone() and currentItem() all come from the
 * base template.
 */
#ifndef qelDataFileObsIterator_h
#define qelDataFileObsIterator_h

#include "qelDataFileListIterator.h"

/// Walks the observations of the binary-file store.
class qelDataFileObsIterator
    : public qelDataFileListIterator<qelObservationData,
                                     &qelIndividualData::theObservations> {
 public:
  // A null store gives an empty walk.
  explicit qelDataFileObsIterator(qelDataFile* store)
      : qelDataFileListIterator(store) {}
  virtual ~qelDataFileObsIterator() {}
};

#endif
