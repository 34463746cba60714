#ifndef qelImportance_h
#define qelImportance_h

#include "qelTypes.h"

/// Message level: the smaller the number, the more important the message.
class qelImportance {
 public:
  enum type {
    qelFATAL = 0,
    qelERROR = 1,
    qelWARNING = 2,
    qelGENERAL = 3,
    qelDETAILED = 4,
    qelDEBUG = 5
  };
  qelImportance(type t) : theType(t) {}
  type operator()() const { return theType; }

 private:
  type theType;
};

qelBoolean operator<(const qelImportance& a, const qelImportance& b);
qelBoolean operator<=(const qelImportance& a, const qelImportance& b);

#endif
