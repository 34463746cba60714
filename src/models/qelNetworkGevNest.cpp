// The structure of a network GEV nest: successors with their link alphas,
// the kept set of alternatives below it, the printed dump and the shared
// error paths of its value and derivative operations.

#include "qelNetworkGevNest.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "qelError.h"
#include "qelNetworkGevIterator.h"

// The set of alternatives below the nest cannot be filled yet, because the links are added after
// construction.
qelNetworkGevNest::qelNetworkGevNest(const qelString& name,
                                     unsigned long muIndex_)
    : muIndex(muIndex_), nodeName(name), relevantComputed(qelFALSE) {}

qelString qelNetworkGevNest::getModelName() {
  return "Network GEV Node " + nodeName;
}

unsigned long qelNetworkGevNest::getNbrParameters() {
  if (isRoot()) return qelNetworkGevNode::getNbrParameters();
  WARNING("*** This should not be called");
  return 0;
}

// Entry s of alphaIndices belongs to successors[s], so the two grow together. The kept set of
// alternatives is not refreshed here, so links must be in place before the first query that fills
// it.
void qelNetworkGevNest::addSuccessor(qelNetworkGevNode* node,
                                     unsigned long alphaIndex) {
  successors.push_back(node);
  alphaIndices.push_back(alphaIndex);
}

qelIterator<qelNetworkGevNode*>* qelNetworkGevNest::getSuccessorsIterator() {
  return new qelNetworkGevIterator(&successors);
}

void qelNetworkGevNest::fillRelevant() {
  // The flag is set after the recursion, so the graph must have no cycle. Alternatives reached by
  // two paths are merged: successors over {0, 2} and {2, 3} give {0, 2, 3}.
  if (relevantComputed) return;
  for (qelNetworkGevNode* s : successors) {
    // The set is returned by value, so it is held in a local: begin and end must come from the
    // same object.
    const std::set<unsigned long> below = s->getRelevantAlternatives();
    relevantAlternatives.insert(below.begin(), below.end());
  }
  relevantComputed = qelTRUE;
}

std::set<unsigned long> qelNetworkGevNest::getRelevantAlternatives() {
  fillRelevant();
  return relevantAlternatives;
}

qelBoolean qelNetworkGevNest::isAlternativeRelevant(unsigned long i) {
  fillRelevant();
  return (relevantAlternatives.count(i) != 0) ? qelTRUE : qelFALSE;
}

// An empty set does not permit skipping: a nest without successors must still be asked, so that it
// reports its error instead of passing for a zero derivative.
qelBoolean qelNetworkGevNest::canSkipDerivativesIn(unsigned long i) {
  fillRelevant();
  return (!relevantAlternatives.empty() && relevantAlternatives.count(i) == 0)
             ? qelTRUE
             : qelFALSE;
}

// Computes no value: the root checks that the inputs are long enough, since evaluate and the
// derivatives index them without such a test.
void qelNetworkGevNest::compute(const std::vector<qelReal>* x,
                                const std::vector<qelReal>* param,
                                const qelReal*,
                                const qelValueBlock<qelBoolean>& available,
                                qelBoolean, qelError*& err) {
  if (!isRoot()) return;
  if (param->size() < nbrParameters) {
    std::ostringstream str;
    str << "The network GEV model has " << nbrParameters
        << " parameters but the model parameters hold " << param->size()
        << " values";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  fillRelevant();
  if (!relevantAlternatives.empty()) {
    // The set is ordered, so its last element is the largest: {0, 2, 5} needs at least 6 values
    // and 6 flags.
    const unsigned long last = *relevantAlternatives.rbegin();
    if (last >= x->size() || last >= available.size()) {
      std::ostringstream str;
      str << "The network GEV model reads alternative " << last << " but "
          << x->size() << " values and " << available.size()
          << " availability flags are given";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
    }
  }
}

std::ostream& qelNetworkGevNest::print(std::ostream& str) {
  fillRelevant();
  str << "Nest " << nodeName << " - Relevant alt:";
  for (unsigned long a : relevantAlternatives) {
    str << a << " ";
  }
  str << std::endl;
  str << "   Index of mu= " << muIndex << std::endl;
  for (unsigned long s = 0; s < successors.size(); ++s) {
    str << "-----" << successors[s]->getModelName()
        << "  alpha index=" << alphaIndices[s] << std::endl;
  }
  for (qelNetworkGevNode* s : successors) {
    s->print(str);
    str << std::endl;
  }
  return str;
}

// Tells the caller to stop and leaves err set, so that the failure reaches the caller above as
// well.
bool qelNetworkGevNest::failed(qelError* err) {
  if (err == NULL) return false;
  // A numerical failure is a value for the probability model, not a
  // message: it travels up the graph without a report at every level.
  if (dynamic_cast<qelErrNumerical*>(err) == NULL) {
    WARNING(err->describe());
  }
  return true;
}

// The 0.0 lets a caller set err and leave in one statement; it is not a result.
qelReal qelNetworkGevNest::noSuccessor(qelError*& err) {
  err = new qelErrMiscError("No successor has been defined for " +
                            getModelName());
  WARNING(err->describe());
  return 0.0;
}
