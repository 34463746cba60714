// What the writers of the generated estimator's source share: the frame
// that decides its text, taken once by qelMinimizedFunction::writeFrame
// (qelMinimizedFunctionCode.cpp), the writer of function heads beside the
// lines of qelCodeLines.h, and what writeFrame puts together:
// the thread record and the class declaration with its constructor
// (qelMinimizedFunctionCodeDeclaration.cpp), the evaluations that serve
// the optimiser and the variance-covariance step
// (qelMinimizedFunctionCodeEvaluations.cpp) and the pass over the blocks
// of the sample on NUMTHREADS threads (qelMinimizedFunctionCodeThreads.cpp).
#ifndef qelMinimizedFunctionCodeText_h
#define qelMinimizedFunctionCodeText_h

#include <ostream>
#include <string>
#include <vector>

#include "qelCodeLines.h"
#include "qelTypes.h"

namespace qelMinimizedFunctionText {

using qelCodeLines::writeLines;

// What decides the text, taken once before anything is written.
struct CodeFrame {
  qelBoolean panel;
  long threads;
  qelBoolean hessian;
  /// Whether the sample is weighted: the robust BHHH matrix then differs
  /// from the BHHH matrix and has sums of its own.
  qelBoolean weighted;
  unsigned long n;
  /// Whether the passes sum the BHHH matrix on request only while the
  /// analytic Hessian is in use, as the library's objective does from
  /// bhhhOnRequestFrom coefficients up; every pass with the gradient sums
  /// it otherwise.
  qelBoolean bhhhOnRequest;
  /// The rule by which a gradient (getGradient) may be the optimiser's
  /// last (qelMinimizedFunction::mayBeLastGradient): the gradients alone
  /// after which none is, and the relative change of the value from the
  /// last gradient's under which one is.
  unsigned long gradientsAloneForTheEnd;
  qelReal lastGradientTolerance;
};

// A function's head: its return type and name, the point and, before
// the flag and the error, the arguments given in `middle`.
inline void writeHead(std::ostream& out, const char* head,
                      const std::vector<const char*>& middle = {}) {
  out << head << "(trVector* x," << std::endl;
  for (const char* arg : middle) out << "\t\t\t" << arg << "," << std::endl;
  out << "\t\t\tqelBoolean* success," << std::endl;
  out << "\t\t\tqelError*& err) {" << std::endl;
}

// The arguments of a derivative pass between the point and the flag: the
// set it fills (`withSet`), the robust BHHH matrix it sums on a weighted
// sample, and whether it sums the BHHH matrix and the analytic Hessian.
inline std::vector<const char*> passArguments(const CodeFrame& f,
                                              bool withSet) {
  std::vector<const char*> arguments;
  if (withSet) arguments.push_back("int set");
  if (f.weighted) arguments.push_back("trHessian* robust");
  arguments.push_back("bool bhhh");
  arguments.push_back("bool hessian");
  return arguments;
}

// The thread record and the declaration of the class `myKestrum`, with
// its constructor.
void writeRecord(std::ostream& out, const CodeFrame& f);
void writeDeclaration(std::ostream& out, const CodeFrame& f,
                      qelBoolean groupScales);
void writeConstructor(std::ostream& out, const CodeFrame& f,
                      unsigned long altSize);

// The evaluations of `myKestrum`, its probes and its pass over the sample;
// then its Hessians and the queries of its interface.
void writeEvaluations(std::ostream& out, const CodeFrame& f);
void writeHessiansAndQueries(std::ostream& out, const CodeFrame& f,
                             unsigned long dimension);

// The one pass over the sample's blocks on NUMTHREADS threads, with the
// blocks' count, the sample's items listed for them, and their places.
void writeRunThreads(std::ostream& out, const CodeFrame& f);

}  // namespace qelMinimizedFunctionText

#endif
