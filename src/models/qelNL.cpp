// The nested logit generating function: construction, the nest tables that
// the specification fills through its callbacks and the printing operator.
// The queries that serve what compute() stored are those of qelStoringGEV.

#include "qelNL.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelErrMiscError.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"

namespace {

// The number of nests to size the tables with: none for a network GEV
// model, whose nest count is "no such number" (the nest assignment then
// refuses the model type).
unsigned long tableNests() {
  const unsigned long n = qelModelSpec::the()->getNbrNests();
  return (n == qelBadId) ? 0 : n;
}

}  // namespace

qelNL::qelNL(qelError*& err)
    : qelStoringGEV(stopAtPendingError),
      nestNames(tableNests()),
      altPerNest(tableNests()),
      nestOfAlt(qelModelSpec::the()->getNbrAlternatives(), 0),
      assignedNest(qelModelSpec::the()->getNbrAlternatives(), qelBadId),
      nbrNests(0),
      nbrAlts(0) {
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
