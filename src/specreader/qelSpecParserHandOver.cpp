// Hand-over of the entries whose records belong to subsystems that this
// library does not contain yet: the nonlinear constraints and the
// Zheng-Fosgerau test definitions. Their sections are read in full, so
// that their syntax is checked, and the reading of the file then fails
// with a clear message instead of dropping what the file asks for.

#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelModelSpec.h"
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
  qelString text = "Entry refused in " + location(entryLine) +
                   "\nSection [ZhengFosgerau]" + notAvailable +
                   "Zheng-Fosgerau test";
  WARNING(text);
  recordError(text);
}
