/*
 * A named leaf of a formula, which stands for a parameter, a data column or another expression
 * linked by name. setVariable binds the parameter id and expand sets the link; evaluation then
 * uses whichever applies. Two numberings must be kept apart: id identifies the parameter and
 * serves getDerivative, while index is its place in the vector of the generated code and serves
 * the code methods. The index is looked up from the id on first use and kept.
 */
#include "qelArithVariable.h"

#include <cmath>
#include <sstream>

#include "qelBetaLikeParameter.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelError.h"
#include "qelStringUtils.h"
#include "qelModelSpec.h"
#include "qelValueVariables.h"
#include "qelCppLiteral.h"

qelArithVariable::qelArithVariable(qelArithNode* par)
    : qelArithNode(par, NULL, NULL),
      name(),
      id(qelBadId),
      index(qelBadId),
      defaultValue(0.0),
      linkedExpression(NULL) {
}

qelArithVariable::~qelArithVariable() {
}

void qelArithVariable::setName(qelString n) {
  name = n;
}

unsigned long qelArithVariable::getId() const {
  return id;
}

qelArithNode::qelOperatorType qelArithVariable::getOperatorType() const {
  return VARIABLE_OP;
}

qelString qelArithVariable::getOperatorName() const {
  return name;
}

qelArithNode* qelArithVariable::getLinkedExpression() const {
  return linkedExpression;
}

// The link and the id are tested first, so a column is searched for only when the name has
// neither.
qelBoolean qelArithVariable::readsCell() const {
  return (linkedExpression == NULL && id == qelBadId &&
          qelValueVariables::the()->getColumnThrough(name, columnSlot) !=
              qelBadId)
             ? qelTRUE
             : qelFALSE;
}

qelReal qelArithVariable::getValue(qelError*& err) const {
  // The usual case during estimation: a bound id and a published vector,
  // read with one indexed access.
  const qelBoolean byIndex =
      (id != qelBadId && qelValueVariables::the()->areVariablesAvailable());
  qelReal value = leafValue(linkedExpression, byIndex,
                            &qelValueVariables::getVariable, id, name,
                            columnSlot, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return value;
}

qelReal qelArithVariable::getDerivative(unsigned long k,
                                        qelError*& /*err*/) const {
  // Here k is a parameter id. An unbound variable would otherwise compare qelBadId with k.
  if (id == qelBadId) {
    return 0.0;
  }
  return (k == id) ? 1.0 : 0.0;
}

qelString qelArithVariable::getExpression(qelError*& err) const {
  return qelArithNode::getExpression(err);
}

// The "not found" error of a parameter id that no parameter bears.
static qelError* unknownParameterId(unsigned long id) {
  std::ostringstream text;
  text << "Parameter ID " << id << " not found";
  return new qelErrMiscError(text.str());
}

qelBoolean qelArithVariable::resolveParameter(qelError*& err) {
  // A fixed parameter keeps qelBadId as its index even after a successful lookup, so for it the
  // lookup is repeated on each call.
  if (index != qelBadId) {
    return qelTRUE;
  }
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p = qelModelSpec::the(0)->getParameterFromId(id, &found);
  if (!found) {
    err = unknownParameterId(id);
    return qelFALSE;
  }
  index = p.index;
  defaultValue = p.defaultValue;
  // Success means that the id is known, not that there is an index: callers still have to test for
  // qelBadId.
  return qelTRUE;
}

// Here k is an index, not an id. qelFALSE is also the answer for an unknown id, so err must be
// tested before relying on it.
qelBoolean qelArithVariable::isDerivativeStructurallyZero(unsigned long k,
                                                          qelError*& err) {
  if (index == qelBadId) {
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p =
        qelModelSpec::the(0)->getParameterFromId(id, &found);
    if (!found) {
      err = unknownParameterId(id);
      return qelFALSE;
    }
    index = p.index;
  }
  std::map<unsigned long, qelBoolean>::const_iterator cached =
      zeroDerivativeCache.find(k);
  if (cached != zeroDerivativeCache.end()) {
    return cached->second;
  }
  qelBoolean answer = (index != k) ? qelTRUE : qelFALSE;
  zeroDerivativeCache[k] = answer;
  return answer;
}

void qelArithVariable::expand(qelError*& err) {
  // A link already set is kept, so calling expand again changes nothing.
  if (linkedExpression != NULL) {
    return;
  }
  linkedExpression = linkTargetFor(name, err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelArithVariable::setVariable(const qelString& n, unsigned long i) {
  // Only a variable of that name takes the id; others ignore the call.
  if (n == name) {
    id = i;
  }
}

void qelArithVariable::replaceInLiterals(qelString find,
                                         qelString replacement) {
  replaceAll(&name, find, replacement);
}

qelArithNode* qelArithVariable::getDeepCopy(qelError*& /*err*/) {
  // Only the name and the id are copied. The copy has no parent, looks up its own index when
  // needed and gets its link from its own call to expand.
  qelArithVariable* copy = new qelArithVariable(NULL);
  copy->name = name;
  copy->id = id;
  return copy;
}

qelString qelArithVariable::getCppCode(qelError*& err) {
  if (!resolveParameter(err)) {
    return qelString();
  }
  if (linkedExpression != NULL) {
    qelString code = linkedExpression->getCppCode(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelString();
    }
    return code;
  }
  if (index == qelBadId) {
    // A fixed parameter is written as its value.
    if (!std::isfinite(defaultValue)) {
      // An infinity or NaN has no numeric literal in C++, so writing it would give code that does
      // not compile.
      err = new qelErrMiscError("Fixed parameter " + name + " has the value " +
                                numberText(defaultValue) +
                                ", which cannot be written in C++");
      WARNING(err->describe());
      return qelString();
    }
    return qelCppLiteral(defaultValue);
  }
  std::ostringstream str;
  // Index 3 is written as (*x)[3], an access through a pointer to the vector.
  str << "(*x)[" << index << "]";
  return str.str();
}

qelString qelArithVariable::getCppDerivativeCode(unsigned long k,
                                                 qelError*& err) {
  if (!resolveParameter(err)) {
    return qelString();
  }
  // A fixed parameter has no index, so its derivative is 0.0 for any k.
  return (index != qelBadId && k == index) ? "1.0" : "0.0";
}
