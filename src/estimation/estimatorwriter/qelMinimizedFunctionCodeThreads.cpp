// The generated estimator's pass over the sample, `myKestrum::runThreads`,
// behind every evaluation, with the blocks that it sums: the sample's
// blocks in runs of consecutive blocks on NUMTHREADS threads, the first
// run on the calling thread, and the blocks' sums added in block order
// after the joins. Called by the evaluations' writer, after the probes and
// the robust products.
//
// The blocks depend on the sample's items and on the sums that the source
// holds, never on the threads: each block is summed from zero by one
// thread, item after item, and the blocks are added in their order, so
// that the value, the gradient, the matrices, the products along
// directions and the factor of a pass are the same bits at every number
// of threads, and so are the optimiser's path and the readings of the
// variance step. A gradient vector selects a value-and-gradient thread
// function (the one that sums the analytic Hessian when its place is
// given) and the blocks' places of what the pass asks for; the robust
// products along directions stay in the blocks' places, which the caller
// adds.

#include "qelMinimizedFunctionCodeText.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace qelMinimizedFunctionText {

namespace {

// Blocks of a pass at most: as many as the items up to it, so that every
// thread of a sample of a few hundred items has blocks to sum (runs of 16
// blocks on 4 threads, 8 on 8).
const unsigned long mostBlocks = 64;
// The doubles that the blocks' triangles of the matrices take at most,
// beyond which the blocks are fewer (but never fewer than 8).
const unsigned long trianglesRoom = 1UL << 22;

// A matrix that a pass sums where `passTargets` gives its place: that
// place, the blocks' triangles of the class that the threads sum into,
// and their place in a thread's record.
struct SummedMatrix {
  const char* target;
  const char* blocks;
  const char* record;
};

// The matrices that the source sums, in the order in which a pass takes
// them: the BHHH matrix, the analytic Hessian where the source sums it and
// the robust BHHH matrix on a weighted sample.
std::vector<SummedMatrix> summedMatrices(const CodeFrame& f) {
  std::vector<SummedMatrix> matrices = {{"bhhh", "blockBhhh", "bhhh"}};
  if (f.hessian) {
    matrices.push_back({"hessian", "blockHessian", "trueHessian"});
  }
  if (f.weighted) {
    matrices.push_back({"robustBhhh", "blockRobustBhhh", "robustBhhh"});
  }
  return matrices;
}

// The blocks of a pass: one per item, at most mostBlocks, and fewer where
// the matrices' triangles of so many blocks would pass trianglesRoom
// doubles; one at least (the block of an empty sample).
void writeBlockCount(std::ostream& out, const CodeFrame& f) {
  const unsigned long triangle = f.n * (f.n + 1) / 2;
  const unsigned long matrices = summedMatrices(f).size();
  unsigned long most = trianglesRoom / std::max(1UL, triangle * matrices);
  most = std::min(mostBlocks, std::max(8UL, most));
  writeLines(out, {"unsigned long myKestrum::sampleItems() const {",
                   std::string("  return ") +
                       (f.panel ? "sample->getSampleSize() ;"
                                : "sample->getNumberOfObservations() ;"),
                   "}",
                   "",
                   "unsigned long myKestrum::blockCount() const {",
                   "  const unsigned long blocks = min(sampleItems()," +
                       std::to_string(most) + "UL) ;",
                   "  return (blocks > 0) ? blocks : 1 ;",
                   "}",
                   ""});
}

// The sample's items in its order, read once for the sample and its items
// (and again where either changed), and the blocks' starts among them:
// block b of B holds the items from floor(I b / B) on, so that the blocks
// of I items differ by one item at most. A thread walks its blocks' items
// through that list, without an iterator's calls per item.
void writePrepareBlockItems(std::ostream& out, const CodeFrame& f) {
  const std::string item = f.panel ? "qelIndividualData" : "qelObservationData";
  writeLines(
      out,
      {"bool myKestrum::prepareBlockItems(unsigned long blocks,qelError*& "
       "err) {",
       "  const unsigned long items = sampleItems() ;",
       "  if (sample == iteratedSample && items == sampleItemList.size() &&",
       "      blockStarts.size() == blocks + 1) {",
       "    return true ;",
       "  }",
       "  iteratedSample = NULL ;",
       "  sampleItemList.clear() ;",
       "  blockStarts.clear() ;",
       "  sampleItemList.reserve(items) ;",
       std::string("  unique_ptr<qelIterator<") + item + "*> > walk = "
           "sample->create" + (f.panel ? "Ind" : "Obs") + "Iterator() ;",
       "  for (walk->first() ; !walk->isDone() ; walk->next()) {",
       "    " + item + "* item = walk->currentItem() ;",
       "    // An item of the walk's own, given again for the next one, has "
       "no place of",
       "    // its own to be read from by a thread",
       "    if (item != NULL && !sampleItemList.empty() && item == "
       "sampleItemList.back()) {",
       "      err = new qelErrMiscError(\"The sample gave one item for two "
       "of its items\") ;",
       "      sampleItemList.clear() ;",
       "      return false ;",
       "    }",
       "    sampleItemList.push_back(item) ;",
       "  }",
       "  if (sampleItemList.size() != items) {",
       "    err = new qelErrMiscError(\"The sample gave \" + "
       "to_string(sampleItemList.size()) + \" items of the \" + "
       "to_string(items) + \" it holds\") ;",
       "    sampleItemList.clear() ;",
       "    return false ;",
       "  }",
       "  blockStarts.assign(blocks + 1,0) ;",
       "  for (unsigned long b = 0 ; b <= blocks ; ++b) {",
       "    blockStarts[b] = (unsigned long) (((unsigned long long) items * "
       "b) / blocks) ;",
       "  }",
       "  iteratedSample = sample ;",
       "  return true ;",
       "}",
       ""});
}

// The blocks' places that a pass fills, sized for `blocks` blocks where
// they are not (the first pass that sums each, or another count).
void writeSizeBlocks(std::ostream& out, const CodeFrame& f) {
  const std::string n = std::to_string(f.n);
  const std::string triangle = std::to_string(f.n * (f.n + 1) / 2);
  writeLines(out,
             {"void myKestrum::sizeBlocks(const passTargets& sums,unsigned "
              "long blocks) {",
              "  if (blockTotals.size() != 2 * blocks) {",
              "    blockTotals.assign(2 * blocks,0.0) ;",
              "  }",
              "  if (sums.grad == NULL) {",
              "    return ;",
              "  }",
              "  if (blockGrad.size() != blocks * " + n + ") {",
              "    blockGrad.assign(blocks * " + n + ",0.0) ;",
              "  }"});
  for (const SummedMatrix& m : summedMatrices(f)) {
    const std::string place = m.blocks;
    writeLines(out,
               {std::string("  if (sums.") + m.target + " != NULL && " + place +
                    ".size() != blocks * " + triangle + ") {",
                "    " + place + ".assign(blocks * " + triangle + ",0.0) ;",
                "  }"});
  }
  // The blocks' factors emptied for the pass, with room for their items,
  // here on the calling thread: the threads allocate none of them.
  writeLines(out, {"  if (sums.factor) {",
                   "    if (blockFactor.size() != blocks) {",
                   "      blockFactor.assign(blocks,qelScoresFactor()) ;",
                   "    }",
                   "    for (unsigned long b = 0 ; b < blocks ; ++b) {",
                   "      blockFactor[b].reset(" + n + ") ;",
                   "      blockFactor[b].reserveRows(blockStarts[b + 1] - "
                   "blockStarts[b]) ;",
                   "    }",
                   "  }",
                   "}",
                   ""});
}

// A matrix from the blocks' triangles, added in block order.
void writeAddBlocks(std::ostream& out, const CodeFrame& f) {
  const std::string n = std::to_string(f.n);
  const std::string triangle = std::to_string(f.n * (f.n + 1) / 2);
  writeLines(
      out,
      {"void myKestrum::addBlocks(const vector<qelReal>& triangles,",
       "\t\t\t  unsigned long blocks,",
       "\t\t\t  trHessian* matrix,",
       "\t\t\t  qelError*& err) {",
       "  blocksTriangle.assign(triangles.begin(),triangles.begin() + " +
           triangle + ") ;",
       "  // Four entries a turn, each summed over the blocks in their order.",
       "  qelReal* __restrict sum = blocksTriangle.data() ;",
       "  for (unsigned long b = 1 ; b < blocks ; ++b) {",
       "    const qelReal* __restrict block = triangles.data() + b * " +
           triangle + " ;",
       "    unsigned long e = 0 ;",
       "    for ( ; e + 4 <= " + triangle + " ; e += 4) {",
       "      sum[e] += block[e] ;",
       "      sum[e + 1] += block[e + 1] ;",
       "      sum[e + 2] += block[e + 2] ;",
       "      sum[e + 3] += block[e + 3] ;",
       "    }",
       "    for ( ; e < " + triangle + " ; ++e) {",
       "      sum[e] += block[e] ;",
       "    }",
       "  }",
       "  // The matrix is symmetric: its upper triangle sets every element.",
       "  for (unsigned long k = 0, entry = 0 ; k < " + n + " ; ++k) {",
       "    for (unsigned long kk = k ; kk < " + n + " ; ++kk, ++entry) {",
       "      matrix->setElement(k,kk,blocksTriangle[entry],err) ;",
       "    }",
       "  }",
       "}",
       ""});
}

// The head of runThreads: the pass named in the debug log, the sample's
// items and the blocks' starts, the threads that share the blocks, their
// records and flags, and the thread function that computes what the pass
// asks for.
void writeRunHead(std::ostream& out, const CodeFrame& f) {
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
       "  const unsigned long blocks = blockCount() ;",
       "  if (!prepareBlockItems(blocks,err)) {",
       "    WARNING(err->describe()) ;",
       "    return 0.0 ;",
       "  }",
       "  sizeBlocks(sums,blocks) ;",
       "  // No more threads than blocks; thread i sums the blocks from "
       "blocks i / T on.",
       "  const int threadCount = (blocks < (unsigned long) NUMTHREADS) ? "
       "(int) blocks : NUMTHREADS ;",
       "  vector<pthread_t> threads(threadCount) ;",
       "  vector<inputArg> input(threadCount) ;",
       "  vector<qelBoolean> threadSuccess(threadCount,qelTRUE) ;",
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

// The record of thread i: its run of blocks and the point, the blocks'
// places of what the pass asks it to sum, none for the others, and its
// flag and error.
void writeThreadRecord(std::ostream& out, const CodeFrame& f) {
  writeLines(out, {"  for(int i=0; i<threadCount; i++) {",
                   "    input[i].items = sampleItemList.data() ;",
                   "    input[i].blockStarts = blockStarts.data() ;",
                   "    input[i].firstBlock = blocks * i / threadCount ;",
                   "    input[i].endBlock = blocks * (i + 1) / threadCount ;",
                   "    input[i].block = input[i].firstBlock ;",
                   "    input[i].x = x ;",
                   "    input[i].totals = blockTotals.data() ;",
                   "    input[i].grad = NULL ;",
                   "    input[i].gradBlocks = NULL ;"});
  for (const SummedMatrix& m : summedMatrices(f)) {
    writeLines(out, {std::string("    input[i].") + m.record + " = NULL ;"});
  }
  writeLines(out,
             {"    input[i].directions = 0 ;",
              "    input[i].along = NULL ;",
              "    input[i].alongProducts = NULL ;",
              "    input[i].alongBoth = NULL ;",
              "    input[i].alongScores = NULL ;",
              "    input[i].alongSlopes = NULL ;",
              "    input[i].factor = NULL ;",
              "    if (withGradient) {",
              "      fill(threadGrad[i].begin(),threadGrad[i].end(),0.0) ;",
              "      input[i].grad = &(threadGrad[i]) ;",
              "      input[i].gradBlocks = blockGrad.data() ;"});
  for (const SummedMatrix& m : summedMatrices(f)) {
    writeLines(out, {std::string("      if (sums.") + m.target + " != NULL) {",
                     std::string("        input[i].") + m.record + " = " +
                         m.blocks + ".data() ;",
                     "      }"});
  }
  writeLines(
      out,
      {"      if (sums.directions > 0) {",
       "        // Sized by prepareAlong before the pass.",
       "        input[i].directions = sums.directions ;",
       "        input[i].along = alongDirections.data() ;",
       "        input[i].alongProducts = blockAlongProducts.data() ;",
       "        input[i].alongBoth = blockAlongBoth.data() ;",
       "        input[i].alongScores = threadAlongScores[i].data() ;",
       "        input[i].alongSlopes = blockAlongSlopes.data() ;",
       "      }",
       "      if (sums.factor) {",
       "        input[i].factor = blockFactor.data() ;",
       "      }",
       "    }",
       "    input[i].success = &(threadSuccess[i]) ;",
       "    input[i].err = NULL ;"});
}

// The threads of the other runs started, the first run evaluated by the
// calling thread, every started thread joined, and their flags and errors
// combined: the first error is the caller's, the others are freed.
void writeStartsAndJoins(std::ostream& out) {
  writeLines(
      out,
      {"    if (i == 0) {",
       "      // The first run is the calling thread's own, below.",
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
       "  // The calling thread evaluates the first run while the others "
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

// The blocks' totals and sums added in block order after the joins, for a
// pass whose threads all succeeded; minus the log-likelihood returned, the
// blocks' totals taken with their compensations.
void writeSums(std::ostream& out, const CodeFrame& f) {
  const std::string n = std::to_string(f.n);
  writeLines(out,
             {"  // A failed evaluation never looks like a better fit.",
              "  if (!*success) {",
              "    return qelMaxReal ;",
              "  }",
              "  // The blocks' sums and compensations in one compensated "
              "sum, in block order.",
              "  qelReal logLikeCompensation = 0.0 ;",
              "  for(unsigned long b=0; b<blocks; ++b) {",
              "    qelCompensatedSum::add(logLike,logLikeCompensation,"
              "-blockTotals[2 * b]) ;",
              "    qelCompensatedSum::add(logLike,logLikeCompensation,"
              "-blockTotals[2 * b + 1]) ;",
              "  }",
              "  if (withGradient) {",
              "    fill(grad->begin(),grad->end(),0.0) ;",
              "    for(unsigned long b=0; b<blocks; ++b) {",
              "      const qelReal* block = blockGrad.data() + b * " + n + " ;",
              "      for (unsigned long k = 0 ; k < " + n + " ; ++k) {",
              "        (*grad)[k] -= block[k] ;",
              "      }",
              "    }"});
  for (const SummedMatrix& m : summedMatrices(f)) {
    writeLines(out, {std::string("    if (sums.") + m.target + " != NULL) {",
                     std::string("      addBlocks(") + m.blocks +
                         ",blocks,sums." + m.target + ",err) ;",
                     "    }"});
  }
  writeLines(out, {"    if (err != NULL) {",
                   "      WARNING(err->describe()) ;",
                   "      return 0.0;",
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
  writeBlockCount(out, f);
  writePrepareBlockItems(out, f);
  writeSizeBlocks(out, f);
  writeAddBlocks(out, f);
  writeRunHead(out, f);
  writeThreadRecord(out, f);
  writeStartsAndJoins(out);
  writeSums(out, f);
}

}  // namespace qelMinimizedFunctionText
