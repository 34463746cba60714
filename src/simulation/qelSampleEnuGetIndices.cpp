// Column positions of the sample-enumeration table.

#include "qelSampleEnuGetIndices.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelOneZhengFosgerau.h"

// Turns alternative and expression numbers into column positions of one table row. A row holds the
// choice, its probability, the optional utilities, a probability and residual pair per
// alternative, the total, then the test expressions. The enumeration fills its cells in this same
// order and the Zheng-Fosgerau tests read them back through these positions, so a change of layout
// must be made on both sides.
constexpr float qelSampleEnuGetIndices::failedEvaluation;

qelSampleEnuGetIndices::qelSampleEnuGetIndices(short includeUtilities,
                                               unsigned long nbrOfAlternatives,
                                               unsigned long nbrOfExpressions)
    : includeUtilities(includeUtilities),
      nbrOfAlternatives(nbrOfAlternatives),
      nbrOfExpressions(nbrOfExpressions) {
  DEBUG_MESSAGE("ALT = " << nbrOfAlternatives);
  DEBUG_MESSAGE("ZHENG DATA = " << nbrOfExpressions);
}

unsigned long qelSampleEnuGetIndices::utilityBlock() const {
  return (includeUtilities != 0) ? nbrOfAlternatives : 0;
}

// Shared failure path of the index getters: it sets err with the accepted range 0 to count - 1 and
// returns qelBadId, which the getters pass on as their result.
unsigned long qelSampleEnuGetIndices::refuse(unsigned long value,
                                             unsigned long count,
                                             qelError*& err) const {
  err = new qelErrOutOfRange<unsigned long>(value, 0, count - 1);
  WARNING(err->describe());
  return qelBadId;
}

unsigned long qelSampleEnuGetIndices::getIndexProba(unsigned long altIndex,
                                                    qelError*& err) const {
  if (altIndex >= nbrOfAlternatives) {
    return refuse(altIndex, nbrOfAlternatives, err);
  }
  // The 2 skips the choice and its probability. With utilities and 3 alternatives, alternative 1
  // has its probability in column 3 + 2 + 2 = 7 and its residual in column 8.
  return utilityBlock() + 2 * altIndex + 2;
}

unsigned long qelSampleEnuGetIndices::getIndexResid(unsigned long altIndex,
                                                    qelError*& err) const {
  if (altIndex >= nbrOfAlternatives) {
    return refuse(altIndex, nbrOfAlternatives, err);
  }
  return utilityBlock() + 2 * altIndex + 3;
}

unsigned long qelSampleEnuGetIndices::getIndexUtil(unsigned long altIndex,
                                                   qelError*& err) const {
  // Without utilities the row has no such block, and altIndex + 2 would point into the probability
  // and residual pairs.
  if (includeUtilities == 0) {
    err = new qelErrMiscError(
        "Utilities cannot be accessed in the context of mixtures of models");
    WARNING(err->describe());
    return qelBadId;
  }
  if (altIndex >= nbrOfAlternatives) {
    return refuse(altIndex, nbrOfAlternatives, err);
  }
  return altIndex + 2;
}

unsigned long qelSampleEnuGetIndices::getIndexExpr(unsigned long exprIndex,
                                                   qelError*& err) const {
  if (exprIndex >= nbrOfExpressions) {
    return refuse(exprIndex, nbrOfExpressions, err);
  }
  // The 3 stands for the choice, its probability and the total. With utilities and 3 alternatives,
  // expression 0 is in column 3 + 6 + 3 = 12, just after the total in column 11.
  return utilityBlock() + 2 * nbrOfAlternatives + 3 + exprIndex;
}

unsigned long qelSampleEnuGetIndices::getNbrOfColumns() const {
  return utilityBlock() + 2 * nbrOfAlternatives + 3 + nbrOfExpressions;
}

unsigned long qelSampleEnuGetIndices::getIndexZhengFosgerau(
    const qelOneZhengFosgerau* test, qelError*& err) const {
  if (test == NULL) {
    err = new qelErrNullPointer("qelOneZhengFosgerau");
    WARNING(err->describe());
    return qelBadId;
  }
  unsigned long column;
  if (test->isProbability()) {
    column = getIndexProba(test->getAltInternalId(), err);
  } else {
    if (test->expressionIndex == qelBadId) {
      std::ostringstream str;
      str << "Index of expression is not initialized: " << *test;
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return qelBadId;
    }
    column = getIndexExpr(test->expressionIndex, err);
  }
  // An error that was already set on entry ends here too, so err must be NULL when the call is
  // made.
  if (err != NULL) {
    WARNING(err->describe());
    return qelBadId;
  }
  return column;
}
