// Auxiliary parts of the specification: model-kind queries, discrete
// parameter values, the run-summary parameter list, the parameter list
// file and the backup of the specification.

#include <fstream>
#include <memory>
#include <ostream>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelOneZhengFosgerau.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelUtility.h"

// ---------------------------------------------------------------------
// Discrete distributions.

qelString qelModelSpec::getDiscreteParamName(unsigned long i, qelError*& err) {
  // Valid positions run from 0 to size() - 1, so with 3 discrete parameters i = 3 is refused. The
  // caller then gets an empty name and must look at err to tell a refusal from a name.
  if (i >= discreteParameters.size()) {
    err = new qelErrOutOfRange<unsigned long>(i, 0,
                                              discreteParameters.size() - 1);
    WARNING(err->describe());
    return qelString();
  }
  return discreteParameters[i].name;
}

// Gives the beta called name the current value, estimate and fixed status of p. All checks come
// before the first write, so a call that sets err leaves the beta as it was.
void qelModelSpec::setDiscreteParameterValue(const qelString& name,
                                             qelBetaLikeParameter* p,
                                             qelError*& err) {
  if (p == NULL) {
    err = new qelErrNullPointer("qelBetaLikeParameter");
    WARNING(err->describe());
    return;
  }
  std::map<qelString, qelBetaLikeParameter>::iterator found = betas.find(name);
  if (found == betas.end()) {
    err = new qelErrMiscError("Beta parameter " + name + " not found");
    WARNING(err->describe());
    return;
  }
  // A reference, not a copy: the writes below must land in the record that betas holds.
  qelBetaLikeParameter& r = found->second;
  // Both ids index the beta value vector, which the indexing sized.
  if (r.id >= betaValues.size() || p->id >= betaValues.size()) {
    // The larger id is reported because it is out of range whenever either one is: with 5 values
    // and ids 2 and 7, the message names 7.
    err = new qelErrOutOfRange<unsigned long>(qelMax(r.id, p->id), 0,
                                              betaValues.size() - 1);
    WARNING(err->describe());
    return;
  }
  bumpParameterGeneration();
  // The value is held twice, in the vector indexed by id and in the record's estimated field. Both
  // are updated together, or readers of one would disagree with readers of the other.
  betaValues[r.id] = betaValues[p->id];
  r.estimated = p->estimated;
  r.isFixed = p->isFixed;
}

// ---------------------------------------------------------------------
// Model-kind queries.

qelBoolean qelModelSpec::correctForSelectionBias() const {
  // Without selection bias parameters there is nothing to correct, whatever the model kind. With
  // some, the answer is still no for MNL and mixed logit.
  if (selectionBiasParameters.empty()) return qelFALSE;
  if (isMNL()) return qelFALSE;
  if (isMixedLogit()) return qelFALSE;
  return qelTRUE;
}

qelBoolean qelModelSpec::includeUtilitiesInSimulation() const {
  if (isMixedLogit()) return qelFALSE;
  return containsDiscreteParameters() ? qelFALSE : qelTRUE;
}

// The conditions are tested in turn, and the first that fails decides the answer and is logged as
// the reason. The method cannot be const, since estimateGroupScales() updates its stored answer.
qelBoolean qelModelSpec::isSimpleMnlModel() {
  if (!isMNL()) {
    DEBUG_MESSAGE("Not a MNL model");
    return qelFALSE;
  }
  if (isMixedLogit()) {
    DEBUG_MESSAGE("Mixed logit");
    return qelFALSE;
  }
  if (isPanelData()) {
    DEBUG_MESSAGE("Panel data");
    return qelFALSE;
  }
  if (applySnpTransform()) {
    DEBUG_MESSAGE("SNP transforms");
    return qelFALSE;
  }
  if (isAggregateObserved()) {
    DEBUG_MESSAGE("Aggregate observations");
    return qelFALSE;
  }
  if (!isMuFixed()) {
    DEBUG_MESSAGE("Mu is estimated");
    return qelFALSE;
  }
  // The utility of the run, built for the question and released here.
  qelError* err = NULL;
  std::unique_ptr<qelUtility> utility(getFullUtilityFunction(err));
  // The caller has no err to receive, so the error is released here and becomes a plain "no".
  // Deleting is harmless when err is NULL and only the utility is missing.
  if (err != NULL || utility == nullptr) {
    delete err;
    DEBUG_MESSAGE("Full utility is not available");
    return qelFALSE;
  }
  // A [GeneralizedUtilities] entry makes the utility not linear, even when
  // its terms are linear in the coefficients: such a logit takes the
  // finite-difference Hessian and the secant optimiser.
  if (!utility->isLinearUtilitiesSection()) {
    DEBUG_MESSAGE("Utility is not linear");
    return qelFALSE;
  }
  if (estimateGroupScales()) {
    DEBUG_MESSAGE("Scales are estimated");
    return qelFALSE;
  }
  // The analytic Hessian is that of one logit: a mixture over mass points
  // has other second derivatives.
  if (containsDiscreteParameters()) {
    DEBUG_MESSAGE("Discrete parameters");
    return qelFALSE;
  }
  return qelTRUE;
}

// Only the answer "no free scale" is kept. While a free scale exists the flag stays set and each
// call scans again; once the flag is cleared, a scale freed later goes unnoticed as long as it
// stays cleared.
qelBoolean qelModelSpec::estimateGroupScales() {
  if (!firstGroupScalesCall) {
    return groupScalesEstimated;
  }
  groupScalesEstimated = qelFALSE;
  for (std::map<qelString, qelBetaLikeParameter>::const_iterator s =
           scales.begin();
       s != scales.end(); ++s) {
    if (!s->second.isFixed) {
      groupScalesEstimated = qelTRUE;
      return qelTRUE;
    }
  }
  // No free scale: later calls answer without looking again.
  firstGroupScalesCall = qelFALSE;
  return qelFALSE;
}

// A scale passes only if it is fixed and its default is exactly 1, so a free scale fails even when
// its default is 1. firstOther receives the id of the first failing scale in map order and is left
// untouched when the answer is true, as it is for an empty map.
qelBoolean qelModelSpec::groupScalesAreAllOne(unsigned long* firstOther) const {
  for (std::map<qelString, qelBetaLikeParameter>::const_iterator s =
           scales.begin();
       s != scales.end(); ++s) {
    if (!s->second.isFixed || !(s->second.defaultValue == 1.0)) {
      if (firstOther != NULL) *firstOther = getIdFromScaleName(s->first);
      return qelFALSE;
    }
  }
  return qelTRUE;
}

unsigned long qelModelSpec::getOrdinalLogitLeftAlternative() const {
  return ordinalLogitLeftAlternative;
}

std::map<unsigned long, qelBetaLikeParameter*>*
qelModelSpec::getOrdinalLogitThresholds() {
  // The caller gets the specification's own map: changes made through the pointer change the
  // model, and the pointer must not be deleted.
  return &ordinalLogitThresholds;
}

unsigned long qelModelSpec::getOrdinalLogitNumberOfIntervals() const {
  // Thresholds cut the line into one more interval than there are thresholds: 3 thresholds give 4
  // intervals, none gives 1.
  return ordinalLogitThresholds.size() + 1;
}

qelBetaLikeParameter* qelModelSpec::getMGEVParameter() {
  return mgevParameter;
}

std::list<qelString> qelModelSpec::getMultiLineModelDescription() const {
  return modelDescription;
}

// ---------------------------------------------------------------------
// Run-summary parameter list.

void qelModelSpec::readSummaryParameters(qelError*& /*err*/) {
  const qelString fileName = qelParameters::the()->getgevSummaryParameters();
  qelFileExists exists;
  // The list is optional: a missing or unreadable file leaves summaryParameters as it is and
  // raises no error.
  if (!exists(fileName)) {
    return;
  }
  std::ifstream in(fileName.c_str());
  if (!in) {
    return;
  }
  qelString word;
  while (in >> word) {
    if (!word.empty()) {
      // Names are appended to what is already there, so reading the same file twice lists each
      // name twice.
      summaryParameters.push_back(word);
    }
  }
}

const std::vector<qelString>& qelModelSpec::getSummaryParameters() const {
  return summaryParameters;
}

// ---------------------------------------------------------------------
// Parameter list file: the names, then the values, of every parameter in
// the order of the chained parameter iterator.

void qelModelSpec::generateFileForVarek(const qelString& fileName,
                                        qelError*& err) {
  std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
  if (!out) {
    err = new qelErrMiscError("Cannot open file " + fileName);
    WARNING(err->describe());
    return;
  }
  qelIterator<qelBetaLikeParameter>* it = createAllParametersIterator();
  if (it == NULL) {
    err = new qelErrMiscError("No parameter iterator: " + fileName +
                              " not written");
    WARNING(err->describe());
    return;
  }
  bool firstItem = true;
  for (it->first(); !it->isDone(); it->next()) {
    // The tab goes before each item except the first, so no line ends with a stray tab.
    if (!firstItem) out << '\t';
    out << it->currentItem().name;
    firstItem = false;
  }
  out << std::endl;
  firstItem = true;
  // first() rewinds the same iterator, so the second line follows the order of the first and each
  // value stands under its name.
  for (it->first(); !it->isDone(); it->next()) {
    if (!firstItem) out << '\t';
    out << it->currentItem().estimated;
    firstItem = false;
  }
  out << std::endl;
  qelCloseOutputFile(out, fileName, err);
}

// ---------------------------------------------------------------------
// Backup of the specification.

void qelModelSpec::setSpecFileWriter(const qelSpecWriter& writer) {
  specFileWriter = writer;
}

// Does nothing when the setting is 0. Errors are logged and released here, since the method has no
// way to return them and a failed backup must not stop its caller.
void qelModelSpec::saveBackup() {
  if (qelParameters::the()->getgevSaveIntermediateResults() == 0) {
    return;
  }
  qelError* err = NULL;
  qelString fileName = qelFileNames::the()->getBckFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    delete err;
    // err must be NULL again before the writer runs: the test after it would otherwise take the
    // released error for a new one and delete it twice.
    err = NULL;
    fileName = "___defaultBckFile.bck";
  }
  // Backups depend on setSpecFileWriter() having been called with a usable writer; until then the
  // else branch reports that the file is not written.
  if (specFileWriter) {
    specFileWriter(fileName, err);
  } else {
    err = new qelErrMiscError(
        "The writer of the model specification is not available yet: " +
        fileName + " not written");
  }
  if (err != NULL) {
    WARNING(err->describe());
    delete err;
    err = NULL;
  }
  GENERAL_MESSAGE("*** SAVE INTERMEDIATE RESULTS ON FILE " << fileName);
}

// ---------------------------------------------------------------------
// Zheng-Fosgerau test definitions.

std::vector<qelOneZhengFosgerau>* qelModelSpec::getZhengFosgerauVariables() {
  // Created once, so that a pointer taken before the first definition
  // still sees the list.
  if (!zhengFosgerauTests) {
    zhengFosgerauTests = std::make_shared<std::vector<qelOneZhengFosgerau> >();
  }
  return zhengFosgerauTests.get();
}

void qelModelSpec::addZhengFosgerau(const qelOneZhengFosgerau& test,
                                    qelError*& err) {
  if (!test.isProbability() && err != NULL) {
    WARNING(err->describe());
  }
  // The list stores a copy of the test. Growth may move the elements, so keep the pointer to the
  // list rather than pointers to its entries.
  getZhengFosgerauVariables()->push_back(test);
}

void qelModelSpec::adoptExpression(qelArithNode* expr) {
  retireExpression(expr);
}

// With a NULL nbrProba this only returns the size of the list and assigns no ranks.
unsigned short qelModelSpec::numberOfZhengFosgerau(unsigned short* nbrProba) {
  std::vector<qelOneZhengFosgerau>* tests = getZhengFosgerauVariables();
  if (nbrProba == NULL) {
    return static_cast<unsigned short>(tests->size());
  }
  if (tests->empty()) {
    *nbrProba = 0;
    return 0;
  }
  // A nonzero count also marks the numbering as done, so all tests must be added before the first
  // call that passes nbrProba. With no probability test the scan repeats and gives the same ranks.
  if (nbrProbaZhengFosgerau == 0) {
    // Expression tests are numbered 0, 1, ... in list order; probability
    // tests use no rank.
    unsigned long rank = 0;
    for (qelOneZhengFosgerau& t : *tests) {
      if (t.isProbability()) {
        ++nbrProbaZhengFosgerau;
      } else {
        // For a list of probability, expression, expression, probability, the two expressions get
        // ranks 0 and 1 and the count ends at 2.
        t.expressionIndex = rank++;
      }
    }
  }
  *nbrProba = nbrProbaZhengFosgerau;
  return static_cast<unsigned short>(tests->size());
}
