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
  const bool equalities = (header == S::tokSecNonLinearEqualityConstraints);
  const std::vector<NamesEntry>& entries =
      nonLinearConstraintEntries[equalities ? 1 : 0];
  std::list<qelNonLinearConstraint> constraints;
  for (std::size_t k = 0; k < trees->size(); ++k) {
    Tree& t = (*trees)[k];
    DEBUG_MESSAGE("Nonlinear constraint: " << *t);
    constraints.push_back(qelNonLinearConstraint(t.release()));
    // The errors of its evaluation say where it is written.
    constraints.back().setPlace(
        equalities ? "nonlinear equality" : "nonlinear inequality",
        scanner.getFileName(),
        k < entries.size() ? static_cast<unsigned long>(entries[k].line) : 0);
  }
  if (equalities) {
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
    handedTrees.push_back(expression);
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
