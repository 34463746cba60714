#ifndef qelAlternative_h
#define qelAlternative_h

#include <list>

#include "qelTypes.h"
#include "qelUtilTerm.h"

/// One alternative: name, linear utility, internal id and user id.
class qelAlternative {
 public:
  qelAlternative() : internalId(qelBadId), userId(qelBadId) {}

  qelString name;
  std::list<qelUtilTerm> linearUtility;
  /// 0 to J-1 in byte order of the names; qelBadId until numbered.
  unsigned long internalId;
  /// Number of the alternative in the model file and the data.
  unsigned long userId;
};

#endif
