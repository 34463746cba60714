// The likelihood's part of the generated multi-threaded estimator: the
// thread functions that the generated class starts, `computeFunction` for
// the value and `computeFunctionAndGradient` for the value with the
// gradient (and, where the source has it, `computeGradientWithoutHessian`,
// the same without the analytic Hessian; `computeScoresFactor`, the
// gradient with each item's scores into the blocks' factors, with the
// sizes of their terms where the model tells them), and the
// statements of one item
// of the sample, written by the probability model. Called last by the
// writer of the estimator source (qelMinimizedFunction::generateCppCode).
//
// The sample is cut into blocks that depend on the sample and the model
// alone, never on the threads; each thread walks a run of consecutive
// blocks and sums each block on its own, from zero, into that block's
// place: its total and compensation, its gradient, the upper triangles of
// its matrices, its products along directions and its factor. The caller
// adds the blocks in their order after the joins, so that a pass gives the
// same bits at every number of threads. A thread writes only through its
// own record and the places of its blocks, and its success flag starts
// true and is only ever set to false. A thread writes no message: the
// caller reports a thread's error after every thread has been joined.
//
// A derivative thread function sums what its record asks for: the
// gradient always; the BHHH matrix, the robust BHHH matrix and the robust
// products along directions only where the record gives their place, so
// that a pass for the gradient alone costs the gradient alone.
//
// Nothing is allocated inside the loop over the items: the work arrays of
// the models' statements and the sums of a block (its gradient and the
// packed upper triangles of its BHHH, robust BHHH and exact Hessian terms)
// are declared once per thread before the blocks; each block's sums are
// copied into its place at its end and set to zero for the next.

#include "qelLikelihood.h"

#include <ostream>
#include <string>

#include "qelCodeLines.h"
#include "qelCppLiteral.h"
#include "qelDiscreteParameterProba.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelProbaModel.h"
#include "qelProbaPanelModel.h"

using qelCodeLines::writeLines;

namespace {

// The tables that every thread function builds at its start: the scale
// of each group (when not all are one) and the internal index of each
// alternative's user id. False when a group's scale cannot be found.
bool writeTables(std::ostream& out, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (!spec->groupScalesAreAllOne()) {
    out << "  vector<unsigned long> groupIndex("
        << spec->getLargestGroupUserId() + 1 << ") ;" << std::endl;
    out << "  vector<qelReal> scalesPerGroup("
        << spec->getLargestGroupUserId() + 1 << ") ;" << std::endl;
    spec->generateCppCodeForGroupId(out, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
  }
  out << "  vector<unsigned long> altIndex("
      << spec->getLargestAlternativeUserId() + 1 << ") ;" << std::endl;
  spec->generateCppCodeForAltId(out, err);
  return true;
}

// What the source sums for each block besides its total: the gradient,
// and the upper triangles of the BHHH matrix, of the robust BHHH matrix
// on a weighted sample and of the analytic Hessian where the source sums
// it, in the thread's own sums until the block ends.
struct BlockSums {
  unsigned long n = 0;
  qelBoolean weighted = qelFALSE;
  qelBoolean hessian = qelFALSE;
};

// The block's sum `sum` of `size` values into its place `place` among
// the blocks' places, where the record gives them, and set to zero for
// the next block.
void writeBlockSum(std::ostream& out, const char* sum, const char* place,
                   const std::string& size) {
  const std::string s = sum;
  const std::string p = std::string("input->") + place;
  writeLines(out, {"    if (" + s + " != NULL && " + p + " != NULL) {",
                   "      copy(" + s + "," + s + " + " + size + "," + p +
                       " + input->block * " + size + ") ;",
                   "      fill(" + s + "," + s + " + " + size + ",0.0) ;",
                   "    }"});
}

// The places along the directions of the block of index input->block set
// to zero, where the record gives them: `c` names the directions' count
// in the emitted code, `n` is the dimension.
void writeAlongPlacesZeroed(std::ostream& out, const std::string& c,
                            unsigned long n) {
  const std::string each = " * " + std::to_string(n);
  writeLines(out,
             {"  if (" + c + " > 0) {",
              "    fill(input->alongProducts + input->block * " + c + each +
                  ",",
              "         input->alongProducts + (input->block + 1) * " + c +
                  each + ",0.0) ;",
              "    fill(input->alongBoth + input->block * " + c + " * " + c +
                  ",",
              "         input->alongBoth + (input->block + 1) * " + c + " * " +
                  c + ",0.0) ;",
              "    fill(input->alongSlopes + input->block * " + c + ",",
              "         input->alongSlopes + (input->block + 1) * " + c +
                  ",0.0) ;",
              "  }"});
}

// The helpers of the thread functions' loop over the items of their
// blocks. openBlock opens the block of index input->block: its places
// along the directions set to zero, where the record gives them (its
// factor was emptied before the pass). nextBlock closes that block (its
// sums, NULL for those that the function does not take, into their places
// and set to zero; its total and compensation into its place) and opens
// the next one of the thread's run that holds an item: false at the end
// of the run. nextBlock runs once a block, out of line, so that the loop
// over the items keeps its registers as over a single slice of the sample.
void writeBlockHelpers(std::ostream& out, const BlockSums& b) {
  const std::string n = std::to_string(b.n);
  const std::string triangle = std::to_string(b.n * (b.n + 1) / 2);
  writeLines(out, {"static void openBlock(inputArg* input) {",
                   "  const unsigned long m = input->directions ;"});
  writeAlongPlacesZeroed(out, "m", b.n);
  writeLines(
      out,
      {"}",
       "",
       "__attribute__((noinline)) static bool nextBlock(inputArg* input,",
       "\t\t\t\t\t\t qelReal logLike,",
       "\t\t\t\t\t\t qelReal logLikeCompensation,",
       "\t\t\t\t\t\t qelReal* gradSum,",
       std::string("\t\t\t\t\t\t qelReal* bhhhSum") +
           (b.weighted || b.hessian ? "," : ") {")});
  if (b.weighted) {
    writeLines(out, {std::string("\t\t\t\t\t\t qelReal* robustSum") +
                     (b.hessian ? "," : ") {")});
  }
  if (b.hessian) writeLines(out, {"\t\t\t\t\t\t qelReal* hessianSum) {"});
  writeLines(out, {"  do {"});
  writeBlockSum(out, "gradSum", "gradBlocks", n);
  writeBlockSum(out, "bhhhSum", "bhhh", triangle);
  if (b.weighted) writeBlockSum(out, "robustSum", "robustBhhh", triangle);
  if (b.hessian) writeBlockSum(out, "hessianSum", "trueHessian", triangle);
  writeLines(out, {"    input->totals[2 * input->block] = logLike ;",
                   "    input->totals[2 * input->block + 1] = "
                   "logLikeCompensation ;",
                   "    logLike = 0.0 ;",
                   "    logLikeCompensation = 0.0 ;",
                   "    if (++input->block >= input->endBlock) {",
                   "      return false ;",
                   "    }",
                   "    openBlock(input) ;",
                   "  } while (input->blockStarts[input->block] == "
                   "input->blockStarts[input->block + 1]) ;",
                   "  return true ;",
                   "}",
                   ""});
}

// The arguments of nextBlock after the point, the running sum and its
// compensation: the thread function's sums, NULL for those it does not
// take.
std::string nextBlockSums(const BlockSums& source, bool derivatives,
                          qelBoolean withHessian) {
  std::string sums = derivatives ? ",grad->data(),bhhhSum.data()"
                                 : ",NULL,NULL";
  if (source.weighted) sums += derivatives ? ",robustSum.data()" : ",NULL";
  if (source.hessian) sums += withHessian ? ",hessianSum.data()" : ",NULL";
  return sums;
}

// The head of the one loop over the items of the thread's blocks, with the
// test of a null item. The blocks are walked one after the other: where a
// block's items end, nextBlock takes its sums and opens the next block, so
// that the loop over the items stays the outer loop of the function; the
// block's index is in the record, its items are read from the sample's
// list between two locals. Each block's sums start at zero, its running
// sum and compensation too. `sums` are nextBlock's arguments of the
// thread function's sums. On a weighted sample an item of weight 0 is
// skipped, as the library's pass skips it: it adds nothing, and its rows
// need not be computable.
void writeLoopHead(std::ostream& out, qelBoolean panel, qelBoolean weighted,
                   const std::string& sums, const BlockSums* derivatives,
                   bool factor) {
  const char* const item = panel ? "individual" : "observation";
  const std::string type = panel ? "qelIndividualData" : "qelObservationData";
  const std::string factorOfBlock =
      "factor = (input->factor != NULL) ? input->factor + input->block : "
      "NULL ;";
  const std::string blockItems =
      "walkedItem = input->items + input->blockStarts[input->block] ;";
  const std::string blockEnd =
      "blockEnd = input->items + input->blockStarts[input->block + 1] ;";
  writeLines(out, {"  qelReal logLike = 0.0 ;",
                   "  qelReal logLikeCompensation = 0.0 ;",
                   "  input->block = input->firstBlock ;",
                   "  if (input->block >= input->endBlock) {",
                   "    return NULL ;",
                   "  }"});
  // The first block opened in the function itself, as openBlock opens it:
  // inline, since a call there would cost the loop over the items its
  // registers. The value's function (`derivatives` NULL) has no places
  // along directions.
  if (derivatives != NULL) {
    writeAlongPlacesZeroed(out, "directions", derivatives->n);
  }
  if (factor) writeLines(out, {"  qelScoresFactor* " + factorOfBlock});
  writeLines(out, {"  // The items of the block being summed: from walkedItem "
                   "to blockEnd",
                   "  " + type + "* const* " + blockItems,
                   "  " + type + "* const* " + blockEnd});
  out << "  for ( ; ; ++walkedItem) { // Loop on all "
      << (panel ? "individuals" : "observations") << " of the thread's blocks"
      << std::endl;
  writeLines(out, {"    if (walkedItem == blockEnd) {",
                   "      if (!nextBlock(input,logLike,logLikeCompensation" +
                       sums + ")) {",
                   "        break ;",
                   "      }",
                   "      " + blockItems,
                   "      " + blockEnd,
                   "      logLike = 0.0 ;",
                   "      logLikeCompensation = 0.0 ;"});
  if (factor) writeLines(out, {"      " + factorOfBlock});
  writeLines(out, {"    }"});
  out << "    " << item << " = *walkedItem ;" << std::endl;
  out << "    if (" << item << " == NULL) {" << std::endl;
  out << "      input->err = new qelErrNullPointer(\"" << type << "\") ;"
      << std::endl;
  out << "      return NULL ;" << std::endl;
  out << "    }" << std::endl;
  if (weighted) {
    out << "    if (" << item
        << (panel ? "->getWeight()" : "->weight")
        << " == 0.0) continue ; // adds nothing to the likelihood"
        << std::endl;
  }
  out << std::endl;
}

// The end of the loop over the items and of the thread function.
void writeLoopEnd(std::ostream& out) {
  writeLines(out, {"  }", "  return NULL ;", "}"});
}

// A term that is not finite fails the thread's evaluation and adds
// nothing; so does a total that overflows. The terms are summed with a
// running compensation, as the library's pass sums them: the block's
// running sum and its compensation go to the block's place apart, so that
// the total of the blocks is that of the sample's terms to a rounding or
// two.
void writeTermChecks(std::ostream& out) {
  writeLines(out, {"    if (err != NULL) {",
                   "      return NULL ;",
                   "    }",
                   "    if (!std::isfinite(logProbaOneObs)) {",
                   "      (*success) = qelFALSE ;",
                   "      return NULL ;",
                   "    }",
                   "    qelCompensatedSum::add(logLike,logLikeCompensation,"
                   "logProbaOneObs) ;"});
}

// The columns up to which a triangle's terms are written entry by entry:
// loops of so few turns cost their counters and branches more than their
// products (the BHHH terms of 5 coefficients took 173 instructions an item
// in loops, 53 written out).
const unsigned long writtenOutColumns = 12;

// An item's terms of the upper triangle `sum` of n columns, row by row:
// row k adds f_k g_kk for kk >= k, with f_k the item's gradient entry k
// times `weight` (a factor, or empty) and g its gradient. Written out entry
// by entry up to writtenOutColumns columns, in loops beyond: the same
// products and sums either way, entry after entry.
void writeTriangleTerms(std::ostream& out, const std::string& sum,
                        const std::string& weight, unsigned long n) {
  const std::string g = "gradientLogOneObs";
  if (n > writtenOutColumns) {
    const std::string size = std::to_string(n);
    writeLines(
        out,
        {"      for (unsigned long k = 0, entry = 0 ; k < " + size + " ; ++k) {",
         "        const qelReal factor = " + g + "[k]" + weight + " ;",
         "        for (unsigned long kk = k ; kk < " + size +
             " ; ++kk, ++entry) {",
         "          " + sum + "[entry] += factor * " + g + "[kk] ;",
         "        }",
         "      }"});
    return;
  }
  for (unsigned long k = 0, entry = 0; k < n; ++k) {
    const std::string row = std::to_string(k);
    writeLines(out, {"      {",
                     "        const qelReal factor = " + g + "[" + row + "]" +
                         weight + " ;"});
    for (unsigned long kk = k; kk < n; ++kk, ++entry) {
      writeLines(out, {"        " + sum + "[" + std::to_string(entry) +
                       "] += factor * " + g + "[" + std::to_string(kk) +
                       "] ;"});
    }
    writeLines(out, {"      }"});
  }
}

// The item's gradient into the block's gradient and, where the record
// asks for them, its BHHH terms and its scores along the directions.
// The gradient carries the item's weight w once: the BHHH matrix, which
// approximates the Hessian and grows as the weight, sums (w g)(w g)' / w;
// the robust BHHH matrix, when asked on a weighted sample, (w g)(w g)'.
void writeBhhhTerms(std::ostream& out, qelBoolean panel, qelBoolean weighted,
                    unsigned long n) {
  const std::string size = std::to_string(n);
  writeLines(out, {"    for (unsigned long k = 0 ; k < " + size + " ; ++k) {",
                   "      (*grad)[k] += gradientLogOneObs[k] ;",
                   "    }",
                   "    if (bhhhBlocks != NULL) {"});
  if (weighted) {
    writeLines(out, {std::string("      const qelReal itemWeight = ") +
                         (panel ? "individual->getWeight()"
                                : "observation->weight") +
                         " ;",
                     "      const qelReal inverseWeight = (itemWeight != 0.0) "
                     "? 1.0 / itemWeight : 0.0 ;"});
  }
  writeTriangleTerms(out, "bhhhSum", weighted ? " * inverseWeight" : "", n);
  writeLines(out, {"    }"});
  if (!weighted) return;
  writeLines(out, {"    if (robustBlocks != NULL) {"});
  writeTriangleTerms(out, "robustSum", "", n);
  writeLines(out, {"    }"});
}

// The item's part of the robust products along the directions d_1, ...,
// d_m: with c its derivatives as they enter the function (the gradient
// that carries its weight), its scores s_k = c' d_k, then c s_k into the
// k-th product, s_k s_l into the sums along both and -s_k into the slope
// of the minimised function along d_k. Each product keeps
// the digits of the item's own terms, which a matrix summed over the items
// loses along a direction in which it nearly cancels.
void writeAlongTerms(std::ostream& out, unsigned long n) {
  const std::string size = std::to_string(n);
  writeLines(
      out,
      {"    if (directions > 0) {",
       "      // The block's places, which the record gives",
       "      qelReal* alongProducts = input->alongProducts + input->block * "
       "directions * " + size + " ;",
       "      qelReal* alongBoth = input->alongBoth + input->block * "
       "directions * directions ;",
       "      qelReal* alongSlopes = input->alongSlopes + input->block * "
       "directions ;",
       "      for (unsigned long d = 0 ; d < directions ; ++d) {",
       "        const qelReal* direction = along + d * " + size + " ;",
       "        qelReal score = 0.0 ;",
       "        for (unsigned long k = 0 ; k < " + size + " ; ++k) {",
       "          score += gradientLogOneObs[k] * direction[k] ;",
       "        }",
       "        alongScores[d] = score ;",
       "      }",
       "      for (unsigned long d = 0 ; d < directions ; ++d) {",
       "        const qelReal score = alongScores[d] ;",
       "        qelReal* product = alongProducts + d * " + size + " ;",
       "        for (unsigned long k = 0 ; k < " + size + " ; ++k) {",
       "          product[k] += gradientLogOneObs[k] * score ;",
       "        }",
       "        for (unsigned long l = 0 ; l < directions ; ++l) {",
       "          alongBoth[d * directions + l] += score * alongScores[l] ;",
       "        }",
       "        // The minimised function's slope: minus the log-likelihood's.",
       "        alongSlopes[d] -= score ;",
       "      }",
       "    }"});
}

// The item's scores as a row of the block's factor: sqrt(w) g, the
// gradient that carries the weight w over sqrt(w), so that the factor's
// R'R is the BHHH matrix's sum of w g g', with the sizes of the terms of
// the gradient's entries (`sizes`) where the item's statements tell them.
// An item of weight 0 adds none.
void writeFactorRow(std::ostream& out, qelBoolean panel, qelBoolean weighted,
                    bool sizes) {
  const std::string withSizes = sizes ? ",termSizesOneObs" : "";
  if (!weighted) {
    writeLines(out, {"    if (factor != NULL && "
                     "!factor->addRow(gradientLogOneObs,1.0" +
                         withSizes + ")) {",
                     "      (*success) = qelFALSE ;",
                     "      return NULL ;",
                     "    }"});
    return;
  }
  writeLines(out,
             {"    if (factor != NULL) {",
              std::string("      const qelReal rowWeight = ") +
                  (panel ? "individual->getWeight()" : "observation->weight") +
                  " ;",
              "      if (rowWeight > 0.0 && "
              "!factor->addRow(gradientLogOneObs,1.0 / sqrt(rowWeight)" +
                  withSizes + ")) {",
              "        (*success) = qelFALSE ;",
              "        return NULL ;",
              "      }",
              "    }"});
}

// The head of a thread function named `name`: its tables, its record and
// the point. False with err set when a table cannot be written.
bool writeThreadHead(std::ostream& out, const char* name, qelError*& err) {
  out << "void *" << name << "(void* fctPtr) {" << std::endl;
  out << std::endl;
  if (!writeTables(out, err)) return false;
  out << "  inputArg *input;" << std::endl;
  out << "  input = (inputArg *) fctPtr;" << std::endl;
  out << std::endl;
  out << "  trVector* x =  input->x ;" << std::endl;
  return true;
}

// The declaration of the item that a thread's loop walks.
const char* itemDeclaration(qelBoolean panel) {
  return panel ? "  qelIndividualData* individual ;"
               : "  qelObservationData* observation ;";
}

void writeTotalCheck(std::ostream& out) {
  out << "    if (!std::isfinite(logLike)) {" << std::endl;
  out << "      (*success) = qelFALSE ;" << std::endl;
  out << "      return NULL ;" << std::endl;
  out << "    }" << std::endl;
}

}  // namespace

namespace {

// The locals of a value-and-gradient thread function: what its record
// gives (the places of its blocks' sums, NULL for those that the pass
// does not sum), its item and the item's gradient.
void writeDerivativeLocals(std::ostream& out, unsigned long n, qelBoolean panel,
                           qelBoolean weighted, qelBoolean withHessian,
                           bool sizes) {
  writeLines(out, {"  // The gradient of the block being summed, the thread's "
                   "own, and the",
                   "  // blocks' places of the matrices that the pass sums",
                   "  trVector* grad = input->grad ;",
                   "  qelReal* bhhhBlocks = input->bhhh ;"});
  if (weighted) {
    writeLines(out, {"  qelReal* robustBlocks = input->robustBhhh ;"});
  }
  writeLines(
      out,
      {"  // The robust products along directions, when the record gives them",
       "  const unsigned long directions = input->directions ;",
       "  const qelReal* along = input->along ;",
       "  qelReal* alongScores = input->alongScores ;"});
  writeLines(
      out,
      {"  qelBoolean* success = input->success ;",
       "  qelError*& err = input->err ;",
       "",
       itemDeclaration(panel),
       "  " + qelCppRealArray("gradientLogOneObs", n)});
  if (sizes) {
    writeLines(out,
               {"  // The sizes of the terms of its entries, for the factor",
                "  " + qelCppRealArray("termSizesOneObs", n)});
  }
  const std::string triangle = std::to_string(n * (n + 1) / 2);
  writeLines(out, {"  // The sums of the block being summed: the upper "
                   "triangles of its BHHH",
                   "  // (and Hessian) sums, row by row",
                   "  vector<qelReal> bhhhSum(bhhhBlocks != NULL ? " +
                       triangle + " : 0,0.0) ;"});
  if (weighted) {
    writeLines(out, {"  vector<qelReal> robustSum(robustBlocks != NULL ? " +
                     triangle + " : 0,0.0) ;"});
  }
  if (withHessian) {
    writeLines(out, {"  vector<qelReal> hessianSum(" + triangle + ",0.0) ;"});
  }
}

// A value-and-gradient thread function named `name`, with the analytic
// Hessian when `withHessian` is set, and each item's scores added to the
// block's factor when `withFactor` is: only the function of the factor's
// pass hands the item's gradient to the factor, so that the others keep
// it in registers through their loops.
void writeDerivativeFunction(qelLikelihood& likelihood, std::ostream& out,
                             const BlockSums& source, const char* name,
                             qelBoolean withHessian, bool withFactor,
                             qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned long n = spec->getNbrNonFixedParameters();
  const std::string size = std::to_string(n);
  const qelBoolean panel = spec->isPanelData();
  const qelBoolean weighted = spec->isSampleWeighted();
  // The factor's rows get the sizes of their entries' terms where the
  // item's statements tell them.
  const bool sizes = withFactor && likelihood.cppTellsTermSizes();
  if (!writeThreadHead(out, name, err)) return;
  writeDerivativeLocals(out, n, panel, weighted, withHessian, sizes);
  likelihood.generateCppCodeWorkArrays(out, qelTRUE, withHessian, err,
                                       sizes ? qelTRUE : qelFALSE);
  if (err != NULL) return;
  out << std::endl;
  writeLoopHead(out, panel, weighted,
                nextBlockSums(source, true, withHessian), &source, withFactor);
  writeLines(out, {"    qelReal logProbaOneObs ;",
                   "    fill(gradientLogOneObs,gradientLogOneObs + " + size +
                       ",0.0) ;"});
  likelihood.generateCppCodeOneObservation(out, qelTRUE, withHessian, err,
                                           sizes ? qelTRUE : qelFALSE);
  if (err != NULL) return;
  writeTermChecks(out);
  writeLines(out, {"    for (unsigned long k = 0 ; k < " + size + " ; ++k) {",
                   "      if (!std::isfinite(gradientLogOneObs[k])) {",
                   "        (*success) = qelFALSE ;",
                   "        return NULL ;",
                   "      }",
                   "    }"});
  writeBhhhTerms(out, panel, weighted, n);
  writeAlongTerms(out, n);
  if (withFactor) writeFactorRow(out, panel, weighted, sizes);
  writeTotalCheck(out);
  writeLoopEnd(out);
}

}  // namespace

void qelLikelihood::generateCppCode(std::ostream& out, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const qelBoolean exactHessian =
      spec->isSimpleMnlModel() &&
      qelParameters::the()->getBTRExactHessian() != 0 && spec->isMuFixed();
  generateCppCode(out, exactHessian, err);
}

void qelLikelihood::generateCppCode(std::ostream& out,
                                    qelBoolean exactHessian,
                                    qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  out << "//////////////////////////////////" << std::endl;
  out << "// Code generated in qelLikelihood" << std::endl;
  qelModelSpec* spec = qelModelSpec::the();
  const qelBoolean panel = spec->isPanelData();
  if (theModel == NULL && thePanelModel == NULL) {
    err = new qelErrMiscError("No model defined");
    WARNING(err->describe());
    return;
  }
  if (isAggregate) {
    err = new qelErrMiscError(
        qelProbaModel::unwrittenAggregates("Not yet implemented"));
    WARNING(err->describe());
    return;
  }
  const qelBoolean weighted = spec->isSampleWeighted();
  BlockSums source;
  source.n = spec->getNbrNonFixedParameters();
  source.weighted = weighted;
  source.hessian = exactHessian;
  writeBlockHelpers(out, source);

  // The value thread function.
  if (!writeThreadHead(out, "computeFunction", err)) return;
  out << "  qelBoolean* success = input->success ;" << std::endl;
  out << "  qelError*& err = input->err ;" << std::endl;
  out << std::endl;
  out << itemDeclaration(panel) << std::endl;
  generateCppCodeWorkArrays(out, qelFALSE, qelFALSE, err);
  if (err != NULL) return;
  out << std::endl;
  writeLoopHead(out, panel, weighted, nextBlockSums(source, false, qelFALSE),
                NULL, false);
  out << "    qelReal logProbaOneObs ;" << std::endl;
  generateCppCodeOneObservation(out, qelFALSE, qelFALSE, err);
  if (err != NULL) return;
  writeTermChecks(out);
  writeTotalCheck(out);
  writeLoopEnd(out);
  out << std::endl;

  // The value-and-gradient thread functions: with the analytic Hessian
  // where the source has it, and then also one without it, for the
  // passes that do not ask for it.
  writeDerivativeFunction(*this, out, source, "computeFunctionAndGradient",
                          exactHessian, false, err);
  if (err != NULL) return;
  if (exactHessian) {
    writeDerivativeFunction(*this, out, source,
                            "computeGradientWithoutHessian", qelFALSE, false,
                            err);
    if (err != NULL) return;
  }
  // The gradient alone with the items' scores into the blocks' factors.
  writeDerivativeFunction(*this, out, source, "computeScoresFactor", qelFALSE,
                          true, err);
  if (err != NULL) return;
  out << "//////////////////////////////////" << std::endl;
  out << "// End of code generated in qelLikelihood" << std::endl;
  out << "//////////////////////////////////" << std::endl;
}

void qelLikelihood::generateCppCodeWorkArrays(std::ostream& out,
                                              qelBoolean withGradient,
                                              qelBoolean withHessian,
                                              qelError*& err,
                                              qelBoolean termSizes) {
  // A specification with discrete parameters has no statements: the
  // item's writer refuses it.
  if (qelModelSpec::the()->containsDiscreteParameters()) return;
  out << "  // Work arrays of the items, sized once for the thread"
      << std::endl;
  if (theModel != NULL) {
    theModel->generateCppCodeWorkArrays(out, withGradient, withHessian, err,
                                        termSizes);
  } else if (thePanelModel != NULL) {
    thePanelModel->generateCppCodeWorkArrays(out, withGradient, err,
                                             termSizes);
  }
  if (err != NULL) WARNING(err->describe());
}

qelBoolean qelLikelihood::cppTellsTermSizes() const {
  if (qelModelSpec::the()->containsDiscreteParameters() || isAggregate) {
    return qelFALSE;
  }
  if (thePanelModel != NULL) return thePanelModel->cppTellsTermSizes();
  return theModel != NULL ? theModel->cppTellsTermSizes() : qelFALSE;
}

void qelLikelihood::generateCppCodeOneObservation(std::ostream& out,
                                                  qelBoolean withGradient,
                                                  qelBoolean withHessian,
                                                  qelError*& err,
                                                  qelBoolean termSizes) {
  if (qelModelSpec::the()->containsDiscreteParameters()) {
    out << "    // Discrete parameters" << std::endl;
    if (!theDiscreteProba) {
      err = new qelErrNullPointer("qelDiscreteParameteProba");
      WARNING(err->describe());
      return;
    }
    theDiscreteProba->generateCppCode(out, withGradient, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  } else if (theModel != NULL) {
    theModel->generateCppCode(out, withGradient, withHessian, err,
                              termSizes);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  } else if (thePanelModel != NULL) {
    thePanelModel->generateCppCode(out, withGradient, err, termSizes);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  } else {
    err = new qelErrMiscError("No model defined");
    WARNING(err->describe());
    return;
  }
  out << "// End of code generated in qelLikelihood" << std::endl;
  out << "//////////////////////////////////" << std::endl;
}
