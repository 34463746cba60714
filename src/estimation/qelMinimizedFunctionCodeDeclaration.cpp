// The generated estimator's declarations: the record that each thread of a
// pass reads and writes, what a pass sums (passTargets), the class
// `myKestrum` with its interface, its probes, its members and its passes,
// and its constructor, which sizes every member once. Called by
// qelMinimizedFunction::writeFrame before the evaluations.

#include "qelMinimizedFunctionCodeText.h"

#include <ostream>

namespace qelMinimizedFunctionText {

// Each flag of the frame that adds a line here adds its counterpart in the class and in the
// constructor, so the three writers must test the same flag for the same field. With neither
// weights nor an analytic Hessian, the record carries the gradient and the BHHH matrix alone.
void writeRecord(std::ostream& out, const CodeFrame& f) {
  out << "// Data structure for the threads" << std::endl;
  out << "typedef struct{" << std::endl;
  // The thread walks individuals on panel data and single observations otherwise. writeDeclaration
  // tests the same flag for the data members, and the two choices must agree.
  out << (f.panel ? "  qelIterator<qelIndividualData*>* theIndIterator ;"
                  : "  qelIterator<qelObservationData*>* theObsIterator ;")
      << std::endl;
  out << "  trVector* x ;" << std::endl;
  out << "  trVector* grad;" << std::endl;
  out << "  trHessian* bhhh ;" << std::endl;
  // Without weights the robust matrix equals the BHHH matrix, and getRobustBhhh copies the latter,
  // so no separate sum is carried.
  if (f.weighted) out << "  trHessian* robustBhhh ;" << std::endl;
  if (f.hessian) out << "  trHessian* trueHessian ;" << std::endl;
  out << "  // The directions of the robust products (directions by the "
         "dimension, row"
      << std::endl;
  out << "  // by row), the thread's products and sums along both, and its "
         "item's scores"
      << std::endl;
  // The arrays are flat. With m directions in dimension n, getRobustBhhhAlong sizes the directions
  // and the products m * n, the sums along both m * m and the scores m. For m = 2 and n = 3 that
  // is 6, 6, 4 and 2 entries, and component 2 of direction 1 lies at 1 * 3 + 2 = 5.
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
  // A source with the analytic Hessian needs a second gradient function for the passes that skip
  // it, such as the one servedBhhh makes. A source without it has nothing to skip.
  if (f.hessian) {
    out << "void *computeGradientWithoutHessian( void *ptr );" << std::endl;
  }
  out << std::endl;
  // The defaults matter: valuePass hands runThreads a bare passTargets(), which must mean the
  // value and nothing else. A field added here therefore needs a default that asks for nothing.
  // The initialisers inside the struct need C++11 or later when the generated source is compiled.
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

// The class is written in fixed blocks, broken where a line depends on the frame. The signatures
// must match, argument for argument, the definitions that writeEvaluations and
// writeHessiansAndQueries emit. `groupScales` adds one member, the group index.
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
  // Declared with or without weights; only the definition differs. Both start with
  // getFunctionAndGradient at x, so a call may move the cache and the served set, unlike the
  // probes below.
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
  // C++ initialises members in the order of declaration, whatever the order of the list. The
  // initialisers use only constants and NUMTHREADS, so a mismatch would not change a value, but
  // compilers commonly warn of it. An optional member must keep the same place in both.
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
  // One entry for each thread, so the memory these vectors take grows with NUMTHREADS as well as
  // with the dimension.
  out << "  vector<trVector> threadGrad ;" << std::endl;
  out << "  vector<trHessian> threadBhhh ;" << std::endl;
  if (f.hessian) out << "  vector<trHessian> threadHessian ;" << std::endl;
  if (f.weighted) out << "  vector<trHessian> threadRobustBhhh ;" << std::endl;
  // valuePass and derivativePass clear `cacheValid` before they run, and keep() sets it again, so
  // a pass that ends in an error leaves no stale hit. A failure without an error is kept, with
  // qelMaxReal as its value, and asking again at that point costs no pass.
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
  // With `served` at 0, a candidate's derivatives go into set 1 - 0 = 1. If the point is accepted,
  // getFunctionAndGradient sets `served` to 1 and copies no matrix. If it is rejected, the next
  // candidate overwrites set 1, and set 0 still holds the derivatives of the current point.
  out << "  int served ;" << std::endl;
  // The served set needs a point of its own because the cache may have moved on to a rejected
  // candidate by the time servedBhhh repeats the pass. derivativePass records the point and the
  // flag together for the set it fills. hessianInUse() reads the run's settings at each call, so
  // its answer, and that of bhhhEachPass(), may change between passes.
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
  // The comparison is exact, so a point that differs in its last digit is a miss. `x` is
  // dereferenced whenever the cache is valid and must not be null.
  out << "  qelBoolean cachedAt(const trVector* x) const ;" << std::endl;
  out << "  void keep(const trVector* x," << std::endl;
  out << "\t    qelReal value," << std::endl;
  out << "\t    qelBoolean success," << std::endl;
  out << "\t    CachedDerivatives derivatives) ;" << std::endl;
  // A failed pass returns qelMaxReal, which a minimiser sees as the worst value, and 0.0 is
  // returned when `err` is set. Callers must therefore test `err` before they use the value.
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
  // It returns what runThreads gives and leaves the cache invalid, because only the caller knows
  // whether the set is the served or the spare one. The caller must then call keep() or fall back
  // on valuePass.
  out << "  qelReal derivativePass(trVector* x," << std::endl;
  out << "\t\t\t int set," << std::endl;
  // The argument exists only on a weighted sample. The calls written in writeEvaluations insert
  // `NULL,` or `robust,` under the same flag, and the generated source would not compile if one
  // side changed alone.
  if (f.weighted) out << "\t\t\t trHessian* robust," << std::endl;
  out << "\t\t\t bool bhhh," << std::endl;
  out << "\t\t\t bool hessian," << std::endl;
  out << "\t\t\t qelBoolean* success," << std::endl;
  out << "\t\t\t qelError*& err) ;" << std::endl;
  // This is derivativePass into the served set followed by keep(), so it overwrites the
  // derivatives served until then.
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
  // The probes call this directly and rely on it to leave the cache, the served index and both
  // sets alone. Any bookkeeping of the cache belongs in valuePass, derivativePass and their
  // callers.
  out << "  qelReal runThreads(trVector* x," << std::endl;
  out << "\t\t     const passTargets& sums," << std::endl;
  out << "\t\t     qelBoolean* success," << std::endl;
  out << "\t\t     qelError*& err) ;" << std::endl;
  out << "};" << std::endl;
  out << std::endl;
}

// The dimension and `altSize` are written as plain numbers, while NUMTHREADS stays a name that the
// generated source resolves. For n = 5 the gradients become threadGrad(NUMTHREADS,trVector(5)).
void writeConstructor(std::ostream& out, const CodeFrame& f,
                      unsigned long altSize) {
  out << "// Implementation of the class" << std::endl;
  out << std::endl;
  // This is the one initialiser without a leading comma. Each later line brings its own, so an
  // optional line can be left out without breaking the list.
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
  // The first request always misses and runs a pass. The value still needs an initial one, because
  // getFunctionAndGradient copies `cacheValue` before it tests the cache.
  out << " , cacheValid(false)" << std::endl;
  out << " , cacheValue(qelMaxReal)" << std::endl;
  out << " , cacheSuccess(qelFALSE)" << std::endl;
  out << " , cacheDerivatives(NO_DERIVATIVES)" << std::endl;
  // Exactly two sets, since the other set is found as 1 - served.
  out << " , gradients(2,trVector(" << f.n << ",0.0))" << std::endl;
  out << " , bhhhs(2,trHessian(" << f.n << "))" << std::endl;
  if (f.hessian) {
    out << " , trueHessians(2,trHessian(" << f.n << "))" << std::endl;
  }
  out << " , served(0)" << std::endl;
  out << " , setPoints(2,trVector(" << f.n << ",0.0))" << std::endl;
  // While this is false, servedCurvature reads the analytic Hessian in a source that has one, and
  // servedBhhh makes a further pass unless every pass sums the BHHH matrix.
  out << " , bhhhSummed(2,false)" << std::endl;
  out << " , probeGradient(" << f.n << ",0.0)" << std::endl;
  // Only the outer vectors are sized here, as the number of directions is not known yet.
  // getRobustBhhhAlong sizes and zeroes the inner ones at each call.
  out << " , threadAlongProducts(NUMTHREADS)" << std::endl;
  out << " , threadAlongBoth(NUMTHREADS)" << std::endl;
  out << " , threadAlongScores(NUMTHREADS)" << std::endl;
  out << "    { " << std::endl;
  // The matrices are zeroed explicitly so that a read before the first pass gives defined numbers:
  // servedCurvature then returns a diagonal of zeros.
  out << "  for (int set = 0 ; set < 2 ; ++set) {" << std::endl;
  out << "    bhhhs[set].setToZero() ;" << std::endl;
  if (f.hessian) out << "    trueHessians[set].setToZero() ;" << std::endl;
  out << "  }" << std::endl;
  out << "    };" << std::endl;
  out << std::endl;
}

}  // namespace qelMinimizedFunctionText
