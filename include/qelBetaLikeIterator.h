#ifndef qelBetaLikeIterator_h
#define qelBetaLikeIterator_h

#include "qelBetaLikeParameter.h"
#include "qelMapValueIterator.h"

// Walks a map of parameter records (betas, scales, cross-nested nests,
// network nodes) in the byte order of the names. The map is borrowed from
// the specification; each item is a copy of the stored record.
class qelBetaLikeIterator : public qelMapValueIterator<qelBetaLikeParameter, qelBetaLikeParameter> {
 public:
  explicit qelBetaLikeIterator(container* m) : qelMapValueIterator(m, &wholeRecord) {}
};

#endif
