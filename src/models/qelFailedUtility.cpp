// The utility in which an evaluation failed, and its words in the run
// driver's message at the starting point: the utility, its line of the
// model file and the values of the coefficients it reads.

#include "qelFailedUtility.h"

#include <algorithm>
#include <list>
#include <sstream>
#include <vector>

#include "qelArithNode.h"
#include "qelArithRandom.h"
#include "qelError.h"
#include "qelModelSpec.h"
#include "qelUtilTerm.h"

// Records where an evaluation failed, as a section, an alternative's user id and optionally the
// coefficient of a derivative, and turns that into a phrase for a message. The phrase is built on
// demand: the names in the formula are gathered, reduced to distinct known coefficients, then
// written with their values. Formula, line and values are read from the specification when the
// text is requested, not when the failure is recorded. A default-built object gives an empty text.
qelFailedUtility::qelFailedUtility()
    : section(NONE), altUserId(qelBadId), derivativeBetaId(qelBadId) {}

qelFailedUtility::qelFailedUtility(Section s, unsigned long altUser,
                                   unsigned long derivativeBeta)
    : section(s), altUserId(altUser), derivativeBetaId(derivativeBeta) {}

bool qelFailedUtility::isKnown() const {
  return section != NONE && altUserId != qelBadId;
}

namespace {

// The names that the utility's formula writes, in its order: every leaf
// and, for a random coefficient, its location and its spread.
std::vector<qelString> namesInFormula(qelModelSpec& spec,
                                      qelFailedUtility::Section section,
                                      unsigned long userId) {
  std::vector<qelString> names;
  // Lookup errors stay local: a formula that cannot be read yields few or no names, and the
  // message simply shows fewer coefficients.
  qelError* err = NULL;
  if (section == qelFailedUtility::GENERALIZED_UTILITIES) {
    const qelArithNode* expr = spec.getNonLinearUtilExpr(userId, err);
    if (err == NULL && expr != NULL) {
      expr->getLiterals(&names, NULL, qelTRUE, err);
    }
  } else {
    const std::list<qelUtilTerm>* terms = spec.getUtilFormula(userId, err);
    if (err == NULL && terms != NULL) {
      for (const qelUtilTerm& t : *terms) {
        if (t.randomCoefficient != NULL) {
          names.push_back(t.randomCoefficient->getLocationParameter());
          names.push_back(t.randomCoefficient->getScaleParameter());
        } else {
          names.push_back(t.beta);
        }
      }
    }
  }
  // The error object is owned here, since it is not passed on; deleting NULL has no effect.
  delete err;
  return names;
}

struct Coefficient {
  qelString name;
  unsigned long id;
};

// The coefficients of [Beta] among the names, each once.
std::vector<Coefficient> coefficientsOf(qelModelSpec& spec,
                                        const std::vector<qelString>& names) {
  std::vector<Coefficient> coefficients;
  for (const qelString& name : names) {
    // A linear search keeps the order of first appearance, which a sorted set would lose.
    const bool known =
        std::any_of(coefficients.begin(), coefficients.end(),
                    [&name](const Coefficient& c) { return c.name == name; });
    if (known) continue;
    qelBoolean found = qelFALSE;
    const qelBetaLikeParameter p = spec.getBeta(name, &found);
    // Names that getBeta does not find, or that have no valid id, are dropped, so every id kept
    // can be used to read a value.
    if (found && p.id != qelBadId) coefficients.push_back({name, p.id});
  }
  return coefficients;
}

}  // namespace

qelString qelFailedUtility::textIn(qelModelSpec& spec) const {
  if (!isKnown()) return qelString();
  const bool generalized = (section == GENERALIZED_UTILITIES);
  const std::vector<Coefficient> coefficients =
      coefficientsOf(spec, namesInFormula(spec, section, altUserId));
  std::ostringstream str;
  str << " in the ";
  if (derivativeBetaId != qelBadId) {
    str << "derivative";
    // If the formula does not contain this coefficient, the text says only "derivative of the".
    for (const Coefficient& c : coefficients) {
      if (c.id == derivativeBetaId) str << " with respect to " << c.name;
    }
    str << " of the ";
  }
  str << (generalized ? "generalized utility" : "utility")
      << " of alternative " << altUserId
      << spec.entryPlace(generalized
                             ? spec.getGeneralizedUtilityLine(altUserId)
                             : spec.getUtilityLine(altUserId));
  const std::size_t shown =
      std::min<std::size_t>(coefficients.size(), maxShownCoefficients);
  // With no coefficients the loop does not run, so ", where " is not written.
  const char* joint = ", where ";
  for (std::size_t k = 0; k < shown; ++k) {
    str << joint << coefficients[k].name << " = "
        << spec.getBetaValue(coefficients[k].id);
    // Three coefficients, all shown, read ", where a = 1, b = 2 and c = 3": at k = 1, k + 2 equals
    // 3. A shortened list keeps commas throughout, because ", ..." follows it.
    joint = (k + 2 == shown && shown == coefficients.size()) ? " and " : ", ";
  }
  if (shown < coefficients.size()) str << ", ...";
  return str.str();
}
