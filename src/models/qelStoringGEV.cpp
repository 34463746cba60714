// The tables, getters and refusals of the storing generating functions
// (nested and cross-nested logit), which the GEV probability models read
// after each compute().

#include "qelStoringGEV.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"

namespace {

// Stores and reports a new error with `text`; the result is 0.0.
qelReal refuse(const qelString& text, qelError*& err) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
  return 0.0;
}

// Reports an error already pending in `err`; true when there is one.
bool pending(qelError* err) {
  if (err == NULL) return false;
  WARNING(err->describe());
  return true;
}

}  // namespace

// The result tables start empty: sizeResults must run before clearResults or a getter indexes
// them. `onPending` sets whether most getters give up when they are called with an error pending.
qelStoringGEV::qelStoringGEV(PendingError onPending)
    : firstTime(qelTRUE), muIsFree(qelFALSE), onPending(onPending) {}

// In the other mode the pending error is not even reported here, and the getter goes on to its
// table.
bool qelStoringGEV::stopsAt(qelError* err) const {
  return onPending == stopAtPendingError && pending(err);
}

// resize fills only the entries it adds, so a repeated call does not zero the tables. Rows that
// already exist also keep their length: going from 2 to 3 alternatives leaves the first two rows
// of `secondDeriv_xi_xj` with 2 entries until clearResults reassigns them.
void qelStoringGEV::sizeResults(unsigned long nbrAlts,
                                unsigned long nbrParam) {
  firstDeriv_xi.resize(nbrAlts, 0.0);
  secondDeriv_xi_xj.resize(nbrAlts, std::vector<qelReal>(nbrAlts, 0.0));
  secondDeriv_xi_param.resize(nbrAlts, std::vector<qelReal>(nbrParam, 0.0));
  secondDeriv_xi_mu.resize(nbrAlts, 0.0);
}

// Needs tables of at least `nbrAlts` entries. Without this step, values of the previous point
// would stay in entries that the next computation does not write.
void qelStoringGEV::clearResults(unsigned long nbrAlts,
                                 unsigned long nbrParam) {
  for (unsigned long i = 0; i < nbrAlts; ++i) {
    firstDeriv_xi[i] = 0.0;
    secondDeriv_xi_mu[i] = 0.0;
    secondDeriv_xi_xj[i].assign(nbrAlts, 0.0);
    secondDeriv_xi_param[i].assign(nbrParam, 0.0);
  }
}

bool qelStoringGEV::readFreeParameters(unsigned long nbrParam,
                                       qelError*& err) {
  qelModelSpec* spec = qelModelSpec::the();
  paramIsFree.resize(nbrParam, qelFALSE);
  qelIterator<qelBetaLikeParameter>* params = spec->createAllModelIterator();
  for (params->first(); !params->isDone(); params->next()) {
    const qelBetaLikeParameter p = params->currentItem();
    // Ids at or beyond `nbrParam` are skipped: with 3 parameters, ids 0 to 2 are recorded and id 3
    // is not. An id that the iterator never gives keeps the value it had, qelFALSE when the entry
    // is new.
    if (p.id < paramIsFree.size()) {
      paramIsFree[p.id] = p.isFixed ? qelFALSE : qelTRUE;
    }
  }
  // Mu has its own flag. If reading it fails, `muIsFree` keeps its former value although
  // `paramIsFree` is already updated.
  const qelBetaLikeParameter muRecord = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  muIsFree = muRecord.isFixed ? qelFALSE : qelTRUE;
  return true;
}

qelReal qelStoringGEV::evaluate(const std::vector<qelReal>* /*x*/,
                                const std::vector<qelReal>* /*param*/,
                                const qelReal* /*mu*/,
                                const qelValueBlock<qelBoolean>& /*available*/,
                                qelError*& err) {
  return refuse("This function should not be called", err);
}

qelReal qelStoringGEV::getDerivative_mu(
    const std::vector<qelReal>* /*x*/, const std::vector<qelReal>* /*param*/,
    const qelReal* /*mu*/, const qelValueBlock<qelBoolean>& /*available*/,
    qelError*& err) {
  return refuse("Function getDerivative_mu should not be called", err);
}

qelReal qelStoringGEV::getDerivative_param(
    unsigned long /*k*/, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const qelValueBlock<qelBoolean>& /*available*/, qelError*& err) {
  if (stopsAt(err)) return 0.0;
  return refuse("Function getDerivative_param should not be called", err);
}

// The point passed in is ignored: the result belongs to whatever point the tables were last filled
// for, so they must be filled for this one first.
qelReal qelStoringGEV::getDerivative_xi(
    unsigned long i, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (stopsAt(err)) return 0.0;
  if (available[i] == 0) return notAvailable(i, err);
  return firstDeriv_xi[i];
}

qelReal qelStoringGEV::getSecondDerivative_xi_xj(
    unsigned long i, unsigned long j, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const qelValueBlock<qelBoolean>& available, qelError*& err) {
  if (stopsAt(err)) return 0.0;
  // Alternative i is tested first, so it is the one reported when both are unavailable.
  if (available[i] == 0) return notAvailable(i, err);
  if (available[j] == 0) return notAvailable(j, err);
  // Read exactly as indexed, without using symmetry, so whoever fills the table must write both
  // [i][j] and [j][i].
  return secondDeriv_xi_xj[i][j];
}

qelReal qelStoringGEV::getSecondDerivative_xi_mu(
    unsigned long i, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const qelValueBlock<qelBoolean>& /*available*/, qelError*& err) {
  // Stops on a pending error in both modes, unlike the getters that ask stopsAt.
  if (pending(err)) return 0.0;
  return secondDeriv_xi_mu[i];
}

qelReal qelStoringGEV::getSecondDerivative_param(
    unsigned long i, unsigned long k, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const qelValueBlock<qelBoolean>& /*available*/, qelError*& err) {
  if (stopsAt(err)) return 0.0;
  // Availability is not consulted: an alternative left unwritten since clearResults gives 0.0
  // without an error. The indices are not checked against the sizes given to sizeResults.
  return secondDeriv_xi_param[i][k];
}
