// The generated estimator's declarations: the record that each thread of a
// pass reads and writes, what a pass sums (passTargets), the class
// `myKestrum` with its interface, its probes, its members and its passes,
// and its constructor, which sizes every member once. Called by
// qelMinimizedFunction::writeFrame before the evaluations.

#include "qelMinimizedFunctionCodeText.h"

#include <ostream>
#include <string>
#include <vector>

namespace qelMinimizedFunctionText {

// The record that each thread of a pass reads and writes, the thread
// functions that the likelihood writes after the class, and what a pass
// sums.
void writeRecord(std::ostream& out, const CodeFrame& f) {
  // A panel's likelihood is summed over individuals, any other over observations, so the type of a
  // pass's items follows f.panel. writeMembers makes the same choice for sampleItemList; the two
  // must agree, because the record's items pointer has the element type of that list.
  const std::string item = f.panel ? "qelIndividualData" : "qelObservationData";
  // The block range is half open and blockStarts has one entry more than there are blocks: with
  // starts 0, 4, 9, block 1 holds items 4 to 8. An upper triangle stored row by row takes n(n+1)/2
  // places, so 3 coefficients take 3 + 2 + 1 = 6 for each block.
  writeLines(out,
             {"// Data structure for the threads: the blocks of the sample "
              "that a thread sums,",
              "// each from zero into its own place (block after block, "
              "NULL for a sum that",
              "// the pass does not take), and the thread's flag and error",
              "typedef struct{",
              "  // The sample's items in its order, and where each block "
              "starts among them",
              "  // (block b holds items blockStarts[b] to blockStarts[b + 1])",
              "  " + item + "* const* items ;",
              "  const unsigned long* blockStarts ;",
              "  unsigned long firstBlock ;",
              "  unsigned long endBlock ;",
              "  // The block being summed",
              "  unsigned long block ;",
              "  trVector* x ;",
              "  // Each block's total and compensation, two a block",
              "  qelReal* totals ;",
              "  // The thread's gradient of the block it sums, at zero "
              "between blocks",
              "  trVector* grad;",
              "  qelReal* gradBlocks ;",
              "  // The upper triangles of the blocks' matrices, row by row",
              "  qelReal* bhhh ;"});
  // The robust matrix is a sum of its own only on a weighted sample; without weights getRobustBhhh
  // copies the BHHH matrix. The same condition guards the members robustBhhh and blockRobustBhhh
  // and the constructor's initialiser, and they must change together.
  if (f.weighted) writeLines(out, {"  qelReal* robustBhhh ;"});
  if (f.hessian) writeLines(out, {"  qelReal* trueHessian ;"});
  // With m directions and n coefficients, block b's product for direction k and coefficient j is
  // at (b * m + k) * n + j, as keepAlong reads it: for m = 2, n = 3, the place of b = 1, k = 1, j
  // = 0 is 9. The sums along both use (b * m + k) * m + l, and the slopes b * m + k.
  writeLines(out, {"  // The directions of the robust products (directions by "
                   "the dimension, row",
                   "  // by row), the blocks' products and sums along both, "
                   "and the thread's item's",
                   "  // scores along them",
                   "  unsigned long directions ;",
                   "  const qelReal* along ;",
                   "  qelReal* alongProducts ;",
                   "  qelReal* alongBoth ;",
                   "  qelReal* alongScores ;",
                   "  // The blocks' sums of their items' scores along them, "
                   "the slopes",
                   "  qelReal* alongSlopes ;",
                   "  // The blocks' factors of their items' scores, when the "
                   "pass fills them",
                   "  qelScoresFactor* factor ;",
                   "  qelBoolean* success ;",
                   "  qelError* err ;",
                   "} inputArg ;",
                   "",
                   "void *computeFunction( void *ptr );",
                   "void *computeFunctionAndGradient( void *ptr );"});
  if (f.hessian) {
    writeLines(out, {"void *computeGradientWithoutHessian( void *ptr );"});
  }
  writeLines(out, {"void *computeScoresFactor( void *ptr );"});
  // The defaults describe a complete request, the value alone: valuePass hands over an untouched
  // passTargets, and so does a probe without a gradient. A new field therefore needs a default
  // that means "not asked for". The fields for the robust and analytic matrices are written for
  // each model, and stay NULL where the source has no such sums.
  writeLines(out,
             {"",
              "// What a pass over the sample sums besides the value, and "
              "its name in the log:",
              "// the value alone without a gradient; otherwise the "
              "gradient, and each matrix",
              "// whose place is given (the analytic Hessian, where the "
              "source sums it, also",
              "// selects the thread function that sums it), and the "
              "robust products along",
              "// `directions` directions, and the factor of the items' "
              "scores where `factor`.",
              "struct passTargets {",
              "  const char* name = \"value\" ;",
              "  trVector* grad = NULL ;",
              "  trHessian* bhhh = NULL ;",
              "  trHessian* hessian = NULL ;",
              "  trHessian* robustBhhh = NULL ;",
              "  unsigned long directions = 0 ;",
              "  bool factor = false ;",
              "} ;",
              ""});
}

namespace {

// The declaration of a member function whose last arguments are the flag
// and the error: `head` (its type, name and first argument), then each of
// `middle`, the flag and the error on a line of its own after `indent`.
void writeMemberHead(std::ostream& out, const char* head, const char* indent,
                     const std::vector<const char*>& middle) {
  // The head brings its own trailing comma while the middle arguments get theirs here, so an empty
  // `middle`, as for valuePass, still gives a well-formed list. The definitions are written
  // separately, and their arguments must keep the same types and order or the generated source
  // does not compile.
  out << head << std::endl;
  for (const char* arg : middle) out << indent << arg << "," << std::endl;
  out << indent << "qelBoolean* success," << std::endl;
  out << indent << "qelError*& err) ;" << std::endl;
}

// The public part of the class: the operations of the optimiser's
// interface and what the run driver asks of a generated estimator.
void writeInterface(std::ostream& out) {
  // This text depends on nothing in the frame: each model gets the same interface, and the
  // differences lie in the bodies. The class is left open in its public section for the writers
  // that follow. The functions that return a trHessian* fill the caller's matrix and return its
  // address, or NULL on a failure.
  writeLines(
      out,
      {"// Definition of the class",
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
       ""});
}

// What the variance-covariance step asks besides: the robust BHHH matrix,
// the probes, and whether the cheap Hessian is kept at the served point.
void writeVarianceStepDeclarations(std::ostream& out) {
  // Unlike the probes declared after it, this request first makes a value-and-gradient evaluation
  // at x, so it moves the cache and the served set to that point.
  writeMemberHead(out, "  trHessian* getRobustBhhh(trVector* x,", "\t\t\t   ",
                  {"trHessian& hessian"});
  out << std::endl;
  writeLines(out, {"  // A value pass, or a pass with the gradient alone, that "
                   "leaves the one-point",
                   "  // cache and the served derivatives as they were"});
  // A NULL gradient asks for the value alone. Any other must already have the model's dimension,
  // or the call ends with an error before the pass; it is written only when the pass succeeds, so
  // after a failure it still holds what the caller put there.
  writeMemberHead(out, "  qelReal getProbe(trVector* x,", "\t\t   ",
                  {"trVector* gradient"});
  writeLines(out, {"",
                   "  // The robust BHHH matrix's products with the "
                   "directions, from each item's",
                   "  // scores along them, in a pass with the gradient alone "
                   "that leaves the cache",
                   "  // as a probe does"});
  // For m directions, products receives m vectors of the point's dimension and alongBoth an m by m
  // table. Both are emptied first, and no direction at all is a success without a pass. The scores
  // kept from an earlier pass at the same point along the same directions are served instead of a
  // new pass.
  writeMemberHead(
      out, "  bool getRobustBhhhAlong(trVector* x,", "\t\t\t  ",
      {"const vector<trVector>& directions", "vector<trVector>* products",
       "vector<vector<qelReal> >* alongBoth"});
  writeLines(out, {"",
                   "  // The slopes along the directions, summed item by item "
                   "from the items'",
                   "  // scores along them, in the pass of the robust products"});
  // It calls getRobustBhhhAlong and then reads the slopes from what that call left in alongKept,
  // so it relies on each successful pass along directions being kept together with its slopes. An
  // empty list of directions gives an empty result.
  writeMemberHead(out, "  bool getSlopesAlong(trVector* x,", "\t\t      ",
                  {"const vector<trVector>& directions",
                   "vector<qelReal>* slopes"});
  // These short bodies need no number from the frame, so they stand in the class itself. They read
  // `sample`, which the class inherits, and therefore need the sample to be set before they are
  // called.
  writeLines(out, {"",
                   "  // The factor of the items' scores, each block's merged "
                   "in block order, in",
                   "  // a pass with the gradient alone that leaves the cache "
                   "as a probe does",
                   "  bool isScoresFactorAvailable() const { return true ; }",
                   "  // The rows of the sample, which bound the items the "
                   "BHHH matrix sums",
                   "  unsigned long scoresRowsAtMost() const { return "
                   "sample->getNbrOfDataRowsInFile() ; }",
                   "  // The items whose scores the BHHH matrix sums, one "
                   "record of the store each",
                   "  unsigned long scoresItems() const { return "
                   "sample->getSampleSize() ; }"});
  // The caller's factor is reset to the model's dimension and then takes the blocks' factors one
  // by one. A merged factor that is not finite turns the flag to failure, even though the pass
  // itself succeeded.
  writeMemberHead(out, "  bool getScoresFactor(trVector* x,", "\t\t       ",
                  {"qelScoresFactor* factor"});
  // The list serves one factor pass only: getScoresFactor swaps it out, so it must be given again
  // before the next one. A single direction of the wrong size drops the whole list, and the factor
  // is then computed without it. Called in the order foresee, factor, products, at one point, the
  // products cost no pass.
  writeLines(out, {"  // The directions that the next factor pass takes the "
                   "scores along too",
                   "  void foreseeScoresAlong(const vector<trVector>& "
                   "directions) ;"});
  // prepareAlong sizes the blocks' sums with blockCount and keepAlong walks them with a second
  // call, so the count must not change between the two; otherwise the reading would run over other
  // places than those the pass filled.
  writeLines(out, {"", "  qelBoolean isCheapHessianKept() const ;", "",
                   "  // The blocks of a pass, which the sample's items and "
                   "the source's sums fix",
                   "  unsigned long blockCount() const ;", ""});
}

// The data members, in the order of the constructor's initialisers: the
// tables, the item read, the threads' sums, the one-point cache with its
// two sets of derivatives, the probes' gradient and the robust products'
// directions and sums.
void writeMembers(std::ostream& out, const CodeFrame& f,
                  qelBoolean groupScales) {
  // The private section starts here and runs to the end of the class, so a declaration meant for
  // callers must be written before this function is called.
  writeLines(out, {" private:", "  vector<unsigned long> altIndex ;"});
  if (f.weighted) writeLines(out, {"  trHessian robustBhhh ;"});
  if (f.panel) {
    writeLines(out, {"  qelIndividualData* individual ;"});
  } else {
    writeLines(out, {"  qelObservationData* observation ;",
                     "  qelAggregateObservationData* aggObservation ;",
                     "  qelIterator<qelAggregateObservationData*>* "
                     "theAggObsIterator ;"});
  }
  // This member is all that groupScales changes in the declarations. The map starts empty and the
  // constructor does not mention it.
  if (groupScales) writeLines(out, {"  map<long, unsigned long> groupIndex ;"});
  // Each block has its own sums because floating-point addition depends on its order: in double
  // precision (1e16 - 1e16) + 1 is 1, but 1e16 + (-1e16 + 1) is 0. Adding whole blocks in a fixed
  // order gives the same result whichever thread summed which block.
  writeLines(out, {"  // The sums of the blocks of a pass, block after block "
                   "(blockCount blocks,",
                   "  // fixed by the sample and the model, whatever the "
                   "threads): the totals and",
                   "  // compensations, the gradients and the upper triangles "
                   "of the matrices; and",
                   "  // a matrix's triangle summed over the blocks",
                   "  vector<qelReal> blockTotals ;",
                   "  // Each thread's gradient of the block it sums",
                   "  vector<trVector> threadGrad ;",
                   "  vector<qelReal> blockGrad ;",
                   "  vector<qelReal> blockBhhh ;"});
  if (f.hessian) writeLines(out, {"  vector<qelReal> blockHessian ;"});
  if (f.weighted) writeLines(out, {"  vector<qelReal> blockRobustBhhh ;"});
  writeLines(out, {"  vector<qelReal> blocksTriangle ;"});
  const std::string item = f.panel ? "qelIndividualData" : "qelObservationData";
  // iteratedSample starts at NULL, so no sample can match it before the list has been read once.
  writeLines(out, {"  // The sample's items in its order, read once for the "
                   "sample and its items,",
                   "  // where each block starts among them, and the sample "
                   "whose items they are",
                   "  vector<" + item + "*> sampleItemList ;",
                   "  vector<unsigned long> blockStarts ;",
                   "  qelSample* iteratedSample ;"});
  // With `served` at 0, a candidate's pass fills set 1 and marks it spare. A gradient request at
  // that point makes `served` 1, and the next candidate goes to set 0. If the candidate is
  // rejected, set 0 stays as it was and the Hessians can still copy from it. cachePoint means
  // nothing until cacheValid is true, which is why cachedAt tests the flag first.
  writeLines(
      out,
      {"  // The one-point cache of the last evaluation: its point, value and "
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
       "  vector<trHessian> bhhhs ;"});
  if (f.hessian) writeLines(out, {"  vector<trHessian> trueHessians ;"});
  // A set's point is stored apart from cachePoint because a value pass elsewhere moves the cache
  // but not the set; servedMatrices then returns to the set's own point. gradientsAlone only
  // grows, and once it reaches the limit written into mayBeLastGradient, that function answers
  // false for the rest of the run.
  writeLines(
      out,
      {"  int served ;",
       "  // The point of each set's pass, and whether the set holds the "
       "BHHH matrix and",
       "  // the analytic Hessian of that point",
       "  vector<trVector> setPoints ;",
       "  vector<bool> bhhhSummed ;",
       "  vector<bool> hessianSummed ;",
       "  // The value of the last value-and-gradient evaluation, once there "
       "was one, and",
       "  // the passes of gradients that summed no matrix",
       "  qelReal gradientValue ;",
       "  bool gradientValueKnown ;",
       "  unsigned long gradientsAlone ;",
       "  // The gradient of the last probe, which no other request reads",
       "  trVector probeGradient ;",
       "  // The directions of the robust products, row by row, each "
       "block's sums and",
       "  // each thread's item's scores along them",
       "  vector<qelReal> alongDirections ;",
       "  vector<qelReal> blockAlongProducts ;",
       "  vector<qelReal> blockAlongBoth ;",
       "  vector<qelReal> blockAlongSlopes ;",
       "  vector<vector<qelReal> > threadAlongScores ;",
       "  // The last pass along directions, which the readers of its point "
       "share",
       "  qelKeptScoresAlong alongKept ;",
       "  // The directions that the next factor pass takes the scores "
       "along too",
       "  vector<trVector> foreseenAlong ;",
       "  // Each block's factor of its items' scores, during a factor's "
       "pass",
       "  vector<qelScoresFactor> blockFactor ;"});
}

// The private member functions: which matrices the passes sum, the
// cache's, and the passes themselves; the end of the class.
void writePassDeclarations(std::ostream& out, const CodeFrame& f) {
  // mayBeLastGradient compares values relative to their size, with a scale of at least 1: were the
  // tolerance 0.001, a cached value of 5000 and a last gradient's value of 5003 would differ by 3,
  // within 5, and the answer would be true. keep replaces the point, value, flag and kind of
  // derivatives together, so the cache never mixes two evaluations.
  writeLines(
      out,
      {"",
       "  // Whether the analytic Hessian that the source sums is in use, and "
       "whether",
       "  // every pass with the gradient sums the BHHH matrix",
       "  bool hessianInUse() const ;",
       "  bool bhhhEachPass() const ;",
       "  // The directions of a pass along them laid out for the threads, "
       "and its",
       "  // threads' sums added and kept after it",
       "  bool prepareAlong(const vector<trVector>& directions,qelError*& "
       "err) ;",
       "  void keepAlong(const trVector& x,const vector<trVector>& "
       "directions,",
       "\t\t vector<trVector>* products,vector<vector<qelReal> >* "
       "alongBoth) ;",
       "",
       "  qelBoolean cachedAt(const trVector* x) const ;",
       "  bool derivativesCachedAt(const trVector* x) const ;",
       "  // Whether a gradient at x, which takes a pass, may be the "
       "optimiser's last",
       "  // and sums the matrices of a value-and-gradient evaluation",
       "  bool mayBeLastGradient(const trVector* x) const ;",
       "  void keep(const trVector* x,",
       "\t    qelReal value,",
       "\t    qelBoolean success,",
       "\t    CachedDerivatives derivatives) ;"});
  // The cache is invalidated before the pass and filled again only if no error came back. A failed
  // evaluation without an error is kept with qelMaxReal, so asking again at that point costs no
  // pass. The two sets of derivatives are untouched.
  writeMemberHead(out, "  qelReal valuePass(trVector* x,", "\t\t    ", {});
  writeLines(
      out,
      {"  // The gradient into the set of index `set`, with the BHHH matrix "
       "when `bhhh`",
       "  // asks for it and the analytic Hessian in use when `hessian` does; "
       "the set's",
       "  // flags say which it holds. Neither: the gradient alone."});
  // passArguments with true includes the set's index, and with false leaves it out; on a weighted
  // sample both add the robust matrix. The definitions take their arguments from the same calls,
  // which keeps them in step. A robust matrix that is not NULL also makes the pass sum the BHHH
  // matrix.
  writeMemberHead(out, "  qelReal derivativePass(trVector* x,", "\t\t\t ",
                  passArguments(f, true));
  // It runs derivativePass into the set that is being served, so what that set held for another
  // point is lost, and then records it in the cache as served.
  writeMemberHead(out, "  qelReal servedPass(trVector* x,", "\t\t     ",
                  passArguments(f, false));
  writeLines(out, {"  // The gradient requests: the cache's derivatives at x, "
                   "else a served pass",
                   "  // that sums what `bhhh` and `hessian` ask for."});
  // A hit in the cache looks only at the point and not at which matrices the set holds;
  // servedMatrices adds those later if a Hessian is asked for. The gradient is copied to the
  // caller even when the evaluation failed without an error, so the flag must be read first.
  writeMemberHead(out, "  qelReal servedGradient(trVector* x,", "\t\t\t ",
                  {"trVector* grad", "bool bhhh", "bool hessian"});
  writeLines(out, {"  // Makes the served set hold the analytic Hessian in "
                   "use and the BHHH matrix",
                   "  // when `bhhh` asks for it or every pass sums it: as it "
                   "is when it holds them,",
                   "  // else by one pass at its point that sums what it lacks "
                   "and keeps what it",
                   std::string("  // holds") +
                       (f.weighted ? ", with the robust BHHH matrix when "
                                     "`robust` is given."
                                   : ".") +
                       " False on a failure."});
  // The flags are read before the pass, because derivativePass overwrites them with what it sums
  // itself. If the set holds the BHHH matrix and lacks the Hessian, the pass leaves false and
  // true, and combining them with the earlier flags gives true and true. This is right only
  // because the pass runs at the set's own point, where the matrix it did not sum still belongs.
  writeMemberHead(out, "  bool servedMatrices(bool bhhh,", "\t\t      ",
                  f.weighted ? std::vector<const char*>{"trHessian* robust"}
                             : std::vector<const char*>{});
  writeLines(out, {"  // The items of the sample, the blocks of a pass from "
                   "them and the source's",
                   "  // sums alone (blockCount), the items' list and the "
                   "blocks' starts (read",
                   "  // again where the sample or its items changed), and the "
                   "blocks' places sized",
                   "  // for what `sums` asks for",
                   "  unsigned long sampleItems() const ;",
                   "  bool prepareBlockItems(unsigned long blocks,qelError*& "
                   "err) ;",
                   "  void sizeBlocks(const passTargets& sums,unsigned long "
                   "blocks) ;",
                   "  // The blocks' triangles of a matrix added in block "
                   "order into `matrix`",
                   "  void addBlocks(const vector<qelReal>& triangles,unsigned "
                   "long blocks,",
                   "\t\t trHessian* matrix,qelError*& err) ;",
                   "  // One pass over the sample on NUMTHREADS threads: minus "
                   "the log-likelihood and",
                   "  // what `sums` asks for."});
  // The request is passed by constant reference, but the results are written through the pointers
  // in it. The gradient and matrices it names must therefore outlive the call.
  writeMemberHead(out, "  qelReal runThreads(trVector* x,", "\t\t     ",
                  {"const passTargets& sums"});
  // This closes the class that writeInterface opened, so nothing that belongs to the class can be
  // written after it.
  writeLines(out, {"};", ""});
}

}  // namespace

// The four writers produce one class between them, and their order is part of its syntax: the
// first opens it, the members start the private section and the passes close it. The text of
// writeRecord must come earlier in the generated source, since runThreads and sizeBlocks take a
// passTargets.
void writeDeclaration(std::ostream& out, const CodeFrame& f,
                      qelBoolean groupScales) {
  writeInterface(out);
  writeVarianceStepDeclarations(out);
  // It is written here, before the members, to stay in the public section. Its definition is
  // written under the same condition, so a source without the analytic Hessian has neither.
  if (f.hessian) {
    writeLines(out, {"  // Bounds on the sizes of the terms of the analytic "
                     "Hessian, from the sample's",
                     "  // attributes, as the library's objective gives them",
                     "  bool getHessianTermSizes(vector<qelReal>* sizes,",
                     "			   qelReal* weightsRoot) const ;",
                     ""});
  }
  writeMembers(out, f, groupScales);
  writePassDeclarations(out, f);
}

// C++ initialises members in the order of their declaration, whatever the order of this list, so
// an entry added here belongs at the place its member has in writeMembers. The vectors of the
// blocks' sums are absent because their length depends on the block count, which needs a sample.
void writeConstructor(std::ostream& out, const CodeFrame& f,
                      unsigned long altSize) {
  // The dimension goes into the source as a literal: with f.n at 3 the text reads
  // gradients(2,trVector(3,0.0)). The generated class thus serves one number of coefficients only.
  const std::string n = std::to_string(f.n);
  // altIndex comes first in each model, which lets the entries after it, optional ones included,
  // begin with their comma.
  writeLines(out, {"// Implementation of the class", "",
                   "  myKestrum::myKestrum() : altIndex(" +
                       std::to_string(altSize) + ") "});
  if (f.weighted) writeLines(out, {", robustBhhh(" + n + ")"});
  // The gradients are sized by NUMTHREADS, one for each thread, so that threads summing different
  // blocks do not write to the same vector.
  writeLines(out, {" , threadGrad(NUMTHREADS,trVector(" + n + "))",
                   " , iteratedSample(NULL)"});
  // The value and flag given here are placeholders: no request returns them while cacheValid is
  // false, and keep replaces both before it sets that flag.
  writeLines(
      out, {" , cacheValid(false)", " , cacheValue(qelMaxReal)",
            " , cacheSuccess(qelFALSE)",
            " , cacheDerivatives(NO_DERIVATIVES)",
            " , gradients(2,trVector(" + n + ",0.0))",
            " , bhhhs(2,trHessian(" + n + "))"});
  if (f.hessian) writeLines(out, {" , trueHessians(2,trHessian(" + n + "))"});
  // With `served` at 0 the first candidate's derivatives go to set 1. Both flags of both sets
  // start false, so servedCurvature returns an empty vector until a pass has summed a matrix into
  // the served set.
  writeLines(out, {" , served(0)", " , setPoints(2,trVector(" + n + ",0.0))",
                   " , bhhhSummed(2,false)",
                   " , hessianSummed(2,false)",
                   " , gradientValue(qelMaxReal)",
                   " , gradientValueKnown(false)",
                   " , gradientsAlone(0)",
                   " , probeGradient(" + n + ",0.0)",
                   " , threadAlongScores(NUMTHREADS)",
                   "    { ",
                   "  for (int set = 0 ; set < 2 ; ++set) {",
                   "    bhhhs[set].setToZero() ;"});
  // The loop opened by the text above is still open, so this line lands in its body and clears the
  // analytic Hessian of both sets. The closing braces of the loop and of the constructor follow in
  // the last call.
  if (f.hessian) writeLines(out, {"    trueHessians[set].setToZero() ;"});
  writeLines(out, {"  }", "    };", ""});
}

}  // namespace qelMinimizedFunctionText
