/*
 * Holds what random coefficients have in common: the names of the location and scale parameters,
 * an optional draw with a mass at zero, and helpers that work on a list of linear terms. A derived
 * node such as the uniform one keeps the list, tests isAtZero first and then hands the list to
 * linearValue or linearDerivative. The first term of the list is the location by its position,
 * with factor 1; each later term multiplies its parameter by a draw. Failures travel in err, so a
 * returned 0.0 or qelFALSE means something only while err is NULL.
 */
#include "qelArithRandom.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelStringUtils.h"
#include "qelValueVariables.h"

// The names are placeholders until the setters replace them. A massAtZeroDraw of qelBadId means
// that the coefficient has no mass at zero.
qelArithRandom::qelArithRandom(qelArithNode* par)
    : qelArithNode(par, NULL, NULL),
      locationParameter("???"),
      scaleParameter("???"),
      massAtZeroDraw(qelBadId) {
}

qelArithRandom::~qelArithRandom() {
}

std::vector<qelString>* qelArithRandom::getLiterals(
    std::vector<qelString>* names, std::vector<qelReal>* values,
    qelBoolean withRandom, qelError*& err) const {
  // Tested before err and names, so without random coefficients the list goes back untouched and a
  // NULL list raises no error.
  if (!withRandom) {
    return names;
  }
  if (err != NULL) {
    return NULL;
  }
  if (names == NULL) {
    err = new qelErrNullPointer("vector<qelString>");
    WARNING(err->describe());
    return NULL;
  }
  names->push_back(getOperatorName());
  names->push_back(locationParameter);
  names->push_back(scaleParameter);
  if (values == NULL) {
    return names;
  }
  qelReal value = getValue(err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  // One value per appended name, so that a listing pairs names and values
  // one to one: the coefficient itself, then its location and scale
  // parameters as the first two terms of its linear expression hold them.
  // The evaluation above has read both already, so they cannot fail here.
  qelReal location = 0.0;
  qelReal scale = 0.0;
  // getLinearExpression is not const, hence the cast; the list is only read here.
  const std::list<qelUtilTerm>* terms =
      const_cast<qelArithRandom*>(this)->getLinearExpression();
  // A missing term leaves its entry at 0.0, so that three values still follow the three names.
  if (terms != NULL) {
    std::list<qelUtilTerm>::const_iterator term = terms->begin();
    if (term != terms->end()) {
      location = qelValueVariables::the()->getVariable(term->betaId, err);
      ++term;
    }
    if (err == NULL && term != terms->end()) {
      scale = qelValueVariables::the()->getVariable(term->betaId, err);
    }
    if (err != NULL) {
      WARNING(err->describe());
      return NULL;
    }
  }
  values->push_back(value);
  values->push_back(location);
  values->push_back(scale);
  return names;
}

qelString qelArithRandom::getGnuplot(qelError*& err) const {
  if (massAtZeroDraw == qelBadId) return locationParameter;
  const qelReal mass = qelModelSpec::the()->getMassAtZero(massAtZeroDraw, err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelString();
  }
  // The location is weighted by the probability of not being at zero: a mass of 0.25 gives the
  // factor 0.75.
  return "(" + numberText(1.0 - mass) + " * " + locationParameter + ")";
}

void qelArithRandom::setMassAtZeroDraw(unsigned long drawId) {
  massAtZeroDraw = drawId;
}

unsigned long qelArithRandom::getMassAtZeroDraw() const {
  return massAtZeroDraw;
}

// Answers qelFALSE both when the draw is not at zero and when the lookup fails, so callers must
// test err after the call as well.
qelBoolean qelArithRandom::isAtZero(qelError*& err) const {
  if (massAtZeroDraw == qelBadId) {
    return qelFALSE;
  }
  const qelBoolean atZero =
      qelValueVariables::the()->isRandomDrawAtZero(massAtZeroDraw, err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  return atZero;
}

qelString qelArithRandom::guardedByMassAtZero(const qelString& code) const {
  return qelObservationData::cppGuardedByDrawAtZero(massAtZeroDraw, code);
}

void qelArithRandom::setLocationParameter(qelString name) {
  locationParameter = name;
}

void qelArithRandom::setScaleParameter(qelString name) {
  scaleParameter = name;
}

qelString qelArithRandom::getLocationParameter() const {
  return locationParameter;
}

qelString qelArithRandom::getScaleParameter() const {
  return scaleParameter;
}

qelReal qelArithRandom::linearValue(const std::list<qelUtilTerm>& terms,
                                    qelError*& err) {
  qelValueVariables* env = qelValueVariables::the();
  qelReal sum = 0.0;
  for (std::list<qelUtilTerm>::const_iterator term = terms.begin();
       term != terms.end(); ++term) {
    qelReal param = env->getVariable(term->betaId, err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    qelReal factor = 1.0;
    // The location term is known by its position alone and its xId is not read. With parameters
    // 0.5 and 2 and a draw of 0.3, the sum is 0.5 + 0.3 * 2 = 1.1.
    if (term != terms.begin()) {
      factor = env->getRandomDrawValue(term->xId, err);
      if (err != NULL) {
        WARNING(err->describe());
        return 0.0;
      }
    }
    sum += factor * param;
  }
  return sum;
}

qelReal qelArithRandom::linearDerivative(const std::list<qelUtilTerm>& terms,
                                         unsigned long index,
                                         qelError*& err) {
  // A parameter may carry several terms (location and spread alike in
  // B [ B ]): the derivative is the sum of their factors.
  qelReal sum = 0.0;
  // For B [ B ] with a draw of 0.3, the location adds 1 and the spread 0.3, so the derivative is
  // 1.3. An index that no term carries gives 0.
  for (std::list<qelUtilTerm>::const_iterator term = terms.begin();
       term != terms.end(); ++term) {
    if (term->betaId != index) {
      continue;
    }
    if (term == terms.begin()) {
      sum += 1.0;
      continue;
    }
    qelReal draw = qelValueVariables::the()->getRandomDrawValue(term->xId, err);
    if (err != NULL) {
      WARNING(err->describe());
      return 0.0;
    }
    sum += draw;
  }
  return sum;
}

void qelArithRandom::renameTerms(std::list<qelUtilTerm>& terms,
                                 const qelString& find,
                                 const qelString& replacement) {
  for (std::list<qelUtilTerm>::iterator term = terms.begin();
       term != terms.end(); ++term) {
    // Only the names change. betaId and xId stay as they are, and evaluation goes by these ids.
    replaceAll(&term->beta, find, replacement);
    replaceAll(&term->x, find, replacement);
  }
}
