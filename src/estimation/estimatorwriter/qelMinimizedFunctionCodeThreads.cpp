// The generated estimator's pass over the sample, `myKestrum::runThreads`,
// behind every evaluation: the sample's slices on NUMTHREADS threads, the
// first on the calling thread, and their sums combined after the joins.
// Called by the evaluations' writer, after the probes and the robust
// products.
//
// The one pass: one iterator, record and flag per slice, the first slice
// evaluated by the calling thread and each other by a thread of its own;
// every started thread joined; the flags, sums and errors combined after
// the joins. A gradient vector selects a value-and-gradient thread
// function (the one that sums the analytic Hessian when its place is
// given) and the per-slice accumulators of what the pass asks for; the
// robust products along directions stay in the threads' buffers, which
// the caller combines.

#include "qelMinimizedFunctionCodeText.h"

#include <ostream>
#include <string>
#include <vector>

namespace qelMinimizedFunctionText {

namespace {

// A matrix that a pass sums where `passTargets` gives its place: that
// place, the per-thread matrices of the class that the threads sum into,
// and the matrix's place in a thread's record.
struct SummedMatrix {
  const char* target;
  const char* perThread;
  const char* record;
};

// The matrices that the source sums, in the order in which a pass takes
// them: the BHHH matrix, the analytic Hessian where the source sums it and
// the robust BHHH matrix on a weighted sample.
std::vector<SummedMatrix> summedMatrices(const CodeFrame& f) {
  std::vector<SummedMatrix> matrices = {{"bhhh", "threadBhhh", "bhhh"}};
  if (f.hessian) {
    matrices.push_back({"hessian", "threadHessian", "trueHessian"});
  }
  if (f.weighted) {
    matrices.push_back({"robustBhhh", "threadRobustBhhh", "robustBhhh"});
  }
  return matrices;
}

// What a pass does with a matrix that it sums: a thread's matrix set to
// zero and given to its record, before the threads start; the caller's
// matrix set to zero, then each thread's matrix added to it, after the
// joins.
enum class MatrixStep { toThread, zeroSum, addThread };

std::vector<std::string> stepLines(const SummedMatrix& m, MatrixStep step) {
  const std::string sum = std::string("sums.") + m.target;
  const std::string perThread = std::string(m.perThread) + "[i]";
  switch (step) {
    case MatrixStep::toThread:
      return {perThread + ".setToZero() ;",
              std::string("input[i].") + m.record + " = &(" + perThread +
                  ") ;"};
    case MatrixStep::zeroSum:
      return {sum + "->setToZero() ;"};
    case MatrixStep::addThread:
      return {sum + "->add(1.0," + perThread + ",err) ;"};
  }
  return {};
}

// The lines of `step` for each matrix that the source sums, after
// `indent`, under the test that the pass sums it.
void writeForEachMatrix(std::ostream& out, const CodeFrame& f,
                        const std::string& indent, MatrixStep step) {
  for (const SummedMatrix& m : summedMatrices(f)) {
    out << indent << "if (sums." << m.target << " != NULL) {" << std::endl;
    for (const std::string& line : stepLines(m, step)) {
      out << indent << "  " << line << std::endl;
    }
    out << indent << "}" << std::endl;
  }
}

// The head of runThreads: the pass named in the debug log, one iterator
// per thread, the threads' records and flags, and the thread function
// that computes what the pass asks for.
void writeRunHead(std::ostream& out, const CodeFrame& f) {
  const std::string item = f.panel ? "qelIndividualData" : "qelObservationData";
  const std::string it = f.panel ? "theIndIterator" : "theObsIterator";
  writeLines(
      out,
      {"qelReal myKestrum::runThreads(trVector* x,",
       "\t\t\t      const passTargets& sums,",
       "\t\t\t      qelBoolean* success,",
       "\t\t\t      qelError*& err) {",
       "  qelReal logLike = 0.0 ;",
       "  trVector* grad = sums.grad ;",
       "  const bool withGradient = (grad != NULL) ;",
       "  // Each pass is named in the debug log, as the library's objective "
       "names its own.",
       "  DEBUG_MESSAGE(\"Pass over the sample: \" << sums.name << "
       "(sums.directions == 0 ? string() : \", with scores along \" + "
       "to_string(sums.directions) + (sums.directions == 1 ? \" "
       "direction\" : \" directions\")) << (sums.factor ? \", with the "
       "scores' factor\" : \"\")) ;",
       "  vector<unique_ptr<qelIterator<" + item + "*> > > " + it + " = ",
       std::string("    sample->create") + (f.panel ? "Ind" : "Obs") +
           "IteratorThread(NUMTHREADS,err) ;",
       "  if (err == NULL && " + it + ".size() != NUMTHREADS) {",
       "    err = new qelErrMiscError(\"The sample gave no iterator for "
       "every thread\") ;",
       "  }",
       "  if (err != NULL) {",
       "    WARNING(err->describe()) ;",
       "    return 0.0 ;",
       "  }",
       "  vector<pthread_t> threads(NUMTHREADS) ;",
       "  vector<inputArg> input(NUMTHREADS) ;",
       "  vector<qelBoolean> threadSuccess(NUMTHREADS,qelTRUE) ;",
       "  int started = 0 ;"});
  if (f.hessian) {
    writeLines(out, {"  void* (*threadFunction)(void*) = !withGradient ? "
                     "computeFunction :",
                     "    sums.factor ? computeScoresFactor :",
                     "    ((sums.hessian != NULL) ? computeFunctionAndGradient "
                     ": computeGradientWithoutHessian) ;"});
  } else {
    writeLines(out, {"  void* (*threadFunction)(void*) = !withGradient ? "
                     "computeFunction :",
                     "    sums.factor ? computeScoresFactor : "
                     "computeFunctionAndGradient ;"});
  }
}

// The record of the thread of slice i: its iterator and the point, the
// places of what the pass asks it to sum (each set to zero first), none
// for the others, and its flag, error and total.
void writeThreadRecord(std::ostream& out, const CodeFrame& f) {
  const std::string it = f.panel ? "theIndIterator" : "theObsIterator";
  writeLines(out, {"  for(int i=0; i<NUMTHREADS; i++) {",
                   "    input[i]." + it + " = " + it + "[i].get() ;",
                   "    input[i].x = x ;",
                   "    input[i].grad = NULL ;"});
  if (f.hessian) writeLines(out, {"    input[i].trueHessian = NULL ;"});
  writeLines(out, {"    input[i].bhhh = NULL ;"});
  if (f.weighted) writeLines(out, {"    input[i].robustBhhh = NULL ;"});
  writeLines(
      out,
      {"    input[i].directions = 0 ;",
       "    input[i].along = NULL ;",
       "    input[i].alongProducts = NULL ;",
       "    input[i].alongBoth = NULL ;",
       "    input[i].alongScores = NULL ;",
       "    input[i].alongSlopes = NULL ;",
       "    input[i].factor = NULL ;",
       "    if (withGradient) {",
       "      fill(threadGrad[i].begin(),threadGrad[i].end(),0.0) ;",
       "      input[i].grad = &(threadGrad[i]) ;"});
  writeForEachMatrix(out, f, "      ", MatrixStep::toThread);
  writeLines(
      out,
      {"      if (sums.directions > 0) {",
       "        // Sized by getRobustBhhhAlong before the pass.",
       "        input[i].directions = sums.directions ;",
       "        input[i].along = alongDirections.data() ;",
       "        input[i].alongProducts = threadAlongProducts[i].data() ;",
       "        input[i].alongBoth = threadAlongBoth[i].data() ;",
       "        input[i].alongScores = threadAlongScores[i].data() ;",
       "        input[i].alongSlopes = threadAlongSlopes[i].data() ;",
       "      }",
       "      if (sums.factor) {",
       "        threadFactor[i].reset(" + std::to_string(f.n) + ") ;",
       "        input[i].factor = &(threadFactor[i]) ;",
       "      }",
       "    }",
       "    input[i].success = &(threadSuccess[i]) ;",
       "    input[i].err = NULL ;",
       "    input[i].result = 0.0 ;",
       "    input[i].compensation = 0.0 ;"});
}

// The threads of the other slices started, the first slice evaluated by
// the calling thread, every started thread joined, and their flags and
// errors combined: the first error is the caller's, the others are freed.
void writeStartsAndJoins(std::ostream& out) {
  writeLines(
      out,
      {"    if (i == 0) {",
       "      // The first slice is the calling thread's own, below.",
       "      ++started ;",
       "      continue ;",
       "    }",
       "    if(pthread_create( &threads[i], NULL, threadFunction, "
       "(void*) &input[i])) {",
       "      err = new qelErrMiscError(withGradient ? \"Error creating "
       "Threads! Exit!\" : \"Error creating Threads!\") ;",
       "      break ;",
       "    }",
       "    ++started ;",
       "  }",
       "  ",
       "  // Every thread started is joined before anything is read or "
       "returned.",
       "  // The calling thread evaluates the first slice while the others "
       "run: a pass",
       "  // on one thread starts no thread, and its caches stay warm from "
       "one pass",
       "  // to the next.",
       "  if (started > 0) {",
       "    threadFunction((void*) &input[0]) ;",
       "  }",
       "  *success = qelTRUE ;",
       "  void *tmp;",
       "  for(int i=0; i<started; ++i) {",
       "    if (i > 0) {",
       "      pthread_join( threads[i], &tmp);",
       "    }",
       "    if (!threadSuccess[i]) {",
       "      *success = qelFALSE ;",
       "    }",
       "    if (input[i].err != NULL) {",
       "      if (err == NULL) {",
       "        err = input[i].err ;",
       "      }",
       "      else {",
       "        delete input[i].err ;",
       "      }",
       "    }",
       "  }",
       "  if (err != NULL) {",
       "    WARNING(err->describe()) ;",
       "    return 0.0 ;",
       "  }"});
}

// The threads' totals and sums added in thread order after the joins, for
// a pass whose threads all succeeded; minus the log-likelihood returned,
// the threads' totals taken with their compensations.
void writeSums(std::ostream& out, const CodeFrame& f) {
  writeLines(out, {"  // A failed evaluation never looks like a better fit.",
                   "  if (!*success) {",
                   "    return qelMaxReal ;",
                   "  }",
                   "  if (withGradient) {",
                   "    fill(grad->begin(),grad->end(),0.0) ;"});
  writeForEachMatrix(out, f, "    ", MatrixStep::zeroSum);
  writeLines(out, {"  }",
                   "  // The threads' sums and compensations in one compensated "
                   "sum, the same",
                   "  // to a rounding or two at every number of threads.",
                   "  qelReal logLikeCompensation = 0.0 ;",
                   "  for(int i=0; i<NUMTHREADS; ++i) {",
                   "    qelCompensatedSum::add(logLike,logLikeCompensation,"
                   "-input[i].result) ;",
                   "    qelCompensatedSum::add(logLike,logLikeCompensation,"
                   "-input[i].compensation) ;",
                   "    if (withGradient) {",
                   "      (*grad) -= threadGrad[i] ;"});
  writeForEachMatrix(out, f, "      ", MatrixStep::addThread);
  writeLines(out, {"      if (err != NULL) {",
                   "        WARNING(err->describe()) ;",
                   "        return 0.0;",
                   "      }",
                   "    }",
                   "  }",
                   "  // Because we minimize, we return the opposite",
                   "  return qelCompensatedSum::total(logLike,"
                   "logLikeCompensation) ;",
                   "}",
                   "  "});
}

}  // namespace

void writeRunThreads(std::ostream& out, const CodeFrame& f) {
  writeRunHead(out, f);
  writeThreadRecord(out, f);
  writeStartsAndJoins(out);
  writeSums(out, f);
}

}  // namespace qelMinimizedFunctionText
