// The run driver's estimation chain and its end: the analysis of the
// optimiser's solution (variance-covariance, unscaling, result files),
// the list of the run's files, and the simulation run.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <sstream>
#include <vector>

#include "qelAbsTime.h"
#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelEstimationResult.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelLinearConstraint.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNonLinearConstraint.h"
#include "qelNotMaximumAdvice.h"
#include "qelParameters.h"
#include "qelProbaModel.h"
#include "qelSample.h"
#include "qelSampleEnuGetIndices.h"
#include "qelSampleEnumeration.h"
#include "qelStringUtils.h"
#include "qelTimeInterval.h"
#include "qelUnixUniform.h"
#include "trFunction.h"
#include "trNonLinearAlgo.h"
#include "qelZhengFosgerau.h"

namespace {

// The text with which every optimiser ends after it found the stop file.
const char* const interruptedText = "Iterations interrupted by the user";

}  // namespace

// ---------------------------------------------------------------------
// Estimation chain.

void qelKestrum::estimate(qelPythonResults* pythonRes, qelError*& err) {
  DEBUG_MESSAGE("  initLikelihoodFunction(err) ");
  const qelBoolean goOn = initLikelihoodFunction(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (!goOn) {
    return;
  }
  DEBUG_MESSAGE("  defineBounds(err) ");
  defineBounds(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  computeLikelihoodOfTrivialModel(err) ");
  computeLikelihoodOfTrivialModel(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  addConstraints(err) ");
  addConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  initAlgorithm(err) ");
  initAlgorithm(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  runAlgorithm(err) ");
  runAlgorithm(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  checkSolutionMeetsConstraints(err) ");
  checkSolutionMeetsConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  analyzeResults(err) ");
  analyzeResults(pythonRes, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  finalMessages(err) ");
  finalMessages(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
}

// ---------------------------------------------------------------------
// Feasibility of the solution.

void qelKestrum::checkSolutionMeetsConstraints(qelError*& err) {
  // An optimiser's stopping test works on the constraints as written: with
  // coefficients of 1e-30 any violation looks small to it. The final point
  // is judged here by a measure without units.
  if (problem == NULL || estimationResult.diagnostic == interruptedText) {
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
  trVector x = algorithmSolution(err);
  if (err != NULL) return;
  qelReal worst = 0.0;
  qelString worstText;
  bool pointWritten = false;
  auto keep = [&](qelReal v, const std::function<qelString()>& text) {
    if (v <= worst) return;
    worst = v;
    if (v <= qelFeasibilityTolerance || err != NULL) return;
    // The texts of the linear constraints show their value at x.
    if (!pointWritten) spec->setEstimatedCoefficients(&x, err);
    pointWritten = true;
    worstText = text();
  };
  // The linear equalities, then the inequalities in "<=" form.
  for (const bool equality : {true, false}) {
    const unsigned long n =
        equality ? problem->nLinearEq() : problem->nLinearIneq();
    for (unsigned long i = 0; i < n; ++i) {
      const std::pair<trVector, qelReal> c =
          equality ? problem->getLinEquality(i, err)
                   : problem->getLinInequality(i, err);
      if (err != NULL) return;
      keep(qelRelativeViolation(c.first, x, c.second,
                                equality ? qelEQUAL : qelLESSEQUAL),
           [&]() {
             return "constraint " + (equality ? spec->printEqConstraint(c)
                                              : spec->printIneqConstraint(c));
           });
      if (err != NULL) return;
    }
  }
  std::list<qelNonLinearConstraint>* nonLinear =
      spec->getNonLinearEqualityConstraints(err);
  if (err != NULL) return;
  if (nonLinear != NULL) {
    for (qelNonLinearConstraint& c : *nonLinear) {
      // Measured on its linearisation at x: the gradient as coefficients.
      qelBoolean success = qelTRUE;
      const qelReal h = c.getFunction(&x, &success, err);
      if (err != NULL) return;
      trVector g(x.size(), 0.0);
      c.getGradient(&x, &g, &success, err);
      if (err != NULL) return;
      const qelReal v = success ? qelRelativeViolationAtPoint(h, g, x, qelEQUAL)
                                : std::numeric_limits<qelReal>::infinity();
      keep(v, [&]() {
        std::ostringstream str;
        str << "nonlinear equality constraint " << c << " = 0 [" << h
            << " = 0]";
        return str.str();
      });
      if (err != NULL) return;
    }
  }
  DEBUG_MESSAGE("Largest relative violation of a constraint at the "
                "solution: "
                << worst);
  if (worst <= qelFeasibilityTolerance) {
    if (solverFailure == nullptr) return;
    // A solver that failed left no multipliers; the variance-covariance
    // step takes those of its point, found by least squares. Where they
    // cannot be found, the point cannot be judged: the failure stands.
    problem->computeLagrangeMultipliers(x, err);
    if (err != NULL) {
      delete err;
      err = solverFailure.release();
    }
    return;
  }
  if (solverFailure != nullptr) {
    // The optimiser failed at a point that misses a constraint: its own
    // error says where it stopped.
    err = solverFailure.release();
    return;
  }
  std::ostringstream str;
  str << "The optimiser " << algorithm->getName() << " ended (\""
      << estimationResult.diagnostic
      << "\") at a point that does not meet the " << worstText
      << ": the violation is " << worst
      << " of the constraint's size, more than the feasibility tolerance "
      << qelFeasibilityTolerance
      << ". Coefficients far from 1 make a violation look small to the "
         "optimiser: multiply the constraint by a number that brings its "
         "coefficients near 1";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
}

void qelKestrum::checkSolutionIsMaximum() {
  // Every optimiser's stopping test works on the problem as it sees it, in
  // the coefficients' own units: a coefficient of a column in small units
  // (whose gradient is tiny in them), a constraint whose numbers are far
  // from 1, a loosened tolerance or the iteration limit can end it short
  // of the maximum. The variance-covariance step measured the point in the
  // estimates' standard errors, and found the directions along which the
  // log-likelihood curves upward.
  estimationResult.optimalityMeasure = -1.0;
  estimationResult.isNotMaximum = qelFALSE;
  estimationResult.notMaximumAlong.clear();
  estimationResult.notMaximumAlongNames.clear();
  if (problem == NULL) return;
  const qelReal measure = problem->getOptimalityMeasure();
  if (measure < 0.0) {
    DEBUG_MESSAGE("The gradient at the solution was not measured");
    return;
  }
  DEBUG_MESSAGE("Projected gradient at the solution, per standard error: "
                << measure);
  estimationResult.optimalityMeasure = measure;
  estimationResult.notMaximumAlong = problem->getNotMaximumAlong();
  std::vector<qelString> names;
  for (unsigned long i : estimationResult.notMaximumAlong) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  estimationResult.notMaximumAlongNames = joinNames(names);
  estimationResult.isNotMaximum =
      (measure > qelOptimalityTolerance ||
       !estimationResult.notMaximumAlong.empty())
          ? qelTRUE
          : qelFALSE;
}

void qelKestrum::judgeSolverFailure(qelError*& err) {
  if (solverFailure == nullptr) return;
  const qelReal measure = estimationResult.optimalityMeasure;
  if (measure < 0.0 || estimationResult.isNotMaximum) {
    err = solverFailure.release();
    return;
  }
  solverFailure.reset();
  std::ostringstream str;
  str << "The point meets the constraints and is a maximum: its gradient is "
      << measure << " per standard error";
  const qelString& words = estimationResult.diagnostic;
  if (!words.empty()) {
    estimationResult.diagnostic += (words.back() == '.') ? " " : ". ";
  }
  estimationResult.diagnostic += str.str();
  WARNING(algorithm->getName()
          << " ended on a failure at a point that meets the constraints "
             "and is a maximum: its gradient is "
          << measure << " per standard error, at most "
          << qelOptimalityTolerance << ". The reports are written");
}

void qelKestrum::warnIfNotMaximum(qelError*& err) {
  if (!estimationResult.isNotMaximum) return;
  qelFileNames* names = qelFileNames::the();
  qelNotMaximumAdvice::Files files;
  files.parameters = names->getParFile();
  files.model = names->getModFile();
  files.result = names->getResFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelNotMaximumAdvice advice = qelNotMaximumAdvice::forAlgorithm(
      qelParameters::the()->getgevAlgo());
  // The coefficient of the largest gradient per standard error.
  qelNotMaximumAdvice::Steepest steepest;
  const qelNotMaximumAdvice::Steepest* named = nullptr;
  if (problem != NULL) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = qelModelSpec::the()->getParameterFromIndex(
        problem->getSteepestVariable(), &found);
    if (found) {
      steepest.name = p.name;
      steepest.value = p.estimated;
      steepest.standardError = problem->getSteepestUnit();
      named = &steepest;
    }
  }
  WARNING(advice.warning(algorithm->getName(), estimationResult, files,
                         named));
}

// ---------------------------------------------------------------------
// Results analysis.

void qelKestrum::analyzeResults(qelPythonResults* pythonRes, qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  trVector x = algorithmSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const qelReal f = algorithm->getValueSolution(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  spec->setEstimatedCoefficients(&x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const unsigned long n = x.size();
  trVector g(n, 0.0);
  qelBoolean success = qelTRUE;
  // Its error is reported after the query of the equality constraints.
  minimizedFunction->getGradient(&x, &g, &success, err);
  if (n <= 10) {
    DETAILED_MESSAGE("Solution = " << x);
    DETAILED_MESSAGE("Gradient = " << g);
  }
  std::list<qelNonLinearConstraint>* eq =
      spec->getNonLinearEqualityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (eq != NULL) {
    DETAILED_MESSAGE("Value of the nonlinear equality constraints");
    for (qelNonLinearConstraint& c : *eq) {
      qelBoolean ok = qelTRUE;
      const qelReal v = c.getFunction(&x, &ok, err);
      DETAILED_MESSAGE(v << "=" << c);
    }
  }
  std::list<qelNonLinearConstraint>* ineq =
      spec->getNonLinearInequalityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (ineq != NULL) {
    DETAILED_MESSAGE("Value of the nonlinear inequality constraints");
    for (qelNonLinearConstraint& c : *ineq) {
      qelBoolean ok = qelTRUE;
      const qelReal v = c.getFunction(&x, &ok, err);
      DETAILED_MESSAGE(c << "=" << v);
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
      return;
    }
  }

  qelBoolean robustComputed = qelFALSE;
  const qelBoolean computed = computeVarianceCovariance(x, &robustComputed, err);
  if (err != NULL) {
    return;
  }
  checkSolutionIsMaximum();
  judgeSolverFailure(err);
  if (err != NULL) return;
  // The finite-difference Hessian evaluated the objective at shifted
  // points, each written into the specification: the reports read the
  // solution itself.
  spec->setEstimatedCoefficients(&x, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }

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
    if (computed) {
      spec->unscaleMatrix(estimates.get(), err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
    if (robustComputed) {
      spec->unscaleMatrix(robust.get(), err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
  estimationResult.adoptVarCovar(std::move(estimates), computed);
  estimationResult.adoptRobustVarCovar(std::move(robust), robustComputed);

  DEBUG_MESSAGE("Transfert results");
  // The store's record shares the matrices of the driver's.
  spec->shareEstimationResults(estimationResult);
  DEBUG_MESSAGE("Done.");

  writeResultFiles(pythonRes, err);
  if (err != NULL) return;
  warnIfNotMaximum(err);
}

qelBoolean qelKestrum::computeVarianceCovariance(trVector& x,
                                                qelBoolean* robustComputed,
                                                qelError*& err) {
  *robustComputed = qelFALSE;
  // The estimates' block of the inverse of the bordered matrix (whose
  // order getSizeOfVarCovar() is 5 n at least), all that the results read.
  delete varCovarMatrix;
  varCovarMatrix = new qelMyMatrix(dimension, dimension);
  delete robustVarCovarMatrix;
  robustVarCovarMatrix = new qelMyMatrix(dimension, dimension);
  qelMyMatrix* robustTarget = NULL;
  qelBoolean computed = qelFALSE;
  const qelString stopFile = qelParameters::the()->getgevStopFileName();
  if (qelFileExists()(stopFile) ||
      estimationResult.diagnostic == interruptedText) {
    // The estimates are those of the last accepted point: the reports show
    // them without standard errors.
    WARNING("KESTRUM has been interrupted by the user.\n\tThe "
            "variance-covariance matrix is not computed");
  } else {
    DEBUG_MESSAGE("Compute variance-covariance matrix");
    // Kept only when no constraint is active at x.
    if (problem->isRobustMatrixPossible()) {
      robustTarget = robustVarCovarMatrix;
    }
    qelAbsTime start;
    start.setTimeOfDay();
    computed = problem->computeVarCovar(
        &x, varCovarMatrix, robustTarget, &estimationResult.eigenVectors,
        &estimationResult.smallestSingularValue, err);
    qelAbsTime end;
    end.setTimeOfDay();
    qelTimeInterval interval(start, end);
    DEBUG_MESSAGE("Run time interval: " << interval);
    GENERAL_MESSAGE("Run time for var/covar computation: "
                    << interval.getLength());
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    estimationResult.isSmallestSingularValueAvailable =
        problem->hasSingularValues();
    estimationResult.notIdentified = problem->getNotIdentified();
    DEBUG_MESSAGE("Number of active constraints at the solution: "
                  << problem->getActiveConstraintsAtSolution());
  }
  *robustComputed = (computed && robustTarget != NULL &&
                     problem->isRobustMatrixKept())
                        ? qelTRUE
                        : qelFALSE;
  return computed;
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

// ---------------------------------------------------------------------
// End-of-run file list.

void qelKestrum::finalMessages(qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  qelParameters* par = qelParameters::the();
  GENERAL_MESSAGE("KESTRUM Input files");
  GENERAL_MESSAGE("===================");
  const qelString parFile = names->getParFile();
  GENERAL_MESSAGE("Parameters:\t\t\t" << parFile);
  const qelString modFile = names->getModFile();
  GENERAL_MESSAGE("Model specification:\t\t" << modFile);
  const unsigned short nbrSamples = names->getNbrSampleFiles();
  for (unsigned short i = 0; i < nbrSamples; ++i) {
    const qelString samFile = names->getSamFile(i, err);
    GENERAL_MESSAGE("Sample " << i + 1 << " :\t\t\t\t" << samFile);
  }
  GENERAL_MESSAGE("KESTRUM Output files");
  GENERAL_MESSAGE("====================");
  const qelString repFile = names->getRepFile(err);
  GENERAL_MESSAGE("Estimation results:\t\t" << repFile);
  const qelString htmlFile = names->getHtmlFile(err);
  GENERAL_MESSAGE("Estimation results (HTML):\t" << htmlFile);
  const qelString latexFile = names->getLatexFile(err);
  GENERAL_MESSAGE("Estimation results (Latex):\t" << latexFile);
  const qelString alogitFile = names->getALogitFile(err);
  GENERAL_MESSAGE("Estimation results (ALogit):\t" << alogitFile);
  const qelString resFile = names->getResFile(err);
  GENERAL_MESSAGE("Result model spec. file:\t" << resFile);
  const qelString staFile = names->getStaFile(err);
  GENERAL_MESSAGE("Sample statistics:\t\t" << staFile);
  if (par->getgevGenerateFilesForVarek() != 0) {
    const qelString varek = par->getgevFileForVarek();
    GENERAL_MESSAGE("List of estimators:\t\t" << varek);
  }
  if (par->getgevReadDrawsFromFile() == 0 &&
      qelModelSpec::the(0)->isMixedLogit() &&
      par->getgevDumpDrawsOnFile() != 0) {
    const qelString normal = names->getNormalDrawLogFile(err);
    GENERAL_MESSAGE("Generated normal draws:\t\t" << normal);
    const qelString unif = names->getUnifDrawLogFile(err);
    GENERAL_MESSAGE("Generated uniform draws:\t\t" << unif);
  }
  GENERAL_MESSAGE("KESTRUM Debug files");
  GENERAL_MESSAGE("===================");
  const qelString logFile = names->getLogFile();
  GENERAL_MESSAGE("Log file:\t\t\t" << logFile);
  const qelString paramDebug = names->getParamDebug();
  GENERAL_MESSAGE("Parameters debug:\t\t" << paramDebug);
  const qelString modelDebug = names->getModelDebug();
  GENERAL_MESSAGE("Model debug:\t\t\t" << modelDebug);
  const qelString specDebug = names->getSpecDebug();
  GENERAL_MESSAGE("Model spec. file debug:\t\t" << specDebug);
  if (probaModel == NULL) {
    return;
  }
  const qelString modelName = probaModel->getModelName(err);
  GENERAL_MESSAGE("Model informations: " << modelName);
  GENERAL_MESSAGE("==================");
  GENERAL_MESSAGE(probaModel->getInfo());
}

// ---------------------------------------------------------------------
// Simulation run.

void qelKestrum::sampleEnumeration(float** table, unsigned long rows,
                                   unsigned long columns, qelError*& err) {
  qelFileNames* names = qelFileNames::the();
  qelParameters* par = qelParameters::the();
  qelModelSpec* spec = qelModelSpec::the();
  const qelString enuFile = names->getEnuFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Reseeds the process's generator for the simulated choices.
  qelUnixUniform uniform(static_cast<unsigned long>(par->getgevSeed()));
  if (probaModel == NULL) {
    err = new qelErrMiscError(
        "Kessim is not able to simulate this model. Sorry.");
    WARNING(err->describe());
    return;
  }
  unsigned short nbrProba = 0;
  const unsigned short nbrTests = spec->numberOfZhengFosgerau(&nbrProba);
  const long expressions = std::max(0L, long(nbrTests) - long(nbrProba));
  enumerationColumns.reset(new qelSampleEnuGetIndices(
      spec->includeUtilitiesInSimulation(), spec->getNbrAlternatives(),
      static_cast<unsigned long>(expressions)));
  // The tests read every column of the table: a caller's table that they
  // cannot read is refused before any file is written.
  if (nbrTests != 0 && table != NULL) {
    qelZhengFosgerau::checkCallerTable(rows, columns, sample->getSampleSize(),
                                       *enumerationColumns, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  std::vector<std::vector<float> > ownRows;
  std::vector<float*> ownTable;
  if (table == NULL && nbrTests != 0) {
    columns = enumerationColumns->getNbrOfColumns();
    rows = sample->getSampleSize();
    ownRows.assign(rows, std::vector<float>(columns, 0.0f));
    for (std::vector<float>& row : ownRows) ownTable.push_back(row.data());
    table = ownTable.data();
  }
  {
    qelSampleEnumeration enumeration(enuFile, table, rows, columns, sample,
                                     probaModel, enumerationColumns.get(),
                                     &uniform);
    enumeration.enumerate(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  qelString latexFile;
  qelString excelFile;
  if (nbrTests != 0) {
    qelZhengFosgerau tests(table, rows, enumerationColumns.get(),
                           spec->getZhengFosgerauVariables(), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    tests.compute(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    latexFile = names->getZhengFosgerauLatex(err);
    if (err == NULL) tests.writeLatexReport(latexFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    excelFile = names->getZhengFosgerau(err);
    if (err == NULL) tests.writeExcelReport(excelFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  qelString gnuplotFile;
  if (par->getgevGenerateGnuplotFile() != 0) {
    gnuplotFile = names->getGnuplotFile(err);
    if (err == NULL) spec->writeGnuplotFile(gnuplotFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  GENERAL_MESSAGE("KESSIM Input file");
  GENERAL_MESSAGE("=================");
  GENERAL_MESSAGE("Model specification:\t" << names->getModFile());
  GENERAL_MESSAGE("KESSIM Output file");
  GENERAL_MESSAGE("==================");
  GENERAL_MESSAGE("Sample enumeration:\t" << enuFile);
  if (par->getgevGenerateGnuplotFile() != 0) {
    GENERAL_MESSAGE("GNUPLOT file:\t\t" << gnuplotFile);
  }
  if (nbrTests != 0) {
    GENERAL_MESSAGE("Zheng-Fosgerau tests:\t\t" << excelFile);
    GENERAL_MESSAGE("Zheng-Fosgerau (LaTeX):\t\t" << latexFile);
  }
}
