// What the specification prepares for the estimation: parameter ids in
// expression trees, user derivatives by parameter id, the linear and
// nonlinear constraint lists, the nest-coefficient equalities, the
// constant products, the cross-nested alpha iterators and the check of the
// network GEV links.

#include <sstream>

#include "qelArithNode.h"
#include "qelConstraintNestIterator.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelAdditiveUtility.h"
#include "qelGeneralizedUtility.h"
#include "qelLinearConstraint.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelNetworkGevModel.h"
#include "qelStlVectorIterator.h"

// ---------------------------------------------------------------------
// Expression trees and user derivatives.

void qelModelSpec::setVariablesBetaWithinExpression(qelArithNode* expr) {
  if (expr == NULL) {
    return;
  }
  for (const auto& b : betas) {
    expr->setVariable(b.second.name, b.second.id);
  }
}

// The derivative of the generalized utility of the alternative of internal
// index `altIndex` with respect to the parameter of id `paramId`.
qelArithNode* qelModelSpec::getDerivative(unsigned long altIndex,
                                          unsigned long paramId,
                                          qelError*& err) {
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter p = getParameterFromId(paramId, &found);
  if (!found) {
    std::ostringstream str;
    str << "No parameter with id " << paramId;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return NULL;
  }
  unsigned long userId = getAltId(altIndex, err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  return getDerivative(userId, p.name, err);
}

// ---------------------------------------------------------------------
// Linear and nonlinear constraints.

void qelModelSpec::setListLinearConstraints(std::list<qelLinearConstraint>* l) {
  // The caller keeps (and releases) its list.
  if (l != NULL) {
    linearConstraints = *l;
    linearConstraintLines.clear();
  }
}

void qelModelSpec::noteLinearConstraintLines(
    const std::vector<unsigned long>& lines) {
  linearConstraintLines = lines;
}

qelReal qelModelSpec::constraintScaleOf(const qelBetaLikeParameter& p) const {
  // While the betas are scaled, x_scaled = s * x: a term c * x of the model
  // file is (c / s) * x_scaled. Parameters of other families are never
  // scaled.
  if (!betaRecordsScaled) {
    return 1.0;
  }
  std::map<qelString, qelBetaLikeParameter>::const_iterator b =
      betas.find(p.name);
  if (b == betas.end() || b->second.id >= betaScales.size()) {
    return 1.0;
  }
  return betaScales[b->second.id];
}

std::list<std::pair<qelVariables, qelReal> >
qelModelSpec::convertLinearConstraints(qelBoolean equalities, qelError*& err) {
  std::list<std::pair<qelVariables, qelReal> > result;
  if (err != NULL) {
    WARNING(err->describe());
    return result;
  }
  const unsigned long n = getNbrNonFixedParameters();
  size_t entry = 0;
  for (const qelLinearConstraint& c : linearConstraints) {
    const unsigned long line = (entry < linearConstraintLines.size())
                                   ? linearConstraintLines[entry]
                                   : 0;
    ++entry;
    // An inequality ">=" is stored as "<=" with both sides negated.
    qelReal sign = 1.0;
    if (equalities) {
      if (c.relation != qelEQUAL) {
        continue;
      }
    } else if (c.relation == qelLESSEQUAL) {
      sign = 1.0;
    } else if (c.relation == qelGREATEREQUAL) {
      sign = -1.0;
    } else {
      continue;
    }
    std::pair<qelVariables, qelReal> pair(qelVariables(n, 0.0),
                                          sign * c.rightHandSide);
    for (const qelConstraintTerm& t : c.terms) {
      qelBoolean found = qelFALSE;
      qelBetaLikeParameter p = getParameter(t.paramName, &found);
      if (!found) {
        err = new qelErrMiscError(
            "Unknown parameter: " + t.paramName + entryLocation(line) +
            unknownParameterHint(t.paramName, getParameterNames()));
        return std::list<std::pair<qelVariables, qelReal> >();
      }
      // A coefficient with a discrete distribution has neither a place in
      // the estimation vector nor a value of its own.
      if (p.hasDiscreteDistribution) {
        err = new qelErrMiscError(
            "Parameter " + t.paramName +
            " has a discrete distribution and cannot appear in a linear "
            "constraint");
        return std::list<std::pair<qelVariables, qelReal> >();
      }
      const qelReal coefficient = t.coefficient / constraintScaleOf(p);
      if (p.isFixed) {
        pair.second -= sign * coefficient * p.defaultValue;
      } else if (coefficient != 0.0) {
        if (p.index >= n) {
          err = new qelErrOutOfRange<unsigned long>(p.index, 0, n - 1);
          return std::list<std::pair<qelVariables, qelReal> >();
        }
        // A parameter written in several terms of one constraint has the
        // sum of their coefficients (2 B + 3 B is 5 B).
        pair.first[p.index] += sign * coefficient;
      }
    }
    // A constraint left without a free coefficient (fixed parameters only,
    // or terms that cancel) constrains nothing that is estimated.
    qelBoolean hasFreeTerm = qelFALSE;
    for (qelReal a : pair.first) {
      if (a != 0.0) {
        hasFreeTerm = qelTRUE;
      }
    }
    if (hasFreeTerm) {
      result.push_back(pair);
    }
  }
  return result;
}

std::list<std::pair<qelVariables, qelReal> >
qelModelSpec::getLinearEqualityConstraints(qelError*& err) {
  return convertLinearConstraints(qelTRUE, err);
}

std::list<std::pair<qelVariables, qelReal> >
qelModelSpec::getLinearInequalityConstraints(qelError*& err) {
  return convertLinearConstraints(qelFALSE, err);
}

namespace {

// "a1*name1 + a2*name2 <rel> b [value <rel> b]" over the nonzero entries.
qelString printConstraint(const std::pair<qelVariables, qelReal>& c,
                          const std::vector<qelBetaLikeParameter*>& params,
                          const char* relation) {
  std::ostringstream str;
  qelReal value = 0.0;
  qelBoolean firstTerm = qelTRUE;
  for (unsigned long i = 0; i < c.first.size(); ++i) {
    if (c.first[i] == 0.0) {
      continue;
    }
    if (!firstTerm) {
      str << " + ";
    }
    firstTerm = qelFALSE;
    const qelBetaLikeParameter* p = (i < params.size()) ? params[i] : NULL;
    str << c.first[i] << "*" << ((p != NULL) ? p->name : qelString("???"));
    if (p != NULL) {
      value += c.first[i] * p->estimated;
    }
  }
  str << relation << c.second << " [" << value << relation << c.second
      << "]";
  return str.str();
}

}  // namespace

qelString qelModelSpec::printEqConstraint(
    const std::pair<qelVariables, qelReal>& c) {
  return printConstraint(c, nonFixedParameters, " = ");
}

qelString qelModelSpec::printIneqConstraint(
    const std::pair<qelVariables, qelReal>& c) {
  return printConstraint(c, nonFixedParameters, " <= ");
}

std::list<qelNonLinearConstraint>*
qelModelSpec::getNonLinearEqualityConstraints(qelError*& /*err*/) {
  return nonLinearEqualityConstraints.get();
}

std::list<qelNonLinearConstraint>*
qelModelSpec::getNonLinearInequalityConstraints(qelError*& /*err*/) {
  return nonLinearInequalityConstraints.get();
}

// ---------------------------------------------------------------------
// Nest coefficients constrained equal.

qelConstraintNestIterator* qelModelSpec::createConstraintNestIterator(
    qelError*& err) {
  std::vector<std::pair<unsigned long, unsigned long> > pairs;
  // Lookup of the model type's family, and the texts of its warnings.
  enum { none, nested, crossNested, network } family = none;
  if (isNL()) {
    family = nested;
  } else if (isCNL()) {
    family = crossNested;
  } else if (isNetworkGEV()) {
    family = network;
  }
  // The names that an entry of the family may give, for the messages.
  auto nestNames = [this, family]() {
    std::vector<qelString> names;
    if (family == nested) {
      for (const auto& n : nlNests) names.push_back(n.first);
    } else if (family == crossNested) {
      for (const auto& n : cnlNests) names.push_back(n.first);
    } else {
      for (const auto& n : networkGevNodes) names.push_back(n.first);
    }
    return names;
  };
  if (family != none) {
    for (size_t k = 0; k < constraintNests.size(); ++k) {
      const qelString& a = constraintNests[k].first;
      const qelString& b = constraintNests[k].second;
      const unsigned long line =
          (k < constraintNestLines.size()) ? constraintNestLines[k] : 0;
      qelBoolean foundA = qelFALSE;
      qelBoolean foundB = qelFALSE;
      qelBetaLikeParameter pa;
      qelBetaLikeParameter pb;
      qelString unknownSecond = "Unknown parameter: ";
      qelString fixedFirst = "Paramater ";
      qelString fixedSecond = "Paramater ";
      if (family == nested) {
        pa = getNlNest(a, &foundA);
        fixedFirst = "Parameter ";
        fixedSecond = "Parameter ";
      } else if (family == crossNested) {
        pa = getCnlNest(a, &foundA);
        fixedFirst = "Parameter ";
      } else {
        pa = getNetworkNode(a, &foundA);
        unknownSecond = "Unkown parameter: ";
      }
      if (!foundA) {
        const qelString text = "Unknown parameter: " + a + entryLocation(line) +
                               unknownParameterHint(a, nestNames());
        WARNING(text);
        err = new qelErrMiscError(text);
        return NULL;
      }
      if (family == nested) {
        pb = getNlNest(b, &foundB);
      } else if (family == crossNested) {
        pb = getCnlNest(b, &foundB);
      } else {
        pb = getNetworkNode(b, &foundB);
      }
      if (!foundB) {
        const qelString text = unknownSecond + b + entryLocation(line) +
                               unknownParameterHint(b, nestNames());
        WARNING(text);
        err = new qelErrMiscError(text);
        return NULL;
      }
      // A fixed nest coefficient has no place in the estimation vector:
      // the pair is left out (for every family) rather than handed over
      // with an unset index.
      if (pa.isFixed) {
        WARNING(fixedFirst << a << " is fixed. Constraint " << a << " = " << b
                           << " ignored");
        continue;
      }
      if (pb.isFixed) {
        WARNING(fixedSecond << b << " is fixed. Constraint " << a << " = "
                            << b << " ignored");
        continue;
      }
      pairs.push_back(std::make_pair(pa.index, pb.index));
    }
  }
  return new qelConstraintNestIterator(pairs);
}

// ---------------------------------------------------------------------
// Constant products.

qelIterator<qelModelSpec::qelConstantProductIndex>*
qelModelSpec::createConstantProductIterator(qelError*& /*err*/) {
  std::vector<qelConstantProductIndex> resolved;
  for (const qelConstantProduct& c : constantProducts) {
    qelBoolean found = qelFALSE;
    unsigned long first = getIndexFromName(c.firstName, &found);
    if (!found) {
      WARNING("Cannot identify parameter " << c.firstName
                                           << ". Constraint ignored");
      continue;
    }
    unsigned long second = getIndexFromName(c.secondName, &found);
    if (!found) {
      WARNING("Cannot identify parameter " << c.secondName
                                           << ". Constraint ignored");
      continue;
    }
    qelConstantProductIndex r;
    r.firstIndex = first;
    r.secondIndex = second;
    r.constant = c.constant;
    resolved.push_back(r);
  }
  return new qelStlVectorIterator<qelConstantProductIndex>(resolved);
}

// ---------------------------------------------------------------------
// Cross-nested logit: the declared (nest, alternative) pairs.

namespace {

// The kept iterator over entry k of `lists`, created on the first request.
qelIterator<unsigned long>* keptListIterator(
    const std::vector<std::vector<unsigned long> >& lists,
    std::vector<qelIterator<unsigned long>*>& cache, unsigned long k) {
  if (cache.size() < lists.size()) {
    cache.resize(lists.size(), NULL);
  }
  if (cache[k] == NULL) {
    cache[k] = new qelStlVectorIterator<unsigned long>(lists[k]);
  }
  return cache[k];
}

}  // namespace

qelIterator<unsigned long>* qelModelSpec::getAltIteratorForNonZeroAlphas(
    unsigned long nest) {
  if (nest >= nonZeroAlphasPerNest.size()) {
    WARNING("Unknown nest " << nest);
    return NULL;
  }
  return keptListIterator(nonZeroAlphasPerNest, nonZeroAlphaAltIterators,
                          nest);
}

qelIterator<unsigned long>* qelModelSpec::getNestIteratorForNonZeroAlphas(
    unsigned long alt) {
  if (alt >= nonZeroAlphasPerAlt.size()) {
    WARNING("Unknown alt " << alt);
    return NULL;
  }
  return keptListIterator(nonZeroAlphasPerAlt, nonZeroAlphaNestIterators,
                          alt);
}

// ---------------------------------------------------------------------
// Network GEV.

void qelModelSpec::checkNetworkGevLinks() const {
  for (const auto& l : networkGevLinks) {
    const qelNetworkGevLinkParameter& link = l.second;
    // A link hangs from the root when its a-node is the root; any other
    // a-node, and every b-node, must be a node of the model.
    if (getNetworkGevNodeId(link.bNodeName) == qelBadId) {
      FATAL_MESSAGE("Node " << link.bNodeName << " unknown");
    }
    if (link.aNodeName != rootNodeName &&
        getNetworkGevNodeId(link.aNodeName) == qelBadId) {
      FATAL_MESSAGE("Node " << link.aNodeName << " unknown");
    }
  }
}

// The network GEV model is built once, at the first request, over the
// indexed node and link maps; the store keeps it (a reset drops it) and
// callers borrow its root. A link between undeclared nodes ends the
// process, naming the node.
qelGEV* qelModelSpec::getNetworkGevModel() {
  if (networkGevModel == nullptr) {
    if (!indexComputed) {
      WARNING("The network GEV model needs the indexed specification");
      return NULL;
    }
    checkNetworkGevLinks();
    networkGevModel = std::make_shared<qelNetworkGevModel>(&networkGevNodes,
                                                           &networkGevLinks);
  }
  return networkGevModel->getModel();
}

// ---------------------------------------------------------------------
// The utility function of a run: the linear utility alone, or the sum of
// the linear and the generalized utilities when the model file has
// [GeneralizedUtilities] entries, the generalized utilities' terms whose
// factors the rows keep handed to the linear one. The caller owns the
// object; the sum owns its two parts.

qelUtility* qelModelSpec::getFullUtilityFunction(qelError*& /*err*/) {
  if (nonLinearUtilities.empty()) {
    return new qelLinearUtility(isMixedLogit());
  }
  // The terms of the generalized utilities whose factors the rows keep
  // are evaluated with those of [Utilities].
  std::unique_ptr<qelLinearUtility> linear(
      new qelLinearUtility(isMixedLogit()));
  std::unique_ptr<qelGeneralizedUtility> generalized(
      new qelGeneralizedUtility());
  generalized->handTermsTo(*linear);
  qelAdditiveUtility* sum = new qelAdditiveUtility();
  sum->addUtility(std::move(linear));
  sum->addUtility(std::move(generalized));
  return sum;
}
