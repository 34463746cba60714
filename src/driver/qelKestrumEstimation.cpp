// The run driver's estimation chain: estimate() runs each step of an
// estimation in turn (the likelihood, the bounds and constraints, the
// optimiser, the reported point and its multipliers, the analysis of the
// results) and stops at the first error, and finalMessages lists the run's
// input, output and debug files at its end. Called by the front ends
// (qelKestrumScripting, the windowed program).

#include "qelDisplay.h"
#include "qelFileNames.h"
#include "qelKestrum.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelProbaModel.h"

void qelKestrum::estimate(qelPythonResults* pythonRes, qelError*& err) {
  // An estimation's sample, not a simulation's, whose files give the
  // utilities and the row's values as read.
  centreSharedShifts(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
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
  DEBUG_MESSAGE("  bringStartOntoLinearEqualities(err) ");
  bringStartOntoLinearEqualities(err);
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
  DEBUG_MESSAGE("  keepBestPointMet(err) ");
  keepBestPointMet(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("  findMultipliersAtSolution(err) ");
  findMultipliersAtSolution(err);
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
  if (runMode == 2) {
    // A compiled function sums the sample with its own code, which records
    // no argument of exp (a record per exponential cost a whole run 2.5%
    // to 3.2% of its instructions): the model's record, which none of its
    // passes reaches, is no figure of this run.
    // Ended by a line break, as the model's record is.
    GENERAL_MESSAGE("The minimum argument of exp is not recorded by the "
                    "generated estimator"
                    << std::endl);
    return;
  }
  GENERAL_MESSAGE(probaModel->getInfo());
}
