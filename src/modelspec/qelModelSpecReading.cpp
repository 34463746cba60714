// Reading the model specification file into the store and completing it.

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "qelSpecParser.h"

void qelModelSpec::readFile(const qelString& fileName, qelError*& err) {
  modelFileName = fileName;
  {
    // The reader closes the file when it is destroyed, right after the
    // parse.
    qelSpecParser parser(fileName);
    parser.parse(this);
  }
  if (syntaxError != NULL) {
    // The caller owns the error from now on: the slot is cleared so that
    // the store never hands out an object that its caller may release.
    err = syntaxError;
    syntaxError = NULL;
    WARNING(err->describe());
    return;
  }
  if (!getRefusedEntry().empty()) {
    err = new qelErrMiscError(getRefusedEntry());
    WARNING(err->describe());
    return;
  }
  if (!isModelTypeDefined()) {
    err = new qelErrMiscError(
        "No model type defined in " + fileName +
        ": section [Model] must give one of $OL, $BP, $MNL, $NL, $CNL, $NGEV");
    WARNING(err->describe());
    return;
  }
  createExpressionForOne();
  if (groupExpr == NULL) setDefaultGroup();
  compute_altIdToInternalId();
  computeIndex(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  buildCovariance(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  buildLinearRandomUtilities(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The parameter chains follow the specification as now read and indexed.
  rebuildParameterChains();
}
