/*
 * A uniformly distributed coefficient, evaluated from its own list of linear terms through the
 * helpers of the random base class. The two parameter names serve for display and renaming, while
 * values come from the list, so whoever builds the node must set both in agreement and add the
 * location term first. The node gives values and derivatives but refuses to be written as C++.
 */
#include "qelArithUnifRandom.h"

#include <cstdlib>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelProcessExit.h"
#include "qelStringUtils.h"

qelArithUnifRandom::qelArithUnifRandom(qelArithNode* par)
    : qelArithRandom(par) {
}

qelArithUnifRandom::~qelArithUnifRandom() {
}

qelArithNode::qelOperatorType qelArithUnifRandom::getOperatorType() const {
  return UNIF_RANDOM_OP;
}

qelString qelArithUnifRandom::getOperatorName() const {
  return locationParameter + " { " + scaleParameter + " } ";
}

qelReal qelArithUnifRandom::getValue(qelError*& err) const {
  // isAtZero returns qelFALSE when it fails, so the second test is what stops the evaluation on an
  // error. At zero, the value and the derivatives are 0.
  if (isAtZero(err) || err != NULL) return 0.0;
  return linearValue(linearExpression, err);
}

qelReal qelArithUnifRandom::getDerivative(unsigned long k,
                                          qelError*& err) const {
  if (isAtZero(err) || err != NULL) return 0.0;
  return linearDerivative(linearExpression, k, err);
}

qelString qelArithUnifRandom::getExpression(qelError*& /*err*/) const {
  return getOperatorName();
}

void qelArithUnifRandom::replaceInLiterals(qelString find,
                                           qelString replacement) {
  // The names are held twice, in the two strings and in the terms, and must be renamed together.
  replaceAll(&locationParameter, find, replacement);
  replaceAll(&scaleParameter, find, replacement);
  renameTerms(linearExpression, find, replacement);
}

qelArithNode* qelArithUnifRandom::getDeepCopy(qelError*& /*err*/) {
  // The copy has no parent yet and holds its own list of terms. It keeps the same draw for the
  // mass at zero, so it is at zero whenever this node is.
  qelArithUnifRandom* copy = new qelArithUnifRandom(NULL);
  copy->setLinearExpression(linearExpression);
  copy->setLocationParameter(locationParameter);
  copy->setScaleParameter(scaleParameter);
  copy->setMassAtZeroDraw(massAtZeroDraw);
  return copy;
}

// The writer of the generated estimator refuses such a coefficient in a
// generalized utility before it writes anything; this names it to any
// other caller, which reports the error.
qelString qelArithUnifRandom::getCppCode(qelError*& err) {
  // The name ends with a space, which is cut for the message: "B { S } " is shown as "B { S }".
  qelString written = getOperatorName();
  while (!written.empty() && written.back() == ' ') written.pop_back();
  err = new qelErrMiscError(
      "The generated estimator does not write the uniform random "
      "coefficient " +
      written +
      " in an expression: it takes uniform random coefficients in "
      "[Utilities] only");
  return qelString();
}

qelString qelArithUnifRandom::getCppDerivativeCode(unsigned long /*k*/,
                                                   qelError*& err) {
  // The refusal does not depend on the parameter, so the derivative gives the same error.
  return getCppCode(err);
}

void qelArithUnifRandom::setLinearExpression(
    const std::list<qelUtilTerm>& terms) {
  linearExpression = terms;
}

qelDistribType qelArithUnifRandom::getDistribution() const {
  return UNIF_DIST;
}

void qelArithUnifRandom::addTermToLinearExpression(qelUtilTerm term) {
  linearExpression.push_back(term);
}

std::list<qelUtilTerm>* qelArithUnifRandom::getLinearExpression() {
  // The list remains a member of this node: callers may change it through the pointer but must not
  // delete it.
  return &linearExpression;
}

void qelArithUnifRandom::addCovariance(qelString /*name*/) {
  WARNING(*this << ": NO COVARIANCE ALLOWED FOR UNIFORM DISTRIBUTION");
  // This ends the process; no error is returned to the caller.
  qelExitProcess(-1);
}
