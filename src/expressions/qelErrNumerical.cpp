/*
 * A numerical error that carries its message and the utility in which it occurred; it cannot be
 * repaired, so tryToRepair warns and returns qelFALSE.
 */
#include "qelErrNumerical.h"

#include "qelDisplay.h"

qelErrNumerical::qelErrNumerical(const qelString& text) : qelError() {
  comment = text;
}

qelErrNumerical::~qelErrNumerical() {
}

qelString qelErrNumerical::describe() {
  return qelString("Error: ") + comment;
}

qelBoolean qelErrNumerical::tryToRepair() {
  WARNING("Sorry. I don't know how to repair that error.");
  return qelFALSE;
}

void qelErrNumerical::setFailedUtility(const qelFailedUtility& utility) {
  failedUtility = utility;
}

const qelFailedUtility& qelErrNumerical::getFailedUtility() const {
  return failedUtility;
}
