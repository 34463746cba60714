// The loading of the fuzz targets that read data (fuzzLoad.h): the run
// driver's loading chain and the first steps of its estimation.

#include "fuzzLoad.h"

#include <cstdio>

#include "fuzzHarness.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"

namespace kestrumfuzz {

const char* const dataFile = "fuzz.dat";

namespace {

// A print level of 0 keeps the levels that the harness set: messages
// reach its screen, not the log.
const char* const fixedParameters =
    "[GEV]\n"
    "gevScreenPrintLevel = 0\n"
    "gevLogFilePrintLevel = 0\n";

std::string exactly(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%a", value);
  return text;
}

}  // namespace

void writeFixedParameters() {
  writeFixedFile(std::string(modelName) + ".par", fixedParameters);
}

void loadModelAndData(bool evaluate, bool record, std::string& outcome) {
  qelFileNames::the()->addSamFile(dataFile);
  qelKestrum run;
  qelError* err = NULL;
  run.loadModelAndSample(err);
  if (err == NULL && evaluate) {
    // The likelihood and the objective, then the null log-likelihood and
    // the log-likelihood with its gradient at the start.
    if (run.initLikelihoodFunction(err) && err == NULL) {
      run.computeLikelihoodOfTrivialModel(err);
    }
  }
  if (!record) {
    delete err;
    return;
  }
  if (err != NULL) {
    outcome += err->describe() + '\n';
    delete err;
    return;
  }
  if (evaluate) {
    outcome += "null " + exactly(run.estimationResult.nullLoglikelihood) +
               " start " + exactly(run.estimationResult.initLoglikelihood) +
               '\n';
  }
}

}  // namespace kestrumfuzz
