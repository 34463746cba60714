// Hand-over of the nonlinear constraints to the store, and of the entries
// whose records belong to a subsystem that this library does not contain
// yet: the Zheng-Fosgerau test definitions. Their section is read in full,
// so that its syntax is checked, and the reading of the file then fails
// with a clear message instead of dropping what the file asks for.

#include <list>
#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelSpecParser.h"

typedef qelSpecScanner S;

namespace {

const char* notAvailable =
    " cannot be used yet: this version of the library has no ";

}  // namespace

void qelSpecParser::handOverNonLinearConstraints(int header,
                                                 std::vector<Tree>* trees) {
  // The store takes over the expressions with its copy of the list.
  std::list<qelNonLinearConstraint> constraints;
  for (Tree& t : *trees) {
    DEBUG_MESSAGE("Nonlinear constraint: " << *t);
    constraints.push_back(qelNonLinearConstraint(t.release()));
  }
  if (header == S::tokSecNonLinearEqualityConstraints) {
    pModel->setListNonLinearEqualityConstraints(&constraints);
  } else {
    pModel->setListNonLinearInequalityConstraints(&constraints);
  }
  checkRefusal();
}

void qelSpecParser::handOverZhengFosgerau(ZhengFosgerauTest* test) {
  if (test->probability) {
    DEBUG_MESSAGE("Proba " << test->alternative);
  } else {
    DEBUG_MESSAGE("Expression " << *test->expression);
  }
  DEBUG_MESSAGE("Bandwith = " << test->bandwidth);
  DEBUG_MESSAGE("lb = " << test->lower);
  DEBUG_MESSAGE("ub = " << test->upper);
  DEBUG_MESSAGE("Name = " << test->name);
  qelString text = "Entry refused in " + location(entryLine) +
                   "\nSection [ZhengFosgerau]" + notAvailable +
                   "Zheng-Fosgerau test";
  WARNING(text);
  recordError(text);
}
