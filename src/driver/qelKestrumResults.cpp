// The run driver's analysis of the reported point (analyzeResults): its
// value and gradient, the variance-covariance step there, the checks of
// its constraints and of the maximum, the matrices unscaled and handed to
// the results record, and the result files that the reports write from
// that record (writeResultFiles). Called by the estimation chain
// (qelKestrumEstimation.cpp).

#include <cmath>
#include <list>
#include <memory>
#include <sstream>
#include <utility>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelNearlyFlatMessages.h"
#include "qelMyMatrix.h"
#include "qelNonLinearConstraint.h"
#include "qelParameters.h"
#include "qelStringUtils.h"
#include "qelVerdictWords.h"
#include "trFunction.h"

namespace {

// The words of the figures that the record withholds for a variance that
// is no figure (qelEstimationResult::unreadableFigures), classical and
// robust, where the variance step left one; empty when there are none.
qelString unreadableSentence(const qelEstimationResult& result) {
  std::ostringstream str;
  for (bool robust : {false, true}) {
    const std::vector<unsigned long> at = result.unreadableFigures(robust);
    if (at.empty()) continue;
    const bool one = at.size() == 1;
    const char* kind = robust ? "robust " : "";
    if (str.tellp() > 0) str << " ";
    str << "The " << kind << "variance-covariance matrix gives "
        << qelNearlyFlatMessages::namesOf(at)
        << (one ? " a variance" : " variances")
        << " that " << (one ? "is" : "are")
        << " negative or not a number: no " << kind << "standard error "
        << (one ? "is" : "are") << " printed for " << (one ? "it" : "them")
        << ".";
  }
  return str.str();
}

}  // namespace

void qelKestrum::analyzeResults(qelPythonResults* pythonRes, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  // The optimiser's final point, or the start where that was the better
  // point (keepBestPointMet).
  trVector x = reportedPoint;
  spec->setEstimatedCoefficients(&x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!sayFinalPoint(x, err)) return;
  qelBoolean computed = qelFALSE;
  qelBoolean robustComputed = qelFALSE;
  if (!decideVerdict(x, &computed, &robustComputed, err)) return;
  judgeSolverFailure(err);
  if (err != NULL) return;
  sayIfFinalIsBelowStart();
  sayResReadBack(x, err);
  if (err != NULL) return;
  // The finite-difference Hessian evaluated the objective at shifted
  // points, each written into the specification: the reports read the
  // solution itself.
  spec->setEstimatedCoefficients(&x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!adoptMatrices(computed, robustComputed, err)) return;
  DEBUG_MESSAGE("Transfert results");
  // The store's record shares the matrices of the driver's.
  spec->shareEstimationResults(estimationResult);
  // The figures derived from the estimates (the variances and covariances
  // of the random coefficients) are decided before any report prints the
  // diagnostic, whose words end with theirs.
  if (estimationResult.isVarCovarAvailable) {
    qelError* derived = NULL;
    spec->computeVarCovarOfRandomParameters(derived);
    delete derived;
  }
  DEBUG_MESSAGE("Done.");

  writeResultFiles(pythonRes, err);
  if (err != NULL) return;
  warnIfNotMaximum(err);
}

bool qelKestrum::sayFinalPoint(trVector& x, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  const qelReal f = reportedValue;
  const unsigned long n = x.size();
  trVector g(n, 0.0);
  qelBoolean success = qelTRUE;
  // Its error is reported after the query of the equality constraints.
  // The variance-covariance step reads the matrices of this point next:
  // the request that keeps them.
  const qelReal value =
      minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  // Derivatives written in [Derivatives] that disagree with the
  // log-likelihood are set aside before anything reads the gradient.
  if (err == NULL && success &&
      checkWrittenDerivatives(x, value, g, err)) {
    minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  }
  if (n <= 10) {
    DETAILED_MESSAGE("Solution = " << x);
    DETAILED_MESSAGE("Gradient = " << g);
  }
  for (const bool equalities : {true, false}) {
    std::list<qelNonLinearConstraint>* constraints =
        equalities ? spec->getNonLinearEqualityConstraints(err)
                   : spec->getNonLinearInequalityConstraints(err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    if (constraints == NULL) continue;
    const char* heading = equalities
                              ? "Value of the nonlinear equality constraints"
                              : "Value of the nonlinear inequality constraints";
    DETAILED_MESSAGE(heading);
    for (qelNonLinearConstraint& c : *constraints) {
      qelBoolean ok = qelTRUE;
      const qelReal v = c.getFunction(&x, &ok, err);
      if (equalities) {
        DETAILED_MESSAGE(v << "=" << c);
      } else {
        DETAILED_MESSAGE(c << "=" << v);
      }
    }
  }
  GENERAL_MESSAGE("Final log-likelihood=" << -f);
  GENERAL_MESSAGE("Be patient... KESTRUM is preparing the output files");
  estimationResult.loglikelihood = -f;
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    squares += g[i] * g[i];
  }
  estimationResult.gradientNorm = std::sqrt(squares);
  for (unsigned long i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(g[i])) {
      DEBUG_MESSAGE("Solution: " << x);
      DEBUG_MESSAGE("Gradient: " << g);
      err = new qelErrMiscError(
          "Serious numerical problem: the model cannot be evaluated at the "
          "final value of the coefficients");
      WARNING(err->describe());
      return false;
    }
  }
  return true;
}

bool qelKestrum::decideVerdict(trVector& x, qelBoolean* computed,
                               qelBoolean* robustComputed, qelError*& err) {
  // The words of the point's verdict are written once it is decided:
  // where the point is no strict maximum, a search from it decides.
  qelVerdictWords words;
  *computed = computeVarianceCovariance(x, robustComputed, err);
  if (err != NULL) {
    // At the point where a solver failed, its failure says what happened
    // (a point that misses a bound or an inequality cannot be measured).
    if (solverFailure != nullptr) {
      delete err;
      err = releaseSolverFailure();
    }
    return false;
  }
  checkSolutionMeetsConstraints(x, err);
  if (err != NULL) return false;
  checkSolutionIsMaximum();
  decideBySearch(x, computed, robustComputed, &words, err);
  words.write();
  return err == NULL;
}

bool qelKestrum::adoptMatrices(qelBoolean computed, qelBoolean robustComputed,
                               qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  // The record takes the matrices themselves: the reports run with one
  // copy of each.
  std::unique_ptr<qelMyMatrix> estimates(computed ? varCovarMatrix : NULL);
  if (!computed) delete varCovarMatrix;
  varCovarMatrix = NULL;
  std::unique_ptr<qelMyMatrix> robust(robustComputed ? robustVarCovarMatrix
                                                     : NULL);
  if (!robustComputed) delete robustVarCovarMatrix;
  robustVarCovarMatrix = NULL;
  if (spec->automaticScaling) {
    spec->unscaleBetaParameters();
    for (qelMyMatrix* m : {estimates.get(), robust.get()}) {
      if (m == NULL) continue;
      spec->unscaleMatrix(m, err);
      if (err != NULL) {
        WARNING(err->describe());
        return false;
      }
    }
  }
  estimationResult.adoptVarCovar(std::move(estimates), computed);
  estimationResult.adoptRobustVarCovar(std::move(robust), robustComputed);
  const qelString unreadable = unreadableSentence(estimationResult);
  if (!unreadable.empty()) {
    WARNING(unreadable);
    estimationResult.withheldWords.push_back(unreadable);
  }
  return true;
}

void qelKestrum::writeResultFiles(qelPythonResults* pythonRes,
                                  qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  qelFileNames* names = qelFileNames::the();
  const qelString resFile = names->getResFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeSpecFile(resFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The enumeration file's name is fixed now for the rest of the process,
  // although an estimation writes no such file.
  names->getEnuFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelString repFile = names->getRepFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeReport(repFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelString htmlFile = names->getHtmlFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeHtml(htmlFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelString latexFile = names->getLatexFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->writeLatex(latexFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (pythonRes != NULL) {
    spec->writePythonResults(pythonRes, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  qelParameters* par = qelParameters::the();
  if (par->getgevGenerateFilesForVarek() != 0) {
    spec->generateFileForVarek(par->getgevFileForVarek(), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
}
