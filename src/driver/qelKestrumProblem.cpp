// The run driver's set-up of the optimisation problem: the box of bounds
// of the estimation vector, the trivial-model and initial log-likelihoods
// with the optional derivative checks, and the constrained
// maximum-likelihood problem with the constraints of the specification.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <list>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "qelAbsTime.h"
#include "qelConstraintNestIterator.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelKestrum.h"
#include "qelLatentClasses.h"
#include "qelLikelihood.h"
#include "qelLinearConstraint.h"
#include "qelMaxLikeProblem.h"
#include "qelMinimizedFunction.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelParameters.h"
#include "qelProbaModel.h"
#include "qelProbaPanelModel.h"
#include "qelSample.h"
#include "qelStartOnEqualities.h"
#include "qelTimeInterval.h"
#include "qelUtility.h"
#include "trBounds.h"
#include "trFunction.h"
#include "trHessian.h"

// ---------------------------------------------------------------------
// Bounds.

void qelKestrum::defineBounds(qelError*& err) {
  bounds = new trBounds(dimension);
  qelModelSpec* spec = qelModelSpec::the();
  const trVector lower = spec->getLowerBounds(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (lower.size() != dimension) {
    WARNING("Lower is " << lower.size());
    WARNING("should be " << dimension);
    // Only a compiled user function can have another dimension than the
    // free parameters; estimating it would pair its variables with the
    // wrong parameters, so the run stops here.
    if (runMode == 2) {
      std::stringstream str;
      str << "The user function has " << dimension
          << " variables but the model has " << lower.size()
          << " free parameters";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
    }
    return;
  }
  const trVector upper = spec->getUpperBounds(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (utility != NULL) {
    DETAILED_MESSAGE("Utility function: " << utility->getName());
  } else {
    WARNING("Undefined utility function");
  }
  for (unsigned long i = 0; i < dimension; ++i) {
    bounds->setBounds(i, lower[i], upper[i], err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
}

// ---------------------------------------------------------------------
// Trivial model and derivative checks.

namespace {

// The utility in which the failure of the pass was met, as the model that
// recorded the pass's cause located it. A cause that the model did not
// record (one of the likelihood's own) names no utility.
qelFailedUtility failedUtilityOf(const qelString& cause,
                                 const qelProbaModel* model,
                                 const qelProbaPanelModel* panelModel) {
  if (panelModel != NULL && panelModel->getFailureCause() == cause) {
    return panelModel->getFailedUtility();
  }
  if (model != NULL && model->getFailureCause() == cause) {
    return model->getFailedUtility();
  }
  return qelFailedUtility();
}

}  // namespace

void qelKestrum::computeLikelihoodOfTrivialModel(qelError*& err) {
  if (minimizedFunction == NULL) {
    err = new qelErrNullPointer("qelMinimizedFunction");
    WARNING(err->describe());
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
  trVector x = spec->getEstimatedCoefficients(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("getTrivialModelLikelihood()");
  estimationResult.nullLoglikelihood = likelihood->getTrivialModelLikelihood(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  trVector g(dimension, 0.0);
  qelBoolean success = qelTRUE;
  const qelReal value =
      minimizedFunction->getFunctionAndGradient(&x, &g, &success, err);
  estimationResult.initLoglikelihood = -value;
  if (err != NULL) {
    // Where the observation in error stands in the data, and what its data
    // file lacks.
    placeRowError(err, likelihood->getErrorRowId());
    WARNING(err->describe());
    return;
  }
  if (!success || !std::isfinite(value)) {
    // The optimiser cannot start from a point where the model cannot be
    // evaluated: say which observation failed and why.
    std::stringstream str;
    str << "Numerical problem at the starting point";
    qelMinimizedFunction* own = dynamic_cast<qelMinimizedFunction*>(minimizedFunction);
    if (own != NULL && own->getFailedRowId() != qelBadId) {
      // The cause is an error's description; its "Error: " would come
      // twice in the message.
      qelString cause = own->getFailureCause();
      const qelString prefix = "Error: ";
      if (cause.compare(0, prefix.size(), prefix) == 0) {
        cause.erase(0, prefix.size());
      }
      str << " for observation " << own->getFailedRowId() << ": " << cause;
      // Where the observation stands in the data, found once the pass is
      // over.
      const qelString rowPlace =
          sample != NULL ? sample->getRowPlace(own->getFailedRowId())
                         : qelString();
      str << rowPlace;
      // The utility that failed, its line and the coefficients it read.
      const qelString utilityText =
          failedUtilityOf(own->getFailureCause(), probaModel,
                          probaPanelModel)
              .textIn(*spec);
      if (!utilityText.empty()) {
        str << (rowPlace.empty() ? "" : ",") << utilityText;
      }
    } else {
      str << ": the objective function cannot be evaluated";
    }
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  if (qelParameters::the()->getgevCheckDerivatives() != 0) {
    checkDerivatives(x, g, err);
    // The finite differences moved the parameter values of the
    // specification; the next steps start from x again.
    qelError* restoreErr = NULL;
    spec->setEstimatedCoefficients(&x, restoreErr);
    if (err == NULL) {
      err = restoreErr;
    } else {
      delete restoreErr;
    }
  }
  qelParameters::the()->setBTRTypf(
      static_cast<float>(estimationResult.initLoglikelihood));
  GENERAL_MESSAGE("Init loglike=" << estimationResult.initLoglikelihood);
}

void qelKestrum::placeRowError(qelError* err, unsigned long row) const {
  if (row != qelBadId && sample != NULL) {
    err->setComment(err->getComment() + sample->getRowNote(row));
  }
}

namespace {

// A derivative of the check's table; a figure that is not finite (a
// failed difference) is said in words.
qelString derivativeFigure(qelReal v) {
  if (!std::isfinite(v)) return "not finite    ";
  std::ostringstream str;
  str << std::scientific << std::showpos << std::setprecision(7) << v;
  return str.str();
}

// The analytic derivative's error relative to the finite difference, in
// percent: 0 where both are 0, and words where the difference is 0 alone
// or a figure is not finite, which no percentage measures.
qelString relativeError(qelReal analytic, qelReal finDiff) {
  if (!std::isfinite(analytic) || !std::isfinite(finDiff)) {
    return "no error measured";
  }
  if (finDiff == 0.0 && analytic != 0.0) return "fin. diff. is 0";
  const qelReal error =
      (analytic == finDiff) ? 0.0 : (analytic - finDiff) * 100.0 / finDiff;
  std::ostringstream str;
  str << std::scientific << std::showpos << std::setprecision(2) << error
      << '%';
  return str.str();
}

}  // namespace

void qelKestrum::checkDerivatives(trVector& x, const trVector& g,
                                  qelError*& err) {
  qelParameters* par = qelParameters::the();
  qelBoolean success = qelTRUE;
  trHessian analytic(dimension);
  if (par->getBTRExactHessian() != 0) {
    minimizedFunction->computeHessian(&x, analytic, &success, err);
  }
  GENERAL_MESSAGE("Check derivatives...");
  trVector d(dimension, 0.0);
  qelAbsTime start;
  qelAbsTime end;
  start.setTimeOfDay();
  minimizedFunction->getFinDiffGradient(&x, &d, &success, err);
  end.setTimeOfDay();
  qelTimeInterval interval(start, end);
  GENERAL_MESSAGE("Run time for finite difference gradient: "
                  << interval.getLength());
  GENERAL_MESSAGE("Analytical\t\tFin. diff.\tError\t   Name");
  qelModelSpec* spec = qelModelSpec::the();
  for (unsigned long i = 0; i < g.size(); ++i) {
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = spec->getParameterFromIndex(i, &found);
    std::stringstream row;
    row << derivativeFigure(g[i]) << '\t' << derivativeFigure(d[i]) << '\t'
        << relativeError(g[i], d[i]) << ' ' << p.name << '\t';
    GENERAL_MESSAGE(row.str());
  }
  if (par->getBTRExactHessian() != 0) {
    GENERAL_MESSAGE("Check second derivatives...");
    trHessian finDiff(dimension);
    minimizedFunction->computeFinDiffHessian(&x, finDiff, &success, err);
    GENERAL_MESSAGE("Finite difference:");
    std::stringstream f;
    finDiff.print(f);
    GENERAL_MESSAGE(f.str());
    GENERAL_MESSAGE("Analytical:");
    std::stringstream h;
    analytic.print(h);
    GENERAL_MESSAGE(h.str());
  }
}

// ---------------------------------------------------------------------
// Problem and constraints.

namespace {

// One linear equality per pair of coefficients that the specification
// constrains to be equal: +1 on one, -1 on the other, right side 0.
std::vector<std::pair<trVector, qelReal> > nestEqualities(qelModelSpec* spec,
                                                          qelError*& err) {
  std::vector<std::pair<trVector, qelReal> > result;
  std::unique_ptr<qelConstraintNestIterator> nests(
      spec->createConstraintNestIterator(err));
  if (err != NULL) {
    WARNING(err->describe());
    return result;
  }
  const unsigned long n = spec->getNbrNonFixedParameters();
  for (nests->first(); !nests->isDone(); nests->next()) {
    const std::pair<unsigned long, unsigned long> pair = nests->currentItem();
    if (pair.first >= n || pair.second >= n) {
      const unsigned long bad = (pair.first >= n) ? pair.first : pair.second;
      err = new qelErrOutOfRange<unsigned long>(bad, 0, n - 1);
      WARNING(err->describe());
      return result;
    }
    trVector a(n, 0.0);
    a[pair.first] = 1.0;
    a[pair.second] = -1.0;
    result.push_back(std::make_pair(a, 0.0));
  }
  return result;
}

}  // namespace

void qelKestrum::bringStartOntoLinearEqualities(qelError*& err) {
  if (bounds == NULL) return;
  qelModelSpec* spec = qelModelSpec::the();
  const trVector x0 = spec->getEstimatedCoefficients(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const std::list<std::pair<qelVariables, qelReal> > written =
      spec->getLinearEqualityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  std::vector<std::pair<trVector, qelReal> > equalities(written.begin(),
                                                         written.end());
  const std::vector<std::pair<trVector, qelReal> > nests =
      nestEqualities(spec, err);
  if (err != NULL) return;
  equalities.insert(equalities.end(), nests.begin(), nests.end());
  // The nonlinear equalities as written; the first error of their
  // evaluations is the run's.
  std::list<qelNonLinearConstraint>* nonLinearWritten =
      spec->getNonLinearEqualityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  std::vector<qelNonLinearConstraint*> texts;
  std::vector<qelEqualityFunction> nonLinear;
  qelError* evaluationError = NULL;
  if (nonLinearWritten != NULL) {
    for (qelNonLinearConstraint& c : *nonLinearWritten) {
      texts.push_back(&c);
      qelNonLinearConstraint* h = &c;
      qelError** failure = &evaluationError;
      nonLinear.push_back(
          [h, failure](const trVector& x, qelReal* value, trVector* gradient) {
            if (*failure != NULL) return false;
            trVector point = x;
            qelBoolean success = qelTRUE;
            *value = h->getFunction(&point, &success, *failure);
            if (*failure != NULL || !success) return false;
            if (gradient == nullptr) return true;
            gradient->assign(point.size(), 0.0);
            h->getGradient(&point, gradient, &success, *failure);
            return *failure == NULL && success;
          });
    }
  }
  if (equalities.empty() && nonLinear.empty()) return;
  const qelStartOnEqualities start(x0, equalities, nonLinear,
                                   bounds->getLowerVector(),
                                   bounds->getUpperVector());
  if (evaluationError != NULL) {
    // The start's check names the constraint that cannot be evaluated.
    DEBUG_MESSAGE(evaluationError->describe());
    delete evaluationError;
  }
  if (!start.isMoved()) return;
  startOnEqualities = true;
  for (const auto& miss : start.getRoundingMisses()) {
    // The constraint's text, without its value at the point.
    qelString text = spec->printEqConstraint(equalities[miss.first]);
    text.erase(std::min(text.size(), text.rfind(" [")));
    GENERAL_MESSAGE("The starting values miss the linear equality "
                    << text << " by " << miss.second
                    << ", the rounding of the model file's numbers in single "
                       "precision: the run starts from the nearest values "
                       "that meet it");
  }
  for (const auto& miss : start.getNonLinearRoundingMisses()) {
    std::ostringstream text;
    text << *texts[miss.first];
    GENERAL_MESSAGE("The starting values miss the nonlinear equality"
                    << text.str() << " = 0 by " << miss.second
                    << ", the rounding of the model file's numbers in single "
                       "precision: the run starts from the nearest values "
                       "that meet it");
  }
  spec->setEstimatedCoefficients(&start.getPoint(), err);
  if (err != NULL) WARNING(err->describe());
}

namespace {

// The classes of the model's discrete distributions over the estimation
// vector, for the variance-covariance step.
// The latent classes of the model, read through the minimised function's
// passes of one class where it is the likelihood's own (a user's function
// or the generated estimator has none).
qelLatentClasses latentClassesOf(const qelModelSpec& spec,
                                 trFunction* function) {
  qelLatentClasses classes;
  qelMinimizedFunction* own = dynamic_cast<qelMinimizedFunction*>(function);
  if (own != NULL && spec.containsDiscreteParameters()) {
    classes.setItemTerms([own](const trVector& x, unsigned long distribution,
                               unsigned long term, unsigned long limit,
                               std::vector<qelReal>* terms,
                               std::vector<qelReal>* weights, qelReal* value,
                               qelError*& err) {
      return own->getItemTerms(x, distribution, term, terms, weights, err,
                               limit, value);
    });
  }
  for (const qelDiscreteParameter& d : spec.getDiscreteParameters()) {
    // The mixture numbers the distributions that have classes.
    if (d.terms.empty()) continue;
    std::vector<qelLatentClasses::Class> list;
    for (const qelDiscreteTerm& t : d.terms) {
      qelLatentClasses::Class c;
      if (t.probability != NULL && !t.probability->isFixed) {
        c.probability = t.probability->index;
      }
      if (t.massPoint != NULL) {
        if (t.massPoint->isFixed) {
          c.fixedMassPoint = t.massPoint->defaultValue;
        } else {
          c.massPoint = t.massPoint->index;
        }
      }
      list.push_back(c);
    }
    classes.addDistribution(list);
  }
  return classes;
}

}  // namespace

void qelKestrum::addConstraints(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  qelParameters* par = qelParameters::the();
  // An error of this query is met by the first constraint query below.
  trVector x0 = spec->getEstimatedCoefficients(err);
  problem = new qelMaxLikeProblem(minimizedFunction, bounds);
  problem->setLatentClasses(latentClassesOf(*spec, minimizedFunction));

  const std::list<std::pair<qelVariables, qelReal> > eq =
      spec->getLinearEqualityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  for (const auto& c : eq) {
    DEBUG_MESSAGE(spec->printEqConstraint(c));
    problem->addLinEq(c.first, c.second);
  }
  const std::list<std::pair<qelVariables, qelReal> > ineq =
      spec->getLinearInequalityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  for (const auto& c : ineq) {
    DEBUG_MESSAGE(spec->printIneqConstraint(c));
    problem->addLinIneq(c.first, c.second);
  }

  std::list<qelNonLinearConstraint>* nonLinEq =
      spec->getNonLinearEqualityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const bool check = par->getgevCheckDerivatives() != 0;
  if (check) {
    GENERAL_MESSAGE("Check derivatives of the constraints...");
  }
  if (nonLinEq != NULL) {
    for (qelNonLinearConstraint& c : *nonLinEq) {
      if (check) {
        qelBoolean success = qelTRUE;
        GENERAL_MESSAGE("Analytical derivatives:");
        trVector g(dimension, 0.0);
        // A gradient that cannot be computed is not printed; its error is
        // reported after the next constraint query.
        if (c.getGradient(&x0, &g, &success, err) != NULL) {
          GENERAL_MESSAGE(g);
        }
        trVector h(x0.size(), 0.0);
        const bool haveFinDiff =
            c.getFinDiffGradient(&x0, &h, &success, err) != NULL;
        GENERAL_MESSAGE("Fin diff deriv");
        if (haveFinDiff) {
          GENERAL_MESSAGE(h);
        }
      }
      // The optimisers get it well scaled; the reports show it as written.
      const unsigned long i = problem->addScaledNonLinEq(&c, x0);
      if (!problem->isNonLinEqScaleKnown(i)) {
        WARNING("The gradient of the nonlinear equality constraint "
                << c
                << " = 0 is 0 at the starting point, and so is its value "
                   "(or they are not finite): its scale is unknown, and the "
                   "optimisers take it as written. Start from other values "
                   "of its parameters, where its gradient is not 0");
      }
    }
  }

  std::list<qelNonLinearConstraint>* nonLinIneq =
      spec->getNonLinearInequalityConstraints(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (nonLinIneq != NULL) {
    for (qelNonLinearConstraint& c : *nonLinIneq) {
      qelBoolean success = qelTRUE;
      DEBUG_MESSAGE("Check derivatives...");
      DEBUG_MESSAGE("Analytical derivatives:");
      trVector g(x0.size(), 0.0);
      if (c.getGradient(&x0, &g, &success, err) != NULL) {
        std::cout << g << std::endl;
      }
      trVector h(x0.size(), 0.0);
      c.getFinDiffGradient(&x0, &h, &success, err);
      DEBUG_MESSAGE("Fin diff deriv");
      std::cout << h << std::endl;
      // Refused: ends the process.
      problem->addNonLinIneq(&c);
    }
  }

  for (const auto& c : nestEqualities(spec, err)) {
    problem->addLinEq(c.first, c.second);
  }
  if (err != NULL) return;

  startingPoint = x0;
  startMeetsConstraints = problem->isFeasible(x0, err) != qelFALSE;
  if (!startMeetsConstraints) {
    WARNING("Starting point not feasible");
  }
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The start's check leaves the linear inequalities out, and takes the
  // equalities' values as they are: one whose numbers are all tiny (1e-30)
  // passes it however far the start lies from it. Each is measured here
  // relative to the size of its terms, as the fixed parameters' values are.
  for (unsigned long i = 0; i < problem->nLinearIneq(); ++i) {
    const std::pair<trVector, qelReal> c = problem->getLinInequality(i, err);
    if (err != NULL) return;
    if (qelRelativeViolation(c.first, x0, c.second, qelLESSEQUAL) > 0.0) {
      startMeetsConstraints = false;
    }
  }
  for (unsigned long i = 0; i < problem->nLinearEq(); ++i) {
    const std::pair<trVector, qelReal> c = problem->getLinEquality(i, err);
    if (err != NULL) return;
    if (qelRelativeViolation(c.first, x0, c.second, qelEQUAL) >
        qelFeasibilityTolerance) {
      startMeetsConstraints = false;
    }
  }
  for (unsigned long j = 0; j < problem->nNonLinearEq(); ++j) {
    trFunction* h = problem->getNonLinEquality(j, err);
    if (err != NULL) return;
    qelBoolean success = qelTRUE;
    const qelReal value = h->getFunction(&x0, &success, err);
    trVector g(x0.size(), 0.0);
    if (err == NULL && success) h->getGradient(&x0, &g, &success, err);
    if (err != NULL) return;
    if (!success || qelRelativeViolationAtPoint(value, g, x0, qelEQUAL) >
                        qelFeasibilityTolerance) {
      startMeetsConstraints = false;
    }
  }
}
