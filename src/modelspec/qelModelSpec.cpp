// The model specification store: construction, teardown and ownership, the
// lookups the expression nodes rely on, the data-file headers, and the
// entries of the model file that only need to be kept until indexing.

#include "qelModelSpec.h"
#include "qelNetworkGevModel.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "qelArithAttribute.h"
#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelArithVariable.h"
#include "qelBetaLikeIterator.h"
#include "qelCnlAlphaIterator.h"
#include "qelFullCnlAlphaIterator.h"
#include "qelNetworkAlphaIterator.h"
#include "qelNlNestIterator.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelLineReader.h"
#include "qelLoop.h"
#include "qelNonLinearConstraint.h"
#include "qelParameters.h"
#include "qelStringUtils.h"

qelModelSpec* qelModelSpec::singleInstance = NULL;

qelModelSpec* qelModelSpec::create(qelBoolean reset) {
  if (reset && singleInstance != NULL) {
    delete singleInstance;
    singleInstance = NULL;
  }
  if (singleInstance == NULL) {
    singleInstance = new qelModelSpec();
  }
  assert(singleInstance != NULL);
  return singleInstance;
}

void qelModelSpec::resetProcessState() { the(qelTRUE); }

qelModelSpec::qelModelSpec()
    : rootNodeName("__ROOT"),
      automaticScaling(qelFALSE),
      allAlternativesAlwaysAvailable(qelTRUE),
      syntaxError(NULL),
      choiceExpr(NULL),
      aggLastExpr(NULL),
      aggWeightExpr(NULL),
      panelExpr(NULL),
      weightExpr(NULL),
      excludeExpr(NULL),
      groupExpr(NULL),
      modelType(MNL),
      modelTypeDefined(qelFALSE),
      nbrNonFixedBetas(0),
      largestAltUserId(0),
      largestGroupUserId(0),
      altIdsComputed(qelFALSE),
      indexComputed(qelFALSE),
      nbrSimulatedChoices(0),
      muValue(1.0),
      spareFlag(0),
      nbrOfDraws(150),
      algoNbrOfDraws(150),
      nbrOfDrawAttributes(0),
      sharedBetaIterator(NULL),
      gnuplotRequested(qelFALSE),
      gnuplotLowerBound(0.0),
      gnuplotUpperBound(0.0),
      firstGradientCall(qelTRUE),
      groupScalesEstimated(qelFALSE),
      firstGroupScalesCall(qelTRUE),
      ordinalLogitLeftAlternative(qelBadId),
      nbrProbaZhengFosgerau(0),
      acqSigma(NULL),
      valSigma(NULL),
      durationParameter(NULL),
      startingTimeId(qelBadId),
      regressionObservationId(qelBadId),
      hasRegressionModel(qelFALSE),
      betaIterator(NULL),
      scaleIterator(NULL),
      nlNestIterator(NULL),
      cnlNestIterator(NULL),
      cnlAlphaIterator(NULL),
      fullCnlAlphaIterator(NULL),
      networkNestIterator(NULL),
      networkAlphaIterator(NULL),
      allBetaIterator(NULL),
      allModelIterator(NULL),
      allParametersIterator(NULL),
      parameterChainsBuilt(qelFALSE),
      chainsModelType(MNL),
      chainsModelTypeDefined(qelFALSE),
      mgevParameter(NULL),
      nlNestsAssigned(qelFALSE) {
  // mu is fixed at 1.0 within [0,1] until the model file says otherwise.
  mu.defaultValue = 1.0;
  mu.lowerBound = 0.0;
  mu.upperBound = 1.0;
  mu.isFixed = qelTRUE;
  mu.estimated = 1.0;
}

qelModelSpec::~qelModelSpec() { releaseOwnedObjects(); }

void qelModelSpec::releaseOwnedObjects() {
  // Every tree is released once, even when one root was handed over twice
  // (the same pointer set again, or kept in two sections). A registered
  // random-coefficient node may stand in several trees; the trees never
  // delete it and it is released below, with the random-coefficient table.
  std::set<qelArithNode*> released;
  auto release = [&released](qelArithNode* p) {
    // The pointer is looked up before it is used: it may be gone already.
    if (p == NULL || released.count(p) != 0 || p->isSharedByStore()) {
      return;
    }
    released.insert(p);
    delete p;
  };

  release(choiceExpr);
  choiceExpr = NULL;
  release(aggLastExpr);
  aggLastExpr = NULL;
  release(aggWeightExpr);
  aggWeightExpr = NULL;
  release(weightExpr);
  weightExpr = NULL;
  release(panelExpr);
  panelExpr = NULL;
  release(excludeExpr);
  excludeExpr = NULL;
  release(groupExpr);
  groupExpr = NULL;

  // Borrowed: the address of allBetaIterator.
  sharedBetaIterator = NULL;

  for (auto& e : namedExpressions) {
    release(e.second);
    e.second = NULL;
  }
  for (auto& e : availabilityVariables) {
    release(e.second);
    e.second = NULL;
  }
  for (auto& e : nonLinearUtilities) {
    release(e.second);
    e.second = NULL;
  }
  // The nonlinear constraints borrow their expressions from the store.
  for (const auto& list :
       {nonLinearEqualityConstraints, nonLinearInequalityConstraints}) {
    if (list == nullptr) continue;
    for (const qelNonLinearConstraint& c : *list) {
      release(c.getExpressionNode());
    }
  }
  for (auto& alt : utilDerivatives) {
    for (auto& e : alt.second) {
      release(e.second);
      e.second = NULL;
    }
  }
  for (auto& p : retiredExpressions) {
    release(p);
    p = NULL;
  }
  retiredExpressions.clear();

  for (auto& e : randomParameters) {
    qelArithNode* node = e.second.second;
    if (node != NULL && released.insert(node).second) {
      delete node;
    }
    e.second.second = NULL;
  }

  nonZeroAlphasPerAlt.clear();
  nonZeroAlphasPerNest.clear();
  for (auto& it : nonZeroAlphaAltIterators) {
    delete it;
    it = NULL;
  }
  for (auto& it : nonZeroAlphaNestIterators) {
    delete it;
    it = NULL;
  }

  networkGevModel.reset();
  nonLinearEqualityConstraints.reset();
  nonLinearInequalityConstraints.reset();

  // The chains only refer to the kept iterators (their destruction, after
  // this body, touches none of them).
  delete betaIterator;
  betaIterator = NULL;
  delete scaleIterator;
  scaleIterator = NULL;
  delete nlNestIterator;
  nlNestIterator = NULL;
  delete cnlNestIterator;
  cnlNestIterator = NULL;
  delete cnlAlphaIterator;
  cnlAlphaIterator = NULL;
  delete fullCnlAlphaIterator;
  fullCnlAlphaIterator = NULL;
  delete networkNestIterator;
  networkNestIterator = NULL;
  delete networkAlphaIterator;
  networkAlphaIterator = NULL;
}

void qelModelSpec::retireExpression(qelArithNode* expr) {
  if (expr != NULL) {
    retiredExpressions.push_back(expr);
  }
}

// ---------------------------------------------------------------------
// Refused entries and the model type flag.

void qelModelSpec::refuseEntry(const qelString& text) {
  if (refusedEntry.empty()) {
    refusedEntry = text;
  }
}

qelString qelModelSpec::getRefusedEntry() const { return refusedEntry; }

qelString qelModelSpec::entryLocation(unsigned long line) const {
  if (line == 0 || modelFileName.empty()) return qelString();
  std::ostringstream str;
  str << " in file [" << modelFileName << "] at line " << line;
  return str.str();
}

void qelModelSpec::clearRefusedEntry() { refusedEntry.clear(); }

qelBoolean qelModelSpec::isModelTypeDefined() const {
  return modelTypeDefined;
}

// ---------------------------------------------------------------------
// Lookups used by the expression nodes.

qelArithNode* qelModelSpec::getVariableExpr(const qelString& name,
                                            qelError*& /*err*/) {
  std::map<qelString, qelArithNode*>::iterator found =
      namedExpressions.find(name);
  if (found != namedExpressions.end()) {
    return found->second;
  }
  if (isHeader(name)) {
    // Observations carry their attributes by used-attribute id; a column
    // the model does not use has none (the leaf then reads the row's named
    // value). The indexing gives the leaves made before it their ids.
    qelBoolean used = qelFALSE;
    qelArithAttribute* leaf = new qelArithAttribute(NULL);
    leaf->setName(name);
    leaf->setId(getUsedAttributeId(name, &used));
    namedExpressions[name] = leaf;
    return leaf;
  }
  return NULL;
}

unsigned long qelModelSpec::getAttributeId(const qelString& name) const {
  std::map<qelString, unsigned long>::const_iterator found =
      attributeIds.find(name);
  if (found == attributeIds.end()) {
    return qelBadId;
  }
  return found->second;
}

qelString qelModelSpec::getAttributeName(unsigned long k) const {
  if (k >= attributeNames.size()) {
    return "UnknownAttribute";
  }
  return attributeNames[k];
}

unsigned long qelModelSpec::getUsedAttributeId(const qelString& name,
                                               qelBoolean* found) const {
  assert(found != NULL);
  std::map<qelString, unsigned long>::const_iterator i =
      usedAttributes.find(name);
  if (i == usedAttributes.end()) {
    *found = qelFALSE;
    return qelBadId;
  }
  *found = qelTRUE;
  return i->second;
}

unsigned long qelModelSpec::getBetaId(const qelString& name,
                                      qelError*& err) const {
  std::map<qelString, qelBetaLikeParameter>::const_iterator found =
      betas.find(name);
  if (found == betas.end()) {
    err = new qelErrMiscError("Parameter " + name + " is unknown");
    WARNING(err->describe());
    return qelBadId;
  }
  return found->second.id;
}

qelBetaLikeParameter qelModelSpec::getBeta(const qelString& name,
                                           qelBoolean* found) const {
  std::map<qelString, qelBetaLikeParameter>::const_iterator i =
      betas.find(name);
  if (i == betas.end()) {
    if (found != NULL) {
      *found = qelFALSE;
    }
    return qelBetaLikeParameter();
  }
  if (found != NULL) {
    *found = qelTRUE;
  }
  return i->second;
}

namespace {

// The first record of a walk of `it` whose field `member` equals `value`.
qelBetaLikeParameter findParameter(qelIterator<qelBetaLikeParameter>* it,
                                   unsigned long qelBetaLikeParameter::*member,
                                   unsigned long value, qelBoolean* found) {
  for (it->first(); !it->isDone(); it->next()) {
    qelBetaLikeParameter p = it->currentItem();
    if (p.*member == value) {
      if (found != NULL) {
        *found = qelTRUE;
      }
      return p;
    }
  }
  if (found != NULL) {
    *found = qelFALSE;
  }
  return qelBetaLikeParameter();
}

}  // namespace

qelBetaLikeParameter qelModelSpec::getParameterFromId(unsigned long id,
                                                      qelBoolean* found) {
  return findParameter(createAllParametersIterator(),
                       &qelBetaLikeParameter::id, id, found);
}

qelBetaLikeParameter qelModelSpec::getParameterFromIndex(unsigned long index,
                                                         qelBoolean* found) {
  return findParameter(createAllParametersIterator(),
                       &qelBetaLikeParameter::index, index, found);
}

qelBetaLikeParameter qelModelSpec::getParameter(const qelString& name,
                                                qelBoolean* found) const {
  qelBoolean local = qelFALSE;
  qelBoolean* f = (found != NULL) ? found : &local;
  qelBetaLikeParameter p = getBeta(name, f);
  if (*f) {
    return p;
  }
  if (isNL()) {
    p = getNlNest(name, f);
    if (*f) {
      return p;
    }
  } else if (isCNL()) {
    p = getCnlNest(name, f);
    if (*f) {
      return p;
    }
    std::pair<qelString, qelString> altNest = getCnlAlphaAltNest(name, f);
    if (*f) {
      p = getCnlAlpha(altNest.second, altNest.first, f);
      if (*f) {
        return p;
      }
    }
  } else if (isNetworkGEV()) {
    std::map<qelString, qelBetaLikeParameter>::const_iterator node =
        networkGevNodes.find(name);
    if (node != networkGevNodes.end()) {
      *f = qelTRUE;
      return node->second;
    }
    std::map<qelString, qelNetworkGevLinkParameter>::const_iterator link =
        networkGevLinks.find(name);
    if (link != networkGevLinks.end()) {
      *f = qelTRUE;
      return link->second.linkParameter;
    }
  }
  *f = qelFALSE;
  return qelBetaLikeParameter();
}

// ---------------------------------------------------------------------
// Data-file headers.

std::vector<qelString> qelModelSpec::getHeaders() const {
  return headerNames;
}

void qelModelSpec::readDataHeader(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  headerNames.clear();
  headersPerFile.clear();
  // Names already in headerNames: a header may hold many thousands of
  // columns, and a look-up keeps the merge of the files linear.
  std::set<qelString> knownNames;
  unsigned short n = qelFileNames::the()->getNbrSampleFiles();
  headersPerFile.resize(n);
  for (unsigned short i = 0; i < n; ++i) {
    qelString fileName = qelFileNames::the()->getSamFile(i, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    DETAILED_MESSAGE("Read headers in " << fileName);
    // A directory or an unreadable file is not a data file.
    std::ifstream in;
    if (qelFileExists()(fileName)) {
      in.open(fileName.c_str(), std::ios::in | std::ios::binary);
    }
    if (!in.is_open()) {
      err = new qelErrMiscError("Cannot open data file " + fileName);
      WARNING(err->describe());
      return;
    }
    // The header is the first line, split by the same line splitter and
    // on the same blanks as the data rows.
    std::vector<qelString>& names = headersPerFile[i];
    qelLineReader lines(in);
    const char* begin = NULL;
    const char* end = NULL;
    if (lines.nextLine(begin, end)) {
      const char* p = begin;
      while (p < end) {
        while (p < end && qelIsDataBlank(*p)) ++p;
        const char* nameBegin = p;
        while (p < end && !qelIsDataBlank(*p)) ++p;
        if (p > nameBegin) names.push_back(qelString(nameBegin, p));
      }
    }
    in.close();
    if (names.empty()) {
      err = new qelErrMiscError("No column name in the first line of data file " +
                                fileName);
      WARNING(err->describe());
      return;
    }
    // A header written with commas or semicolons reads as one long name,
    // and every column of the model would be undefined: say how the
    // columns are separated instead.
    for (const qelString& name : names) {
      const qelString::size_type at = name.find_first_of(",;");
      if (at == qelString::npos) continue;
      const qelString shown =
          name.size() > 40 ? name.substr(0, 40) + "..." : name;
      err = new qelErrMiscError(
          "Column name \"" + shown + "\" in file [" + fileName +
          "] at line 1 holds a " + (name[at] == ',' ? "comma" : "semicolon") +
          ": the columns of a data file are separated by blanks or tabs");
      WARNING(err->describe());
      return;
    }
    // A name given twice would leave one of its columns unreadable.
    std::map<qelString, unsigned long> columnOfName;
    for (unsigned long c = 0; c < names.size(); ++c) {
      std::pair<std::map<qelString, unsigned long>::iterator, bool> added =
          columnOfName.insert(std::make_pair(names[c], c + 1));
      if (!added.second) {
        std::ostringstream str;
        str << "Data file " << fileName << ": the column name " << names[c]
            << " is given twice, in columns " << added.first->second
            << " and " << (c + 1);
        err = new qelErrMiscError(str.str());
        WARNING(err->describe());
        return;
      }
    }
    for (std::vector<qelString>::const_iterator name = names.begin();
         name != names.end(); ++name) {
      if (knownNames.insert(*name).second) {
        headerNames.push_back(*name);
        addAttribute(*name);
      }
    }
    DETAILED_MESSAGE(names.size() << " headers read in " << fileName);
  }
  DETAILED_MESSAGE("Total number of different headers: "
                   << headerNames.size());
}

void qelModelSpec::setColumns(unsigned long value) { columns.push_back(value); }

// ---------------------------------------------------------------------
// Chained parameter iterators.

void qelModelSpec::rebuildParameterChains() {
  allParametersIterator = qelSequenceIterator<qelBetaLikeParameter>(NULL);
  allModelIterator = qelSequenceIterator<qelBetaLikeParameter>(NULL);
  allBetaIterator = qelSequenceIterator<qelBetaLikeParameter>(NULL);

  DEBUG_MESSAGE("Should be called once");
  allBetaIterator.addIterator(createBetaIterator());

  if (isNL()) {
    allModelIterator.addIterator(createNlNestIterator());
  } else if (isCNL()) {
    allModelIterator.addIterator(createCnlNestIterator());
    allModelIterator.addIterator(createCnlAlphaIterator());
  } else if (isNetworkGEV()) {
    allModelIterator.addIterator(createNetworkNestIterator());
    allModelIterator.addIterator(createNetworkAlphaIterator());
  }

  allParametersIterator.addIterator(&allBetaIterator);
  allParametersIterator.addIterator(&allModelIterator);
  allParametersIterator.addIterator(createScaleIterator());

  chainsModelType = modelType;
  chainsModelTypeDefined = modelTypeDefined;
  parameterChainsBuilt = qelTRUE;
}

// The eight kept iterators over the parameter maps: created at the first
// request, returned again afterwards, released with the store. Each walk
// re-reads its map at first().

namespace {

template <class Iterator, class Item, class Map>
qelIterator<Item>* keptIterator(qelIterator<Item>*& slot, Map* m) {
  if (slot == NULL) {
    slot = new Iterator(m);
  }
  return slot;
}

}  // namespace

qelIterator<qelBetaLikeParameter>* qelModelSpec::createBetaIterator() {
  return keptIterator<qelBetaLikeIterator>(betaIterator, &betas);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createScaleIterator() {
  return keptIterator<qelBetaLikeIterator>(scaleIterator, &scales);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createNlNestIterator() {
  return keptIterator<qelNlNestIterator>(nlNestIterator, &nlNests);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createCnlNestIterator() {
  return keptIterator<qelBetaLikeIterator>(cnlNestIterator, &cnlNests);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createCnlAlphaIterator() {
  return keptIterator<qelCnlAlphaIterator>(cnlAlphaIterator, &cnlAlphas);
}

qelIterator<qelCnlAlphaParameter>* qelModelSpec::createFullCnlAlphaIterator() {
  return keptIterator<qelFullCnlAlphaIterator>(fullCnlAlphaIterator,
                                               &cnlAlphas);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createNetworkNestIterator() {
  return keptIterator<qelBetaLikeIterator>(networkNestIterator,
                                           &networkGevNodes);
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createNetworkAlphaIterator() {
  return keptIterator<qelNetworkAlphaIterator>(networkAlphaIterator,
                                               &networkGevLinks);
}

void qelModelSpec::ensureParameterChains() {
  // The model parameters depend on the model type: a chain filled before
  // the model type was known is filled again.
  if (!parameterChainsBuilt || chainsModelType != modelType ||
      chainsModelTypeDefined != modelTypeDefined) {
    rebuildParameterChains();
  }
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createAllBetaIterator() {
  ensureParameterChains();
  return &allBetaIterator;
}

qelIterator<qelBetaLikeParameter>* qelModelSpec::createAllModelIterator() {
  ensureParameterChains();
  return &allModelIterator;
}

qelIterator<qelBetaLikeParameter>*
qelModelSpec::createAllParametersIterator() {
  ensureParameterChains();
  return &allParametersIterator;
}

// ---------------------------------------------------------------------
// Counts and lookups of the indexed specification.

unsigned long qelModelSpec::getNbrNonFixedBetas() const {
  return nbrNonFixedBetas;
}

unsigned long qelModelSpec::getNbrNonFixedParameters() const {
  return nonFixedParameters.size();
}

unsigned long qelModelSpec::getAltInternalId(const qelString& name) {
  std::map<qelString, qelAlternative>::const_iterator found =
      alternatives.find(name);
  if (found == alternatives.end()) {
    return qelBadId;
  }
  return found->second.internalId;
}

qelBoolean qelModelSpec::isMuFixed() const { return mu.isFixed; }

unsigned long qelModelSpec::getNbrScaleParameters() const {
  return scales.size();
}

unsigned long qelModelSpec::getNbrModelParameters() const {
  if (!modelTypeDefined) {
    return 0;
  }
  switch (modelType) {
    case NL:
      return nlNests.size();
    case CNL:
      return cnlNests.size() + cnlAlphas.size();
    case NetworkGEV:
      // The count belongs to the network GEV model, which is built on
      // request; before that there is none.
      return (networkGevModel == nullptr) ? 0
                                          : networkGevModel->getNbrParameters();
    case OL:
    case BP:
    case MNL:
      return 0;
  }
  return qelBadId;
}

unsigned long qelModelSpec::getNetworkGevNodeId(const qelString& name) const {
  std::map<qelString, qelBetaLikeParameter>::const_iterator found =
      networkGevNodes.find(name);
  if (found == networkGevNodes.end()) {
    return qelBadId;
  }
  return found->second.id;
}

unsigned long qelModelSpec::getIdCnlNestCoef(unsigned long nest) const {
  return nest;
}

unsigned long qelModelSpec::getIdCnlAlpha(unsigned long nest,
                                          unsigned long alt) const {
  if (!indexComputed) {
    FATAL_MESSAGE("Indices have not been computed yet");
  }
  // Indices from data are checked against their tables.
  if (nest + 1 >= cumulIndex.size() || nest >= nonZeroAlphasPerNest.size()) {
    return qelBadId;
  }
  const std::vector<unsigned long>& alts = nonZeroAlphasPerNest[nest];
  for (unsigned long id = cumulIndex[nest]; id < cumulIndex[nest + 1]; ++id) {
    unsigned long pos = id - cumulIndex[nest];
    if (pos < alts.size() && alts[pos] == alt) {
      return id;
    }
  }
  return qelBadId;
}

unsigned long qelModelSpec::getIdFromScaleName(const qelString& name) const {
  if (name.size() <= 5) {
    return 0;
  }
  return std::strtoul(name.c_str() + 5, NULL, 10);
}

qelBoolean qelModelSpec::isPanelData() const {
  return (panelExpr != NULL) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isSampleWeighted() const {
  return (weightExpr != NULL) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isPelmor() const { return hasRegressionModel; }

// ---------------------------------------------------------------------
// Entries of the model file kept until indexing.

void qelModelSpec::setPanelVariables(std::list<qelString>* names) {
  if (names == NULL) {
    WARNING("No random parameter capturing panel effect have been selected");
    return;
  }
  panelVariables = *names;
}

void qelModelSpec::addRatio(const qelString& numerator,
                            const qelString& denominator,
                            const qelString& name) {
  ratios[name] = std::pair<qelString, qelString>(numerator, denominator);
}

void qelModelSpec::addNonLinearUtility(unsigned long userId,
                                       qelArithNode* expr) {
  std::map<unsigned long, qelArithNode*>::iterator found =
      nonLinearUtilities.find(userId);
  if (found != nonLinearUtilities.end()) {
    // The second utility would silently replace the first. The store
    // keeps the refused tree all the same: it was handed over.
    if (found->second != expr) retireExpression(expr);
    std::ostringstream str;
    str << "The generalized utility of alternative " << userId
        << " is given twice: give one utility per alternative";
    WARNING(str.str());
    refuseEntry(str.str());
    return;
  }
  nonLinearUtilities[userId] = expr;
}

void qelModelSpec::addDerivative(unsigned long userId, qelString paramName,
                                 qelArithNode* expr) {
  std::map<qelString, qelArithNode*>& perAlt = utilDerivatives[userId];
  std::map<qelString, qelArithNode*>::iterator found = perAlt.find(paramName);
  if (found != perAlt.end() && found->second != expr) {
    retireExpression(found->second);
  }
  perAlt[paramName] = expr;
}

void qelModelSpec::addConstraintNest(const qelString& first,
                                     const qelString& second,
                                     unsigned long line) {
  constraintNests.push_back(std::pair<qelString, qelString>(first, second));
  constraintNestLines.push_back(line);
}

void qelModelSpec::addConstantProduct(const qelString& firstName,
                                      const qelString& secondName,
                                      qelReal constant) {
  qelConstantProduct record;
  record.firstName = firstName;
  record.secondName = secondName;
  record.constant = constant;
  constantProducts.push_back(record);
}

qelArithNode* qelModelSpec::getNonLinearUtilExpr(unsigned long userId,
                                                 qelError*& /*err*/) {
  std::map<unsigned long, qelArithNode*>::iterator found =
      nonLinearUtilities.find(userId);
  if (found == nonLinearUtilities.end()) {
    return NULL;
  }
  return found->second;
}

qelArithNode* qelModelSpec::getDerivative(unsigned long userId,
                                          const qelString& paramName,
                                          qelError*& /*err*/) {
  std::map<unsigned long, std::map<qelString, qelArithNode*> >::iterator
      alt = utilDerivatives.find(userId);
  if (alt == utilDerivatives.end()) {
    return NULL;
  }
  std::map<qelString, qelArithNode*>::iterator found =
      alt->second.find(paramName);
  if (found == alt->second.end()) {
    return NULL;
  }
  return found->second;
}

qelBoolean qelModelSpec::utilDerivativesAvailableFromUser() const {
  return utilDerivatives.empty() ? qelFALSE : qelTRUE;
}

void qelModelSpec::addNetworkGevNode(const qelString& name,
                                     qelReal defaultValue, qelReal lowerBound,
                                     qelReal upperBound, qelBoolean isFixed) {
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(name, lowerBound, upperBound);
  networkGevNodes[name] =
      makeRecord(name, value, lowerBound, upperBound, isFixed);
}

void qelModelSpec::addNetworkGevLink(const qelString& aNode,
                                     const qelString& bNode,
                                     qelReal defaultValue, qelReal lowerBound,
                                     qelReal upperBound, qelBoolean isFixed,
                                     unsigned long line) {
  qelString name = buildLinkName(aNode, bNode);
  // Two different pairs of nodes (A_B -> C and A -> B_C) must not share one
  // link name; the same pair given again replaces the earlier link.
  std::map<qelString, qelNetworkGevLinkParameter>::const_iterator existing =
      networkGevLinks.find(name);
  if (existing != networkGevLinks.end() &&
      (existing->second.aNodeName != aNode ||
       existing->second.bNodeName != bNode)) {
    qelString text = "Network GEV link " + aNode + " -> " + bNode +
                     " has the same name " + name + " as the link " +
                     existing->second.aNodeName + " -> " +
                     existing->second.bNodeName;
    WARNING(text);
    refuseEntry(text);
    return;
  }
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(name, lowerBound, upperBound);
  qelNetworkGevLinkParameter link;
  link.linkParameter = makeRecord(name, value, lowerBound, upperBound, isFixed);
  link.aNodeName = aNode;
  link.bNodeName = bNode;
  link.line = line;
  networkGevLinks[name] = link;
}

void qelModelSpec::setNumberOfDraws(unsigned long n) {
  nbrOfDraws = n;
  algoNbrOfDraws = n;
}

void qelModelSpec::setAlgoNumberOfDraws(unsigned long n) {
  algoNbrOfDraws = n;
}

unsigned long qelModelSpec::getNumberOfDraws() const { return nbrOfDraws; }

unsigned long qelModelSpec::getAlgoNumberOfDraws() const {
  return qelMin(algoNbrOfDraws, nbrOfDraws);
}

unsigned long qelModelSpec::getRandomAttributeId(const qelString& name,
                                                 qelBoolean* found) const {
  assert(found != NULL);
  std::map<qelString,
           std::pair<qelRandomParameter, qelArithRandom*> >::const_iterator i =
      randomParameters.find(name);
  if (i == randomParameters.end()) {
    *found = qelFALSE;
    return qelBadId;
  }
  *found = qelTRUE;
  return i->second.first.randomAttributeId;
}

qelBoolean qelModelSpec::isIndividualSpecific(const qelString& name) const {
  DEBUG_MESSAGE("Check if " << name << " is individual specific");
  for (std::list<qelString>::const_iterator i = panelVariables.begin();
       i != panelVariables.end(); ++i) {
    if (*i == name) {
      DEBUG_MESSAGE(name << " is panel");
      return qelTRUE;
    }
  }
  DEBUG_MESSAGE(name << " is not panel");
  return qelFALSE;
}

qelArithRandom* qelModelSpec::addRandomExpression(qelArithRandom* node) {
  if (node == NULL) {
    return NULL;
  }
  qelString name =
      buildRandomName(node->getLocationParameter(), node->getScaleParameter());
  std::map<qelString,
           std::pair<qelRandomParameter, qelArithRandom*> >::iterator found =
      randomParameters.find(name);
  if (found != randomParameters.end()) {
    assert(found->second.second != NULL);
    if (found->second.second->getDistribution() == node->getDistribution()) {
      return found->second.second;
    }
    // The second node would have no draws of its own: wherever it stands
    // (linear or generalized utility, expression), the model read would not
    // be the one written, so the entry is refused.
    const qelString text =
        "Random parameter " + name + " cannot have two different distributions";
    WARNING(text);
    refuseEntry(text);
    return NULL;
  }
  qelRandomParameter record;
  record.name = name;
  record.distribution = node->getDistribution();
  // The node now stands for this coefficient in every formula that names
  // it: no tree deletes it, the store does.
  node->setSharedByStore(qelTRUE);
  randomParameters[name] =
      std::pair<qelRandomParameter, qelArithRandom*>(record, node);
  return NULL;
}

void qelModelSpec::addDiscreteParameter(
    const qelString& name, const std::vector<qelThreeStrings>& terms,
    qelError*& err) {
  qelDiscreteParameter record;
  record.name = name;
  qelBoolean fixed = qelTRUE;
  for (std::vector<qelThreeStrings>::const_iterator t = terms.begin();
       t != terms.end(); ++t) {
    if (!t->s2.empty()) {
      err = new qelErrMiscError(
          "Kestrum does not allow discrete distributions to involve random "
          "parameters");
      WARNING(err->describe());
      return;
    }
    std::map<qelString, qelBetaLikeParameter>::iterator massPoint =
        betas.find(t->s1);
    if (massPoint == betas.end()) {
      err = new qelErrMiscError("Parameters " + t->s1 +
                                " used in the definition of " + name +
                                " has not been defined");
      WARNING(err->describe());
      return;
    }
    std::map<qelString, qelBetaLikeParameter>::iterator probability =
        betas.find(t->s3);
    if (probability == betas.end()) {
      err = new qelErrMiscError("Parameter " + t->s3 +
                                " used in the definition of " + name +
                                " has not been defined");
      WARNING(err->describe());
      return;
    }
    if (!massPoint->second.isFixed) {
      fixed = qelFALSE;
    }
    qelDiscreteTerm term;
    term.massPoint = &massPoint->second;
    term.probability = &probability->second;
    record.terms.push_back(term);
  }
  qelBetaLikeParameter p;
  p.name = name;
  p.hasDiscreteDistribution = qelTRUE;
  p.isFixed = fixed;
  betas[name] = p;
  discreteParameters.push_back(record);
}

qelBoolean qelModelSpec::containsDiscreteParameters() const {
  return discreteParameters.empty() ? qelFALSE : qelTRUE;
}

void qelModelSpec::setSnpBaseParameter(const qelString& name) {
  snpBaseParameter = name;
}

void qelModelSpec::addSnpTerm(unsigned short order, const qelString& name) {
  snpTerms.push_back(std::pair<unsigned short, qelString>(order, name));
}

qelBoolean qelModelSpec::applySnpTransform() const {
  return snpTerms.empty() ? qelFALSE : qelTRUE;
}

unsigned short qelModelSpec::numberOfSnpTerms() const {
  return static_cast<unsigned short>(snpTerms.size());
}

void qelModelSpec::addSelectionBiasParameter(unsigned long altId,
                                             const qelString& name) {
  selectionBiasParameters[altId] = name;
}

void qelModelSpec::setGnuplot(const qelString& attribute, qelReal lower,
                              qelReal upper) {
  gnuplotRequested = qelTRUE;
  gnuplotAttribute = attribute;
  gnuplotLowerBound = lower;
  gnuplotUpperBound = upper;
}

void qelModelSpec::addLatexName(const qelString& name, const qelString& text) {
  latexNames[name] = text;
}

qelBoolean qelModelSpec::isParameterName(const qelString& name) const {
  qelBoolean found = qelFALSE;
  getParameter(name, &found);
  // Mu is named so once [Mu] is read; without it, it is still the
  // model's mu (1).
  return (found || scales.count(name) != 0 || name == "Mu") ? qelTRUE
                                                            : qelFALSE;
}

void qelModelSpec::setRegressionObservation(const qelString& name) {
  regressionObservation = name;
  regressionObservationId = qelBadId;
  hasRegressionModel = qelTRUE;
}

void qelModelSpec::setStartingTime(const qelString& name) {
  startingTime = name;
  startingTimeId = qelBadId;
  hasRegressionModel = qelTRUE;
}

namespace {

// A regression sub-model's terms: a copy of the list, and every attribute
// the terms name is marked as used.
void keepRegressionTerms(const std::list<qelUtilTerm>* terms,
                         std::list<qelUtilTerm>& model,
                         std::map<qelString, unsigned long>& usedAttributes) {
  assert(terms != NULL);
  model = *terms;
  for (std::list<qelUtilTerm>::const_iterator t = terms->begin();
       t != terms->end(); ++t) {
    usedAttributes[t->x] = qelBadId;
  }
}

}  // namespace

void qelModelSpec::addAcqRegressionModel(const std::list<qelUtilTerm>* terms) {
  keepRegressionTerms(terms, acqRegressionModel, usedAttributes);
  hasRegressionModel = qelTRUE;
}

void qelModelSpec::addValRegressionModel(const std::list<qelUtilTerm>* terms) {
  keepRegressionTerms(terms, valRegressionModel, usedAttributes);
  hasRegressionModel = qelTRUE;
}

void qelModelSpec::setAcqSigma(const qelString& name) { acqSigmaName = name; }

void qelModelSpec::setValSigma(const qelString& name) { valSigmaName = name; }

void qelModelSpec::setDurationParameter(const qelString& name) {
  durationParameterName = name;
}

// ---------------------------------------------------------------------
// Completion after reading.

void qelModelSpec::createExpressionForOne() {
  qelString one = qelParameters::the()->getgevOne();
  if (getAttributeId(one) != qelBadId) {
    return;
  }
  qelArithConstant* constant = new qelArithConstant(NULL);
  constant->setValue(1.0);
  qelError* err = NULL;
  addExpression(one, constant, err);
  if (err != NULL) {
    // The constant was not stored: it stays with the store all the same.
    retireExpression(constant);
    delete err;
  }
}

void qelModelSpec::addExpressionLoop(const qelString& name, qelArithNode* expr,
                                     qelLoop* loop, qelError*& err) {
  if (expr == NULL || loop == NULL) {
    err = new qelErrNullPointer(expr == NULL ? "qelArithNode" : "qelLoop");
    WARNING(err->describe());
    return;
  }
  // The counter is a signed 32-bit number; a step that cannot bring it past
  // the upper end would never stop, and an empty variable name cannot be
  // replaced.
  if (loop->variable.empty()) {
    err = new qelErrMiscError("Loop of expression " + name +
                              " has no loop variable");
    WARNING(err->describe());
    return;
  }
  long lower = static_cast<int>(loop->lower);
  long upper = static_cast<int>(loop->upper);
  long step = static_cast<int>(loop->step);
  if (lower != loop->lower || upper != loop->upper || step != loop->step) {
    std::ostringstream str;
    str << "Loop of expression " << name << " over " << loop->variable
        << ": bounds and step must be 32-bit integers";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  if (lower <= upper && step <= 0) {
    std::ostringstream str;
    str << "Loop of expression " << name << " over " << loop->variable
        << " from " << lower << " to " << upper << " with step " << step
        << " never reaches its end";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  if (lower <= upper &&
      static_cast<unsigned long>((upper - lower) / step) >= largestUserNumber) {
    std::ostringstream str;
    str << "Loop of expression " << name << " over " << loop->variable
        << " from " << lower << " to " << upper << " with step " << step
        << " has more than " << largestUserNumber << " values";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  for (long v = lower; v <= upper; v += step) {
    std::ostringstream valueText;
    valueText << v;
    qelString entryName = name;
    replaceAll(&entryName, loop->variable, valueText.str());
    qelArithNode* copy = expr->getDeepCopy(err);
    if (err != NULL) {
      WARNING(err->describe());
      if (copy != NULL && !copy->isSharedByStore()) {
        delete copy;
      }
      return;
    }
    if (copy == NULL) {
      err = new qelErrNullPointer("qelArithNode");
      WARNING(err->describe());
      return;
    }
    copy->replaceInLiterals(loop->variable, valueText.str());
    addExpression(entryName, copy, err);
    if (err != NULL) {
      // Not stored: the copy has no other owner.
      WARNING(err->describe());
      if (!copy->isSharedByStore()) {
        delete copy;
      }
      return;
    }
  }
}

// The store keeps copies of the reader's lists of nonlinear constraints
// and owns their expressions; the caller keeps its list.

namespace {

// Replaces a kept list by a copy of l; the expressions of the old list
// that the new one does not hold are released.
void replaceConstraintList(
    std::shared_ptr<std::list<qelNonLinearConstraint> >& kept,
    const std::list<qelNonLinearConstraint>& l) {
  std::shared_ptr<std::list<qelNonLinearConstraint> > old = kept;
  kept = std::make_shared<std::list<qelNonLinearConstraint> >(l);
  if (old == nullptr) return;
  std::set<qelArithNode*> keptNodes;
  for (const qelNonLinearConstraint& c : *kept) {
    keptNodes.insert(c.getExpressionNode());
  }
  std::set<qelArithNode*> released;
  for (const qelNonLinearConstraint& c : *old) {
    qelArithNode* e = c.getExpressionNode();
    if (e == NULL || keptNodes.count(e) != 0 || released.count(e) != 0 ||
        e->isSharedByStore()) {
      continue;
    }
    released.insert(e);
    delete e;
  }
}

}  // namespace

void qelModelSpec::setListNonLinearEqualityConstraints(
    std::list<qelNonLinearConstraint>* l) {
  if (l != NULL) {
    replaceConstraintList(nonLinearEqualityConstraints, *l);
  }
}

void qelModelSpec::setListNonLinearInequalityConstraints(
    std::list<qelNonLinearConstraint>* l) {
  if (l != NULL) {
    replaceConstraintList(nonLinearInequalityConstraints, *l);
  }
}
