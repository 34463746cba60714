#ifndef qelUsedAttributeNamesIterator_h
#define qelUsedAttributeNamesIterator_h

#include <utility>

#include "qelMapValueIterator.h"

// Walks the attributes used by the model, in the byte order of their names;
// each item is a copy of the pair (attribute name, attribute id).
class qelUsedAttributeNamesIterator
    : public qelMapValueIterator<unsigned long,
                                 std::pair<qelString, unsigned long> > {
 public:
  explicit qelUsedAttributeNamesIterator(container* m)
      : qelMapValueIterator(m, &nameAndId) {}

 private:
  static std::pair<qelString, unsigned long> nameAndId(const entry& e) {
    return e;
  }
};

#endif
