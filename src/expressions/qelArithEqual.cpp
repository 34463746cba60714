/*
 * Comparison that gives 1.0 when both operands are equal, and 0.0 otherwise or on failure.
 */
#include "qelArithEqual.h"

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelError.h"

qelArithEqual::qelArithEqual(qelArithNode* par, qelArithNode* left,
                             qelArithNode* right)
    : qelArithComparison(par, left, right) {
}

qelArithEqual::~qelArithEqual() {
}

qelString qelArithEqual::getOperatorName() const {
  return "==";
}

qelReal qelArithEqual::getValue(qelError*& err) const {
  qelReal left = 0.0;
  qelReal right = 0.0;
  if (!getComparedOperands(left, right, err)) {
    return 0.0;
  }
  // The match is exact, without tolerance, and NaN equals nothing, itself included.
  return (left == right) ? 1.0 : 0.0;
}

qelArithNode* qelArithEqual::getDeepCopy(qelError*& err) {
  qelArithNode* copies[2] = {NULL, NULL};
  qelArithNode* children[2] = {leftChild, rightChild};
  for (int i = 0; i < 2; ++i) {
    if (children[i] == NULL) {
      continue;
    }
    // After an error no further operand is copied. If the right copy fails, the left one already
    // exists and is deleted below; deleting a null entry does nothing.
    if (err == NULL) {
      copies[i] = children[i]->getDeepCopy(err);
      if (err == NULL && copies[i] == NULL) {
        err = new qelErrNullPointer("qelArithNode");
      }
    }
    if (err != NULL) {
      // Nobody refers to the copies made so far: release them.
      WARNING(err->describe());
      delete copies[0];
      delete copies[1];
      return NULL;
    }
  }
  return adoptOperands(new qelArithEqual(NULL, copies[0], copies[1]));
}
