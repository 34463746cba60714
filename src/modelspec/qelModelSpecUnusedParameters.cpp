// The check that every free [Beta] parameter is used somewhere in the
// model, run before the data are read.

#include <set>
#include <vector>

#include "qelArithNode.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"

qelBoolean qelModelSpec::checkAllBetaUsed(qelError*& err) {
  std::set<qelString> used;

  // Linear utilities, as rewritten after reading (a random coefficient
  // stands there as its location, scale and covariance terms).
  for (std::map<qelString, qelAlternative>::const_iterator a =
           alternatives.begin();
       a != alternatives.end(); ++a) {
    for (std::list<qelUtilTerm>::const_iterator t =
             a->second.linearUtility.begin();
         t != a->second.linearUtility.end(); ++t) {
      used.insert(t->beta);
    }
  }

  // Generalized utilities, random coefficients included.
  std::vector<qelString> literals;
  for (std::map<unsigned long, qelArithNode*>::const_iterator u =
           nonLinearUtilities.begin();
       u != nonLinearUtilities.end(); ++u) {
    if (u->second == NULL) continue;
    u->second->getLiterals(&literals, NULL, qelTRUE, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
  }
  used.insert(literals.begin(), literals.end());

  for (std::map<std::pair<qelString, qelString>,
                qelBetaLikeParameter*>::const_iterator c =
           covarianceParameters.begin();
       c != covarianceParameters.end(); ++c) {
    if (c->second == NULL) continue;
    DEBUG_MESSAGE(c->second->name);
    used.insert(c->second->name);
  }

  // A discrete parameter's mass points and probabilities are used when the
  // discrete parameter itself is.
  for (std::vector<qelDiscreteParameter>::const_iterator d =
           discreteParameters.begin();
       d != discreteParameters.end(); ++d) {
    if (used.find(d->name) == used.end()) continue;
    for (std::vector<qelDiscreteTerm>::const_iterator t = d->terms.begin();
         t != d->terms.end(); ++t) {
      if (t->massPoint != NULL) used.insert(t->massPoint->name);
      if (t->probability != NULL) used.insert(t->probability->name);
    }
  }

  for (std::map<unsigned long, qelString>::const_iterator s =
           selectionBiasParameters.begin();
       s != selectionBiasParameters.end(); ++s) {
    used.insert(s->second);
  }
  for (std::map<unsigned long, qelString>::const_iterator o =
           ordinalLogitThresholdNames.begin();
       o != ordinalLogitThresholdNames.end(); ++o) {
    used.insert(o->second);
  }
  for (std::list<std::pair<unsigned short, qelString> >::const_iterator s =
           snpTerms.begin();
       s != snpTerms.end(); ++s) {
    used.insert(s->second);
  }
  // The parameters of the nonlinear equality constraints are used. An
  // inequality (linear or not) only bounds a parameter: one named there
  // alone is still unused.
  if (nonLinearEqualityConstraints != nullptr) {
    literals.clear();
    for (const qelNonLinearConstraint& c : *nonLinearEqualityConstraints) {
      c.getLiterals(&literals, NULL, qelTRUE, err);
      if (err != NULL) {
        WARNING(err->describe());
        return qelFALSE;
      }
    }
    used.insert(literals.begin(), literals.end());
  }

  qelIterator<qelBetaLikeParameter>* it = createBetaIterator();
  std::vector<qelString> unused;
  if (it != NULL) {
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      if (!p.isFixed && used.find(p.name) == used.end()) {
        unused.push_back(p.name);
      }
    }
  }
  if (unused.empty()) {
    return qelTRUE;
  }
  qelString text = "Unused parameter(s): ";
  for (std::vector<qelString>::const_iterator n = unused.begin();
       n != unused.end(); ++n) {
    if (n != unused.begin()) text += ",";
    text += *n;
  }
  err = new qelErrMiscError(text);
  WARNING(err->describe());
  return qelFALSE;
}
