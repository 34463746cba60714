// The frame shared by the panel probability models: failure causes and the
// refusal of code generation for families that have none.

#include "qelProbaPanelModel.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"

qelProbaPanelModel::qelProbaPanelModel() {}

qelProbaPanelModel::~qelProbaPanelModel() {}

qelString qelProbaPanelModel::getInfo() { return qelString(); }

void qelProbaPanelModel::generateCppCode(std::ostream&, qelBoolean,
                                         qelError*& err) {
  err = new qelErrMiscError("Not yet implemented");
  WARNING(err->describe());
}

const qelString& qelProbaPanelModel::getFailureCause() const {
  return failureCause;
}

void qelProbaPanelModel::clearFailureCause() { failureCause.clear(); }

void qelProbaPanelModel::recordFailure(qelBoolean* success,
                                       const qelString& cause) {
  if (success != NULL) *success = qelFALSE;
  failureCause = cause;
}
