// Hand-over of the nonlinear constraints and of the Zheng-Fosgerau test
// definitions to the store.

#include <list>
#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelOneZhengFosgerau.h"
#include "qelSpecParser.h"

typedef qelSpecScanner S;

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
  // The numbers keep their single precision, widened exactly.
  qelReal bandwidth = test->bandwidth;
  qelReal lower = test->lower;
  qelReal upper = test->upper;
  qelError* err = NULL;
  if (test->probability) {
    pModel->addZhengFosgerau(qelOneZhengFosgerau(bandwidth, lower, upper,
                                                 test->alternative,
                                                 test->name),
                             err);
  } else {
    // The store keeps the tree; every copy of the definition borrows it.
    qelArithNode* expression = test->expression.release();
    pModel->adoptExpression(expression);
    pModel->addZhengFosgerau(
        qelOneZhengFosgerau(bandwidth, lower, upper, test->name, expression),
        err);
  }
  if (err != NULL) {
    WARNING(err->describe());
    delete err;
    yyerror("Parsing error");
  }
}
