// The loading of the fuzz targets that read data (fuzzLoad.h): the run
// driver's loading chain and the first steps of its estimation.

#include "fuzzLoad.h"

#include <cstdio>

#include "fuzzHarness.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"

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

bool withinWorkBudget(std::size_t dataRows) {
  // Draws times rows: the likelihood, its gradient and the null model of
  // 20,000 row-draws take about a fifth of a second under the sanitizers.
  const unsigned long budget = 20000;
  // Read without the data headers, the model may fail in its checks, once
  // parsed: its number of draws is known then.
  // Named as the loading names it, so that the log is compared once with
  // the input files of one input.
  qelFileNames::the()->addSamFile(dataFile);
  qelError* err = NULL;
  qelModelSpec::the()->readFile(std::string(modelName) + ".mod", err);
  delete err;
  const unsigned long draws = qelModelSpec::the()->getNumberOfDraws();
  freshProcessState();
  return dataRows == 0 || draws <= budget / dataRows;
}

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
