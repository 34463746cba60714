// The model specification store: construction, teardown and ownership, the
// refused entries and the model type flag, the lookups the expression nodes
// rely on, the data-file headers, and the counts and lookups of the indexed
// specification. The store's other parts are in the qelModelSpec*.cpp
// beside it: among them the entries of the model file kept until indexing
// (qelModelSpecEntries.cpp) and the chained parameter iterators
// (qelModelSpecParameterChains.cpp).

#include "qelModelSpec.h"
#include "qelNetworkGevModel.h"

#include <cassert>
#include <map>
#include <set>
#include <sstream>

#include "qelArithAttribute.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelArithVariable.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileExists.h"
#include "qelFileNames.h"
#include "qelLineReader.h"
#include "qelNonLinearConstraint.h"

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
      syntaxError(NULL) {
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

qelString qelModelSpec::entryPlace(unsigned long line) const {
  if (line == 0 || modelFileName.empty()) return qelString();
  std::ostringstream str;
  str << " of file [" << modelFileName << "] at line " << line;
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

