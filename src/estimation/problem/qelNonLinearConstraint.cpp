// A nonlinear constraint of the model file as a trFunction.

#include "qelNonLinearConstraint.h"

#include <algorithm>
#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelValueVariables.h"
#include "trHessian.h"

// Evaluates a constraint expression and its gradient at a point for an optimiser, and turns a
// failed evaluation into a message a user can act on. The dimension, the variables and, for
// messages, the place in the model file are set first. An evaluation then checks the vector sizes,
// hands the point to the shared qelValueVariables object and asks the expression for its value or
// derivatives. The Hessian comes from finite differences. Failures are reported through err, with
// the parameters kept by setVariable naming the values involved.
qelNonLinearConstraint::qelNonLinearConstraint(qelArithNode* e)
    : expression(e), dimension(0), line(0) {}

qelNonLinearConstraint::~qelNonLinearConstraint() {}

// The dimension starts at 0, so until this is called checkSize refuses any vector that is not
// empty.
void qelNonLinearConstraint::setDimension(unsigned long n) { dimension = n; }

// The index is the variable's place in x: getGradient asks for derivatives by it and nameIn reads
// x with it.
void qelNonLinearConstraint::setVariable(const qelString& name,
                                         unsigned long index) {
  if (expression == NULL) return;
  expression->setVariable(name, index);
  // The parameters that the expression names are kept, in formula order,
  // for the messages of its evaluation.
  std::vector<qelString> literals;
  // The names are wanted for messages only, so an error met while listing them is deleted here and
  // does not reach the caller.
  qelError* err = NULL;
  expression->getLiterals(&literals, NULL, qelFALSE, err);
  delete err;
  const auto at = std::find(literals.begin(), literals.end(), name);
  // A name that the expression does not contain is of no use in its messages and is not kept.
  if (at == literals.end()) return;
  const unsigned long position =
      static_cast<unsigned long>(at - literals.begin());
  // Dropping the earlier entry first keeps one entry per name, so a second call with a new index
  // replaces the old one.
  parameters.erase(std::remove_if(parameters.begin(), parameters.end(),
                                  [&](const Parameter& p) {
                                    return p.name == name;
                                  }),
                   parameters.end());
  // Variables may be set in any order. With the formula naming A, B, C and only A and C kept, B
  // has position 1 and goes before C, whose position is 2.
  auto after = std::find_if(
      parameters.begin(), parameters.end(),
      [&](const Parameter& p) { return p.position > position; });
  parameters.insert(after, Parameter{name, index, position});
}

void qelNonLinearConstraint::setPlace(const qelString& k, const qelString& f,
                                      unsigned long l) {
  kind = k;
  file = f;
  line = l;
}

namespace {

// The infix text of an expression with its runs of blanks made one:
// "( A / B ) - 1.5".
qelString compactText(const qelArithNode& e) {
  // The first blank of a run is written as a space and the others are skipped, as are leading
  // ones, so at most one blank is left to remove at the end.
  std::ostringstream infix;
  infix << e;
  qelString text;
  for (const char c : infix.str()) {
    const bool blank = (c == ' ' || c == '\t' || c == '\n');
    if (blank && (text.empty() || text.back() == ' ')) continue;
    text += blank ? ' ' : c;
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// Rewrites the comment of an existing error and keeps the error object. The expression must not be
// NULL, which both callers check beforehand. A derivative equal to qelBadId means that the value
// itself failed.
void qelNonLinearConstraint::nameIn(qelError* err, const trVector& x,
                                    unsigned long derivative) const {
  std::ostringstream str;
  str << err->getComment() << " in ";
  if (derivative != qelBadId) {
    str << "the derivative";
    for (const Parameter& p : parameters) {
      if (p.index == derivative) str << " with respect to " << p.name;
    }
    str << " of ";
  }
  str << "the " << (kind.empty() ? qelString("nonlinear constraint") : kind)
      << " " << compactText(*expression);
  if (line != 0) str << " of file [" << file << "] at line " << line;
  const char* joint = ", where ";
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    const Parameter& p = parameters[k];
    // An index beyond the end of x has no value to show, and reading it would be out of range.
    if (p.index >= x.size()) continue;
    str << joint << p.name << " = " << x[p.index];
    // The joint is chosen for the next parameter: with three of them the text reads ", where A =
    // 1, B = 0 and C = 2".
    joint = (k + 2 == parameters.size()) ? " and " : ", ";
  }
  str << ": start from values of its parameters where it can be computed, "
         "or write it so that it can be computed everywhere (a ratio A / B "
         "- c = 0 as A - c * B = 0)";
  err->setComment(str.str());
}

// A NULL vector is reported as one of size 0. On a mismatch err receives a new error, and success
// is cleared if it was given.
bool qelNonLinearConstraint::checkSize(const trVector* v, qelBoolean* success,
                                       qelError*& err) const {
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
  // getValue receives no point, so x has to be in the shared object before the call.
  qelValueVariables::the()->setVariables(x);
  const qelReal value = expression->getValue(err);
  if (err != NULL) {
    nameIn(err, *x);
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
  qelValueVariables::the()->setVariables(x);
  // The point is set once for all the derivatives. A failure at k returns NULL with the components
  // before k already written to g, so g is usable only when it is returned.
  for (unsigned long k = 0; k < dimension; ++k) {
    (*g)[k] = expression->getDerivative(k, err);
    if (err != NULL) {
      nameIn(err, *x, k);
      WARNING(err->describe());
      return NULL;
    }
  }
  *success = qelTRUE;
  return g;
}

// Fails without creating an error, in agreement with isHessianTimesVectorAvailable, so a caller
// has to look at success.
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
  // An error overrides whatever the finite differences returned: the caller then gets NULL and a
  // cleared success.
  trHessian* result = computeFinDiffHessian(x, h, success, err);
  if (err != NULL) {
    WARNING(err->describe());
    *success = qelFALSE;
    return NULL;
  }
  return result;
}

qelBoolean qelNonLinearConstraint::isHessianFromFiniteDifferences() const {
  return qelTRUE;
}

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

// Available here means obtainable through computeHessian; isHessianFromFiniteDifferences tells
// that it is not analytical.
qelBoolean qelNonLinearConstraint::isHessianAvailable(qelError*&) const {
  return qelTRUE;
}

unsigned long qelNonLinearConstraint::getDimension(qelError*&) const {
  return dimension;
}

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

// A constraint without an expression prints nothing.
std::ostream& operator<<(std::ostream& str, const qelNonLinearConstraint& c) {
  if (c.getExpressionNode() != NULL) str << *c.getExpressionNode();
  return str;
}
