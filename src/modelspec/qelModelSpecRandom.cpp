// The random coefficients after reading: each gets its draw and its linear
// expression in independent draws (with the covariances), and the linear
// utilities are rewritten so that every random coefficient is replaced by
// its location term and its draw terms.

#include <iterator>
#include <sstream>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelModelSpec.h"
#include "qelParameters.h"

namespace {

// The random coefficients by name, each with its record and its node.
typedef std::map<qelString, std::pair<qelRandomParameter, qelArithRandom*> >
    Registry;

void failWith(qelError*& err, const qelString& text) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}

}  // namespace

void qelModelSpec::buildCovariance(qelError*& err) {
  // A mixture is simulated: without draws its likelihood is not defined.
  if (!randomParameters.empty() && nbrOfDraws == 0) {
    failWith(err,
             "The model has random parameters: the number of draws ([Draws]) "
             "must be positive, not 0");
    return;
  }

  // Whatever an earlier call derived is derived again.
  for (Registry::iterator r = randomParameters.begin();
       r != randomParameters.end(); ++r) {
    r->second.first.correlatedParameters.clear();
  }
  if (!linkCorrelations(err) || !assignDraws(err) ||
      !addCovarianceTerms(err)) {
    return;
  }
  bindGeneralizedUtilities();
}

bool qelModelSpec::linkCorrelations(qelError*& err) {
  // Step 1: correlation links. The holder of a covariance is the smaller
  // of the two coefficients in the order of qelRandomParameter (larger
  // location id, then larger scale id).
  for (std::map<std::pair<qelString, qelString>,
                qelBetaLikeParameter*>::const_iterator c =
           covarianceParameters.begin();
       c != covarianceParameters.end(); ++c) {
    const qelString& first = c->first.first;
    const qelString& second = c->first.second;
    const qelString covarName = buildCovarName(first, second);
    Registry::iterator r1 = randomParameters.find(first);
    if (r1 == randomParameters.end()) {
      failWith(err, "Unknown random parameter " + first);
      return false;
    }
    Registry::iterator r2 = randomParameters.find(second);
    if (r2 == randomParameters.end()) {
      failWith(err, "Unknown random parameter " + second);
      return false;
    }
    qelRandomParameter& p1 = r1->second.first;
    qelRandomParameter& p2 = r2->second.first;
    if (p1 < p2) {
      p1.correlatedParameters.push_back(&p2);
      r1->second.second->addCovariance(covarName);
    } else if (p2 < p1) {
      p2.correlatedParameters.push_back(&p1);
      r2->second.second->addCovariance(covarName);
    } else {
      failWith(err,
               "Not allowed to define a variance in the covariance section "
               "for variable " +
                   first);
      return false;
    }
  }
  return true;
}

bool qelModelSpec::assignDraws(qelError*& err) {
  // Step 2: one draw per coefficient, in registry order, and the base
  // terms of each linear expression.
  nbrOfDrawAttributes = 0;
  drawDistributions.clear();
  drawPanelFlags.clear();
  drawMassesAtZero.clear();
  const qelString one = qelParameters::the()->getgevOne();
  for (Registry::iterator r = randomParameters.begin();
       r != randomParameters.end(); ++r) {
    qelRandomParameter& record = r->second.first;
    if (record.locationParameter == NULL || record.scaleParameter == NULL) {
      err = new qelErrNullPointer("qelBetaLikeParameter");
      WARNING(err->describe());
      return false;
    }
    std::list<qelUtilTerm> terms;
    qelUtilTerm location;
    location.beta = record.locationParameter->name;
    location.betaId = getBetaId(location.beta, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    location.x = one;
    qelBoolean found = qelFALSE;
    location.xId = getUsedAttributeId(one, &found);
    if (!found) {
      failWith(err, "Attribute " + one + " not defined");
      return false;
    }
    terms.push_back(location);

    qelUtilTerm scale;
    scale.beta = record.scaleParameter->name;
    scale.betaId = getBetaId(scale.beta, err);
    if (err != NULL) {
      WARNING(err->describe());
      return false;
    }
    const unsigned long draw = nbrOfDrawAttributes++;
    drawDistributions.push_back(record.distribution);
    drawPanelFlags.push_back(record.isPanel);
    drawMassesAtZero.push_back(record.massAtZero);
    scale.xId = draw;
    record.randomAttributeId = draw;
    terms.push_back(scale);
    r->second.second->setLinearExpression(terms);
    // A draw on the mass at zero makes the coefficient zero wherever a
    // formula names it.
    r->second.second->setMassAtZeroDraw(record.massAtZero > 0.0 ? draw
                                                                : qelBadId);
  }
  return true;
}

bool qelModelSpec::addCovarianceTerms(qelError*& err) {
  // Step 3: the covariance terms, on the holders.
  for (Registry::iterator r = randomParameters.begin();
       r != randomParameters.end(); ++r) {
    qelRandomParameter& record = r->second.first;
    if (record.distribution != NORMAL_DIST &&
        !record.correlatedParameters.empty()) {
      std::ostringstream str;
      str << "Correlation can be estimated only for normally distributed "
             "parameters"
          << std::endl
          << record << " is not normally distributed";
      failWith(err, str.str());
      return false;
    }
    for (std::vector<qelRandomParameter*>::const_iterator c =
             record.correlatedParameters.begin();
         c != record.correlatedParameters.end(); ++c) {
      qelBetaLikeParameter* p = getCovarianceParameter(record.name, (*c)->name);
      if (p == NULL) {
        err = new qelErrNullPointer("qelBetaLikeParameter");
        WARNING(err->describe());
        return false;
      }
      qelUtilTerm term;
      term.beta = p->name;
      term.betaId = p->id;
      term.xId = (*c)->randomAttributeId;
      r->second.second->addTermToLinearExpression(term);
    }
  }
  return true;
}

void qelModelSpec::bindGeneralizedUtilities() {
  // Step 4: attribute ids in the generalized utilities, the user
  // derivatives and the row expressions; beta ids in the first two.
  std::vector<qelArithNode*> rowExpressions;
  rowExpressions.push_back(choiceExpr);
  rowExpressions.push_back(aggLastExpr);
  rowExpressions.push_back(aggWeightExpr);
  rowExpressions.push_back(weightExpr);
  rowExpressions.push_back(excludeExpr);
  rowExpressions.push_back(groupExpr);
  for (std::map<qelString, unsigned long>::const_iterator a =
           usedAttributes.begin();
       a != usedAttributes.end(); ++a) {
    for (auto& u : nonLinearUtilities) {
      bindAttributeInTree(u.second, a->first, a->second);
    }
    for (auto& alt : utilDerivatives) {
      for (auto& d : alt.second) {
        bindAttributeInTree(d.second, a->first, a->second);
      }
    }
    for (qelArithNode* e : rowExpressions) {
      if (e != NULL) e->setAttribute(a->first, a->second);
    }
  }
  for (auto& u : nonLinearUtilities) {
    if (u.second != NULL) setVariablesBetaWithinExpression(u.second);
  }
  for (auto& alt : utilDerivatives) {
    for (auto& d : alt.second) {
      if (d.second != NULL) setVariablesBetaWithinExpression(d.second);
    }
  }
  // The generalized utilities are now bound for good.
  analyseRowConstantSubtrees();
}

void qelModelSpec::buildLinearRandomUtilities(qelError*& err) {
  for (std::map<qelString, qelAlternative>::iterator a = alternatives.begin();
       a != alternatives.end(); ++a) {
    std::list<qelUtilTerm>& utility = a->second.linearUtility;
    std::list<qelUtilTerm> kept;
    std::list<qelUtilTerm> drawTerms;
    for (std::list<qelUtilTerm>::iterator t = utility.begin();
         t != utility.end(); ++t) {
      if (t->randomCoefficient == NULL) {
        t->isRandom = qelFALSE;
        kept.push_back(*t);
        continue;
      }
      const std::list<qelUtilTerm>* linear =
          t->randomCoefficient->getLinearExpression();
      if (linear == NULL || linear->empty()) {
        // A coefficient the registry refused (written with the other
        // distribution elsewhere) has no linear expression: dropping the
        // term would leave a utility other than the one written.
        failWith(err, "Random parameter " +
                          buildRandomName(
                              t->randomCoefficient->getLocationParameter(),
                              t->randomCoefficient->getScaleParameter()) +
                          " cannot have two different distributions");
        return;
      }
      // The coefficient's own draw is that of its spread term, the second
      // of its linear expression; with a mass at zero, every term of the
      // coefficient carries it, so that a draw on the mass drops them all.
      unsigned long ownDraw = qelBadId;
      qelReal mass = 0.0;
      if (linear->size() >= 2) {
        ownDraw = std::next(linear->begin())->xId;
        if (ownDraw < drawMassesAtZero.size()) {
          mass = drawMassesAtZero[ownDraw];
        }
      }
      for (std::list<qelUtilTerm>::const_iterator m = linear->begin();
           m != linear->end(); ++m) {
        qelUtilTerm n;
        n.beta = m->beta;
        n.betaId = m->betaId;
        n.x = t->x;
        n.xId = t->xId;
        n.randomCoefficient = NULL;
        n.massAtZero = (mass > 0.0) ? mass : t->massAtZero;
        n.zeroDrawId = (mass > 0.0) ? ownDraw : qelBadId;
        if (m == linear->begin()) {
          n.isRandom = qelFALSE;
          n.drawId = qelBadId;
          kept.push_back(n);
        } else {
          n.isRandom = qelTRUE;
          n.drawId = m->xId;
          drawTerms.push_back(n);
        }
      }
    }
    kept.splice(kept.end(), drawTerms);
    utility.swap(kept);
  }
}
