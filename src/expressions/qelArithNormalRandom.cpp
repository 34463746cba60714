/*
 * Represents a normally distributed random parameter as a list of terms, where the first stands
 * alone and each later one is multiplied by its draw. The terms come from setLinearExpression or
 * addTermToLinearExpression. Values and derivatives are computed from them by linearValue and
 * linearDerivative once isAtZero has been ruled out, and writeCode turns the same sum into C++
 * text for both purposes.
 */
#include "qelArithNormalRandom.h"

#include <cmath>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"
#include "qelCppLiteral.h"
#include "qelObservationData.h"

qelArithNormalRandom::qelArithNormalRandom(qelArithNode* par)
    : qelArithRandom(par) {
}

qelArithNormalRandom::~qelArithNormalRandom() {
}

qelArithNode::qelOperatorType qelArithNormalRandom::getOperatorType() const {
  return NORMAL_RANDOM_OP;
}

qelString qelArithNormalRandom::getOperatorName() const {
  return locationParameter + " [ " + scaleParameter + " ] ";
}

qelReal qelArithNormalRandom::getValue(qelError*& err) const {
  // isAtZero can itself fail, so err is tested before the terms are used; both cases give 0.0.
  if (isAtZero(err) || err != NULL) return 0.0;
  return linearValue(linearExpression, err);
}

qelReal qelArithNormalRandom::getDerivative(unsigned long index,
                                            qelError*& err) const {
  if (isAtZero(err) || err != NULL) return 0.0;
  return linearDerivative(linearExpression, index, err);
}

// Overrides the base method, which reports an error for this operator type. qelFALSE is the
// cautious answer: the derivative is then worked out, and writeCode still gives "0.0" if no term
// carries the parameter.
qelBoolean qelArithNormalRandom::isDerivativeStructurallyZero(
    unsigned long /*index*/, qelError*& /*err*/) {
  return qelFALSE;
}

// The base version has no case for this operator type and would set an error.
qelString qelArithNormalRandom::getExpression(qelError*& /*err*/) const {
  return getOperatorName();
}

void qelArithNormalRandom::replaceInLiterals(qelString find,
                                             qelString replacement) {
  replaceAll(&locationParameter, find, replacement);
  replaceAll(&scaleParameter, find, replacement);
  for (std::vector<qelString>::iterator name = covarianceNames.begin();
       name != covarianceNames.end(); ++name) {
    replaceAll(&(*name), find, replacement);
  }
  // The terms have to follow the renaming, because writeCode looks up each parameter by the name
  // stored in its term.
  renameTerms(linearExpression, find, replacement);
}

// The copy has no parent and belongs to the caller. Its list of terms is its own, so later changes
// to one node do not reach the other.
qelArithNode* qelArithNormalRandom::getDeepCopy(qelError*& /*err*/) {
  qelArithNormalRandom* copy = new qelArithNormalRandom(NULL);
  copy->linearExpression = linearExpression;
  copy->locationParameter = locationParameter;
  copy->scaleParameter = scaleParameter;
  copy->covarianceNames = covarianceNames;
  copy->massAtZeroDraw = massAtZeroDraw;
  return copy;
}

qelString qelArithNormalRandom::getCppCode(qelError*& err) {
  // The index is not read when no derivative is asked for, so qelBadId only fills the place.
  return writeCode(qelFALSE, qelBadId, err);
}

qelString qelArithNormalRandom::getCppDerivativeCode(unsigned long index,
                                                     qelError*& err) {
  return writeCode(qelTRUE, index, err);
}

// With a free first parameter at index 3 and a free second one at index 4 with draw d, the value
// is " (*x)[3] + (*x)[4] * d". The derivative is "1.0" for index 3, "d" for index 4 and "0.0" for
// any other. The checks on a parameter come before the two modes part, so both reject the same
// terms.
qelString qelArithNormalRandom::writeCode(qelBoolean derivative,
                                          unsigned long derivativeIndex,
                                          qelError*& err) const {
  std::ostringstream code;
  qelBoolean written = qelFALSE;
  for (std::list<qelUtilTerm>::const_iterator term = linearExpression.begin();
       term != linearExpression.end(); ++term) {
    qelBoolean head = (term == linearExpression.begin());
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter param =
        qelModelSpec::the(qelFALSE)->getBeta(term->beta, &found);
    if (!found) {
      err = new qelErrMiscError("Unknown parameter " + term->beta);
      WARNING(err->describe());
      return qelString();
    }
    if (err != NULL) {
      WARNING(err->describe());
      return qelString();
    }
    if (param.isFixed && !std::isfinite(param.defaultValue)) {
      err = new qelErrMiscError("The fixed value of parameter " + term->beta +
                                " is not finite and cannot be written in C++");
      WARNING(err->describe());
      return qelString();
    }
    if (!param.isFixed && param.index == qelBadId) {
      err = new qelErrMiscError("Parameter " + term->beta +
                                " has no position in the estimation vector");
      WARNING(err->describe());
      return qelString();
    }
    const qelString draw = qelObservationData::cppDrawText(term->xId);
    if (derivative) {
      // Only free parameters have a derivative; one piece per term that
      // carries the parameter, summed.
      if (param.isFixed || param.index != derivativeIndex) {
        continue;
      }
      if (written) {
        code << " + ";
      }
      code << (head ? qelString("1.0") : draw);
      written = qelTRUE;
      continue;
    }
    // Leaving out a fixed zero shortens the code. If it was the first term, the text starts with "
    // + ", which C++ reads as a unary plus.
    if (param.isFixed && param.defaultValue == 0.0) {
      continue;
    }
    std::ostringstream factor;
    if (param.isFixed) {
      factor << qelCppLiteral(param.defaultValue);
    } else {
      factor << "(*x)[" << param.index << "]";
    }
    if (head) {
      code << (param.isFixed ? "" : " ") << factor.str();
    } else {
      code << " + " << factor.str() << " * " << draw;
    }
    written = qelTRUE;
  }
  // A sum without any piece is returned as the plain text "0.0", with no guard around it, so that
  // callers comparing texts can recognise it.
  return written ? guardedByMassAtZero(code.str()) : qelString("0.0");
}

void qelArithNormalRandom::setLinearExpression(
    const std::list<qelUtilTerm>& terms) {
  linearExpression = terms;
}

qelDistribType qelArithNormalRandom::getDistribution() const {
  return NORMAL_DIST;
}

// Order matters: the first term in the list is the one written without a draw.
void qelArithNormalRandom::addTermToLinearExpression(qelUtilTerm term) {
  linearExpression.push_back(term);
}

// Gives access to the node's own list, so changes made through the pointer alter the node, which
// keeps ownership.
std::list<qelUtilTerm>* qelArithNormalRandom::getLinearExpression() {
  return &linearExpression;
}

void qelArithNormalRandom::addCovariance(qelString name) {
  covarianceNames.push_back(name);
}

const std::vector<qelString>& qelArithNormalRandom::getCovarianceNames()
    const {
  return covarianceNames;
}
