// The console front end's scripting object: the banner, the command-line
// entries of `kestrum` and of generated estimators, the run sequence with
// its run times, and the entries on a caller's data table.
//
// Member names: `theKestrum` is the run driver, `thePythonResults` the
// scripting caller's results record.

#include "qelKestrumScripting.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "qelAbsTime.h"
#include "qelCfsqp.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFastKestrum.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelTimeInterval.h"
#include "qelVersion.h"

namespace {

const char* const webSite = "https://kestrum.org";

// The duration from a to b as days, hours, minutes and seconds.
qelString duration(const qelAbsTime& a, const qelAbsTime& b) {
  qelTimeInterval interval(a, b);
  return interval.getLength();
}

}  // namespace

qelKestrumScripting::qelKestrumScripting()
    : theKestrum(),
      thePythonResults(NULL),
      runStarted(false),
      noDataFileNamed(false) {
  const qelString rule(54, '~');
  qelVersion* version = qelVersion::the();
  std::cout << rule << std::endl;
  std::cout << version->getVersionInfoDate() << std::endl;
  std::cout << version->getVersionInfoAuthor() << std::endl;
  std::cout << version->getVersionInfoCompiled() << std::endl;
  std::cout << "See " << webSite << std::endl;
  if (qelCfsqp::isAvailable()) {
    std::cout << "                    !! CFSQP is available !!" << std::endl;
  } else {
    std::cout << "                    !! CFSQP is NOT available !!"
              << std::endl;
  }
  std::cout << rule << std::endl;
  std::cout << "\t\"In every non-trivial program there is at least one bug.\""
            << std::endl;
  std::cout << std::endl;
}

qelKestrumScripting::~qelKestrumScripting() {}

// ---------------------------------------------------------------------
// Command-line entries.

namespace {

void writeUsage(const qelString& program) {
  std::cout << "Usage: " << program
            << " model_name sampleFile1 sampleFile2 sampleFile3 ... "
            << std::endl;
}

}  // namespace

void qelKestrumScripting::takeCommandLine(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "-h") == 0) {
    writeUsage(argv[0]);
    std::exit(0);
  }
  programName = argv[0];
  noDataFileNamed = (argc <= 2);
  qelError* err = NULL;
  if (!runAllowed(err)) {
    std::exit(-1);
  }
  qelKestrum::resetProcessState();
  qelFileNames* names = qelFileNames::the();
  if (argc >= 2) {
    names->setModelName(argv[1]);
  }
  for (int i = 2; i < argc; ++i) {
    names->addSamFile(argv[i]);
  }
  std::cout << std::endl;
}

void qelKestrumScripting::estimate(int argc, char** argv) {
  takeCommandLine(argc, argv);
  if (!invokeKestrum()) {
    // The process ends here; the binary sample file is removed and the log
    // is complete, since every log line was flushed when written.
    std::exit(-1);
  }
}

void qelKestrumScripting::simulation(int argc, char** argv) {
  takeCommandLine(argc, argv);
  qelError* err = NULL;
  if (!runSimulation(NULL, 0, 0, err)) {
    std::exit(-1);
  }
}

// ---------------------------------------------------------------------
// The run sequence.

bool qelKestrumScripting::invokeKestrum() {
  qelError* err = NULL;
  if (!runEstimation(err)) {
    delete err;
    return false;
  }
  return true;
}

void qelKestrumScripting::reportLoadFailure(qelError* err) {
  WARNING(err->describe());
  // No data file on the command line, and sample.dat, read in its place,
  // missing: the command line was most likely not known, so the usage
  // line follows the error.
  qelError* nameErr = NULL;
  if (noDataFileNamed &&
      !qelFileExists()(qelFileNames::the()->getSamFile(0, nameErr))) {
    writeUsage(programName);
  }
  delete nameErr;
}

bool qelKestrumScripting::runAllowed(qelError*& err) {
  if (runStarted) {
    err = new qelErrMiscError(
        "This scripting object has already carried a run: build a new one "
        "for the next run");
    WARNING(err->describe());
    return false;
  }
  return true;
}

bool qelKestrumScripting::runEstimation(qelError*& err) {
  if (!runAllowed(err)) {
    return false;
  }
  runStarted = true;
  qelAbsTime start;
  qelAbsTime loaded;
  qelAbsTime estimated;
  start.setTimeOfDay();
  theKestrum.loadModelAndSample(err);
  if (err != NULL) {
    reportLoadFailure(err);
    return false;
  }
  loaded.setTimeOfDay();
  GENERAL_MESSAGE("Run time for data processing: " << duration(start, loaded));
  theKestrum.estimate(thePythonResults, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  estimated.setTimeOfDay();
  GENERAL_MESSAGE("Run time for estimation:      "
                  << duration(loaded, estimated));
  GENERAL_MESSAGE("Total run time:               "
                  << duration(start, estimated));
  // The threads that the compiled function runs its passes on, whatever
  // the .par of this run says.
  if (theKestrum.runMode == 2 && theKestrum.userFunction != NULL) {
    GENERAL_MESSAGE("---- Run complete with "
                    << theKestrum.userFunction->getNumberOfThreads()
                    << " processors ----");
  }
  return true;
}

bool qelKestrumScripting::runSimulation(float** output, unsigned long rows,
                                        unsigned long columns,
                                        qelError*& err) {
  if (!runAllowed(err)) {
    return false;
  }
  runStarted = true;
  theKestrum.loadModelAndSample(err);
  if (err != NULL) {
    reportLoadFailure(err);
    return false;
  }
  theKestrum.sampleEnumeration(output, rows, columns, err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  return true;
}

void qelKestrumScripting::fastKestrum(qelFastKestrum* f) {
  if (f == NULL) {
    theKestrum.runMode = 1;
  } else {
    theKestrum.runMode = 2;
    theKestrum.userFunction = f;
  }
}

// ---------------------------------------------------------------------
// Entries on a data table.

bool qelKestrumScripting::takeDataTable(const qelString& modelName,
                                        float** data, int rows, int columns,
                                        const std::vector<qelString>& headers,
                                        qelError*& err) {
  if (rows < 0 || columns < 0) {
    std::ostringstream str;
    str << "The data table of model " << modelName << " has " << rows
        << " rows and " << columns << " columns: counts cannot be negative";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return false;
  }
  theKestrum.externalData(data, static_cast<unsigned long>(rows),
                          static_cast<unsigned long>(columns), headers);
  return true;
}

void qelKestrumScripting::estimate(qelString modelName, float** data,
                                   int rows, int columns,
                                   std::vector<qelString> headers,
                                   qelPythonResults* results,
                                   qelError*& err) {
  if (!runAllowed(err)) {
    return;
  }
  thePythonResults = results;
  // The model is named before the first message, so that the log file
  // that this message may create carries the model's name.
  qelKestrum::resetProcessState();
  qelFileNames::the()->setModelName(modelName);
  GENERAL_MESSAGE("Estimate model " << modelName);
  std::cout << "Estimate model " << modelName << std::endl;
  if (!takeDataTable(modelName, data, rows, columns, headers, err)) {
    return;
  }
  runEstimation(err);
}

void qelKestrumScripting::simulate(qelString modelName, float** data,
                                   int rows, int columns,
                                   std::vector<qelString> headers,
                                   float** output, int outputRows,
                                   int outputColumns, qelError*& err) {
  if (!runAllowed(err)) {
    return;
  }
  qelKestrum::resetProcessState();
  qelFileNames::the()->setModelName(modelName);
  GENERAL_MESSAGE("Simulate model " << modelName);
  if (!takeDataTable(modelName, data, rows, columns, headers, err)) {
    return;
  }
  if (output != NULL && (outputRows < 0 || outputColumns < 0)) {
    std::ostringstream str;
    str << "The output table of model " << modelName << " has "
        << outputRows << " rows and " << outputColumns
        << " columns: counts cannot be negative";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  const unsigned long outRows =
      output == NULL ? 0 : static_cast<unsigned long>(outputRows);
  const unsigned long outColumns =
      output == NULL ? 0 : static_cast<unsigned long>(outputColumns);
  runSimulation(output, outRows, outColumns, err);
}
