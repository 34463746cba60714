// Hand-over of the nonlinear constraints, whose records belong to a
// subsystem that this library does not contain yet (their sections are
// read in full, so that their syntax is checked, and the reading of the
// file then fails with a clear message instead of dropping what the file
// asks for), and of the Zheng-Fosgerau test definitions to the store.

#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelOneZhengFosgerau.h"
#include "qelSpecParser.h"

typedef qelSpecScanner S;

namespace {

const char* notAvailable =
    " cannot be used yet: this version of the library has no ";

}  // namespace

void qelSpecParser::handOverNonLinearConstraints(int header,
                                                 std::vector<Tree>* /*trees*/) {
  qelString section = (header == S::tokSecNonLinearEqualityConstraints)
                          ? "[NonLinearEqualityConstraints]"
                          : "[NonLinearInequalityConstraints]";
  qelString text = "Entry refused in " + location(entryLine) + "\nSection " + section +
                   notAvailable + "nonlinear constraints";
  WARNING(text);
  recordError(text);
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
