// The nested logit generating function: construction, the nest tables that
// the specification fills through its callbacks, the printing operator and
// the queries that serve what compute() stored.

#include "qelNL.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrMiscError.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"

namespace {

qelReal refuse(const qelString& text, qelError*& err) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
  return 0.0;
}

qelReal notAvailable(unsigned long i, qelError*& err) {
  std::ostringstream str;
  str << "Alt. " << i << " is not available";
  return refuse(str.str(), err);
}

// The number of nests to size the tables with: none for a network GEV
// model, whose nest count is "no such number" (the nest assignment then
// refuses the model type).
unsigned long tableNests() {
  const unsigned long n = qelModelSpec::the()->getNbrNests();
  return (n == qelBadId) ? 0 : n;
}

}  // namespace

qelNL::qelNL(qelError*& err)
    : nestNames(tableNests()),
      altPerNest(tableNests()),
      nestOfAlt(qelModelSpec::the()->getNbrAlternatives(), 0),
      assignedNest(qelModelSpec::the()->getNbrAlternatives(), qelBadId),
      firstTime(qelTRUE),
      nbrNests(0),
      nbrAlts(0),
      computeDerivMu(qelFALSE) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (qelModelSpec::the()->getNbrNests() == 0) {
    err = new qelErrMiscError(
        "At least one nest must be defined for Nested Logit Model");
    WARNING(err->describe());
    return;
  }
  readNestRepartition(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
}

qelNL::~qelNL() {}

void qelNL::readNestRepartition(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  qelModelSpec::the()->assignNLNests(this, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
}

void qelNL::addNestName(unsigned long nestIndex, const qelString& name,
                        qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (nestIndex < nestNames.size()) {
    nestNames[nestIndex] = name;
    return;
  }
  err = new qelErrOutOfRange<unsigned long>(nestIndex, 0, nestNames.size());
  WARNING(err->describe());
}

void qelNL::assignAltToNest(unsigned long altUserId, const qelString& nestName,
                            qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  const unsigned long alt =
      qelModelSpec::the()->getAltInternalId(altUserId, err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  unsigned long m = 0;
  while (m < nestNames.size() && nestNames[m] != nestName) ++m;
  if (m == nestNames.size()) {
    err = new qelErrMiscError("Unknow nest " + nestName);
    WARNING(err->describe());
    return;
  }
  if (alt >= assignedNest.size()) {
    err = new qelErrOutOfRange<unsigned long>(alt, 0, assignedNest.size());
    WARNING(err->describe());
    return;
  }
  // The nests of a nested logit model partition the alternatives: an
  // alternative in two nests (or twice in one) would enter G twice and
  // receive the derivatives of one nest only.
  if (assignedNest[alt] != qelBadId) {
    std::ostringstream str;
    str << "Alternative " << altUserId;
    if (assignedNest[alt] == m) {
      str << " is listed twice in nest " << nestName;
    } else {
      str << " is listed in nest " << nestNames[assignedNest[alt]]
          << " and in nest " << nestName;
    }
    str << ": each alternative of a nested logit model belongs to exactly "
           "one nest";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  assignedNest[alt] = m;
  altPerNest[m].push_back(alt);
  nestOfAlt[alt] = m;
}

std::ostream& operator<<(std::ostream& str, const qelNL& nl) {
  str << "Nested Logit model" << std::endl;
  str << "Nbr of alternatives: " << qelModelSpec::the()->getNbrAlternatives()
      << std::endl;
  str << "Nbr of nests: " << qelModelSpec::the()->getNbrNests() << std::endl;
  const std::vector<qelString>& names = nl.getNestNames();
  for (unsigned long m = 0; m < names.size(); ++m) {
    str << "  " << names[m] << ":";
    for (unsigned long alt : nl.getAltPerNest()[m]) str << alt << " ";
    str << std::endl;
  }
  return str;
}

qelString qelNL::getModelName() { return "Nested Logit Model"; }

unsigned long qelNL::getNbrParameters() {
  return qelModelSpec::the()->getNbrNests();
}

qelReal qelNL::evaluate(const std::vector<qelReal>* /*x*/,
                        const std::vector<qelReal>* /*param*/,
                        const qelReal* /*mu*/,
                        const std::vector<qelBoolean>& /*available*/,
                        qelError*& err) {
  return refuse("This function should not be called", err);
}

qelReal qelNL::getDerivative_xi(unsigned long i,
                                const std::vector<qelReal>* /*x*/,
                                const std::vector<qelReal>* /*param*/,
                                const qelReal* /*mu*/,
                                const std::vector<qelBoolean>& available,
                                qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (available[i] == 0) return notAvailable(i, err);
  return firstDeriv_xi[i];
}

qelReal qelNL::getDerivative_mu(const std::vector<qelReal>* /*x*/,
                                const std::vector<qelReal>* /*param*/,
                                const qelReal* /*mu*/,
                                const std::vector<qelBoolean>& /*available*/,
                                qelError*& err) {
  return refuse("Function getDerivative_mu should not be called", err);
}

qelReal qelNL::getDerivative_param(unsigned long /*k*/,
                                   const std::vector<qelReal>* /*x*/,
                                   const std::vector<qelReal>* /*param*/,
                                   const qelReal* /*mu*/,
                                   const std::vector<qelBoolean>& /*available*/,
                                   qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return refuse("Function getDerivative_param should not be called", err);
}

qelReal qelNL::getSecondDerivative_xi_xj(
    unsigned long i, unsigned long j, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const std::vector<qelBoolean>& available, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (available[i] == 0) return notAvailable(i, err);
  if (available[j] == 0) return notAvailable(j, err);
  return secondDeriv_xi_xj[i][j];
}

qelReal qelNL::getSecondDerivative_xi_mu(
    unsigned long i, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const std::vector<qelBoolean>& /*available*/, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return secondDeriv_xi_mu[i];
}

qelReal qelNL::getSecondDerivative_param(
    unsigned long i, unsigned long k, const std::vector<qelReal>* /*x*/,
    const std::vector<qelReal>* /*param*/, const qelReal* /*mu*/,
    const std::vector<qelBoolean>& /*available*/, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  return secondDeriv_xi_param[i][k];
}
