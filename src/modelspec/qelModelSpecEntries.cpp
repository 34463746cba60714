// The entries of the model file that the reader hands to the model
// specification store while it parses and that the store keeps until
// indexing (ratios, generalized utilities and their derivatives, nest
// constraints, constant products, network GEV nodes and links, draws,
// random coefficients, discrete parameters, SNP terms, selection bias,
// gnuplot, LaTeX names, the regression sub-model), and the completion after
// reading: the expression for one, the loops of expressions and the kept
// lists of nonlinear constraints.

#include "qelModelSpec.h"

#include <cassert>
#include <map>
#include <set>
#include <sstream>

#include "qelArithConstant.h"
#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelLoop.h"
#include "qelNonLinearConstraint.h"
#include "qelParameters.h"
#include "qelStringUtils.h"

// ---------------------------------------------------------------------
// Entries of the model file kept until indexing.

void qelModelSpec::setPanelVariables(std::list<qelString>* names) {
  // A null pointer leaves the names of an earlier call in place, whereas an empty list clears
  // them.
  if (names == NULL) {
    WARNING("No random parameter capturing panel effect have been selected");
    return;
  }
  panelVariables = *names;
}

void qelModelSpec::addRatio(const qelString& numerator,
                            const qelString& denominator,
                            const qelString& name) {
  // The key is the ratio's own name, so a ratio given again under that name replaces the earlier
  // pair. The numerator is the first of the pair, the denominator the second.
  ratios[name] = std::pair<qelString, qelString>(numerator, denominator);
}

void qelModelSpec::addNonLinearUtility(unsigned long userId,
                                       qelArithNode* expr) {
  std::map<unsigned long, qelArithNode*>::iterator found =
      nonLinearUtilities.find(userId);
  // The first utility stays in force, even when the same tree is handed in again. In that case the
  // tree is not retired, because it is still the one in use.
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

// Unlike a utility, a derivative may be given again: the last one wins and the tree it replaces
// goes to retireExpression.
void qelModelSpec::addDerivative(unsigned long userId, qelString paramName,
                                 qelArithNode* expr) {
  std::map<qelString, qelArithNode*>& perAlt = utilDerivatives[userId];
  std::map<qelString, qelArithNode*>::iterator found = perAlt.find(paramName);
  // The pointer test keeps a tree that is stored again under the same key from being retired while
  // it is still in use.
  if (found != perAlt.end() && found->second != expr) {
    retireExpression(found->second);
  }
  perAlt[paramName] = expr;
}

void qelModelSpec::addConstraintNest(const qelString& first,
                                     const qelString& second,
                                     unsigned long line) {
  // The two lists run in parallel: entry i of one belongs to entry i of the other, so they must
  // grow together.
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

// Returns NULL, with err left as it was, for an alternative without a generalized utility. The
// tree returned is still the one held in the map, so the caller must not delete it.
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
  // Both levels are searched with find and not with operator[]: a mere query would otherwise
  // insert an empty entry for the alternative, and utilDerivativesAvailableFromUser would then
  // answer qelTRUE.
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

// One derivative for one alternative is enough for qelTRUE. A caller must still expect NULL from
// getDerivative for other pairs of alternative and parameter.
qelBoolean qelModelSpec::utilDerivativesAvailableFromUser() const {
  return utilDerivatives.empty() ? qelFALSE : qelTRUE;
}

void qelModelSpec::addNetworkGevNode(const qelString& name,
                                     qelReal defaultValue, qelReal lowerBound,
                                     qelReal upperBound, qelBoolean isFixed) {
  // The record takes the value returned by defaultValueInBounds, not the default as it was given.
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(name, lowerBound, upperBound);
  // A node given again under the same name replaces the earlier record.
  networkGevNodes[name] =
      makeRecord(name, value, lowerBound, upperBound, isFixed);
}

void qelModelSpec::addNetworkGevLink(const qelString& aNode,
                                     const qelString& bNode,
                                     qelReal defaultValue, qelReal lowerBound,
                                     qelReal upperBound, qelBoolean isFixed,
                                     unsigned long line) {
  // The built name serves both as the key of the map and as the name of the link's parameter.
  qelString name = buildLinkName(aNode, bNode);
  // Two different pairs of nodes (A_B -> C and A -> B_C) must not share one
  // link name; the same pair given again replaces the earlier link.
  std::map<qelString, qelNetworkGevLinkParameter>::const_iterator existing =
      networkGevLinks.find(name);
  // An equal name is a clash only if one of the end nodes differs. The refusal comes before
  // anything is written, so the earlier link stays as it was.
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
  // The end nodes are kept beside the name because the name alone cannot tell which pair it was
  // built from.
  link.aNodeName = aNode;
  link.bNodeName = bNode;
  link.line = line;
  networkGevLinks[name] = link;
}

// Sets both counts, so a smaller number for the algorithm has to be set after this call or it is
// overwritten.
void qelModelSpec::setNumberOfDraws(unsigned long n) {
  nbrOfDraws = n;
  algoNbrOfDraws = n;
}

void qelModelSpec::setAlgoNumberOfDraws(unsigned long n) {
  algoNbrOfDraws = n;
}

unsigned long qelModelSpec::getNumberOfDraws() const { return nbrOfDraws; }

unsigned long qelModelSpec::getAlgoNumberOfDraws() const {
  // The cap is applied on reading, not on setting. With 1000 draws, an algorithm count of 250
  // gives 250 and one of 5000 gives 1000.
  return qelMin(algoNbrOfDraws, nbrOfDraws);
}

// The name must have the form that buildRandomName gives, since that is the key of the map. A true
// found flag means that the coefficient is known, not that its id has been assigned:
// addRandomExpression does not set one.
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

// Returns the node already stored when the same coefficient comes again with the same
// distribution; that node then stands for the coefficient in place of the one given. NULL covers
// three cases: a null node, a node newly stored and a refused one. The caller therefore cannot
// tell success from refusal by the result alone.
qelArithRandom* qelModelSpec::addRandomExpression(qelArithRandom* node) {
  if (node == NULL) {
    return NULL;
  }
  // The name is built from the location and scale parameters and leaves the distribution out. This
  // is why one name can turn up with two distributions and the test below is needed.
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

// For each term, s1 names the mass point and s3 its probability, and both must already be in
// betas; s2 must be empty. The parameter is stored after the last term has passed, so an error
// leaves both betas and discreteParameters unchanged.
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
    // One free mass point makes the whole parameter free. Without terms it stays fixed.
    if (!massPoint->second.isFixed) {
      fixed = qelFALSE;
    }
    qelDiscreteTerm term;
    // The term points into betas. A std::map keeps its elements in place when others are inserted,
    // so these pointers survive later additions, but erasing one of these betas would leave them
    // dangling.
    term.massPoint = &massPoint->second;
    term.probability = &probability->second;
    record.terms.push_back(term);
  }
  // The parameter also enters betas so that it can be found by name like the others. The discrete
  // flag makes prepareGradientSlots pass over it, so it gets no gradient slot of its own.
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

const std::vector<qelDiscreteParameter>& qelModelSpec::getDiscreteParameters()
    const {
  return discreteParameters;
}

const qelString& qelModelSpec::getSnpBaseParameter() const {
  return snpBaseParameter;
}

const std::list<std::pair<unsigned short, qelString> >&
qelModelSpec::getSnpTerms() const {
  return snpTerms;
}

// The name stays empty until this call, and getIdSnpAttribute reads an empty name as no base
// coefficient.
void qelModelSpec::setSnpBaseParameter(const qelString& name) {
  snpBaseParameter = name;
}

void qelModelSpec::addSnpTerm(unsigned short order, const qelString& name) {
  snpTerms.push_back(std::pair<unsigned short, qelString>(order, name));
}

// The terms alone decide; whether a base coefficient has been named is not checked here.
qelBoolean qelModelSpec::applySnpTransform() const {
  return snpTerms.empty() ? qelFALSE : qelTRUE;
}

unsigned short qelModelSpec::numberOfSnpTerms() const {
  return static_cast<unsigned short>(snpTerms.size());
}

void qelModelSpec::addSelectionBiasParameter(unsigned long altId,
                                             const qelString& name) {
  // One name is kept per alternative, and the last one given wins.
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
  // Called for its flag alone; the parameter it returns is not used.
  getParameter(name, &found);
  // Mu is named so once [Mu] is read; without it, it is still the
  // model's mu (1).
  return (found || scales.count(name) != 0 || name == "Mu") ? qelTRUE
                                                            : qelFALSE;
}

void qelModelSpec::setRegressionObservation(const qelString& name) {
  regressionObservation = name;
  // The id belonged to the previous name, so it is reset until the new name has been looked up.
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
  // The list is read right away, so the caller must not pass a null pointer.
  assert(terms != NULL);
  model = *terms;
  for (std::list<qelUtilTerm>::const_iterator t = terms->begin();
       t != terms->end(); ++t) {
    // The entry is set to qelBadId even if the attribute already had an id, so the terms have to
    // be given before the ids are assigned.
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

// The names of the sigmas and of the duration parameter do not switch the regression sub-model on;
// the observation, the starting time and the two lists of terms do.
void qelModelSpec::setAcqSigma(const qelString& name) { acqSigmaName = name; }

void qelModelSpec::setValSigma(const qelString& name) { valSigmaName = name; }

void qelModelSpec::setDurationParameter(const qelString& name) {
  durationParameterName = name;
}

// ---------------------------------------------------------------------
// Completion after reading.

void qelModelSpec::createExpressionForOne() {
  qelString one = qelParameters::the()->getgevOne();
  // If the name already has an id, the existing attribute is used and no constant is built.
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
    // The error is local to this method: it is released here and the caller is not told.
    delete err;
  }
}

// Stores one expression per value of the counter. With the name Cost_k and k going from 1 to 5 by
// 2, the entries are Cost_1, Cost_3 and Cost_5. The tree given is a template that is copied for
// each value and neither changed nor deleted here. err must be null on entry, since the loop takes
// any error it finds for a failure of the current copy.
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
  // A value that does not survive the passage through int is out of range. Where long has 64 bits,
  // 3000000000 comes back as -1294967296 and is refused.
  if (lower != loop->lower || upper != loop->upper || step != loop->step) {
    std::ostringstream str;
    str << "Loop of expression " << name << " over " << loop->variable
        << ": bounds and step must be 32-bit integers";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  // A range whose lower end is above its upper end is accepted with any step: it has no values,
  // and nothing is stored.
  if (lower <= upper && step <= 0) {
    std::ostringstream str;
    str << "Loop of expression " << name << " over " << loop->variable
        << " from " << lower << " to " << upper << " with step " << step
        << " never reaches its end";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  // The test above guarantees a positive step here, so the division is defined. The quotient is
  // the number of values less one: from 1 to 10 by 3 it is 3, for the four values 1, 4, 7 and 10.
  // Hence >= and not >.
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
    // Each pass starts again from the name as given; after a replacement in place, the variable
    // would be gone for the next value.
    qelString entryName = name;
    replaceAll(&entryName, loop->variable, valueText.str());
    // replaceInLiterals changes the tree it is called on, so each value needs a copy of its own.
    qelArithNode* copy = expr->getDeepCopy(err);
    if (err != NULL) {
      WARNING(err->describe());
      // A node flagged as shared belongs to the store, which deletes it; deleting it here as well
      // would free it twice.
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
    // Entries stored for earlier values remain: if the value 5 fails in a loop over 1, 3 and 5,
    // the first two expressions are kept.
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
  // Holds the old list alive past the assignment below, so that its expressions can still be
  // compared with the new ones.
  std::shared_ptr<std::list<qelNonLinearConstraint> > old = kept;
  kept = std::make_shared<std::list<qelNonLinearConstraint> >(l);
  if (old == nullptr) return;
  // Nodes are compared by address. A caller may hand back constraints that are already kept, and
  // deleting their expressions would leave the new list with dangling pointers.
  std::set<qelArithNode*> keptNodes;
  for (const qelNonLinearConstraint& c : *kept) {
    keptNodes.insert(c.getExpressionNode());
  }
  std::set<qelArithNode*> released;
  for (const qelNonLinearConstraint& c : *old) {
    qelArithNode* e = c.getExpressionNode();
    // The order of the tests matters: an expression shared by two old constraints has been deleted
    // by the time the second is reached, so the address must be looked up in released before
    // isSharedByStore reads the node.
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
  // A null pointer keeps the current constraints, while an empty list removes them and releases
  // their expressions.
  if (l != NULL) {
    replaceConstraintList(nonLinearEqualityConstraints, *l);
  }
}

void qelModelSpec::setListNonLinearInequalityConstraints(
    std::list<qelNonLinearConstraint>* l) {
  if (l != NULL) {
    // The comparison covers the inequality list alone, so an expression must not be held by the
    // equality list as well.
    replaceConstraintList(nonLinearInequalityConstraints, *l);
  }
}
