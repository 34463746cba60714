// The run driver's parts of the generated estimator: what its writer
// refuses, in the order of what decides (a model it cannot write, then
// what an edit of the model mends, then the settings), the check that a
// compiled estimator runs on the model it was written from, and the first estimation step, which builds the
// likelihood and the minimised function of the three run modes: it writes
// the estimator's source, takes the compiled estimator's function, or
// builds the library's own.

#include "qelKestrum.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFastKestrum.h"
#include "qelFileNames.h"
#include "qelGeneratedFileHeader.h"
#include "qelLikelihood.h"
#include "qelMinimizedFunction.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelPartialOutputFile.h"
#include "qelProbaModel.h"
#include "qelSample.h"
#include "qelThreadCapacity.h"
#include "qelUtility.h"
#include "qelWrittenModel.h"
#include "trFunction.h"

// The generated estimator: what its writer refuses, and the model that a
// compiled one was written from.

namespace {

// The .par file and the setting, for the messages: "gevNumberOfThreads =
// 0 in default.par".
qelString settingText(const char* name, long value) {
  std::ostringstream str;
  str << name << " = " << value << " in "
      << qelFileNames::the()->getParFile();
  return str.str();
}

// The range of thread counts that this machine can run: "1 to 96332".
qelString threadRange(long most) {
  std::ostringstream str;
  str << "1 to " << most;
  return str.str();
}

// A source starts gevNumberOfThreads - 1 threads on every pass (the
// calling thread takes the first slice of the sample): a count below 1,
// beyond the system's limits or beyond what can actually be started at
// once is refused, naming the setting, its file and the range.
void refuseThreadCount(qelError*& err) {
  const long threads = qelParameters::the()->getgevNumberOfThreads();
  const long limit = qelThreadCapacity::systemLimit();
  std::ostringstream str;
  if (threads < 1) {
    str << settingText("gevNumberOfThreads", threads)
        << ": the generated estimator runs on at least one thread. Set "
           "gevNumberOfThreads to a count from "
        << (limit > 0 ? threadRange(limit) : qelString("1 up"));
  } else if (limit > 0 && threads > limit) {
    str << settingText("gevNumberOfThreads", threads)
        << ": this system lets a process run at most " << limit
        << " threads (the smallest of the kernel's threads-max, the user's "
           "process limit and the control group's pids.max). Set "
           "gevNumberOfThreads to a count from "
        << threadRange(limit);
  } else {
    const long started = qelThreadCapacity::startTogether(threads - 1);
    if (started == threads - 1) return;
    str << settingText("gevNumberOfThreads", threads)
        << ": only " << started + 1
        << " threads could run at once on this machine. Set "
           "gevNumberOfThreads to a count from "
        << threadRange(started + 1);
  }
  err = new qelErrMiscError(str.str());
}

// Both the writer and the estimator refuse a sample kept on file.
void refuseSampleOnFile(qelError*& err) {
  if (qelParameters::the()->getgevStoreDataOnFile() == 0) return;
  err = new qelErrMiscError(
      settingText("gevStoreDataOnFile", 1) +
      ": the generated estimator reads the sample from memory only. Set "
      "gevStoreDataOnFile = 0");
}

// Both refuse [Derivatives]: the source computes the derivatives of the
// generalized utilities itself.
void refuseUserDerivatives(qelError*& err) {
  if (!qelModelSpec::the()->utilDerivativesAvailableFromUser()) return;
  err = new qelErrMiscError(
      "When kestrum is not used in normal mode, please do not include "
      "user-defined derivatives. Please remove the section [Derivatives] "
      "and start again.");
}

}  // namespace

void qelKestrum::refuseSettingsOfGeneratedEstimator(qelError*& err) {
  // The writer says its refusals of the settings after those of the model
  // (refuseModelOfWriter), which decide first.
  if (runMode == 2) refuseSampleOnFile(err);
}

namespace {

// The first uniform random coefficient below `node`, NULL when none.
const qelArithNode* uniformCoefficientIn(const qelArithNode* node) {
  if (node == NULL) return NULL;
  if (node->getOperatorType() == qelArithNode::UNIF_RANDOM_OP) return node;
  for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
    const qelArithNode* found = uniformCoefficientIn(node->getOperand(k));
    if (found != NULL) return found;
  }
  return NULL;
}

// The source writes the generalized utilities as C++ expressions, which a
// uniform random coefficient has none of; in [Utilities] it has.
void refuseUniformInGeneralizedUtilities(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<unsigned long> ids;
  for (unsigned long i = 0; i < spec->getNbrAlternatives(); ++i) {
    ids.push_back(spec->getAltId(i, err));
    if (err != NULL) return;
  }
  // The first in the order of the model file's ids.
  std::sort(ids.begin(), ids.end());
  for (const unsigned long id : ids) {
    const qelArithNode* uniform =
        uniformCoefficientIn(spec->getNonLinearUtilExpr(id, err));
    if (err != NULL) return;
    if (uniform == NULL) continue;
    qelString written = uniform->getOperatorName();
    while (!written.empty() && written.back() == ' ') written.pop_back();
    std::ostringstream str;
    str << "The generated estimator does not write the uniform random "
           "coefficient "
        << written << " of the generalized utility of alternative " << id
        << spec->entryPlace(spec->getGeneralizedUtilityLine(id))
        << ": it takes uniform random coefficients in [Utilities] only. "
           "Write the term in the [Utilities] entry of alternative "
        << id << ", or estimate the model with kestrum";
    err = new qelErrMiscError(str.str());
    return;
  }
}

// The source writes a panel model as the mean over the draws of its
// random coefficients of each person's product of probabilities: without a
// random coefficient, or with one draw, its writer refuses the model
// ("The number of draws is 1. It should be greater than 1"). Refused here,
// before the sample is read and said once, with what to do.
void refuseSingleDrawPanel(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (!spec->isPanelData()) return;
  const bool mixed = spec->isMixedLogit() != qelFALSE;
  const unsigned long draws = mixed ? spec->getAlgoNumberOfDraws() : 1;
  if (draws > 1) return;
  const qelString model = qelFileNames::the()->getModFile();
  std::ostringstream str;
  str << "The number of draws is " << draws
      << ". It should be greater than 1: the generated estimator writes a "
         "panel model ([PanelData] of "
      << model
      << ") as the mean over the draws of its random coefficients of each "
         "person's product of probabilities, ";
  if (mixed) {
    str << "and this one has " << draws
        << (draws == 1 ? " draw" : " draws") << ". Set the number of draws "
        << "in [Draws] of " << model << " above 1";
  } else {
    str << "and this model has no random coefficient. Estimate it with "
           "kestrum, or write the estimator from the model without "
           "[PanelData]: without random coefficients a panel has the "
           "log-likelihood, the estimates and the standard errors of its "
           "rows taken apart (only the robust standard errors, which count "
           "the people, differ)";
  }
  err = new qelErrMiscError(str.str());
}

// A model that the writer cannot write at all: another model than the
// logit, or a section whose computation the source does not have. It is
// estimated with kestrum, whatever else the writer would refuse of it.
void refuseUnwrittenModel(qelError*& err) {
  if (!qelModelSpec::the()->isMNL()) {
    err = new qelErrMiscError(
        "fastkestrum can only be used with MNL specifications. Sorry. "
        "Estimate this model with kestrum");
    return;
  }
  const qelString unwritten = qelProbaModel::unwrittenSectionOfModel();
  if (!unwritten.empty()) err = new qelErrMiscError(unwritten);
}

// The writer's refusals in the order of what decides: first a model that
// it cannot write at all, then what an edit of the model mends, then the
// settings. The first that applies is said alone, so that the user who
// does what it says meets no refusal that could have come before it (a
// latent class model is refused as one, never for its panel's one draw).
void refuseModelOfWriter(qelError*& err) {
  using Refusal = void (*)(qelError*&);
  for (Refusal refusal :
       {&refuseUnwrittenModel, &refuseUserDerivatives, &refuseSingleDrawPanel,
        &refuseUniformInGeneralizedUtilities, &refuseSampleOnFile,
        &refuseThreadCount}) {
    refusal(err);
    if (err != NULL) return;
  }
}

}  // namespace

void qelKestrum::checkModelOfGeneratedEstimator(qelError*& err) {
  if (runMode == 1) {
    refuseModelOfWriter(err);
    return;
  }
  if (runMode != 2) return;
  refuseUserDerivatives(err);
  if (err != NULL || userFunction == NULL) return;
  const qelWrittenModel written(userFunction->getWrittenModel());
  if (written.isEmpty()) return;
  const qelWrittenModel now = qelWrittenModel::of(*qelModelSpec::the(), err);
  if (err != NULL) return;
  const qelString differences = written.differencesFrom(now);
  if (differences.empty()) return;
  // A new source takes a numbered name beside an earlier one.
  const qelString model = qelFileNames::the()->getModelName();
  err = new qelErrMiscError(
      "The model file " + qelFileNames::the()->getModFile() +
      " differs from the model that this estimator was written from:\n" +
      differences +
      "Write the estimator's source again from this model file (with a "
      "program that calls fastKestrum(NULL) before estimate) and compile "
      "the file that the writer says it has created (" + model +
      ".cc, or a numbered name such as " + model + "~1.cc when " + model +
      ".cc exists), or run it on the model file it was written from");
}

// ---------------------------------------------------------------------
// Likelihood function.

namespace {

// Writes the generated estimator's source, headed by its comment lines,
// under a temporary name in the folder of `ccFile`, and gives it that name
// once it is whole: a model that the writer refuses half-way, or a write
// that fails, leaves no file behind, and no file of the user is touched.
void writeEstimatorSource(trFunction* function, const qelString& ccFile,
                          qelError*& err) {
  qelPartialOutputFile source(ccFile);
  std::ofstream out;
  if (!source.open(out)) {
    const qelString taken = source.describeTakenName("The estimator's source");
    err = new qelErrMiscError(taken.empty() ? "Cannot create the file " + ccFile
                                            : taken);
    return;
  }
  out << "// File name: " << ccFile << std::endl;
  qelWriteGeneratedFileHeader(out);
  function->generateCppCode(out, err);
  if (err != NULL) return;
  source.complete(out, err);
}

// A simple logit takes the analytic Hessian (BTRExactHessian, set while
// loading), which the optimiser, the variance-covariance step and every
// report then name. A compiled function that has no such Hessian (a
// source written while BTRExactHessian was 0) takes finite differences of
// its gradient instead: the setting is turned off, so that the optimiser
// does not difference the gradient at every iteration, and so that the
// reports say "from finite difference hessian", which is what the
// variance-covariance step computes.
void takeHessianOf(const trFunction& function) {
  qelParameters* settings = qelParameters::the();
  if (settings->getBTRExactHessian() == 0 ||
      !function.isHessianFromFiniteDifferences() ||
      !qelModelSpec::the()->isSimpleMnlModel()) {
    return;
  }
  WARNING("The estimator's function has no analytic Hessian (a generated "
          "source has it when BTRExactHessian or BTRForceExactHessianIfMnl "
          "is set as it is written): the Hessian comes from finite "
          "differences of its gradient, and the optimiser takes no exact "
          "Hessian. Write the source again with those settings for the "
          "analytic Hessian");
  settings->setBTRExactHessian(0);
}

}  // namespace

qelBoolean qelKestrum::initLikelihoodFunction(qelError*& err) {
  likelihood = new qelLikelihood(probaModel, probaPanelModel, sample, err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  if (runMode == 1) {
    // What the writer refuses was refused while loading
    // (checkModelOfGeneratedEstimator).
    minimizedFunction = new qelMinimizedFunction(likelihood);
    const qelString ccFile = qelFileNames::the()->getCcCode(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    writeEstimatorSource(minimizedFunction, ccFile, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    GENERAL_MESSAGE("File " << ccFile << " has been created");
    const qelString first = qelFileNames::the()->getModelName() + ".cc";
    if (ccFile != first) {
      // The source of an earlier run is kept: the new one, which a build of
      // the first would miss, has a numbered name.
      GENERAL_MESSAGE("The estimator is built from " << ccFile << ": "
                      << first << " exists and is kept as it was");
    }
    return qelFALSE;
  }
  if (runMode == 2) {
    DEBUG_MESSAGE("WE USE USER DEFINED FUNCTION");
    minimizedFunction = userFunction;
    if (minimizedFunction == NULL) {
      err = new qelErrNullPointer("trFunction");
      WARNING(err->describe());
      return qelFALSE;
    }
    takeHessianOf(*minimizedFunction);
  } else {
    DEBUG_MESSAGE("Original kestrum function");
    minimizedFunction = new qelMinimizedFunction(likelihood);
  }
  dimension = minimizedFunction->getDimension(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  DETAILED_MESSAGE("Dimension of the optimisation problem = " << dimension);
  return qelTRUE;
}
