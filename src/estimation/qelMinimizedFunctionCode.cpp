// The source of the generated multi-threaded estimator: the class
// `myKestrum`, derived from `qelFastKestrum`, whose evaluations run the
// likelihood's thread functions over NUMTHREADS consecutive slices of the
// sample, the calling thread taking the first and a POSIX thread each of
// the others, and a `main` that hands it to the
// console front end. The thread functions are written last by the
// likelihood (qelLikelihood::generateCppCode).
//
// The written evaluations give every thread its own iterator, success
// flag, error, gradient, matrices and products; they join every thread
// that was started, also after a failed start, combine the flags and sums
// after the joins, hand a thread's error to the caller and free what they
// allocated. A failed evaluation gives qelMaxReal, never a better value.
// They serve the requests as the library's objective does, pass for pass:
// the one-point cache, the BHHH matrix on request only from
// bhhhOnRequestFrom coefficients up with the analytic Hessian, and the
// probes of the variance-covariance step, which sum no matrix and leave
// the cache alone. The source defines no function of the library: its
// messages go through the library's own channel.

#include "qelMinimizedFunction.h"

#include <ostream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLikelihood.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelWrittenModel.h"

namespace {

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
};

void writePreamble(std::ostream& out, const CodeFrame& f) {
  out << "////////////////////////////////////////" << std::endl;
  out << "// Code generated in qelMinimizedFunction" << std::endl;
  out << "#include <pthread.h> //POSIX Threads library" << std::endl;
  out << "#define NUMTHREADS " << f.threads << std::endl;
  out << "#include \"qelKestrumScripting.h\"" << std::endl;
  out << "#include \"qelFastKestrum.h\"" << std::endl;
  out << "#include \"qelFileNames.h\"" << std::endl;
  out << "#include \"qelVersion.h\"" << std::endl;
  out << "#include \"qelSample.h\"" << std::endl;
  out << "#include \"qelErrNullPointer.h\"" << std::endl;
  out << (f.panel ? "#include \"qelIndividualData.h\""
                  : "#include \"qelObservationData.h\"")
      << std::endl;
  out << "#include \"qelPower.h\"" << std::endl;
  // The functions that the texts of the formulas call.
  out << "#include \"qelCodeHelpers.h\"" << std::endl;
  // What the text below uses besides: the library's error, message and
  // matrix headers and the standard names it writes unqualified.
  out << "#include \"qelErrMiscError.h\"" << std::endl;
  out << "#include \"qelDisplay.h\"" << std::endl;
  out << "#include \"qelParameters.h\"" << std::endl;
  out << "#include \"qelIterator.h\"" << std::endl;
  out << "#include \"trHessian.h\"" << std::endl;
  out << "#include <algorithm>" << std::endl;
  out << "#include <cmath>" << std::endl;
  out << "#include <map>" << std::endl;
  out << "#include <memory>" << std::endl;
  out << "#include <vector>" << std::endl;
  out << "using namespace std ;" << std::endl;
  out << std::endl;
}

void writeRecord(std::ostream& out, const CodeFrame& f) {
  out << "// Data structure for the threads" << std::endl;
  out << "typedef struct{" << std::endl;
  out << (f.panel ? "  qelIterator<qelIndividualData*>* theIndIterator ;"
                  : "  qelIterator<qelObservationData*>* theObsIterator ;")
      << std::endl;
  out << "  trVector* x ;" << std::endl;
  out << "  trVector* grad;" << std::endl;
  out << "  trHessian* bhhh ;" << std::endl;
  if (f.weighted) out << "  trHessian* robustBhhh ;" << std::endl;
  if (f.hessian) out << "  trHessian* trueHessian ;" << std::endl;
  out << "  // The directions of the robust products (directions by the "
         "dimension, row"
      << std::endl;
  out << "  // by row), the thread's products and sums along both, and its "
         "item's scores"
      << std::endl;
  out << "  unsigned long directions ;" << std::endl;
  out << "  const qelReal* along ;" << std::endl;
  out << "  qelReal* alongProducts ;" << std::endl;
  out << "  qelReal* alongBoth ;" << std::endl;
  out << "  qelReal* alongScores ;" << std::endl;
  out << "  qelBoolean* success ;" << std::endl;
  out << "  qelError* err ;" << std::endl;
  out << "  qelReal result ;" << std::endl;
  out << "} inputArg ;" << std::endl;
  out << std::endl;
  out << "void *computeFunction( void *ptr );" << std::endl;
  out << "void *computeFunctionAndGradient( void *ptr );" << std::endl;
  if (f.hessian) {
    out << "void *computeGradientWithoutHessian( void *ptr );" << std::endl;
  }
  out << std::endl;
  const char* const targets[] = {
      "// What a pass over the sample sums besides the value, and its name "
      "in the log:",
      "// the value alone without a gradient; otherwise the gradient, and "
      "each matrix",
      "// whose place is given (the analytic Hessian, where the source sums "
      "it, also",
      "// selects the thread function that sums it), and the robust "
      "products along",
      "// `directions` directions.",
      "struct passTargets {",
      "  const char* name = \"value\" ;",
      "  trVector* grad = NULL ;",
      "  trHessian* bhhh = NULL ;",
      "  trHessian* hessian = NULL ;",
      "  trHessian* robustBhhh = NULL ;",
      "  unsigned long directions = 0 ;",
      "} ;",
      ""};
  for (const char* line : targets) out << line << std::endl;
}

void writeDeclaration(std::ostream& out, const CodeFrame& f,
                      qelBoolean groupScales) {
  const char* const lines[] = {
      "// Definition of the class",
      "",
      "class myKestrum: public qelFastKestrum {",
      "",
      "public :",
      "",
      "  myKestrum() ;",
      "  ~myKestrum() {};",
      "  qelReal getFunction(trVector* x,",
      "\t\t      qelBoolean* success,",
      "\t\t      qelError*& err) ;",
      "  ",
      "  qelReal getFunctionBeforeGradient(trVector* x,",
      "\t\t\t\t    qelBoolean* success,",
      "\t\t\t\t    qelError*& err) ;",
      "  ",
      "  trVector* getGradient(trVector* x,",
      "\t\t\ttrVector* grad,",
      "\t\t\tqelBoolean* success,",
      "\t\t\tqelError*& err)  ;",
      "  ",
      "  qelReal getFunctionAndGradient(trVector* x,",
      "\t\t\t\t trVector* grad,",
      "\t\t\t\t qelBoolean* success,",
      "\t\t\t\t qelError*& err); ",
      "",
      "  trHessian* computeHessian(qelVariables* x,",
      "\t\t\t    trHessian& hessian,",
      "\t\t\t    qelBoolean* success,",
      "\t\t\t    qelError*& err) ; ",
      "  ",
      "  trHessian* getCheapHessian(trVector* x,",
      "\t\t\t     trHessian& hessian,",
      "\t\t\t     qelBoolean* success,",
      "\t\t\t     qelError*& err) ;",
      "",
      "   qelBoolean isCheapHessianAvailable() ;",
      "",
      "  trVector getHessianTimesVector(trVector* x,",
      "\t\t\t\t const trVector* v,",
      "\t\t\t\t qelBoolean* success,",
      "\t\t\t\t qelError*& err)  ;",
      "  ",
      "  qelBoolean isGradientAvailable(qelError*& err) const ;",
      "",
      "  qelBoolean isHessianAvailable(qelError*& err)  const ;",
      "",
      "  qelBoolean isHessianFromFiniteDifferences() const ;",
      "",
      "  qelBoolean isHessianTimesVectorAvailable(qelError*& err) const ;",
      "",
      "  unsigned long getDimension(qelError*& err) const ;",
      "  ",
      "  trVector getCurrentVariables(qelError*& err) const ;",
      "  ",
      "  qelBoolean isUserBased() const ;",
      "",
      "  void generateCppCode(qelError*& err) ;",
      "",
      "  // The model this source was written from, and its threads",
      "  vector<qelString> getWrittenModel() const ;",
      "  long getNumberOfThreads() const ;",
      "  trVector servedCurvature() const ;",
      ""};
  for (const char* line : lines) out << line << std::endl;
  out << "  trHessian* getRobustBhhh(trVector* x," << std::endl;
  out << "\t\t\t   trHessian& hessian," << std::endl;
  out << "\t\t\t   qelBoolean* success," << std::endl;
  out << "\t\t\t   qelError*& err) ;" << std::endl;
  out << std::endl;
  const char* const probes[] = {
      "  // A value pass, or a pass with the gradient alone, that leaves the "
      "one-point",
      "  // cache and the served derivatives as they were",
      "  qelReal getProbe(trVector* x,",
      "\t\t   trVector* gradient,",
      "\t\t   qelBoolean* success,",
      "\t\t   qelError*& err) ;",
      "",
      "  // The robust BHHH matrix's products with the directions, from each "
      "item's",
      "  // scores along them, in a pass with the gradient alone that leaves "
      "the cache",
      "  // as a probe does",
      "  bool getRobustBhhhAlong(trVector* x,",
      "\t\t\t  const vector<trVector>& directions,",
      "\t\t\t  vector<trVector>* products,",
      "\t\t\t  vector<vector<qelReal> >* alongBoth,",
      "\t\t\t  qelBoolean* success,",
      "\t\t\t  qelError*& err) ;",
      "",
      "  qelBoolean isCheapHessianKept() const ;",
      ""};
  for (const char* line : probes) out << line << std::endl;
  out << " private:" << std::endl;
  // Declared in the order of the constructor's initialisers.
  out << "  vector<unsigned long> altIndex ;" << std::endl;
  if (f.weighted) out << "  trHessian robustBhhh ;" << std::endl;
  if (f.panel) {
    out << "  qelIndividualData* individual ;" << std::endl;
  } else {
    out << "  qelObservationData* observation ;" << std::endl;
    out << "  qelAggregateObservationData* aggObservation ;" << std::endl;
    out << "  qelIterator<qelAggregateObservationData*>* theAggObsIterator ;"
        << std::endl;
  }
  if (groupScales) out << "  map<long, unsigned long> groupIndex ;" << std::endl;
  out << "  vector<trVector> threadGrad ;" << std::endl;
  out << "  vector<trHessian> threadBhhh ;" << std::endl;
  if (f.hessian) out << "  vector<trHessian> threadHessian ;" << std::endl;
  if (f.weighted) out << "  vector<trHessian> threadRobustBhhh ;" << std::endl;
  const char* const cache[] = {
      "  // The one-point cache of the last evaluation: its point, value and "
      "flag, and",
      "  // the derivatives computed there: none, the served ones (those that "
      "the last",
      "  // getFunctionAndGradient returned, which the Hessians copy) or the "
      "spare ones",
      "  // (computed with a candidate's value, served once its gradient is "
      "asked for).",
      "  enum CachedDerivatives { NO_DERIVATIVES, SERVED_DERIVATIVES, "
      "SPARE_DERIVATIVES } ;",
      "  trVector cachePoint ;",
      "  bool cacheValid ;",
      "  qelReal cacheValue ;",
      "  qelBoolean cacheSuccess ;",
      "  CachedDerivatives cacheDerivatives ;",
      "  // Two sets of derivatives: the served one is the set of index "
      "`served`, the",
      "  // spare one the other, and serving the spare set swaps the index.",
      "  vector<trVector> gradients ;",
      "  vector<trHessian> bhhhs ;"};
  for (const char* line : cache) out << line << std::endl;
  if (f.hessian) out << "  vector<trHessian> trueHessians ;" << std::endl;
  out << "  int served ;" << std::endl;
  const char* const sets[] = {
      "  // The point of each set's pass, and whether that pass summed the "
      "BHHH matrix",
      "  vector<trVector> setPoints ;",
      "  vector<bool> bhhhSummed ;",
      "  // The gradient of the last probe, which no other request reads",
      "  trVector probeGradient ;",
      "  // The directions of the robust products, row by row, and each "
      "thread's sums",
      "  vector<qelReal> alongDirections ;",
      "  vector<vector<qelReal> > threadAlongProducts ;",
      "  vector<vector<qelReal> > threadAlongBoth ;",
      "  vector<vector<qelReal> > threadAlongScores ;",
      "",
      "  // Whether the analytic Hessian that the source sums is in use, and "
      "whether",
      "  // every pass with the gradient sums the BHHH matrix",
      "  bool hessianInUse() const ;",
      "  bool bhhhEachPass() const ;",
      "  // Makes the served set hold the BHHH matrix: as it is when its "
      "pass summed",
      "  // it, else by a pass with it at its point. False on a failure.",
      "  bool servedBhhh(qelBoolean* success, qelError*& err) ;"};
  for (const char* line : sets) out << line << std::endl;
  out << std::endl;
  out << "  qelBoolean cachedAt(const trVector* x) const ;" << std::endl;
  out << "  void keep(const trVector* x," << std::endl;
  out << "\t    qelReal value," << std::endl;
  out << "\t    qelBoolean success," << std::endl;
  out << "\t    CachedDerivatives derivatives) ;" << std::endl;
  out << "  qelReal valuePass(trVector* x," << std::endl;
  out << "\t\t    qelBoolean* success," << std::endl;
  out << "\t\t    qelError*& err) ;" << std::endl;
  out << "  // The gradient and the matrices into the set of index `set`: the "
         "BHHH"
      << std::endl;
  out << "  // matrix when every pass sums it or `bhhh` asks for it, the "
         "analytic"
      << std::endl;
  out << "  // Hessian unless `hessian` is false (the set then keeps the one "
         "it has)."
      << std::endl;
  out << "  qelReal derivativePass(trVector* x," << std::endl;
  out << "\t\t\t int set," << std::endl;
  if (f.weighted) out << "\t\t\t trHessian* robust," << std::endl;
  out << "\t\t\t bool bhhh," << std::endl;
  out << "\t\t\t bool hessian," << std::endl;
  out << "\t\t\t qelBoolean* success," << std::endl;
  out << "\t\t\t qelError*& err) ;" << std::endl;
  out << "  qelReal servedPass(trVector* x," << std::endl;
  if (f.weighted) out << "\t\t     trHessian* robust," << std::endl;
  out << "\t\t     bool bhhh," << std::endl;
  out << "\t\t     bool hessian," << std::endl;
  out << "\t\t     qelBoolean* success," << std::endl;
  out << "\t\t     qelError*& err) ;" << std::endl;
  out << "  // One pass over the sample on NUMTHREADS threads: minus the "
         "log-likelihood and"
      << std::endl;
  out << "  // what `sums` asks for." << std::endl;
  out << "  qelReal runThreads(trVector* x," << std::endl;
  out << "\t\t     const passTargets& sums," << std::endl;
  out << "\t\t     qelBoolean* success," << std::endl;
  out << "\t\t     qelError*& err) ;" << std::endl;
  out << "};" << std::endl;
  out << std::endl;
}

void writeConstructor(std::ostream& out, const CodeFrame& f,
                      unsigned long altSize) {
  out << "// Implementation of the class" << std::endl;
  out << std::endl;
  out << "  myKestrum::myKestrum() : altIndex(" << altSize << ") "
      << std::endl;
  if (f.weighted) out << ", robustBhhh(" << f.n << ")" << std::endl;
  out << " , threadGrad(NUMTHREADS,trVector(" << f.n << "))" << std::endl;
  out << " , threadBhhh(NUMTHREADS,trHessian(" << f.n << "))" << std::endl;
  if (f.hessian) {
    out << " , threadHessian(NUMTHREADS,trHessian(" << f.n << "))"
        << std::endl;
  }
  if (f.weighted) {
    out << " , threadRobustBhhh(NUMTHREADS,trHessian(" << f.n << "))"
        << std::endl;
  }
  out << " , cacheValid(false)" << std::endl;
  out << " , cacheValue(qelMaxReal)" << std::endl;
  out << " , cacheSuccess(qelFALSE)" << std::endl;
  out << " , cacheDerivatives(NO_DERIVATIVES)" << std::endl;
  out << " , gradients(2,trVector(" << f.n << ",0.0))" << std::endl;
  out << " , bhhhs(2,trHessian(" << f.n << "))" << std::endl;
  if (f.hessian) {
    out << " , trueHessians(2,trHessian(" << f.n << "))" << std::endl;
  }
  out << " , served(0)" << std::endl;
  out << " , setPoints(2,trVector(" << f.n << ",0.0))" << std::endl;
  out << " , bhhhSummed(2,false)" << std::endl;
  out << " , probeGradient(" << f.n << ",0.0)" << std::endl;
  out << " , threadAlongProducts(NUMTHREADS)" << std::endl;
  out << " , threadAlongBoth(NUMTHREADS)" << std::endl;
  out << " , threadAlongScores(NUMTHREADS)" << std::endl;
  out << "    { " << std::endl;
  out << "  for (int set = 0 ; set < 2 ; ++set) {" << std::endl;
  out << "    bhhhs[set].setToZero() ;" << std::endl;
  if (f.hessian) out << "    trueHessians[set].setToZero() ;" << std::endl;
  out << "  }" << std::endl;
  out << "    };" << std::endl;
  out << std::endl;
}

// The one pass over the sample behind every evaluation: one iterator,
// record and flag per slice, the first slice evaluated by the calling
// thread and each other by a thread of its own; every started thread
// joined; the flags, sums and errors combined after the joins. A gradient
// vector selects a value-and-gradient thread function (the one that sums
// the analytic Hessian when its place is given) and the per-slice
// accumulators of what the pass asks for; the robust products along
// directions stay in the threads' buffers, which the caller combines.
void writeRunThreads(std::ostream& out, const CodeFrame& f) {
  const char* const item =
      f.panel ? "qelIndividualData" : "qelObservationData";
  const char* const it = f.panel ? "theIndIterator" : "theObsIterator";
  out << "qelReal myKestrum::runThreads(trVector* x," << std::endl;
  out << "\t\t\t      const passTargets& sums," << std::endl;
  out << "\t\t\t      qelBoolean* success," << std::endl;
  out << "\t\t\t      qelError*& err) {" << std::endl;
  out << "  qelReal logLike = 0.0 ;" << std::endl;
  out << "  trVector* grad = sums.grad ;" << std::endl;
  out << "  const bool withGradient = (grad != NULL) ;" << std::endl;
  out << "  // Each pass is named in the debug log, as the library's objective "
         "names its own."
      << std::endl;
  out << "  DEBUG_MESSAGE(\"Pass over the sample: \" << sums.name << "
         "(sums.directions == 0 ? string() : \", with scores along \" + "
         "to_string(sums.directions) + (sums.directions == 1 ? \" "
         "direction\" : \" directions\"))) ;"
      << std::endl;
  out << "  vector<unique_ptr<qelIterator<" << item << "*> > > " << it
      << " = " << std::endl;
  out << "    sample->create" << (f.panel ? "Ind" : "Obs")
      << "IteratorThread(NUMTHREADS,err) ;" << std::endl;
  out << "  if (err == NULL && " << it << ".size() != NUMTHREADS) {"
      << std::endl;
  out << "    err = new qelErrMiscError(\"The sample gave no iterator for "
         "every thread\") ;"
      << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return 0.0 ;" << std::endl;
  out << "  }" << std::endl;
  out << "  vector<pthread_t> threads(NUMTHREADS) ;" << std::endl;
  out << "  vector<inputArg> input(NUMTHREADS) ;" << std::endl;
  out << "  vector<qelBoolean> threadSuccess(NUMTHREADS,qelTRUE) ;"
      << std::endl;
  out << "  int started = 0 ;" << std::endl;
  if (f.hessian) {
    out << "  void* (*threadFunction)(void*) = !withGradient ? "
           "computeFunction :"
        << std::endl;
    out << "    ((sums.hessian != NULL) ? computeFunctionAndGradient : "
           "computeGradientWithoutHessian) ;"
        << std::endl;
  } else {
    out << "  void* (*threadFunction)(void*) = withGradient ? "
           "computeFunctionAndGradient : computeFunction ;"
        << std::endl;
  }
  out << "  for(int i=0; i<NUMTHREADS; i++) {" << std::endl;
  out << "    input[i]." << it << " = " << it << "[i].get() ;" << std::endl;
  out << "    input[i].x = x ;" << std::endl;
  out << "    input[i].grad = NULL ;" << std::endl;
  if (f.hessian) out << "    input[i].trueHessian = NULL ;" << std::endl;
  out << "    input[i].bhhh = NULL ;" << std::endl;
  if (f.weighted) out << "    input[i].robustBhhh = NULL ;" << std::endl;
  out << "    input[i].directions = 0 ;" << std::endl;
  out << "    input[i].along = NULL ;" << std::endl;
  out << "    input[i].alongProducts = NULL ;" << std::endl;
  out << "    input[i].alongBoth = NULL ;" << std::endl;
  out << "    input[i].alongScores = NULL ;" << std::endl;
  out << "    if (withGradient) {" << std::endl;
  out << "      fill(threadGrad[i].begin(),threadGrad[i].end(),0.0) ;"
      << std::endl;
  out << "      input[i].grad = &(threadGrad[i]) ;" << std::endl;
  out << "      if (sums.bhhh != NULL) {" << std::endl;
  out << "        threadBhhh[i].setToZero() ;" << std::endl;
  out << "        input[i].bhhh = &(threadBhhh[i]) ;" << std::endl;
  out << "      }" << std::endl;
  if (f.hessian) {
    out << "      if (sums.hessian != NULL) {" << std::endl;
    out << "        threadHessian[i].setToZero() ;" << std::endl;
    out << "        input[i].trueHessian = &(threadHessian[i]) ;" << std::endl;
    out << "      }" << std::endl;
  }
  if (f.weighted) {
    out << "      if (sums.robustBhhh != NULL) {" << std::endl;
    out << "        threadRobustBhhh[i].setToZero() ;" << std::endl;
    out << "        input[i].robustBhhh = &(threadRobustBhhh[i]) ;"
        << std::endl;
    out << "      }" << std::endl;
  }
  out << "      if (sums.directions > 0) {" << std::endl;
  out << "        // Sized by getRobustBhhhAlong before the pass." << std::endl;
  out << "        input[i].directions = sums.directions ;" << std::endl;
  out << "        input[i].along = alongDirections.data() ;" << std::endl;
  out << "        input[i].alongProducts = threadAlongProducts[i].data() ;"
      << std::endl;
  out << "        input[i].alongBoth = threadAlongBoth[i].data() ;"
      << std::endl;
  out << "        input[i].alongScores = threadAlongScores[i].data() ;"
      << std::endl;
  out << "      }" << std::endl;
  out << "    }" << std::endl;
  out << "    input[i].success = &(threadSuccess[i]) ;" << std::endl;
  out << "    input[i].err = NULL ;" << std::endl;
  out << "    input[i].result = 0.0 ;" << std::endl;
  out << "    if (i == 0) {" << std::endl;
  out << "      // The first slice is the calling thread's own, below."
      << std::endl;
  out << "      ++started ;" << std::endl;
  out << "      continue ;" << std::endl;
  out << "    }" << std::endl;
  out << "    if(pthread_create( &threads[i], NULL, threadFunction, "
         "(void*) &input[i])) {"
      << std::endl;
  out << "      err = new qelErrMiscError(withGradient ? \"Error creating "
         "Threads! Exit!\" : \"Error creating Threads!\") ;"
      << std::endl;
  out << "      break ;" << std::endl;
  out << "    }" << std::endl;
  out << "    ++started ;" << std::endl;
  out << "  }" << std::endl;
  out << "  " << std::endl;
  out << "  // Every thread started is joined before anything is read or "
         "returned."
      << std::endl;
  out << "  // The calling thread evaluates the first slice while the others "
         "run: a pass"
      << std::endl;
  out << "  // on one thread starts no thread, and its caches stay warm from "
         "one pass"
      << std::endl;
  out << "  // to the next." << std::endl;
  out << "  if (started > 0) {" << std::endl;
  out << "    threadFunction((void*) &input[0]) ;" << std::endl;
  out << "  }" << std::endl;
  out << "  *success = qelTRUE ;" << std::endl;
  out << "  void *tmp;" << std::endl;
  out << "  for(int i=0; i<started; ++i) {" << std::endl;
  out << "    if (i > 0) {" << std::endl;
  out << "      pthread_join( threads[i], &tmp);" << std::endl;
  out << "    }" << std::endl;
  out << "    if (!threadSuccess[i]) {" << std::endl;
  out << "      *success = qelFALSE ;" << std::endl;
  out << "    }" << std::endl;
  out << "    if (input[i].err != NULL) {" << std::endl;
  out << "      if (err == NULL) {" << std::endl;
  out << "        err = input[i].err ;" << std::endl;
  out << "      }" << std::endl;
  out << "      else {" << std::endl;
  out << "        delete input[i].err ;" << std::endl;
  out << "      }" << std::endl;
  out << "    }" << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return 0.0 ;" << std::endl;
  out << "  }" << std::endl;
  out << "  // A failed evaluation never looks like a better fit." << std::endl;
  out << "  if (!*success) {" << std::endl;
  out << "    return qelMaxReal ;" << std::endl;
  out << "  }" << std::endl;
  out << "  if (withGradient) {" << std::endl;
  out << "    fill(grad->begin(),grad->end(),0.0) ;" << std::endl;
  out << "    if (sums.bhhh != NULL) {" << std::endl;
  out << "      sums.bhhh->setToZero() ;" << std::endl;
  out << "    }" << std::endl;
  if (f.hessian) {
    out << "    if (sums.hessian != NULL) {" << std::endl;
    out << "      sums.hessian->setToZero() ;" << std::endl;
    out << "    }" << std::endl;
  }
  if (f.weighted) {
    out << "    if (sums.robustBhhh != NULL) {" << std::endl;
    out << "      sums.robustBhhh->setToZero() ;" << std::endl;
    out << "    }" << std::endl;
  }
  out << "  }" << std::endl;
  out << "  for(int i=0; i<NUMTHREADS; ++i) {" << std::endl;
  out << "    logLike -= input[i].result ;" << std::endl;
  out << "    if (withGradient) {" << std::endl;
  out << "      (*grad) -= threadGrad[i] ;" << std::endl;
  out << "      if (sums.bhhh != NULL) {" << std::endl;
  out << "        sums.bhhh->add(1.0,threadBhhh[i],err) ;" << std::endl;
  out << "      }" << std::endl;
  if (f.hessian) {
    out << "      if (sums.hessian != NULL) {" << std::endl;
    out << "        sums.hessian->add(1.0,threadHessian[i],err) ;"
        << std::endl;
    out << "      }" << std::endl;
  }
  if (f.weighted) {
    out << "      if (sums.robustBhhh != NULL) {" << std::endl;
    out << "        sums.robustBhhh->add(1.0,threadRobustBhhh[i],err) ;"
        << std::endl;
    out << "      }" << std::endl;
  }
  out << "      if (err != NULL) {" << std::endl;
  out << "        WARNING(err->describe()) ;" << std::endl;
  out << "        return 0.0;" << std::endl;
  out << "      }" << std::endl;
  out << "    }" << std::endl;
  out << "  }" << std::endl;
  out << "  // Because we minimize, we return the opposite" << std::endl;
  out << "  return logLike ;" << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;
}

// A function's head: its return type and name, the point and, before
// the flag and the error, the arguments given in `middle`.
void writeHead(std::ostream& out, const char* head,
               const std::vector<const char*>& middle = {}) {
  out << head << "(trVector* x," << std::endl;
  for (const char* arg : middle) out << "\t\t\t" << arg << "," << std::endl;
  out << "\t\t\tqelBoolean* success," << std::endl;
  out << "\t\t\tqelError*& err) {" << std::endl;
}

void writeLines(std::ostream& out, const std::vector<const char*>& lines) {
  for (const char* line : lines) out << line << std::endl;
}

// The probes of the variance-covariance step: a value pass, or a pass
// with the gradient alone into a gradient of their own, and the robust
// products along directions, each from a pass that sums no matrix and
// leaves the one-point cache and the served sets as they were, as the
// library's objective probes. The products are summed by each thread into
// its own buffers, sized here once per call, and combined in thread order
// after the threads end.
void writeProbes(std::ostream& out, const CodeFrame& f) {
  writeHead(out, "qelReal myKestrum::getProbe", {"trVector* gradient"});
  writeLines(out, {"  if (x == NULL || success == NULL) {",
                   "    err = new qelErrNullPointer(x == NULL ? \"trVector\" : "
                   "\"qelBoolean\") ;",
                   "    WARNING(err->describe()) ;",
                   "    return 0.0 ;",
                   "  }",
                   "  passTargets sums ;",
                   "  if (gradient != NULL) {"});
  out << "    if (gradient->size() != " << f.n << ") {" << std::endl;
  out << "      err = new qelErrMiscError(\"The gradient of a probe must "
         "have dimension "
      << f.n << "\") ;" << std::endl;
  writeLines(out, {"      WARNING(err->describe()) ;",
                   "      return 0.0 ;",
                   "    }",
                   "    sums.name = \"value and gradient alone\" ;",
                   "    sums.grad = &probeGradient ;",
                   "  }",
                   "  const qelReal value = runThreads(x,sums,success,err) ;",
                   "  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  if (gradient != NULL && *success) {",
                   "    *gradient = probeGradient ;",
                   "  }",
                   "  return value ;",
                   "}",
                   "  "});

  writeHead(out, "bool myKestrum::getRobustBhhhAlong",
            {"const vector<trVector>& directions",
             "vector<trVector>* products",
             "vector<vector<qelReal> >* alongBoth"});
  writeLines(out, {"  if (x == NULL || products == NULL || alongBoth == NULL "
                   "|| success == NULL) {",
                   "    err = new qelErrNullPointer(x == NULL ? \"trVector\" : "
                   "\"std::vector\") ;",
                   "    WARNING(err->describe()) ;",
                   "    return false ;",
                   "  }"});
  out << "  const unsigned long n = " << f.n << " ;" << std::endl;
  writeLines(
      out,
      {"  const unsigned long m = directions.size() ;",
       "  products->clear() ;",
       "  alongBoth->clear() ;",
       "  *success = qelTRUE ;",
       "  if (m == 0) {",
       "    return true ;",
       "  }",
       "  alongDirections.resize(m * n) ;",
       "  for (unsigned long k = 0 ; k < m ; ++k) {",
       "    if (directions[k].size() != n) {",
       "      err = new qelErrMiscError(\"A direction of another size than the "
       "point\") ;",
       "      WARNING(err->describe()) ;",
       "      return false ;",
       "    }",
       "    copy(directions[k].begin(),directions[k].end(),"
       "alongDirections.begin() + k * n) ;",
       "  }",
       "  for (int i = 0 ; i < NUMTHREADS ; ++i) {",
       "    threadAlongProducts[i].assign(m * n,0.0) ;",
       "    threadAlongBoth[i].assign(m * m,0.0) ;",
       "    threadAlongScores[i].assign(m,0.0) ;",
       "  }",
       "  passTargets sums ;",
       "  sums.name = \"value and gradient alone\" ;",
       "  sums.grad = &probeGradient ;",
       "  sums.directions = m ;",
       "  runThreads(x,sums,success,err) ;",
       "  if (err != NULL || !*success) {",
       "    return false ;",
       "  }",
       "  products->assign(m,trVector(n,0.0)) ;",
       "  alongBoth->assign(m,vector<qelReal>(m,0.0)) ;",
       "  for (int i = 0 ; i < NUMTHREADS ; ++i) {",
       "    for (unsigned long k = 0 ; k < m ; ++k) {",
       "      for (unsigned long j = 0 ; j < n ; ++j) {",
       "        (*products)[k][j] += threadAlongProducts[i][k * n + j] ;",
       "      }",
       "      for (unsigned long l = 0 ; l < m ; ++l) {",
       "        (*alongBoth)[k][l] += threadAlongBoth[i][k * m + l] ;",
       "      }",
       "    }",
       "  }",
       "  return true ;",
       "}",
       "  "});
}

// The evaluations serve the optimiser's requests as the library's
// objective (qelMinimizedFunction) does, pass for pass: a one-point cache
// of the last evaluation, hit by any request at that point that needs no
// more than it holds; the value alone is one value pass; the value at a
// candidate (getFunctionBeforeGradient) comes with the gradient and the
// matrices, into the spare set, which getFunctionAndGradient serves when
// the optimiser accepts the point; a failed evaluation is kept as well.
// So both programs make the same passes on every path of the optimiser,
// rejected candidates and finite differences included.
void writeEvaluations(std::ostream& out, const CodeFrame& f) {
  out << "qelBoolean myKestrum::cachedAt(const trVector* x) const {"
      << std::endl;
  out << "  return cacheValid && *x == cachePoint ;" << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;
  writeLines(out, {"void myKestrum::keep(const trVector* x,",
                   "\t\t     qelReal value,",
                   "\t\t     qelBoolean success,",
                   "\t\t     CachedDerivatives derivatives) {",
                   "  cachePoint = *x ;",
                   "  cacheValue = value ;",
                   "  cacheSuccess = success ;",
                   "  cacheDerivatives = derivatives ;",
                   "  cacheValid = true ;",
                   "}",
                   "  "});

  // The analytic Hessian is in use while the settings of the run ask for
  // it; from bhhhOnRequestFrom coefficients up the optimiser then takes
  // it, and only the variance-covariance step reads the BHHH matrix, by
  // one more pass at the solution, as in the library's objective.
  out << "bool myKestrum::hessianInUse() const {" << std::endl;
  out << (f.hessian ? "  return qelParameters::the()->getBTRExactHessian() "
                      "!= 0 ;"
                    : "  return false ;")
      << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;
  out << "bool myKestrum::bhhhEachPass() const {" << std::endl;
  out << (f.bhhhOnRequest ? "  return !hessianInUse() ;" : "  return true ;")
      << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;

  writeHead(out, "qelReal myKestrum::valuePass");
  out << "  cacheValid = false ;" << std::endl;
  out << "  const qelReal logLike = runThreads(x,passTargets(),success,err) ;"
      << std::endl;
  writeLines(out, {"  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  const qelReal value = (*success) ? logLike : qelMaxReal ;",
                   "  keep(x,value,*success,NO_DERIVATIVES) ;",
                   "  return value ;",
                   "}",
                   "  "});

  if (f.weighted) {
    writeHead(out, "qelReal myKestrum::derivativePass",
              {"int set", "trHessian* robust", "bool bhhh", "bool hessian"});
  } else {
    writeHead(out, "qelReal myKestrum::derivativePass",
              {"int set", "bool bhhh", "bool hessian"});
  }
  out << "  cacheValid = false ;" << std::endl;
  out << "  const bool withBhhh = bhhhEachPass() || bhhh"
      << (f.weighted ? " || robust != NULL" : "") << " ;" << std::endl;
  writeLines(out, {"  bhhhSummed[set] = withBhhh ;",
                   "  setPoints[set] = *x ;",
                   "  passTargets sums ;",
                   "  sums.name = \"value and gradient\" ;",
                   "  sums.grad = &(gradients[set]) ;",
                   "  sums.bhhh = withBhhh ? &(bhhhs[set]) : NULL ;"});
  if (f.hessian) {
    out << "  sums.hessian = (hessian && hessianInUse()) ? "
           "&(trueHessians[set]) : NULL ;"
        << std::endl;
  } else {
    out << "  (void) hessian ;" << std::endl;
  }
  if (f.weighted) out << "  sums.robustBhhh = robust ;" << std::endl;
  out << "  return runThreads(x,sums,success,err) ;" << std::endl;
  out << "}" << std::endl;
  out << "  " << std::endl;

  const char* const robustArgument = f.weighted ? "robust," : "";
  if (f.weighted) {
    writeHead(out, "qelReal myKestrum::servedPass",
              {"trHessian* robust", "bool bhhh", "bool hessian"});
  } else {
    writeHead(out, "qelReal myKestrum::servedPass",
              {"bool bhhh", "bool hessian"});
  }
  out << "  const qelReal logLike = derivativePass(x,served," << robustArgument
      << "bhhh,hessian,success,err) ;" << std::endl;
  writeLines(out, {"  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  const qelReal value = (*success) ? logLike : qelMaxReal ;",
                   "  keep(x,value,*success,SERVED_DERIVATIVES) ;",
                   "  return value ;",
                   "}",
                   "  "});

  // The served set's pass again, with the BHHH matrix and without the
  // Hessian, which is that of the same point.
  writeLines(out, {"bool myKestrum::servedBhhh(qelBoolean* success,",
                   "\t\t\t    qelError*& err) {",
                   "  if (bhhhEachPass() || bhhhSummed[served]) {",
                   "    return true ;",
                   "  }",
                   "  trVector point = setPoints[served] ;"});
  out << "  servedPass(&point," << (f.weighted ? "NULL," : "")
      << "true,false,success,err) ;" << std::endl;
  writeLines(out, {"  return err == NULL && *success ;", "}", "  "});

  const char* const cacheHit[] = {"  if (cachedAt(x)) {",
                                  "    *success = cacheSuccess ;",
                                  "    return cacheValue ;", "  }"};
  writeHead(out, "qelReal myKestrum::getFunction");
  for (const char* line : cacheHit) out << line << std::endl;
  writeLines(out, {"  return valuePass(x,success,err) ;", "}", "  "});

  writeHead(out, "qelReal myKestrum::getFunctionBeforeGradient");
  for (const char* line : cacheHit) out << line << std::endl;
  out << "  // The value with the spare derivatives, which the optimiser asks "
         "for when"
      << std::endl;
  out << "  // it accepts the point. A failure may come from a derivative "
         "alone: the"
      << std::endl;
  out << "  // value is then computed without them." << std::endl;
  out << "  const qelReal logLike = derivativePass(x,1 - served,"
      << (f.weighted ? "NULL," : "") << "false,true,success,err) ;"
      << std::endl;
  writeLines(out, {"  if (err != NULL) {",
                   "    return 0.0 ;",
                   "  }",
                   "  if (*success) {",
                   "    keep(x,logLike,qelTRUE,SPARE_DERIVATIVES) ;",
                   "    return logLike ;",
                   "  }",
                   "  return valuePass(x,success,err) ;",
                   "}",
                   "  "});

  writeHead(out, "trVector* myKestrum::getGradient", {"trVector* grad"});
  writeLines(out, {"  getFunctionAndGradient(x,grad,success,err) ;",
                   "  if (err != NULL) {",
                   "    WARNING(err->describe()) ;",
                   "    return NULL  ;",
                   "  }",
                   "  return grad ;",
                   "}",
                   "  "});

  writeHead(out, "qelReal myKestrum::getFunctionAndGradient",
            {"trVector* grad"});
  writeLines(out, {"  qelReal value = cacheValue ;",
                   "  if (cacheDerivatives != NO_DERIVATIVES && cachedAt(x)) {",
                   "    if (cacheDerivatives == SPARE_DERIVATIVES) {",
                   "      // The candidate's derivatives become the served "
                   "ones.",
                   "      served = 1 - served ;",
                   "      cacheDerivatives = SERVED_DERIVATIVES ;",
                   "    }",
                   "    *success = cacheSuccess ;",
                   "  }",
                   "  else {"});
  out << "    value = servedPass(x," << (f.weighted ? "NULL," : "")
      << "false,true,success,err) ;" << std::endl;
  writeLines(out, {"    if (err != NULL) {",
                   "      return 0.0 ;",
                   "    }",
                   "  }",
                   "  *grad = gradients[served] ;",
                   "  return value ;",
                   "}",
                   "  "});
  writeProbes(out, f);
  writeRunThreads(out, f);
}

// Copies the upper triangle of `from` (a served matrix or the robust BHHH
// matrix; trHessian has no assignment) into the caller's matrix, after
// checking its dimension.
void writeMatrixCopy(std::ostream& out, const char* from, unsigned long n) {
  out << "  if (hessian.getDimension() != " << n << ") {" << std::endl;
  out << "    err = new qelErrMiscError(\"The Hessian must have dimension "
      << n << "\") ;" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return NULL ;" << std::endl;
  out << "  }" << std::endl;
  out << "  for (unsigned long i = 0 ; i < " << n << " ; ++i) {" << std::endl;
  out << "    for (unsigned long j = i ; j < " << n << " ; ++j) {"
      << std::endl;
  out << "      hessian.setElement(i,j," << from << ".getElement(i,j,err),err) ;"
      << std::endl;
  out << "    }" << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    WARNING(err->describe()) ;" << std::endl;
  out << "    return NULL ;" << std::endl;
  out << "  }" << std::endl;
  out << "  *success = qelTRUE ;" << std::endl;
  out << "  return &hessian ;" << std::endl;
}

// The robust BHHH matrix at x: the value-and-gradient evaluation at x
// first, as for the library's objective. Without weights it is the BHHH
// matrix of that evaluation (after one more pass at x where the passes sum
// it on request only); on a weighted sample (the sum of w^2 g g', where
// the BHHH matrix sums w g g') one more pass at x sums both, served and
// kept like any other.
void writeRobustBhhh(std::ostream& out, const CodeFrame& f) {
  writeHead(out, "trHessian* myKestrum::getRobustBhhh",
            {"trHessian& hessian"});
  writeLines(out, {"  trVector gradient(x->size(),0.0) ;",
                   "  getFunctionAndGradient(x,&gradient,success,err) ;",
                   "  if (err != NULL || !*success) {",
                   "    return NULL ;",
                   "  }"});
  if (!f.weighted) {
    writeLines(out, {"  if (!servedBhhh(success,err)) {",
                     "    return NULL ;",
                     "  }"});
    writeMatrixCopy(out, "bhhhs[served]", f.n);
    out << "}" << std::endl;
    out << std::endl;
    return;
  }
  writeLines(out, {"  servedPass(x,&robustBhhh,false,true,success,err) ;",
                   "  if (err != NULL || !*success) {",
                   "    return NULL ;",
                   "  }"});
  writeMatrixCopy(out, "robustBhhh", f.n);
  out << "}" << std::endl;
  out << std::endl;
}

// Which Hessian the variance-covariance step takes: the analytic one
// that the passes sum, as the library's objective takes it, while the
// settings of the run ask for it (BTRExactHessian, which the run driver
// sets for a simple logit); finite differences of the gradient otherwise,
// and always for a source written without those sums.
void writeHessianKind(std::ostream& out, const CodeFrame& f) {
  out << "qelBoolean myKestrum::isHessianFromFiniteDifferences() const {"
      << std::endl;
  if (f.hessian) {
    out << "  return (qelParameters::the()->getBTRExactHessian() != 0) ? "
           "qelFALSE : qelTRUE ;"
        << std::endl;
  } else {
    out << "  return qelTRUE ;" << std::endl;
  }
  out << "}" << std::endl;
  out << std::endl;
}

// The diagonal of the served curvature, from which the run driver takes
// the units of the optimiser, as from the library's objective: the BHHH
// matrix's when the served set's pass summed it, else the analytic
// Hessian's.
void writeServedCurvature(std::ostream& out, const CodeFrame& f) {
  out << "trVector myKestrum::servedCurvature() const {" << std::endl;
  out << "  const trHessian& matrix = "
      << (f.hessian ? "bhhhSummed[served] ? bhhhs[served] : "
                      "trueHessians[served] ;"
                    : "bhhhs[served] ;")
      << std::endl;
  out << "  qelError* err = NULL ;" << std::endl;
  out << "  trVector diagonal(" << f.n << ",0.0) ;" << std::endl;
  out << "  for (unsigned long i = 0 ; i < " << f.n << " && err == NULL ; ++i) {"
      << std::endl;
  out << "    diagonal[i] = matrix.getElement(i,i,err) ;" << std::endl;
  out << "  }" << std::endl;
  out << "  if (err != NULL) {" << std::endl;
  out << "    delete err ;" << std::endl;
  out << "    return trVector() ;" << std::endl;
  out << "  }" << std::endl;
  out << "  return diagonal ;" << std::endl;
  out << "}" << std::endl;
  out << std::endl;
  out << "qelBoolean myKestrum::isCheapHessianKept() const {" << std::endl;
  out << "  return (bhhhEachPass() || bhhhSummed[served]) ? qelTRUE : qelFALSE "
         ";"
      << std::endl;
  out << "}" << std::endl;
  out << std::endl;
}

void writeHessiansAndQueries(std::ostream& out, const CodeFrame& f,
                             unsigned long dimension) {
  // The exact Hessian is the one summed by the last evaluation of the
  // gradient: the point is not read then, nor by the cheap Hessian.
  out << "trHessian* myKestrum::computeHessian(qelVariables* x," << std::endl;
  out << "\t\t\t\t     trHessian& hessian," << std::endl;
  out << "\t\t\t\t     qelBoolean* success," << std::endl;
  out << "\t\t\t\t     qelError*& err) {" << std::endl;
  if (f.hessian) {
    out << "  if (isHessianFromFiniteDifferences()) {" << std::endl;
    out << "    return computeFinDiffHessian(x,hessian,success,err) ;"
        << std::endl;
    out << "  }" << std::endl;
    writeMatrixCopy(out, "trueHessians[served]", f.n);
  } else {
    out << "    return computeFinDiffHessian(x,hessian,success,err) ;"
        << std::endl;
  }
  out << "}" << std::endl;
  out << std::endl;
  writeHessianKind(out, f);
  writeServedCurvature(out, f);
  out << "trHessian* myKestrum::getCheapHessian(trVector* /* x */,"
      << std::endl;
  out << "\t\t\t     trHessian& hessian," << std::endl;
  out << "\t\t\t     qelBoolean* success," << std::endl;
  out << "\t\t\t\t      qelError*& err) {" << std::endl;
  writeLines(out, {"  if (!servedBhhh(success,err)) {",
                   "    return NULL ;",
                   "  }"});
  writeMatrixCopy(out, "bhhhs[served]", f.n);
  out << "}" << std::endl;
  out << std::endl;
  writeRobustBhhh(out, f);
  const char* const queries[] = {
      "qelBoolean myKestrum::isCheapHessianAvailable() {",
      "  return qelTRUE ;",
      "}",
      "",
      "trVector myKestrum::getHessianTimesVector(trVector* /* x */,",
      "\t\t\t\t\t  const trVector* /* v */,",
      "\t\t\t\t\t  qelBoolean* /* success */,",
      "\t\t\t\t\t  qelError*& /* err */) {",
      "  return trVector() ;",
      "}",
      "",
      "qelBoolean myKestrum::isGradientAvailable(qelError*& /* err */) "
      "const {",
      "  return qelTRUE ;",
      "}",
      "",
      "qelBoolean myKestrum::isHessianAvailable(qelError*& /* err */)  "
      "const {",
      "  return qelTRUE ;",
      "}",
      "",
      "qelBoolean myKestrum::isHessianTimesVectorAvailable(qelError*& /* "
      "err */) const {",
      "  return qelFALSE ;",
      "}",
      "",
      "unsigned long myKestrum::getDimension(qelError*& /* err */) const {"};
  for (const char* line : queries) out << line << std::endl;
  out << "  return " << dimension << " ;" << std::endl;
  const char* const rest[] = {
      "}",
      "  ",
      "qelBoolean myKestrum::isUserBased() const {",
      "  return qelTRUE ;",
      "}",
      "",
      "void myKestrum::generateCppCode(qelError*& err) {",
      "  err = new qelErrMiscError(\"This function should never be called\") "
      ";",
      "  WARNING(err->describe()) ;",
      "  ",
      "}",
      ""};
  for (const char* line : rest) out << line << std::endl;
}

// The description of the model that the source was written from, which
// the run driver compares with the model file it loads, and the threads
// of a pass, which the end of the run reports.
void writeModelAndThreads(std::ostream& out, const qelWrittenModel& model) {
  out << "vector<qelString> myKestrum::getWrittenModel() const {" << std::endl;
  out << "  static const char* const entries[] = {" << std::endl;
  model.writeCppTable(out);
  out << "    NULL} ;" << std::endl;
  out << "  vector<qelString> written ;" << std::endl;
  out << "  for (const char* const* e = entries ; *e != NULL ; ++e) {"
      << std::endl;
  out << "    written.push_back(*e) ;" << std::endl;
  out << "  }" << std::endl;
  out << "  return written ;" << std::endl;
  out << "}" << std::endl;
  out << std::endl;
  out << "long myKestrum::getNumberOfThreads() const {" << std::endl;
  out << "  return NUMTHREADS ;" << std::endl;
  out << "}" << std::endl;
  out << std::endl;
}

void writeMain(std::ostream& out) {
  const char* const lines[] = {
      "// Main program. ",
      "// It sends the pointer to the new object to the DLL and run kestrum",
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
      "}"};
  for (const char* line : lines) out << line << std::endl;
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
  // The per-thread iterators need at least one thread (the run driver
  // refuses a count below 1 before it writes a source).
  f.threads = qelParameters::the()->getgevNumberOfThreads();
  if (f.threads < 1) f.threads = 1;
  f.hessian = hasAnalyticHessian();
  f.weighted = spec->isSampleWeighted();
  f.n = getDimension(err);
  f.bhhhOnRequest =
      (f.hessian && f.n >= bhhhOnRequestFrom) ? qelTRUE : qelFALSE;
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
