/*
 * Compares importance levels by the integers behind their enumerators, so renumbering the
 * enumeration changes the order.
 */
#include "qelImportance.h"

qelBoolean operator<(const qelImportance& a, const qelImportance& b) {
  return (static_cast<int>(a()) < static_cast<int>(b())) ? qelTRUE : qelFALSE;
}

qelBoolean operator<=(const qelImportance& a, const qelImportance& b) {
  return (static_cast<int>(a()) <= static_cast<int>(b())) ? qelTRUE : qelFALSE;
}
