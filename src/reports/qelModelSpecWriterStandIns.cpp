// An empty body for the text report writer, which is not part of this
// version yet, so that the results analysis can call every writer in its
// order. It writes nothing and reports no error.

#include "qelModelSpec.h"

void qelModelSpec::writeReport(const qelString& /*fileName*/,
                               qelError*& /*err*/) {}
