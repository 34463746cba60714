// The run driver's loading steps of the model: the model file, the draw
// generators, the summary parameters, the GEV generating function, the
// check that every coefficient is used, and the probability model with
// its debug description.

#include "qelKestrum.h"

#include <fstream>

#include "qelCenteredUniform.h"
#include "qelCNL.h"
#include "qelDisplay.h"
#include "qelDrawsFromFile.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelGEV.h"
#include "qelHalton.h"
#include "qelHessTrain.h"
#include "qelModelSpec.h"
#include "qelNL.h"
#include "qelNormalWichura.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelProbaGevModel.h"
#include "qelProbaGevPanelModel.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"
#include "qelProbaOrdinalLogit.h"
#include "qelProbaProbitModel.h"
#include "qelUnixUniform.h"

// Model specification.

void qelKestrum::readModelSpecification(qelError*& err) {
  const qelString modFile = qelFileNames::the()->getModFile();
  DETAILED_MESSAGE("Read file " << modFile);
  // The existence test comes before the parser so that a mistyped name gives a message with the
  // file name and the hint on model names. The run stops here with err set.
  qelFileExists exists;
  if (!exists(modFile)) {
    err = new qelErrMiscError("File " + modFile + " does not exist" +
                              qelFileNames::the()->modelNameHint());
    WARNING(err->describe());
    return;
  }
  qelModelSpec* spec = qelModelSpec::the();
  // Unlike the other failures in this method, a failure to read is shown only at the debug level.
  // The caller learns of it through err.
  spec->readFile(modFile, err);
  if (err != NULL) {
    DEBUG_MESSAGE(err->describe());
    return;
  }
  // The data headers were read first: a name that neither the data nor
  // the model file defines is refused before any row is read.
  spec->checkNamesOfEvaluatedExpressions(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The debug copy serves only the user's inspection: a copy that cannot
  // be written is a warning, and the run goes on.
  spec->writeSpecFile(specDebugFile, err);
  if (err != NULL) {
    WARNING(err->describe());
    // The failed copy's error ends here: it is freed and err goes back to NULL, since a caller
    // that tests err would otherwise take the specification as unread.
    delete err;
    err = NULL;
  }
  // This has to follow the reading of the model file, which tells whether the model is a simple
  // MNL. The change is made in the shared parameters, so later readers of BTRExactHessian see 1:
  // slowStepsAtSolution, for instance, then no longer reports a BHHH matrix short of rank.
  if (spec->isSimpleMnlModel() &&
      qelParameters::the()->getBTRForceExactHessianIfMnl() != 0) {
    qelParameters::the()->setBTRExactHessian(1);
  }
}

// ---------------------------------------------------------------------
// Draw generators.

void qelKestrum::initRandomNumberGenerators(qelError*& err) {
  qelParameters* settings = qelParameters::the();
  qelModelSpec* spec = qelModelSpec::the();
  // Draws from files take precedence: gevRandomDistrib is not looked at, no uniformSource is
  // created, and both result flags are cleared because neither sequence was generated.
  if (settings->getgevReadDrawsFromFile() != 0) {
    normalGenerator = new qelDrawsFromFile(settings->getgevNormalDrawsFile(),
                                           NORMAL_DIST, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    rectangularGenerator = new qelDrawsFromFile(
        settings->getgevRectangularDrawsFile(), UNIF_DIST, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelFALSE;
    return;
  }
  const qelString distrib = settings->getgevRandomDistrib();
  if (distrib == "HALTON") {
    estimationResult.halton = qelTRUE;
    estimationResult.hessTrain = qelFALSE;
    // The Halton generator is sized by the random parameters of an observation, not by the number
    // of draws: 3 random parameters with 500 draws give n = 3. The MLHS generator below is given
    // the number of draws instead.
    const unsigned long n = spec->getNbrDrawAttributesPerObservation();
    DETAILED_MESSAGE("Prepare Halton draws for " << n << " random parameters");
    uniformSource = new qelHalton(static_cast<unsigned int>(n), err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  } else if (distrib == "MLHS") {
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelTRUE;
    // The shift source is kept in a member because the MLHS generator receives only a raw pointer
    // to it. It must be created first, and takes the same seed setting as PSEUDO.
    hessTrainShiftSource.reset(new qelUnixUniform(settings->getgevSeed()));
    uniformSource =
        new qelHessTrain(spec->getNumberOfDraws(), hessTrainShiftSource.get());
  } else if (distrib == "PSEUDO") {
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelFALSE;
    uniformSource = new qelUnixUniform(settings->getgevSeed());
  } else {
    estimationResult.halton = qelFALSE;
    estimationResult.hessTrain = qelFALSE;
    const char* valid =
        "Valid entries are \"HALTON\", \"PSEUDO\" and \"MLHS\".";
    // A model that needs draws cannot go on without a generator.
    if (spec->isMixedLogit() && spec->getNumberOfDraws() > 0) {
      err = new qelErrMiscError("Unknown value \"" + distrib +
                                "\" of the parameter gevRandomDistrib. " +
                                valid);
      WARNING(err->describe());
      return;
    }
    // Without simulation an unknown name is harmless enough to be a warning: err stays NULL, and
    // the method returns before it creates any generator.
    WARNING("Unknown value of the parameter gevRandomDistrib");
    WARNING(valid);
    return;
  }
  // Both generators are fed by the one uniformSource chosen above, so replacing or freeing it
  // touches both. Each is connected to it before being stored in its member.
  qelNormalWichura* normal = new qelNormalWichura();
  normal->setUniform(uniformSource);
  normalGenerator = normal;
  qelCenteredUniform* rectangular = new qelCenteredUniform();
  rectangular->setUniform(uniformSource);
  rectangularGenerator = rectangular;
}

// ---------------------------------------------------------------------
// Summary parameters, GEV generating function, parameter-use check.

void qelKestrum::readSummaryParameters(qelError*& err) {
  qelModelSpec::the()->readSummaryParameters(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelKestrum::defineGevModel(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  DEBUG_MESSAGE("Model type=" << spec->modelTypeName());
  const qelBoolean simple = spec->isSimpleMnlModel();
  DEBUG_MESSAGE("Is is a simple MNL model: " << static_cast<int>(simple));
  // These models need no generating function, so gevModel is left alone. For the others this
  // method must run before initProbaModel, which refuses a NULL gevModel.
  if (!spec->isGEV() || spec->isMNL()) {
    return;
  }
  if (spec->isCNL()) {
    gevModel = new qelCNL();
    gevModelOwned = qelTRUE;
    return;
  }
  if (spec->isNL()) {
    gevModel = new qelNL(err);
    gevModelOwned = qelTRUE;
    if (err != NULL) {
      WARNING(err->describe());
    }
    return;
  }
  if (spec->isNetworkGEV()) {
    // The specification builds the network once and keeps it.
    gevModel = spec->getNetworkGevModel();
    // The network belongs to the specification, so it is marked as not owned. Marking it as owned,
    // like the CNL and NL objects created above, would claim an object that the specification
    // still keeps.
    gevModelOwned = qelFALSE;
    if (gevModel == NULL) {
      err = new qelErrMiscError("The network GEV model cannot be built");
      WARNING(err->describe());
    }
    return;
  }
  // Reached by a GEV model that is none of the kinds tested above. No warning is written here,
  // only err is set.
  err = new qelErrMiscError("Unknown gev model");
}

void qelKestrum::checkBetaParameters(qelError*& err) {
  qelModelSpec::the()->checkAllBetaUsed(err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

// ---------------------------------------------------------------------
// Probability model.

void qelKestrum::initProbaModel(qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  if (spec->isMixedLogit()) {
    const unsigned long draws = spec->getNumberOfDraws();
    const long lowDraws = qelParameters::the()->getgevWarningLowDraws();
    // The test for a positive limit comes before the cast: a limit of -1 would become a huge
    // unsigned number and every run would warn. With a limit of 100, 99 draws warn and 100 do not.
    // The warning does not stop the run.
    if (lowDraws > 0 && draws < static_cast<unsigned long>(lowDraws)) {
      const qelString rule(37, '*');
      WARNING(rule);
      WARNING("* The number of draws is low: " << draws);
      WARNING(rule);
    }
  }
  // A utility function that is already set is kept. It must exist before the branches below, which
  // pass it to the constructor of whichever model they build.
  if (utility == NULL) {
    utility = spec->getFullUtilityFunction(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  // Panel data are tested first because they fill probaPanelModel instead of probaModel. Binary
  // probit and ordinal logit are refused before the panel step, which knows only MNL and GEV.
  if (spec->isPanelData()) {
    if (spec->isBP()) {
      err = new qelErrMiscError("No panel data with binary probit... Sorry.");
      WARNING(err->describe());
      return;
    }
    if (spec->isOL()) {
      err = new qelErrMiscError("No panel data with ordinal logit... Sorry.");
      WARNING(err->describe());
      return;
    }
    initPanelProbaModel(err);
    // The panel step has already written its warning, so the error is only passed on.
    if (err != NULL) {
      return;
    }
  } else if (spec->isBP()) {
    probaModel = new qelProbaProbitModel(utility);
  } else if (spec->isOL()) {
    probaModel = new qelProbaOrdinalLogit(utility);
  } else if (spec->isMNL()) {
    probaModel = new qelProbaMnlModel(utility);
  } else {
    // Whatever is not binary probit, ordinal logit or MNL is treated as a GEV model, and so needs
    // the function that defineGevModel prepared.
    if (gevModel == NULL) {
      err = new qelErrNullPointer("qelGEV");
      WARNING(err->describe());
      return;
    }
    probaModel = new qelProbaGevModel(gevModel, utility);
  }
  writeModelDebugFile();
}

void qelKestrum::initPanelProbaModel(qelError*& err) {
  // MNL is settled before the NULL test because defineGevModel leaves gevModel unset for it.
  if (qelModelSpec::the()->isMNL()) {
    probaPanelModel = new qelProbaMnlPanelModel(utility);
    return;
  }
  if (gevModel == NULL) {
    err = new qelErrNullPointer("qelGEV");
    WARNING(err->describe());
    return;
  }
  probaPanelModel = new qelProbaGevPanelModel(gevModel, utility);
}

void qelKestrum::writeModelDebugFile() {
  const qelString name = qelFileNames::the()->getModelDebug();
  std::ofstream out(name.c_str(), std::ios::out | std::ios::trunc);
  // A file that cannot be opened skips the description but still reaches the closing call below.
  // This method has no err, so it reports no failure to initProbaModel.
  if (out.is_open()) {
    out << *qelModelSpec::the();
  }
  qelCloseDebugFile(out, name, "model description");
}

