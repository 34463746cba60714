// Empty bodies for the result writers that are not part of this version
// yet, so that the results analysis can call each of them in its order.
// Each writes nothing and reports no error.

#include "qelModelSpec.h"

void qelModelSpec::writeReport(const qelString& /*fileName*/,
                               qelError*& /*err*/) {}

void qelModelSpec::writeHtml(const qelString& /*fileName*/,
                             qelError*& /*err*/) {}

void qelModelSpec::writeLatex(const qelString& /*fileName*/,
                              qelError*& /*err*/) {}

void qelModelSpec::writePythonResults(qelPythonResults* /*r*/,
                                      qelError*& /*err*/) {}
