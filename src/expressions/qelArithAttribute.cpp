/*
 * Leaf of the expression tree that stands for a named attribute. Its value comes from leafValue,
 * which is handed the link, the id and the name. A node starts with qelBadId and no link;
 * setAttribute binds the id when the name matches, and expand looks up a link target for the name.
 * Once a link exists, it takes precedence in readsCell and in the generated code.
 */
#include "qelArithAttribute.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "qelError.h"
#include "qelStringUtils.h"
#include "qelValueVariables.h"

qelArithAttribute::qelArithAttribute(qelArithNode* par)
    : qelArithNode(par, NULL, NULL),
      name(),
      id(qelBadId),
      linkedExpression(NULL) {
}

// linkedExpression is not released here: the node only refers to it.
qelArithAttribute::~qelArithAttribute() {
}

void qelArithAttribute::setName(const qelString& n) {
  name = n;
}

void qelArithAttribute::setId(unsigned long i) {
  id = i;
}

unsigned long qelArithAttribute::getId() const {
  return id;
}

qelArithNode::qelOperatorType qelArithAttribute::getOperatorType() const {
  return ATTRIBUTE_OP;
}

qelString qelArithAttribute::getOperatorName() const {
  return name;
}

qelArithNode* qelArithAttribute::getLinkedExpression() const {
  return linkedExpression;
}

// header is negative until the first lookup and then keeps the answer as 0 or 1, so later calls
// skip the model specification. A linked node answers no without a lookup.
qelBoolean qelArithAttribute::readsCell() const {
  if (linkedExpression != NULL) return qelFALSE;
  // The headers are known before any formula is read.
  if (header < 0) header = qelModelSpec::the()->isHeader(name) ? 1 : 0;
  return header != 0 ? qelTRUE : qelFALSE;
}

qelReal qelArithAttribute::getValue(qelError*& err) const {
  // The usual case during estimation: a bound id and a published vector,
  // read with one indexed access.
  const qelBoolean byIndex =
      (id != qelBadId && qelValueVariables::the()->areAttributesAvailable());
  qelReal value = leafValue(linkedExpression, byIndex,
                            &qelValueVariables::getAttributeValue, id, name,
                            columnSlot, err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return value;
}

qelReal qelArithAttribute::getDerivative(unsigned long /*k*/,
                                         qelError*& /*err*/) const {
  return 0.0;
}

qelString qelArithAttribute::getExpression(qelError*& err) const {
  return qelArithNode::getExpression(err);
}

void qelArithAttribute::expand(qelError*& err) {
  // A link found earlier is kept, so a second call does no new lookup.
  if (linkedExpression != NULL) {
    return;
  }
  linkedExpression = linkTargetFor(name, err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelArithAttribute::setAttribute(const qelString& n, unsigned long i) {
  if (n == name) {
    id = i;
  }
}

void qelArithAttribute::replaceInLiterals(qelString find,
                                          qelString replacement) {
  replaceAll(&name, find, replacement);
}

qelArithNode* qelArithAttribute::getDeepCopy(qelError*& /*err*/) {
  // The copy has neither parent nor link; expand has to run on it before it can have a link.
  qelArithAttribute* copy = new qelArithAttribute(NULL);
  copy->setName(name);
  copy->setId(id);
  return copy;
}

qelString qelArithAttribute::getCppCode(qelError*& err) {
  if (linkedExpression != NULL) {
    qelString code = linkedExpression->getCppCode(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelString();
    }
    return code;
  }
  // Without an id there is no index to write. The bare name is returned with err set, so the
  // caller must test err before using the text.
  if (id == qelBadId) {
    err = new qelErrMiscError("Cannot generate code for attribute " + name);
    WARNING(err->describe());
    return name;
  }
  std::ostringstream str;
  str << "observation->attributes[" << id << "].value";
  return str.str();
}

qelString qelArithAttribute::getCppDerivativeCode(unsigned long /*k*/,
                                                  qelError*& /*err*/) {
  return "0.0";
}
