// The index computation pass of the model specification: after reading it
// links the named expressions, checks every section against the others,
// numbers the used attributes and the parameters, lays out the estimation
// vector and binds every table that the estimation reads by number. Also
// the conversions between the estimation vector and the parameter records,
// and the cross-nested id translations.

#include <algorithm>
#include <cassert>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "qelOneZhengFosgerau.h"
#include "qelParameters.h"
#include "qelValueVariables.h"

namespace {

// Stores a new error with `text` in `err` and reports it.
void fail(qelError*& err, const qelString& text) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}

// The text form of an expression, for messages.
qelString textOf(const qelArithNode* expr) {
  std::ostringstream str;
  if (expr != NULL) {
    str << *expr;
  }
  return str.str();
}

// Numbers one parameter of a family: its id, and, when free, its place in
// the estimation vector; a fixed one publishes its starting value under
// `publishedName` so that expressions can read it by name.
void numberParameter(qelBetaLikeParameter& p, qelBoolean isFree,
                     unsigned long& nextId, unsigned long& nextIndex,
                     std::vector<qelBetaLikeParameter*>& freeList,
                     const qelString& publishedName) {
  p.id = nextId++;
  if (isFree) {
    p.index = nextIndex++;
    freeList.push_back(&p);
  } else if (p.isFixed) {
    qelValueVariables::the()->setValue(publishedName, p.defaultValue);
  }
}

}  // namespace

// ---------------------------------------------------------------------
// The pass.

void qelModelSpec::computeIndex(qelError*& err) {
  // A pass over a specification that an earlier pass indexed starts from
  // scratch, so that no parameter stands twice in the free list.
  clearIndexing();

  linkNamedExpressions(err);
  if (err != NULL) return;

  std::vector<qelString> literals;
  collectLiterals(&literals, err);
  if (err != NULL) return;
  assignUsedAttributeIds(literals);
  literals.clear();
  linkDiscreteParameters(err);
  if (err != NULL) return;

  unsigned long nextIndex = 0;
  assignParameterIds(nextIndex);
  assignCnlIds(nextIndex, err);
  if (err != NULL) return;
  assignNetworkGevIds(nextIndex);
  checkNetworkGevGraph(err);
  if (err != NULL) return;
  sizeValueVectors();

  // Every nonlinear constraint is a function of the estimation vector:
  // each estimated parameter's leaves read their entry of it.
  for (const auto& list :
       {nonLinearEqualityConstraints, nonLinearInequalityConstraints}) {
    if (list == nullptr) continue;
    for (qelNonLinearConstraint& c : *list) {
      c.setDimension(getNbrNonFixedParameters());
      for (const qelBetaLikeParameter* p : nonFixedParameters) {
        c.setVariable(p->name, p->index);
      }
    }
  }

  bindRandomParameters(err);
  if (err != NULL) return;
  bindUtilityTerms(err);
  if (err != NULL) return;
  checkNestAlternatives(err);
  if (err != NULL) return;
  expandExpressions(err);
  if (err != NULL) return;
  refuseRandomCoefficientsInExpressions(err);
  if (err != NULL) return;

  // The chains follow the parameter maps as they now stand (the network
  // GEV step may have added nodes).
  rebuildParameterChains();
  sharedBetaIterator = createAllBetaIterator();
  if (sharedBetaIterator == NULL) {
    err = new qelErrNullPointer("qelIterator<qelBetaLikeParameter>");
    WARNING(err->describe());
    return;
  }

  bindSelectionBias(err);
  if (err != NULL) return;
  bindSnpAndOrdinalLogit(err);
  if (err != NULL) return;
  bindRegressionAndGevParameter(err);
  if (err != NULL) return;

  indexComputed = qelTRUE;
}

void qelModelSpec::analyseRowConstantSubtrees() {
  if (!altIdsComputed) compute_altIdToInternalId();
  std::vector<qelRowConstantSubtrees::qelFormula> formulas;
  for (const auto& u : nonLinearUtilities) {
    if (u.second == NULL) continue;
    // An alternative that is not known (refused elsewhere) reads its parts
    // in every row.
    std::map<unsigned long, unsigned long>::const_iterator alt =
        altIdToInternalId.find(u.first);
    formulas.push_back(std::make_pair(
        u.second, (alt != altIdToInternalId.end()) ? alt->second : qelBadId));
  }
  // The derivatives written that an evaluation reads, which the rows may
  // compute as they compute the utilities' parts.
  std::vector<qelRowConstantSubtrees::qelFormula> derivatives;
  for (const auto& d : utilDerivatives) {
    std::map<unsigned long, unsigned long>::const_iterator alt =
        altIdToInternalId.find(d.first);
    for (const auto& entry : d.second) {
      if (entry.second == NULL || !isDerivativeRead(d.first, entry.first)) {
        continue;
      }
      derivatives.push_back(std::make_pair(
          entry.second,
          (alt != altIdToInternalId.end()) ? alt->second : qelBadId));
    }
  }
  rowConstantSubtrees.analyse(formulas, usedAttributes.size(), derivatives);
}

// Every discrete parameter's record points at its own coefficient in the
// beta map, so that the mixture reads the coefficient's id from the record
// instead of looking the name up.
void qelModelSpec::linkDiscreteParameters(qelError*& err) {
  for (qelDiscreteParameter& d : discreteParameters) {
    std::map<qelString, qelBetaLikeParameter>::iterator found =
        betas.find(d.name);
    if (found == betas.end()) {
      d.parameter = NULL;
      fail(err, "Parameter " + d.name + " is unknown");
      return;
    }
    d.parameter = &found->second;
  }
}

void qelModelSpec::clearIndexing() {
  indexComputed = qelFALSE;
  // The gradient gathering takes the slots of the free parameters again at
  // its first call after a pass.
  firstGradientCall = qelTRUE;
  nonFixedParameters.clear();
  nbrNonFixedBetas = 0;

  auto unset = [](qelBetaLikeParameter& p) {
    p.id = qelBadId;
    p.index = qelBadId;
  };
  for (auto& e : betas) unset(e.second);
  for (auto& e : scales) unset(e.second);
  unset(mu);
  for (auto& e : nlNests) unset(e.second.nestCoef);
  for (auto& e : cnlNests) unset(e.second);
  for (auto& e : cnlAlphas) unset(e.second.alpha);
  for (auto& e : networkGevNodes) unset(e.second);
  for (auto& e : networkGevLinks) unset(e.second.linkParameter);
  // A graph built over the former ids would read the wrong positions.
  networkGevModel.reset();

  nonZeroAlphasPerAlt.clear();
  nonZeroAlphasPerNest.clear();
  cumulIndex.clear();
  for (auto& it : nonZeroAlphaAltIterators) delete it;
  nonZeroAlphaAltIterators.clear();
  for (auto& it : nonZeroAlphaNestIterators) delete it;
  nonZeroAlphaNestIterators.clear();

  sharedBetaIterator = NULL;
  // The formulas are bound again: their parts are found again once they
  // are.
  rowConstantSubtrees.clear();
  for (const auto& u : nonLinearUtilities) {
    if (u.second != NULL) qelRowConstantSubtrees::unmark(u.second);
  }
  selectionBiasBetas.clear();
  snpOrders.clear();
  snpCoefficients.clear();
  snpCoefficientIds.clear();
  ordinalLogitThresholds.clear();
  regressionObservationId = qelBadId;
  startingTimeId = qelBadId;
  acqSigma = NULL;
  valSigma = NULL;
  durationParameter = NULL;
  mgevParameter = NULL;
}

// Every named expression is linked to the named expressions and data
// columns it names. One whose own tree names it (and that is no data
// column) is recursive. Rings of several expressions are refused by the
// linking itself.
void qelModelSpec::linkNamedExpressions(qelError*& err) {
  // The linking may add column leaves to the map: map iterators stay valid.
  for (std::map<qelString, qelArithNode*>::iterator i =
           namedExpressions.begin();
       i != namedExpressions.end(); ++i) {
    qelArithNode* tree = i->second;
    if (tree == NULL) continue;
    // The tree's own names (the links are not followed) are checked before
    // linking, which refuses a tree that leads back to itself with a
    // message of its own.
    std::vector<qelString> names;
    tree->getLiterals(&names, NULL, qelFALSE, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    if (std::find(names.begin(), names.end(), i->first) == names.end() ||
        isHeader(i->first)) {
      tree->expand(err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      continue;
    }
    std::ostringstream str;
    str << "Expression " << i->first << "=" << textOf(tree)
        << " contains a recursive statement.List of literals: ";
    for (std::vector<qelString>::const_iterator n = names.begin();
         n != names.end(); ++n) {
      str << *n << " ";
    }
    fail(err, str.str());
    return;
  }
}

// The names used by the per-row expressions, the generalized utilities, the
// derivatives that an evaluation reads (their names of the rows) and the
// Zheng-Fosgerau test expressions, in this order, duplicates kept.
void qelModelSpec::collectLiterals(std::vector<qelString>* literals,
                                   qelError*& err) {
  qelArithNode* const perRow[] = {choiceExpr, aggLastExpr, aggWeightExpr,
                                  weightExpr, panelExpr,   excludeExpr,
                                  groupExpr};
  for (qelArithNode* expr : perRow) {
    if (expr == NULL) continue;
    expr->getLiterals(literals, NULL, qelFALSE, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  for (std::map<unsigned long, qelArithNode*>::const_iterator u =
           nonLinearUtilities.begin();
       u != nonLinearUtilities.end(); ++u) {
    if (u->second == NULL) continue;
    u->second->getLiterals(literals, NULL, qelFALSE, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
  // Then the names of the rows that the derivatives read, which each row
  // computes as it computes those of the utilities: a derivative may read
  // a column or a named expression that no utility reads.
  for (const auto& alt : utilDerivatives) {
    for (const auto& d : alt.second) {
      if (d.second == NULL || !isDerivativeRead(alt.first, d.first)) continue;
      std::vector<qelString> names;
      d.second->getLiterals(&names, NULL, qelFALSE, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      for (const qelString& name : names) {
        if (!isDerivativeParameterName(name)) literals->push_back(name);
      }
    }
  }
  // Then the expressions of the Zheng-Fosgerau tests, in definition order;
  // a test on the probability of an alternative has none.
  if (zhengFosgerauTests) {
    for (const qelOneZhengFosgerau& test : *zhengFosgerauTests) {
      if (test.isProbability()) continue;
      test.expression->getLiterals(literals, NULL, qelFALSE, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
}

// Every literal that is no parameter is a used attribute; the used
// attributes are numbered in byte order of their names, and the
// generalized utilities and per-row expressions read them at those ids.
void qelModelSpec::assignUsedAttributeIds(
    const std::vector<qelString>& literals) {
  for (std::vector<qelString>::const_iterator name = literals.begin();
       name != literals.end(); ++name) {
    qelBoolean found = qelFALSE;
    getIndexFromName(*name, &found);
    if (found) continue;
    if (getAttributeId(*name) == qelBadId) {
      addAttribute(*name);
    }
    usedAttributes.insert(std::make_pair(*name, qelBadId));
  }
  if (isMixedLogit()) {
    usedAttributes.insert(
        std::make_pair(qelParameters::the()->getgevOne(), qelBadId));
  }

  unsigned long nextId = 0;
  for (auto& a : usedAttributes) {
    a.second = nextId++;
  }

  qelArithNode* const perRow[] = {choiceExpr, aggLastExpr, aggWeightExpr,
                                  weightExpr, panelExpr,   excludeExpr,
                                  groupExpr};
  for (const auto& a : usedAttributes) {
    for (auto& u : nonLinearUtilities) {
      bindAttributeInTree(u.second, a.first, a.second);
    }
    if (zhengFosgerauTests) {
      for (qelOneZhengFosgerau& test : *zhengFosgerauTests) {
        if (test.isProbability()) continue;
        // A test on one bare attribute reads it from each observation, as
        // an attribute below an operator does; the store keeps the new
        // leaf, as it keeps the expressions of the tests.
        qelArithNode* bound = qelArithNode::setAttributeOfTree(
            test.expression, a.first, a.second);
        if (bound != test.expression) {
          adoptExpression(bound);
          test.expression = bound;
        }
      }
    }
    for (qelArithNode* expr : perRow) {
      if (expr != NULL) expr->setAttribute(a.first, a.second);
    }
  }
}

void qelModelSpec::bindAttributeInTree(qelArithNode*& tree,
                                       const qelString& name,
                                       unsigned long attrId) {
  qelArithNode* bound = qelArithNode::setAttributeOfTree(tree, name, attrId);
  if (bound != tree) {
    retireExpression(tree);
    tree = bound;
  }
}

bool qelModelSpec::isDerivativeParameterName(const qelString& name) const {
  return isParameterName(name) || name == "MU";
}

bool qelModelSpec::isDerivativeRead(unsigned long userId,
                                    const qelString& paramName) const {
  const std::map<unsigned long, qelArithNode*>::const_iterator u =
      nonLinearUtilities.find(userId);
  return u != nonLinearUtilities.end() && u->second != NULL &&
         betas.count(paramName) != 0;
}

// Ids and estimation-vector indices of the betas, the group scales, mu
// and the nested-logit nests. For a cross-nested model the incidence
// tables are sized first.
void qelModelSpec::assignParameterIds(unsigned long& nextIndex) {
  if (isCNL()) {
    const unsigned long nbrAlts = getNbrAlternatives();
    const unsigned long nbrNests = cnlNests.size();
    nonZeroAlphasPerAlt.assign(nbrAlts, std::vector<unsigned long>());
    nonZeroAlphaNestIterators.assign(nbrAlts, NULL);
    nonZeroAlphasPerNest.assign(nbrNests, std::vector<unsigned long>());
    nonZeroAlphaAltIterators.assign(nbrNests, NULL);
    cumulIndex.assign(nbrNests + 1, 0);
  }

  nextIndex = 0;
  unsigned long nextId = 0;
  for (auto& e : betas) {
    qelBetaLikeParameter& p = e.second;
    numberParameter(p, !p.isFixed && !p.hasDiscreteDistribution, nextId,
                    nextIndex, nonFixedParameters, p.name);
  }
  nbrNonFixedBetas = nonFixedParameters.size();

  nextId = 0;
  for (auto& e : scales) {
    qelBetaLikeParameter& p = e.second;
    numberParameter(p, !p.isFixed, nextId, nextIndex, nonFixedParameters,
                    p.name);
  }

  // Mu has no value vector, hence no id; a fixed mu is published as "MU".
  if (!mu.isFixed) {
    mu.index = nextIndex++;
    nonFixedParameters.push_back(&mu);
  } else {
    qelValueVariables::the()->setValue("MU", mu.defaultValue);
  }

  if (isNL()) {
    nextId = 0;
    for (auto& e : nlNests) {
      qelBetaLikeParameter& p = e.second.nestCoef;
      numberParameter(p, !p.isFixed, nextId, nextIndex, nonFixedParameters,
                      p.name);
    }
  }
}

// Cross-nested model: the nest coefficients take the ids 0 to N-1 in byte
// order of the nest names; the alphas follow nest by nest (nest-id order)
// and, within a nest, by increasing internal id of the alternative. Their
// order in the alpha map (keyed by nest name, "_" and alternative name) is
// not used for numbering: with nests N and N1 the key "N1_x" sorts before
// "N_x", and the likelihood reads the alphas of nest k at the ids from
// cumulIndex[k] on.
void qelModelSpec::assignCnlIds(unsigned long& nextIndex, qelError*& err) {
  if (!isCNL()) return;

  unsigned long nextId = 0;
  for (auto& e : cnlNests) {
    qelBetaLikeParameter& p = e.second;
    if (p.isFixed) {
      DEBUG_MESSAGE("Set = " << p.name << "=" << p.defaultValue);
    }
    numberParameter(p, !p.isFixed, nextId, nextIndex, nonFixedParameters,
                    p.name);
  }
  DEBUG_MESSAGE("Set alphas CNL");
  const unsigned long firstAlphaId = nextId;

  struct Placed {
    unsigned long nest;
    unsigned long alt;
    qelBetaLikeParameter* alpha;
  };
  std::vector<Placed> placed;
  for (auto& e : cnlAlphas) {
    qelCnlAlphaParameter& record = e.second;
    std::map<qelString, qelBetaLikeParameter>::const_iterator nest =
        cnlNests.find(record.nestName);
    const unsigned long k = (nest == cnlNests.end()) ? qelBadId : nest->second.id;
    std::map<qelString, qelAlternative>::const_iterator alt =
        alternatives.find(record.altName);
    const unsigned long a =
        (alt == alternatives.end()) ? qelBadId : alt->second.internalId;
    const qelBoolean altBad = (a >= nonZeroAlphasPerAlt.size());
    if (altBad || k >= nonZeroAlphasPerNest.size()) {
      WARNING("Error in processing " << e.first);
      WARNING("Check the order of the names in section [CNLAlpha] of "
              << qelFileNames::the()->getModFile());
      WARNING("--> Make sure the name of the alternative is followed by nest "
              "name");
      if (altBad) {
        err = new qelErrOutOfRange<unsigned long>(
            a, 0, nonZeroAlphasPerAlt.size() - 1);
      } else {
        err = new qelErrOutOfRange<unsigned long>(
            k, 0, nonZeroAlphasPerNest.size() - 1);
      }
      WARNING(err->describe());
      return;
    }
    Placed p = {k, a, &record.alpha};
    placed.push_back(p);
  }
  std::sort(placed.begin(), placed.end(),
            [](const Placed& x, const Placed& y) {
              return (x.nest != y.nest) ? (x.nest < y.nest) : (x.alt < y.alt);
            });

  for (const Placed& p : placed) {
    nonZeroAlphasPerAlt[p.alt].push_back(p.nest);
    nonZeroAlphasPerNest[p.nest].push_back(p.alt);
    numberParameter(*p.alpha, !p.alpha->isFixed, nextId, nextIndex,
                    nonFixedParameters, p.alpha->name);
  }

  cumulIndex[0] = firstAlphaId;
  for (unsigned long k = 0; k < nonZeroAlphasPerNest.size(); ++k) {
    cumulIndex[k + 1] = cumulIndex[k] + nonZeroAlphasPerNest[k].size();
  }

  // An alternative in no nest has no term in the generating function: its
  // probability would be 0 at every point.
  for (const auto& e : alternatives) {
    const qelAlternative& alt = e.second;
    if (alt.internalId < nonZeroAlphasPerAlt.size() &&
        nonZeroAlphasPerAlt[alt.internalId].empty()) {
      std::ostringstream str;
      str << "Alternative " << e.first << " (id " << alt.userId
          << ") has no alpha in any nest of the cross-nested logit model";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
  }
}

// Network GEV model: every alternative is a node (fixed at 1.0 unless the
// file lists it); the nodes but the root, then the links, get their ids and
// indices.
void qelModelSpec::assignNetworkGevIds(unsigned long& nextIndex) {
  if (!isNetworkGEV()) return;
  for (std::map<qelString, qelAlternative>::const_iterator alt =
           alternatives.begin();
       alt != alternatives.end(); ++alt) {
    if (networkGevNodes.find(alt->first) != networkGevNodes.end()) continue;
    qelBetaLikeParameter node;
    node.name = alt->first;
    node.defaultValue = 1.0;
    node.lowerBound = 1.0;
    node.upperBound = 1.0;
    node.isFixed = qelTRUE;
    node.hasDiscreteDistribution = qelFALSE;
    node.estimated = 1.0;
    networkGevNodes[alt->first] = node;
  }
  unsigned long nextId = 0;
  for (auto& e : networkGevNodes) {
    if (e.first == rootNodeName) continue;
    qelBetaLikeParameter& p = e.second;
    numberParameter(p, !p.isFixed, nextId, nextIndex, nonFixedParameters,
                    p.name);
  }
  for (auto& e : networkGevLinks) {
    qelBetaLikeParameter& p = e.second.linkParameter;
    numberParameter(p, !p.isFixed, nextId, nextIndex, nonFixedParameters,
                    p.name);
  }
}

void qelModelSpec::sizeValueVectors() {
  bumpParameterGeneration();
  betaValues.resize(betas.size(), 0.0);
  if (isNL()) {
    modelParameterValues.resize(nlNests.size(), 0.0);
  }
  if (isCNL()) {
    modelParameterValues.resize(cnlNests.size() + cnlAlphas.size(), 0.0);
  }
  if (isNetworkGEV()) {
    modelParameterValues.resize(networkGevNodes.size() + networkGevLinks.size(),
                                0.0);
  }
  scaleValues.resize(scales.size(), 0.0);
}

// Each random coefficient is tied to its location and scale betas; the
// panel declarations are checked against the random coefficients, and the
// masses at zero are given.
void qelModelSpec::bindRandomParameters(qelError*& err) {
  for (auto& e : randomParameters) {
    const qelString& name = e.first;
    qelRandomParameter& record = e.second.first;
    qelArithRandom* node = e.second.second;
    if (node == NULL) {
      err = new qelErrNullPointer("qelArithRandom");
      WARNING(err->describe());
      return;
    }
    const qelString location = node->getLocationParameter();
    std::map<qelString, qelBetaLikeParameter>::iterator loc =
        betas.find(location);
    if (loc == betas.end()) {
      fail(err, "Unknown parameter " + location +
                    " defined in random parameter " + name);
      return;
    }
    const qelString scale = node->getScaleParameter();
    std::map<qelString, qelBetaLikeParameter>::iterator sc = betas.find(scale);
    if (sc == betas.end()) {
      fail(err, "Unknown parameter " + scale +
                    " defined in random parameter " + name);
      return;
    }
    record.locationParameter = &loc->second;
    record.scaleParameter = &sc->second;

    // A coefficient listed in [PanelData] is drawn once per individual.
    record.isPanel =
        (std::find(panelVariables.begin(), panelVariables.end(), name) !=
         panelVariables.end())
            ? qelTRUE
            : qelFALSE;
    if (record.isPanel) {
      DEBUG_MESSAGE(name << " is for panel");
    }
    if (panelExpr != NULL && panelVariables.empty()) {
      fail(err, "User Id [" + textOf(panelExpr) +
                    "] has been defined for panel data, but no effect "
                    "variable has been included");
      return;
    }
    for (std::list<qelString>::const_iterator p = panelVariables.begin();
         p != panelVariables.end(); ++p) {
      if (randomParameters.find(*p) == randomParameters.end()) {
        fail(err, "Panel variable " + *p + " is unknown ");
        return;
      }
    }

    // Only the first entry of a name counts.
    for (std::list<std::pair<qelString, qelReal> >::const_iterator m =
             massAtZeroEntries.begin();
         m != massAtZeroEntries.end(); ++m) {
      if (m->first == name) {
        if (m->second > 0.0) {
          record.massAtZero = m->second;
        }
        break;
      }
    }
  }
}

// Each term of a linear utility gets the id of its beta (a random term
// keeps its own) and the used-attribute id of its attribute, which must be
// a data column or a named expression. The availability of each
// alternative must be one too (an ordinal logit has none: its choice is
// an interval).
void qelModelSpec::bindUtilityTerms(qelError*& err) {
  for (auto& alt : alternatives) {
    if (!isOL()) {
      getAvailExpr(alt.second.userId, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
    for (auto& term : alt.second.linearUtility) {
      // Both errors say where the term stands in the model file.
      if (!term.isRandom) {
        term.betaId = getBetaId(term.beta, err);
        if (err != NULL) {
          err->setComment(err->getComment() + entryLocation(term.line));
          WARNING(err->describe());
          return;
        }
      }
      qelBoolean found = qelFALSE;
      term.xId = getUsedAttributeId(term.x, &found);
      if (!found || (!isHeader(term.x) &&
                     namedExpressions.find(term.x) == namedExpressions.end())) {
        fail(err, "Attribute " + term.x + " undefined" +
                      entryLocation(term.line));
        return;
      }
    }
  }
}

// The named expressions receive attribute leaves for the attributes of the
// specification and are linked again; then the per-row expressions are
// linked to the named expressions.
//
// The attribute leaves carry the used-attribute ids, the numbering of the
// observations' attribute vectors that every other expression uses; an
// attribute that is no used attribute has no place in those vectors and
// its leaves read the named value of the data row.
void qelModelSpec::expandExpressions(qelError*& err) {
  for (std::map<qelString, qelArithNode*>::iterator i =
           namedExpressions.begin();
       i != namedExpressions.end(); ++i) {
    if (i->second == NULL) continue;
    for (std::vector<qelString>::const_iterator name = attributeNames.begin();
         name != attributeNames.end(); ++name) {
      qelBoolean used = qelFALSE;
      const unsigned long id = getUsedAttributeId(*name, &used);
      i->second->setAttribute(*name, id);
      i->second->expand(err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
    }
  }
  qelArithNode* const perRow[] = {choiceExpr, aggLastExpr, aggWeightExpr,
                                  weightExpr, panelExpr,   excludeExpr,
                                  groupExpr};
  for (qelArithNode* expr : perRow) {
    if (expr == NULL) continue;
    expr->expand(err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
  }
}

// [SelectionBias] is refused for the models it does not fit; otherwise
// each entry is bound to its beta, by internal index of the alternative.
void qelModelSpec::bindSelectionBias(qelError*& err) {
  if (selectionBiasParameters.empty()) return;
  if (isMNL()) {
    fail(err,
         "The correction for selection bias is captured by the constants for "
         "MNL. The section [SelectionBias] is designed for other GEV models. "
         "Just make sure you have a full set of constants and  remove section "
         "[SelectionBias]");
    return;
  }
  if (isMixedLogit()) {
    fail(err,
         "The correction for selection bias is valid for GEV models only. Not "
         "for mixtures of GEV. Pls remove section [SelectionBias]");
    return;
  }
  if (isPanelData()) {
    fail(err,
         "The correction for selection bias is not yet implemented for panel "
         "data models. Sorry.");
    return;
  }
  const unsigned long nbrAlts = getNbrAlternatives();
  selectionBiasBetas.assign(nbrAlts, NULL);
  for (std::map<unsigned long, qelString>::const_iterator e =
           selectionBiasParameters.begin();
       e != selectionBiasParameters.end(); ++e) {
    const unsigned long k = getAltInternalId(e->first, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    if (k >= nbrAlts) {
      // Never written outside its table, whatever the model type.
      std::ostringstream str;
      str << "Alternative " << e->first << " is unknown";
      fail(err, str.str());
      return;
    }
    std::map<qelString, qelBetaLikeParameter>::iterator beta =
        betas.find(e->second);
    if (beta == betas.end()) {
      fail(err, "Beta parameter " + e->second + " not found");
      return;
    }
    selectionBiasBetas[k] = &beta->second;
  }
}

// SNP terms: their orders, coefficient records and ids by term number;
// ordinal-logit thresholds: the record of each interval.
void qelModelSpec::bindSnpAndOrdinalLogit(qelError*& err) {
  DEBUG_MESSAGE("Check for SNP");
  if (applySnpTransform()) {
    DEBUG_MESSAGE("YES___ SNP:" << snpBaseParameter);
    // Only a panel model draws some coefficients once per individual: the
    // test applies there. Without panel data every coefficient qualifies.
    if (isPanelData() && !isIndividualSpecific(snpBaseParameter)) {
      // readFile reports this one.
      err = new qelErrMiscError(
          "In a panel data setting, only individual specific parameters can "
          "be tested with the SNP approach. Parameter " +
          snpBaseParameter + " must appear in the [PanelData] section");
      return;
    }
    const unsigned short n = numberOfSnpTerms();
    snpOrders.assign(n, 0);
    snpCoefficients.assign(n, NULL);
    unsigned short k = 0;
    for (std::list<std::pair<unsigned short, qelString> >::const_iterator t =
             snpTerms.begin();
         t != snpTerms.end() && k < n; ++t, ++k) {
      snpOrders[k] = t->first;
      std::map<qelString, qelBetaLikeParameter>::iterator beta =
          betas.find(t->second);
      if (beta == betas.end()) {
        fail(err, "Coefficient " + t->second +
                      " is used for a SNP term, but not defined in section "
                      "[Beta]");
        return;
      }
      snpCoefficients[k] = &beta->second;
      snpCoefficientIds.push_back(beta->second.id);
    }
  }

  for (std::map<unsigned long, qelString>::const_iterator t =
           ordinalLogitThresholdNames.begin();
       t != ordinalLogitThresholdNames.end(); ++t) {
    std::map<qelString, qelBetaLikeParameter>::iterator beta =
        betas.find(t->second);
    if (beta == betas.end()) {
      fail(err, "Unknown parameter for Ordinal Logit: " + t->second);
      return;
    }
    ordinalLogitThresholds[t->first] = &beta->second;
  }
}

// The regression sub-model's names (only when it is declared), then the
// parameter of [GeneralizedExtremeValue].
void qelModelSpec::bindRegressionAndGevParameter(qelError*& err) {
  if (isPelmor()) {
    DEBUG_MESSAGE("---> regressionObservation = " << regressionObservation);
    auto usedId = [this, &err](const qelString& name) {
      qelBoolean found = qelFALSE;
      unsigned long id = getUsedAttributeId(name, &found);
      if (!found) {
        fail(err, "Attribute " + name + " undefined");
      }
      return id;
    };
    regressionObservationId = usedId(regressionObservation);
    if (err != NULL) return;
    DEBUG_MESSAGE("---> startingtime = " << startingTime);
    startingTimeId = usedId(startingTime);
    if (err != NULL) return;
    std::list<qelUtilTerm>* const models[] = {&acqRegressionModel,
                                              &valRegressionModel};
    for (std::list<qelUtilTerm>* model : models) {
      for (auto& term : *model) {
        term.betaId = getBetaId(term.beta, err);
        if (err != NULL) {
          WARNING(err->describe());
          return;
        }
        term.xId = usedId(term.x);
        if (err != NULL) return;
      }
    }
    auto findBeta = [this](const qelString& name) -> qelBetaLikeParameter* {
      std::map<qelString, qelBetaLikeParameter>::iterator beta =
          betas.find(name);
      if (beta == betas.end()) {
        WARNING("**** No parameter " << name << " has been defined");
        return NULL;
      }
      return &beta->second;
    };
    durationParameter = findBeta(durationParameterName);
    acqSigma = findBeta(acqSigmaName);
    valSigma = findBeta(valSigmaName);
  }

  mgevParameter = NULL;
  if (!mgevParameterName.empty()) {
    std::map<qelString, qelBetaLikeParameter>::iterator beta =
        betas.find(mgevParameterName);
    if (beta == betas.end()) {
      fail(err, "**** No parameter " + mgevParameterName + " has been defined");
      return;
    }
    mgevParameter = &beta->second;
  }
}

// ---------------------------------------------------------------------
// The estimation vector and the parameter records.

void qelModelSpec::setEstimatedCoefficients(const qelVariables* x,
                                            qelError*& err) {
  if (x == NULL) {
    err = new qelErrNullPointer("qelVariables");
    WARNING(err->describe());
    return;
  }
  const unsigned long n = nonFixedParameters.size();
  if (x->size() != n) {
    std::ostringstream str;
    str << "There are " << n << " parameters to be estimated, not "
        << x->size();
    fail(err, str.str());
    return;
  }
  for (unsigned long i = 0; i < n; ++i) {
    qelBetaLikeParameter* p = nonFixedParameters[i];
    if (p == NULL) {
      err = new qelErrNullPointer("qelBetaLikeParameter");
      WARNING(err->describe());
      return;
    }
    p->estimated = (*x)[i];
  }
  copyParametersValue(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
}

qelVariables qelModelSpec::getEstimatedCoefficients(qelError*& err) {
  qelVariables result(nonFixedParameters.size(), 0.0);
  for (unsigned long k = 0; k < nonFixedParameters.size(); ++k) {
    const qelBetaLikeParameter* p = nonFixedParameters[k];
    if (p == NULL) {
      err = new qelErrNullPointer("qelBetaLikeParameter");
      WARNING(err->describe());
      return qelVariables();
    }
    result[k] = p->estimated;
  }
  return result;
}

qelVariables* qelModelSpec::getPtrBetaParameters() {
  bumpParameterGeneration();
  return &betaValues;
}

qelReal qelModelSpec::getBetaValue(unsigned long id) const {
  return id < betaValues.size() ? betaValues[id]
                                : std::numeric_limits<qelReal>::quiet_NaN();
}

qelReal* qelModelSpec::getPtrMu() {
  bumpParameterGeneration();
  return &muValue;
}

qelVariables* qelModelSpec::getPtrModelParameters() {
  bumpParameterGeneration();
  return &modelParameterValues;
}

qelVariables* qelModelSpec::getPtrScaleParameters() {
  bumpParameterGeneration();
  return &scaleValues;
}

// ---------------------------------------------------------------------
// Cross-nested ids.

qelBoolean qelModelSpec::isCnlParamNestCoef(unsigned long k) const {
  return (k < getNbrNests()) ? qelTRUE : qelFALSE;
}

qelBoolean qelModelSpec::isCnlParamAlpha(unsigned long k) const {
  return isCnlParamNestCoef(k) ? qelFALSE : qelTRUE;
}

std::pair<unsigned long, unsigned long> qelModelSpec::getNestAltFromParamIndex(
    unsigned long id) {
  const unsigned long nbrNests = getNbrNests();
  if (id < nbrNests) {
    return std::make_pair(id, qelBadId);
  }
  if (!indexComputed) {
    FATAL_MESSAGE("Indices have not been computed yet");
  }
  // An id past the last alpha belongs to no nest.
  if (cumulIndex.size() != nbrNests + 1 || id >= cumulIndex[nbrNests]) {
    FATAL_MESSAGE("Index incompatibility");
  }
  unsigned long nest = 0;
  while (cumulIndex[nest + 1] <= id) {
    ++nest;
  }
  const unsigned long alt = nonZeroAlphasPerNest[nest][id - cumulIndex[nest]];
  if (getIdCnlAlpha(nest, alt) != id) {
    FATAL_MESSAGE("Index incompatibility");
  }
  return std::make_pair(nest, alt);
}
