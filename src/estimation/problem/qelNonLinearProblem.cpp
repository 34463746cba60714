// Counts, multiplier store and default names of the constrained problem.

#include "qelNonLinearProblem.h"

#include <sstream>

#include "qelErrMiscError.h"

// Counts the constraints of a problem, keeps one vector of Lagrange multipliers for each kind of
// constraint and supplies default names for variables and constraints. The counts and the size
// checks rest on the problem's own numbers of variables and constraints. The setters share one
// check that refuses a vector of the wrong length, while computeLagrangeMultipliers fills the same
// vectors directly.
qelNonLinearProblem::qelNonLinearProblem() {}

qelNonLinearProblem::~qelNonLinearProblem() {}

// Each variable counts for two bounds, whatever their values. With 3 variables, 1 nonlinear
// equality and 2 linear inequalities the result is 6 + 1 + 2 = 9.
unsigned long qelNonLinearProblem::nConstraints() {
  unsigned long n = 2 * nVariables();
  n += nNonLinearEq();
  n += nNonLinearIneq();
  n += nLinearEq();
  n += nLinearIneq();
  return n;
}

// The same sum without the bounds: 3 in the example of nConstraints.
unsigned long qelNonLinearProblem::nNonTrivialConstraints() {
  unsigned long n = nNonLinearEq();
  n += nNonLinearIneq();
  n += nLinearEq();
  n += nLinearIneq();
  return n;
}

void qelNonLinearProblem::setMultipliers(trVector& member, const trVector& l,
                                         unsigned long count, const char* head,
                                         qelError*& err) {
  // A refused vector leaves the stored one as it was. The head opens the message: 4 multipliers
  // for 3 variables give "Nbr of variables is 3 and not 4". The error is handed back through err
  // without being displayed.
  if (l.size() != count) {
    std::stringstream str;
    str << head << count << " and not " << l.size();
    err = new qelErrMiscError(str.str());
    return;
  }
  member = l;
}

// One multiplier is expected per variable, not per active bound, so that entry i belongs to
// variable i.
void qelNonLinearProblem::setLagrangeLowerBounds(const trVector& l,
                                                 qelError*& err) {
  setMultipliers(lagrangeLowerBounds, l, nVariables(), "Nbr of variables is ",
                 err);
}

void qelNonLinearProblem::setLagrangeUpperBounds(const trVector& l,
                                                 qelError*& err) {
  setMultipliers(lagrangeUpperBounds, l, nVariables(), "Nbr of variables is ",
                 err);
}

void qelNonLinearProblem::setLagrangeNonLinEq(const trVector& l,
                                              qelError*& err) {
  setMultipliers(lagrangeNonLinEq, l, nNonLinearEq(),
                 "Nbr of non-linear equality constraints is ", err);
}

void qelNonLinearProblem::setLagrangeLinEq(const trVector& l, qelError*& err) {
  setMultipliers(lagrangeLinEq, l, nLinearEq(),
                 "Nbr of linear equality constraints is ", err);
}

// The vector covers the inactive inequalities too; computeLagrangeMultipliers indexes it by
// constraint number.
void qelNonLinearProblem::setLagrangeNonLinIneq(const trVector& l,
                                                qelError*& err) {
  setMultipliers(lagrangeNonLinIneq, l, nNonLinearIneq(),
                 "Nbr of non-linear inequality constraints is ", err);
}

void qelNonLinearProblem::setLagrangeLinIneq(const trVector& l,
                                             qelError*& err) {
  setMultipliers(lagrangeLinIneq, l, nLinearIneq(),
                 "Nbr of linear inequality constraints is ", err);
}

// The getters return copies, so changing a result does not alter the stored multipliers.
trVector qelNonLinearProblem::getLagrangeLowerBounds() {
  return lagrangeLowerBounds;
}
trVector qelNonLinearProblem::getLagrangeUpperBounds() {
  return lagrangeUpperBounds;
}
trVector qelNonLinearProblem::getLagrangeNonLinEq() { return lagrangeNonLinEq; }
trVector qelNonLinearProblem::getLagrangeLinEq() { return lagrangeLinEq; }
trVector qelNonLinearProblem::getLagrangeNonLinIneq() {
  return lagrangeNonLinIneq;
}
trVector qelNonLinearProblem::getLagrangeLinIneq() { return lagrangeLinIneq; }

namespace {

// The number is written as given, so names start at 0 when the caller counts from 0: "x0", "x1".
qelString indexedName(const char* prefix, unsigned long i) {
  std::stringstream str;
  str << prefix << i;
  return str.str();
}

}  // namespace

// The default names leave the error argument untouched and do not check the index against the
// number of variables or constraints.
qelString qelNonLinearProblem::getVariableName(unsigned long i, qelError*&) {
  return indexedName("x", i);
}
// The prefix tells the kind of constraint, so the first nonlinear inequality, "nli0", differs from
// the first linear one, "li0", in the messages of unmetConstraint.
qelString qelNonLinearProblem::getNonLinIneqConstrName(unsigned long i,
                                                       qelError*&) {
  return indexedName("nli", i);
}
qelString qelNonLinearProblem::getNonLinEqConstrName(unsigned long i,
                                                     qelError*&) {
  return indexedName("nle", i);
}
qelString qelNonLinearProblem::getLinIneqConstrName(unsigned long i,
                                                    qelError*&) {
  return indexedName("li", i);
}
qelString qelNonLinearProblem::getLinEqConstrName(unsigned long i,
                                                  qelError*&) {
  return indexedName("le", i);
}
