// The value records of the specification: parameter records, random
// coefficients and utility terms, with their text forms and the order of
// random coefficients.

#include <ostream>

#include "qelBetaLikeParameter.h"
#include "qelDisplay.h"
#include "qelRandomParameter.h"
#include "qelTypes.h"
#include "qelUtilTerm.h"

// Records start out unset so that later steps can tell what was never filled: ids and indexes hold
// qelBadId, pointers are null, and a parameter begins fixed with unbounded limits. The covariance
// code treats such a parameter as not estimated until it is freed and given an index.
qelBetaLikeParameter::qelBetaLikeParameter()
    : name("???"),
      defaultValue(qelMaxReal),
      lowerBound(-qelMaxReal),
      upperBound(qelMaxReal),
      isFixed(qelTRUE),
      hasDiscreteDistribution(qelFALSE),
      estimated(qelMaxReal),
      index(qelBadId),
      id(qelBadId) {}

std::ostream& operator<<(std::ostream& str, const qelBetaLikeParameter& p) {
  str << "x[" << p.index << "]=" << p.name << " (" << p.defaultValue << ","
      << p.estimated << ") [" << p.lowerBound << "," << p.upperBound << "] "
      << (p.isFixed ? "FIXED " : "FREE ") << "ID=" << p.id;
  return str;
}

qelRandomParameter::qelRandomParameter()
    : name("???"),
      distribution(NORMAL_DIST),
      locationParameter(NULL),
      scaleParameter(NULL),
      randomAttributeId(qelBadId),
      isPanel(qelFALSE),
      massAtZero(0.0) {}

// Correlated coefficients are written by name only, so printing never follows their own links.
// Null parameters are skipped, which lets an incomplete record be printed in an error message.
std::ostream& operator<<(std::ostream& str, const qelRandomParameter& p) {
  str << p.name;
  if (p.locationParameter != NULL) {
    str << " Location {" << *p.locationParameter << "}";
  }
  if (p.scaleParameter != NULL) {
    str << " StdDev {" << *p.scaleParameter << "}";
  }
  for (std::vector<qelRandomParameter*>::const_iterator i =
           p.correlatedParameters.begin();
       i != p.correlatedParameters.end(); ++i) {
    // The first entry opens the bracket and later ones add a comma: two entries A and B give "
    // [A,B]".
    str << ((i == p.correlatedParameters.begin()) ? " [" : ",");
    if (*i != NULL) str << (*i)->name;
  }
  if (!p.correlatedParameters.empty()) str << "]";
  return str;
}

// linkCorrelations uses this order to choose which coefficient holds a covariance. With (location
// id, scale id), (5,2) precedes (3,9), and (5,9) precedes (5,2); identical pairs are neither
// smaller.
qelBoolean operator<(const qelRandomParameter& a, const qelRandomParameter& b) {
  if (a.locationParameter == NULL || b.locationParameter == NULL ||
      a.scaleParameter == NULL || b.scaleParameter == NULL) {
    WARNING("Null pointer....");
    return qelFALSE;
  }
  // Descending order: the coefficient with the larger ids comes first.
  if (a.locationParameter->id == b.locationParameter->id) {
    return (a.scaleParameter->id > b.scaleParameter->id) ? qelTRUE : qelFALSE;
  }
  return (a.locationParameter->id > b.locationParameter->id) ? qelTRUE
                                                             : qelFALSE;
}

// A null randomCoefficient marks an ordinary term, which buildLinearRandomUtilities keeps instead
// of expanding.
qelUtilTerm::qelUtilTerm()
    : betaId(qelBadId),
      xId(qelBadId),
      drawId(qelBadId),
      isRandom(qelFALSE),
      randomCoefficient(NULL),
      massAtZero(0.0),
      zeroDrawId(qelBadId),
      line(0) {}
