// A nonlinear constraint of the model file as a trFunction.

#include "qelNonLinearConstraint.h"

#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelValueVariables.h"
#include "trHessian.h"

// Evaluates an expression tree, and its derivatives, at a point given as a vector. Before any
// evaluation the dimension has to be set and the variables given their indices. An evaluation then
// checks the vector's size, publishes the point through the shared qelValueVariables object and
// asks the tree for its value or derivatives. As that object is shared, the point set by one call
// is replaced by the next.
qelNonLinearConstraint::qelNonLinearConstraint(qelArithNode* e)
    : expression(e), dimension(0) {}

// The expression node is not deleted here; it has to outlive the constraint.
qelNonLinearConstraint::~qelNonLinearConstraint() {}

// The dimension starts at 0, and until it is set every non-empty vector is refused.
void qelNonLinearConstraint::setDimension(unsigned long n) { dimension = n; }

// The index has to agree with the variable's position in x, as getGradient asks for derivatives by
// that position. Without an expression the call does nothing.
void qelNonLinearConstraint::setVariable(const qelString& name,
                                         unsigned long index) {
  if (expression != NULL) expression->setVariable(name, index);
}

bool qelNonLinearConstraint::checkSize(const trVector* v, qelBoolean* success,
                                       qelError*& err) const {
  // A null vector is reported as size 0 but refused whatever the dimension: with dimension 3 the
  // message reads "Dimension should be 3 and not 0".
  const unsigned long size = (v == NULL) ? 0 : v->size();
  if (v != NULL && size == dimension) return true;
  if (success != NULL) *success = qelFALSE;
  std::stringstream str;
  str << "Dimension should be " << dimension << " and not " << size;
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return false;
}

qelReal qelNonLinearConstraint::getFunction(trVector* x, qelBoolean* success,
                                            qelError*& err) {
  if (!checkSize(x, success, err)) return 0.0;
  if (expression == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return 0.0;
  }
  // The tree takes no point as argument, so x must be published before getValue is called.
  qelValueVariables::the()->setVariables(x);
  const qelReal value = expression->getValue(err);
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  *success = qelTRUE;
  return value;
}

trVector* qelNonLinearConstraint::getGradient(trVector* x, trVector* g,
                                              qelBoolean* success,
                                              qelError*& err) {
  if (!checkSize(x, success, err)) return NULL;
  if (!checkSize(g, success, err)) return NULL;
  if (expression == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return NULL;
  }
  // Setting the point once is enough, since x does not change between the derivatives.
  qelValueVariables::the()->setVariables(x);
  for (unsigned long k = 0; k < dimension; ++k) {
    (*g)[k] = expression->getDerivative(k, err);
    // On an error at k, the entries of g before k have already been overwritten. On success the
    // caller's own g is returned, not a new vector.
    if (err != NULL) {
      WARNING(err->describe());
      return NULL;
    }
  }
  *success = qelTRUE;
  return g;
}

// Reports failure through the flag alone, with an empty vector and no error, in line with
// isHessianTimesVectorAvailable.
trVector qelNonLinearConstraint::getHessianTimesVector(trVector*,
                                                       const trVector*,
                                                       qelBoolean* success,
                                                       qelError*&) {
  *success = qelFALSE;
  return trVector();
}

trHessian* qelNonLinearConstraint::computeHessian(trVector* x, trHessian& h,
                                                  qelBoolean* success,
                                                  qelError*& err) {
  // The second derivatives come from finite differences, not from the expression. The flag is left
  // as that call set it unless there is an error.
  trHessian* result = computeFinDiffHessian(x, h, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    *success = qelFALSE;
    return NULL;
  }
  return result;
}

// NULL here means unavailable and sets no error, so isCheapHessianAvailable should be asked first.
trHessian* qelNonLinearConstraint::getCheapHessian(trVector*, trHessian&,
                                                   qelBoolean*, qelError*&) {
  return NULL;
}

qelBoolean qelNonLinearConstraint::isCheapHessianAvailable() {
  return qelFALSE;
}

qelBoolean qelNonLinearConstraint::isGradientAvailable(qelError*&) const {
  return qelTRUE;
}

qelBoolean qelNonLinearConstraint::isHessianTimesVectorAvailable(
    qelError*&) const {
  return qelFALSE;
}

// True because computeHessian can supply the matrix, even though the product with a vector is not
// offered.
qelBoolean qelNonLinearConstraint::isHessianAvailable(qelError*&) const {
  return qelTRUE;
}

unsigned long qelNonLinearConstraint::getDimension(qelError*&) const {
  return dimension;
}

// Always fails, and writes nothing to the stream.
void qelNonLinearConstraint::generateCppCode(std::ostream&, qelError*& err) {
  err = new qelErrMiscError("Not yet implemented");
  WARNING(err->describe());
}

std::vector<qelString>* qelNonLinearConstraint::getLiterals(
    std::vector<qelString>* names, std::vector<qelReal>* values,
    qelBoolean withRandom, qelError*& err) const {
  if (expression == NULL) {
    err = new qelErrNullPointer("qelArithNode");
    WARNING(err->describe());
    return NULL;
  }
  return expression->getLiterals(names, values, withRandom, err);
}

// Prints nothing when there is no expression.
std::ostream& operator<<(std::ostream& str, const qelNonLinearConstraint& c) {
  if (c.getExpressionNode() != NULL) str << *c.getExpressionNode();
  return str;
}
