// The sum of utility functions (linear plus generalized) and its C++ texts.

#include "qelAdditiveUtility.h"

#include <algorithm>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"

// Lets a list of owned utilities act as one: values, derivatives and formula texts are gathered
// component by component, and the err-reporting loops stop at the first component that fails. The
// methods for one alternative walk the whole list, while those for a whole observation walk a
// filtered list of raw pointers, built on first use and rebuilt after an addition. Intermediate
// results live in scratch members reused from call to call, so two threads cannot run the methods
// that use them on one object at the same time.
#define REPORT(err) reportError((err), __FILE__, __LINE__)

qelAdditiveUtility::qelAdditiveUtility() {}

qelAdditiveUtility::~qelAdditiveUtility() {}

// Takes ownership of u. Clearing activeKnown makes the next findActive rebuild its list; without
// that, the new component would be missing from the observation-wide sums.
void qelAdditiveUtility::addUtility(std::unique_ptr<qelUtility> u) {
  listOfUtilities.push_back(std::move(u));
  activeKnown = false;
}

// A failure returns 0.0, not the part summed so far, so callers must test err. err has to be NULL
// on entry: the test after each component cannot tell an older error from a new one.
qelReal qelAdditiveUtility::computeFunction(
    unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
    qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return 0.0;
  qelReal sum = 0.0;
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u) {
      err = new qelErrNullPointer("qelUtility");
      REPORT(err);
      return 0.0;
    }
    sum += u->computeFunction(obsId, drawNumber, altIndex, beta, attributes,
                              err);
    if (err != NULL) {
      REPORT(err);
      return 0.0;
    }
  }
  return sum;
}

qelVariables* qelAdditiveUtility::computeBetaDerivative(
    unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
    qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelVariables* betaDerivatives, qelError*& err) {
  if (!derivativeArgumentsGiven(beta, attributes, betaDerivatives, err)) {
    return betaDerivatives;
  }
  const std::size_t n = beta->size();
  // The buffer is kept between calls and reassigned only when the number of coefficients changes.
  if (scratch.size() != n) {
    scratch.assign(n, 0.0);
  }
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u) {
      err = new qelErrNullPointer("qelUtility");
      REPORT(err);
      return betaDerivatives;
    }
    // Cleared for each component, so that entries a component leaves untouched, or adds to, do not
    // bring in the previous component's derivatives again.
    std::fill(scratch.begin(), scratch.end(), 0.0);
    u->computeBetaDerivative(obsId, drawNumber, altIndex, beta, attributes,
                             &scratch, err);
    // The share is added before err is tested, so after an error betaDerivatives holds a partial
    // sum.
    for (std::size_t k = 0; k < n; ++k) {
      (*betaDerivatives)[k] += scratch[k];
    }
    if (err != NULL) {
      REPORT(err);
      return betaDerivatives;
    }
  }
  return betaDerivatives;
}

// Lists the components worth evaluating, each one's isZero being read only when the list is
// rebuilt. For zero, linear, zero it keeps the first two; for linear, zero only the first. The raw
// pointers stay valid as the owning vector grows, since only the unique_ptrs move. A null
// component leaves activeKnown false, so the next call tries again.
bool qelAdditiveUtility::findActive(qelError*& err) {
  if (activeKnown) return true;
  active.clear();
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u) {
      err = new qelErrNullPointer("qelUtility");
      REPORT(err);
      return false;
    }
    // The first component takes the utilities' first values.
    if (active.empty() || !u->isZero()) active.push_back(u.get());
  }
  activeKnown = true;
  return true;
}

void qelAdditiveUtility::keepForDerivatives(bool keep) {
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    u->keepForDerivatives(keep);
  }
}

void qelAdditiveUtility::setAsideWrittenDerivatives() {
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    u->setAsideWrittenDerivatives();
  }
}

// The first active component writes straight into V and the others are added to it, which is why
// findActive keeps a first component even when it is zero. An empty list succeeds and leaves V as
// it was. After a failure V may hold the sum of only some components.
qelBoolean qelAdditiveUtility::computeUtilities(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, qelReal* V,
    qelError*& err) {
  if (!findActive(err)) return qelFALSE;
  if (active.empty()) return qelTRUE;
  if (!active[0]->computeUtilities(obsId, drawNumber, beta, attributes,
                                   availability, V, err)) {
    return qelFALSE;
  }
  const std::size_t n = availability.size();
  for (std::size_t c = 1; c < active.size(); ++c) {
    // Grows only; a larger buffer from an earlier observation is kept, and just its first n
    // entries are read.
    if (scratchUtilities.size() < n) scratchUtilities.resize(n);
    if (!active[c]->computeUtilities(obsId, drawNumber, beta, attributes,
                                     availability, scratchUtilities.data(),
                                     err)) {
      return qelFALSE;
    }
    for (std::size_t j = 0; j < n; ++j) {
      // Entries of unavailable alternatives are not read, as they may be left from another
      // component or observation.
      if (availability[j]) V[j] += scratchUtilities[j];
    }
  }
  return qelTRUE;
}

qelBoolean qelAdditiveUtility::addWeightedBetaDerivatives(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
    qelBoolean& finite, qelError*& err, qelTermSet terms) {
  // Set before anything can fail, so the caller finds a defined value even when the method returns
  // qelFALSE.
  finite = qelTRUE;
  if (!findActive(err)) return qelFALSE;
  for (qelUtility* u : active) {
    qelBoolean componentFinite = qelTRUE;
    if (!u->addWeightedBetaDerivatives(obsId, drawNumber, beta, attributes,
                                       availability, weights, compBeta,
                                       betaDerivatives, componentFinite, err,
                                       terms)) {
      return qelFALSE;
    }
    // A non-finite component does not stop the loop: the remaining ones still add their
    // derivatives. The return value tells only of errors, so a caller has to look at both.
    if (!componentFinite) finite = qelFALSE;
  }
  return qelTRUE;
}

qelBoolean qelAdditiveUtility::addWeightedDerivativeSizes(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelReal* sizes,
    qelError*& err) {
  if (!findActive(err)) return qelFALSE;
  for (qelUtility* u : active) {
    if (!u->addWeightedDerivativeSizes(obsId, drawNumber, beta, attributes,
                                       availability, weights, compBeta, sizes,
                                       err)) {
      return qelFALSE;
    }
  }
  return qelTRUE;
}

// Zero components are not asked, since they have no terms to separate. An empty list gives
// qelTRUE.
qelBoolean qelAdditiveUtility::separatesDrawTerms() const {
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u) return qelFALSE;
    if (!u->isZero() && !u->separatesDrawTerms()) return qelFALSE;
  }
  return qelTRUE;
}

// Succeeds only when exactly one component is not zero and that one yields a linear utility. Two
// linear components give NULL, as neither alone holds every term.
qelLinearUtility* qelAdditiveUtility::linearUtilityOfEveryTerm() {
  qelLinearUtility* found = NULL;
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u) return NULL;
    if (u->isZero()) continue;
    if (found != NULL) return NULL;
    found = u->linearUtilityOfEveryTerm();
    if (found == NULL) return NULL;
  }
  return found;
}

void qelAdditiveUtility::setSampleHoldsMissingCode(qelBoolean holds) {
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (u) u->setSampleHoldsMissingCode(holds);
  }
}

// Returns the first error found in list order; later components are then not asked.
qelError* qelAdditiveUtility::missingValueOf(const qelObservationData& o) {
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    qelError* err = u ? u->missingValueOf(o) : NULL;
    if (err != NULL) return err;
  }
  return NULL;
}

// A null component counts as not zero, so a sum holding one is not dropped as zero by an enclosing
// sum and its error can still surface. An empty list is zero.
qelBoolean qelAdditiveUtility::isZero() const {
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u || !u->isZero()) return qelFALSE;
  }
  return qelTRUE;
}

qelVariables qelAdditiveUtility::computeCharDerivative(
    unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
    qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    qelError*& err) {
  if (!argumentsGiven(beta, attributes, err)) return qelVariables();
  qelVariables sum(beta->size(), 0.0);
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u) {
      err = new qelErrNullPointer("qelUtility");
      REPORT(err);
      return qelVariables();
    }
    qelVariables part = u->computeCharDerivative(obsId, drawNumber, altIndex,
                                                 beta, attributes, err);
    if (err != NULL) {
      REPORT(err);
      return qelVariables();
    }
    // Tested before adding, because the loop below reads as many entries of part as beta has: with
    // 5 coefficients, a part of size 3 would be read past its end.
    if (part.size() != sum.size()) {
      std::ostringstream text;
      text << "Attribute derivatives of size " << part.size()
           << " cannot be added to a sum of size " << sum.size();
      err = new qelErrMiscError(text.str());
      REPORT(err);
      return qelVariables();
    }
    for (std::size_t k = 0; k < sum.size(); ++k) {
      sum[k] += part[k];
    }
  }
  return sum;
}

qelString qelAdditiveUtility::getName() const {
  qelString name;
  qelBoolean first = qelTRUE;
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    const qelBoolean isFirst = first;
    first = qelFALSE;
    if (!u) {
      continue;
    }
    if (!isFirst) {
      name += "+";
    }
    name += u->getName();
  }
  return name;
}

qelBoolean qelAdditiveUtility::isLinearUtilitiesSection() const {
  return qelFALSE;
}

// Zero components are asked too, unlike in separatesDrawTerms: one that refuses makes the whole
// sum refuse.
qelBoolean qelAdditiveUtility::evaluatesFromFlatTables() const {
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u || !u->evaluatesFromFlatTables()) return qelFALSE;
  }
  return qelTRUE;
}

// Merges the components' lists into one, where alternative j's terms run from first[j] up to but
// not including first[j + 1]. Component offsets {0, 2, 3} and {0, 1, 1} give alternative 0 three
// terms and alternative 1 one, so first becomes {0, 3, 4}. When it returns false, terms and first
// are empty but the two maxima may already be raised.
bool qelAdditiveUtility::listPlainTerms(std::vector<qelPlainTerm>& terms,
                                        std::vector<std::size_t>& first,
                                        unsigned long& maxBetaId,
                                        unsigned long& maxAttrId) {
  terms.clear();
  first.clear();
  maxBetaId = 0;
  maxAttrId = 0;
  // Each alternative's terms, component after component.
  std::vector<std::vector<qelPlainTerm> > byAlternative;
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    unsigned long b = 0;
    unsigned long a = 0;
    if (!u || !u->listPlainTerms(componentTerms, componentFirst, b, a) ||
        componentFirst.empty()) {
      return false;
    }
    // The offsets hold one entry more than there are alternatives; an empty list was refused above
    // because this subtraction would wrap round.
    const std::size_t J = componentFirst.size() - 1;
    if (byAlternative.empty()) byAlternative.resize(J);
    if (byAlternative.size() != J) return false;
    for (std::size_t j = 0; j < J; ++j) {
      byAlternative[j].insert(byAlternative[j].end(),
                              componentTerms.begin() + componentFirst[j],
                              componentTerms.begin() + componentFirst[j + 1]);
    }
    maxBetaId = qelMax(maxBetaId, b);
    maxAttrId = qelMax(maxAttrId, a);
  }
  first.assign(1, 0);
  for (const std::vector<qelPlainTerm>& alt : byAlternative) {
    terms.insert(terms.end(), alt.begin(), alt.end());
    first.push_back(terms.size());
  }
  return true;
}

// Writes the sum without parentheses of its own, so a caller placing it inside a product must add
// them. After an error the stream keeps the text written so far.
void qelAdditiveUtility::generateCppCode(std::ostream& cppFile,
                                         unsigned long altIndex,
                                         qelError*& err) {
  qelBoolean first = qelTRUE;
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!first) {
      cppFile << " + " << std::endl;
    }
    first = qelFALSE;
    if (!u) {
      err = new qelErrNullPointer("qelUtility");
      REPORT(err);
      return;
    }
    u->generateCppCode(cppFile, altIndex, err);
    if (err != NULL) {
      REPORT(err);
      return;
    }
  }
}

void qelAdditiveUtility::generateCppTermsCode(std::ostream& cppFile,
                                              unsigned long altIndex,
                                              qelTermSet terms,
                                              qelError*& err) {
  // The full set takes the plain path, where components that write "0.0" stay in the text.
  if (terms == qelALL_TERMS) {
    generateCppCode(cppFile, altIndex, err);
    return;
  }
  qelBoolean first = qelTRUE;
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!u) {
      err = new qelErrNullPointer("qelUtility");
      REPORT(err);
      return;
    }
    // Each component is written to a buffer first, since whether it needs a separator, or any
    // place at all, is known only from its finished text.
    std::ostringstream member;
    u->generateCppTermsCode(member, altIndex, terms, err);
    if (err != NULL) {
      cppFile << member.str();
      REPORT(err);
      return;
    }
    // The comparison is exact: a component is left out only if it writes precisely "0.0". Texts
    // "0.0", "b*x" and "0.0" give just "b*x".
    if (member.str() == "0.0") continue;
    if (!first) {
      cppFile << " + " << std::endl;
    }
    first = qelFALSE;
    cppFile << member.str();
  }
  // With every component left out, or none in the list, a zero is still written so that the caller
  // gets a valid expression.
  if (first) {
    cppFile << "0.0";
  }
}

// Zero derivatives are written like the others, with no filtering, and an empty list writes
// nothing.
void qelAdditiveUtility::generateCppDerivativeCode(std::ostream& cppFile,
                                                   unsigned long altIndex,
                                                   unsigned long betaIndex,
                                                   qelError*& err) {
  qelBoolean first = qelTRUE;
  for (const std::unique_ptr<qelUtility>& u : listOfUtilities) {
    if (!first) {
      cppFile << " + " << std::endl;
    }
    first = qelFALSE;
    if (!u) {
      err = new qelErrNullPointer("qelUtility");
      REPORT(err);
      return;
    }
    u->generateCppDerivativeCode(cppFile, altIndex, betaIndex, err);
    if (err != NULL) {
      REPORT(err);
      return;
    }
  }
}
