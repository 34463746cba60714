#ifndef qelFullCnlAlphaIterator_h
#define qelFullCnlAlphaIterator_h

#include "qelCnlAlphaParameter.h"
#include "qelMapValueIterator.h"

// Walks the cross-nested alphas in the byte order of their alpha names;
// each item is a copy of the whole record (alpha, nest name, alternative).
class qelFullCnlAlphaIterator : public qelMapValueIterator<qelCnlAlphaParameter, qelCnlAlphaParameter> {
 public:
  explicit qelFullCnlAlphaIterator(container* m) : qelMapValueIterator(m, &wholeRecord) {}
};

#endif
