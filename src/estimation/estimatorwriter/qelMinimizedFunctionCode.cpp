// The source of the generated multi-threaded estimator: the class
// `myKestrum`, derived from `qelFastKestrum`, whose evaluations run the
// likelihood's thread functions over runs of consecutive blocks of the
// sample (blocks that the sample and the model fix, whatever the threads)
// on NUMTHREADS threads, the calling thread taking the first run and a
// POSIX thread each of the others, and a `main` that hands it to the
// console front end. The thread functions are written last by the
// likelihood (qelLikelihood::generateCppCode).
//
// The written evaluations give every thread its own record, success flag
// and error, and every block its own place for each sum; they join every
// thread that was started, also after a failed start, combine the flags
// after the joins and add the blocks' sums in block order, hand a
// thread's error to the caller and free what they allocated. A failed
// evaluation gives qelMaxReal, never a better value.
// They serve the requests as the library's objective does, pass for pass:
// the one-point cache, the BHHH matrix on request only from
// bhhhOnRequestFrom coefficients up with the analytic Hessian, the
// gradients (getGradient), which with it sum no matrix unless they may be
// the optimiser's last, and the probes of the variance-covariance step and
// of the finite differences of the gradient, which sum no matrix and leave
// the cache alone. The source
// defines no function of the library: its messages go through the
// library's own channel.
//
// This file puts the source together (qelMinimizedFunction::writeFrame)
// and writes its includes, the description of the model it was written
// from and its `main`; what comes between them is written by the
// qelMinimizedFunctionCode*.cpp beside it, which share
// qelMinimizedFunctionCodeText.h.

#include "qelMinimizedFunction.h"

#include <ostream>
#include <string>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLikelihood.h"
#include "qelMinimizedFunctionCodeText.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelWrittenModel.h"

using qelMinimizedFunctionText::CodeFrame;
using qelMinimizedFunctionText::writeConstructor;
using qelMinimizedFunctionText::writeDeclaration;
using qelMinimizedFunctionText::writeEvaluations;
using qelMinimizedFunctionText::writeHessiansAndQueries;
using qelMinimizedFunctionText::writeLines;
using qelMinimizedFunctionText::writeRecord;

namespace {

// The includes of the source and its number of threads.
void writePreamble(std::ostream& out, const CodeFrame& f) {
  writeLines(out, {"////////////////////////////////////////",
                   "// Code generated in qelMinimizedFunction",
                   "#include <pthread.h> //POSIX Threads library",
                   "#define NUMTHREADS " + std::to_string(f.threads),
                   "#include \"qelKestrumScripting.h\"",
                   "#include \"qelFastKestrum.h\"",
                   "#include \"qelFileNames.h\"",
                   "#include \"qelVersion.h\"",
                   "#include \"qelSample.h\"",
                   "#include \"qelCompensatedSum.h\"",
                   "#include \"qelErrNullPointer.h\"",
                   "#include \"qelKeptScoresAlong.h\"",
                   "#include \"qelScoresFactor.h\""});
  // The bounds on the terms of the analytic Hessian that it sums.
  if (f.hessian) writeLines(out, {"#include \"qelLogitHessianTerms.h\""});
  writeLines(out, {f.panel ? "#include \"qelIndividualData.h\""
                           : "#include \"qelObservationData.h\"",
                   "#include \"qelPower.h\"",
                   // The functions that the texts of the formulas call.
                   "#include \"qelCodeHelpers.h\"",
                   // What the text below uses besides: the library's error,
                   // message and matrix headers and the standard names it
                   // writes unqualified.
                   "#include \"qelErrMiscError.h\"",
                   "#include \"qelDisplay.h\"",
                   "#include \"qelParameters.h\"",
                   "#include \"qelIterator.h\"",
                   "#include \"trHessian.h\"",
                   "#include <algorithm>",
                   "#include <cmath>",
                   "#include <map>",
                   "#include <memory>",
                   "#include <vector>",
                   "using namespace std ;",
                   ""});
}

// The description of the model that the source was written from, which
// the run driver compares with the model file it loads, and the threads
// of a pass, which the end of the run reports.
void writeModelAndThreads(std::ostream& out, const qelWrittenModel& model) {
  writeLines(out, {"vector<qelString> myKestrum::getWrittenModel() const {",
                   "  static const char* const entries[] = {"});
  model.writeCppTable(out);
  writeLines(out,
             {"    NULL} ;",
              "  vector<qelString> written ;",
              "  for (const char* const* e = entries ; *e != NULL ; ++e) {",
              "    written.push_back(*e) ;",
              "  }",
              "  return written ;",
              "}",
              "",
              "long myKestrum::getNumberOfThreads() const {",
              "  return NUMTHREADS ;",
              "}",
              ""});
}

// The program: the estimator handed to the console front end.
void writeMain(std::ostream& out) {
  writeLines(out, {"// Main program. ",
                   "// It sends the pointer to the new object to the DLL and "
                   "run kestrum",
                   "",
                   "",
                   "int main(int argc, char *argv[]) {",
                   "",
                   "  qelKestrumScripting theMain ;",
                   "",
                   "  myKestrum theFunction ;",
                   "",
                   "  theMain.fastKestrum(&theFunction) ;",
                   "",
                   "  theMain.estimate(argc,argv) ;",
                   "  ",
                   "",
                   "}"});
}

}  // namespace

void qelMinimizedFunction::generateCppCode(std::ostream& out,
                                           qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (likelihood == NULL) {
    err = new qelErrMiscError("No likelihood to write the estimator from");
    WARNING(err->describe());
    return;
  }
  writeFrame(out, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  likelihood->generateCppCode(out, hasAnalyticHessian(), err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  out << "// End of code generated in qelMinimizedFunction" << std::endl;
  out << "////////////////////////////////////////" << std::endl;
}

void qelMinimizedFunction::writeFrame(std::ostream& out, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  CodeFrame f;
  f.panel = spec->isPanelData();
  // The pass needs at least one thread, the calling one (the run driver
  // refuses a count below 1 before it writes a source).
  f.threads = qelParameters::the()->getgevNumberOfThreads();
  if (f.threads < 1) f.threads = 1;
  f.hessian = hasAnalyticHessian();
  f.weighted = spec->isSampleWeighted();
  f.n = getDimension(err);
  f.bhhhOnRequest =
      (f.hessian && f.n >= bhhhOnRequestFrom) ? qelTRUE : qelFALSE;
  f.gradientsAloneForTheEnd = gradientsAloneForTheEnd;
  f.lastGradientTolerance = lastGradientTolerance;
  const qelBoolean groupScales = spec->estimateGroupScales();
  writePreamble(out, f);
  writeRecord(out, f);
  writeDeclaration(out, f, groupScales);
  writeConstructor(out, f, spec->getLargestAlternativeUserId() + 1);
  writeEvaluations(out, f);
  writeHessiansAndQueries(out, f, spec->getNbrNonFixedParameters());
  const qelWrittenModel model = qelWrittenModel::of(*spec, err);
  if (err != NULL) return;
  writeModelAndThreads(out, model);
  writeMain(out);
}
