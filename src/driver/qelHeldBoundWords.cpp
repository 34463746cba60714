// The words of a coefficient that ends on a bound: which bound holds it,
// what its figures and the others' then are, and what to do, depending on
// whether the user's box or the model sets that bound.

#include "qelHeldBoundWords.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "qelBetaLikeParameter.h"
#include "qelDiscreteParameter.h"
#include "qelIterator.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

namespace {

// Walks the iterator from its first item and stops at the first whose index matches. A null
// iterator counts as an empty list, so natureOf can pass on whatever the model specification hands
// it without a test of its own.
bool isAmong(qelIterator<qelBetaLikeParameter>* it, unsigned long index) {
  if (it == nullptr) return false;
  for (it->first(); !it->isDone(); it->next()) {
    if (it->currentItem().index == index) return true;
  }
  return false;
}

// Whether an estimated class probability is the estimation-vector index
// `index` (any of them where `index` is qelBadId).
bool isClassProbability(const qelModelSpec& spec, unsigned long index) {
  // Terms with no probability or with a fixed one are skipped before the index is compared, since
  // a fixed probability is not estimated. With qelBadId the first estimated probability found
  // answers yes, which is how keptOf asks whether the model has any at all.
  for (const qelDiscreteParameter& d : spec.getDiscreteParameters()) {
    for (const qelDiscreteTerm& t : d.terms) {
      if (t.probability != nullptr && !t.probability->isFixed &&
          (index == qelBadId || t.probability->index == index)) {
        return true;
      }
    }
  }
  return false;
}

// Gives the side and the value without the coefficient's name, such as "upper bound 1" for a bound
// of 1.0, so that callers can put "its" or "at its" in front.
qelString boundText(const qelHeldBoundWords::Held& h) {
  std::ostringstream str;
  str << (h.upper ? "upper" : "lower") << " bound " << h.bound;
  return str.str();
}

// Uses the stream's default format, as boundText does, so one bound reads the same wherever a
// message repeats it: 1.0 gives "1" and 0.5 gives "0.5".
qelString valueText(qelReal v) {
  std::ostringstream str;
  str << v;
  return str.str();
}

// "A", "A and B", as the words list names.
qelString namesOf(const std::vector<qelHeldBoundWords::Held>& held) {
  std::vector<qelString> names;
  for (const qelHeldBoundWords::Held& h : held) names.push_back(h.name);
  return joinNames(names);
}

// Why the model with the held coefficients fixed has no robust figures,
// in brackets after "that model"; empty where it has them.
qelString withoutRobustFigures(qelHeldBoundWords::Kept kept) {
  switch (kept) {
    case qelHeldBoundWords::Kept::TiedClasses:
      return "(whose class probabilities, tied by an equality, leave it no "
             "robust figures)";
    case qelHeldBoundWords::Kept::ActiveConstraints:
      return "(whose active constraints leave it no robust figures)";
    case qelHeldBoundWords::Kept::Nothing:
      break;
  }
  // Reached for Kept::Nothing. Callers test for this empty text to choose the wording that
  // promises robust figures.
  return qelString();
}

// What to do for the held coefficients whose bounds the user wrote.
qelString writtenAdvice(const std::vector<qelHeldBoundWords::Held>& written,
                        const qelString& modelFile,
                        qelHeldBoundWords::Kept kept) {
  if (written.empty()) return qelString();
  // One flag sets the number of every noun, verb and pronoun below. With several coefficients the
  // values are not repeated, as each may have its own bound, which heldSentence has already
  // listed.
  const bool one = written.size() == 1;
  std::ostringstream str;
  str << (one ? "That bound is written in " : "Those bounds are written in ")
      << modelFile << ": where " << (one ? "it is" : "they are")
      << " only a safeguard, widen " << (one ? "it" : "them")
      << " and estimate again; where the model at the bound is the one "
         "meant, fix "
      << namesOf(written) << " at "
      << (one ? valueText(written.front().bound) : qelString("those values"))
      << " (status 1)";
  // The sentence is still open after "(status 1)" and is closed in one of two ways: with the
  // promise of robust figures, or with the bracketed reason why fixing the coefficients does not
  // bring them back.
  const qelString without = withoutRobustFigures(kept);
  if (without.empty()) {
    str << ", which gives the others' robust figures back.";
  } else {
    str << " to report that model " << without << ".";
  }
  return str.str();
}

// Of the probabilities held, those of classes held at 0 (empty), each
// distribution's.
bool isEmptyClass(const qelHeldBoundWords::Held& h) {
  // The exact comparison with 0.0 matches the one in natureOf, which gives the Probability nature
  // only at exactly 0 or 1. A probability for which latentClassOf found no class has an empty
  // latentClass, so it is treated as an ordinary coefficient to fix.
  return h.nature == qelHeldBoundWords::Nature::Probability &&
         !h.latentClass.empty() && !h.upper && h.bound == 0.0;
}

// The model with the empty classes left out, and how to estimate it: a
// model that runs as written (each class's probability left out of the
// distribution, the constraints and [Beta] together, its mass point out
// of [Beta], a class index's coefficients fixed), and the figures it has.
qelString fewerClasses(const std::vector<qelHeldBoundWords::Held>& emptied,
                       const std::vector<qelHeldBoundWords::Held>& sole,
                       const qelString& modelFile, bool* tied) {
  // The lists are filled in step, in the order of emptied. The list own gathers what the empty
  // classes leave unidentified, and the same names are split between out, which leaves [Beta], and
  // fixed, which stays there with status 1.
  std::vector<qelString> own, classes, probabilities, distributions, out,
      fixed;
  for (const qelHeldBoundWords::Held& h : emptied) {
    // A class with no coefficients listed as its own is represented by its mass point, so the
    // sentence still has a name to give.
    const std::vector<qelString> its =
        h.own.empty() ? std::vector<qelString>{h.massPoint} : h.own;
    own.insert(own.end(), its.begin(), its.end());
    (h.ownIsMassPoint ? out : fixed).insert(
        (h.ownIsMassPoint ? out : fixed).end(), its.begin(), its.end());
    classes.push_back(h.latentClass);
    probabilities.push_back(h.name);
    // Two empty classes of one distribution must name it once, so it is added only when not yet
    // listed, which also keeps the order of first appearance.
    if (std::find(distributions.begin(), distributions.end(),
                  h.distribution) == distributions.end()) {
      distributions.push_back(h.distribution);
    }
  }
  // A distribution that keeps two classes or more keeps the equality of
  // their probabilities, and its model no robust figures.
  *tied = false;
  // Counted per distribution, because each has its own equality over its probabilities. One
  // distribution that keeps several classes is enough to set tied for the whole model.
  for (const qelString& d : distributions) {
    unsigned long gone = 0;
    unsigned long all = 0;
    for (const qelHeldBoundWords::Held& h : emptied) {
      if (h.distribution != d) continue;
      ++gone;
      all = h.classes;
    }
    // A class held at 1 beside them is the one class left.
    const bool alone = std::any_of(
        sole.begin(), sole.end(),
        [&d](const qelHeldBoundWords::Held& h) { return h.distribution == d; });
    // With 3 classes and 1 emptied, 3 - 1 = 2 remain and stay tied; with 2 classes and 1 emptied,
    // a single class remains and nothing is tied. A class count of 0 is taken as tied, so robust
    // figures are not promised on an unknown count.
    if (!alone && (all == 0 || all - gone >= 2)) *tied = true;
  }
  const bool one = emptied.size() == 1;
  std::ostringstream str;
  std::vector<qelString> edits = {
      joinNames(classes) + " left out of " + joinNames(distributions) +
          " in " + modelFile,
      joinNames(probabilities) + " left out of the constraints and of [Beta]"};
  // The remaining edits are added only when they have names, since an empty list would leave a
  // phrase such as " fixed (status 1)" with no subject.
  if (!out.empty()) edits.push_back(joinNames(out) + " out of [Beta]");
  if (!fixed.empty()) edits.push_back(joinNames(fixed) + " fixed (status 1)");
  if (!sole.empty()) edits.push_back(namesOf(sole) + " fixed at 1 (status 1)");
  str << "that model is the one with "
      << (one ? qelString("one latent class")
              : std::to_string(emptied.size()) + " latent classes")
      << " fewer, whose " << joinNames(own) << " this one leaves not "
      << "identified: estimate it with " << joinNames(edits);
  return str.str();
}

// "That bound, B, is one of the model itself (why), which cannot be
// widened: the data choose the model at it", or the same of several.
qelString ownBounds(const std::vector<qelHeldBoundWords::Held>& own) {
  std::ostringstream str;
  // A single bound gets its reason in brackets, just as whyOfTheModel returns it. The text ends
  // without a full stop because modelAdvice continues it after a semicolon.
  if (own.size() == 1) {
    const qelHeldBoundWords::Held& h = own.front();
    str << "That bound, " << valueText(h.bound)
        << ", is one of the model itself "
        << qelHeldBoundWords::whyOfTheModel(h.nature)
        << ", which cannot be widened: the data choose the model at it";
    return str.str();
  }
  std::vector<qelString> each;
  for (const qelHeldBoundWords::Held& h : own) {
    // Several reasons share one outer pair of brackets, so each loses its own: "(an alpha lies in
    // [0, 1])" becomes "an alpha lies in [0, 1]", and the entry reads "A1's 0: an alpha lies in
    // [0, 1]". The size test keeps substr away from a text too short to hold brackets.
    qelString why = qelHeldBoundWords::whyOfTheModel(h.nature);
    // Without its brackets, after the bound it explains.
    if (why.size() > 2) why = why.substr(1, why.size() - 2);
    each.push_back(h.name + "'s " + valueText(h.bound) + ": " + why);
  }
  qelString listed;
  for (size_t k = 0; k < each.size(); ++k) {
    listed += (k == 0 ? "" : "; ") + each[k];
  }
  str << "Those bounds are the model's own (" << listed
      << "), which cannot be widened: the data choose the model at them";
  return str.str();
}

// What to do for those whose bounds the model sets. An empty class's
// probability, and one held at 1 beside it in its distribution, are the
// model with fewer classes, which the words name; the others are fixed.
qelString modelAdvice(const std::vector<qelHeldBoundWords::Held>& own,
                      const qelString& modelFile,
                      qelHeldBoundWords::Kept kept) {
  if (own.empty()) return qelString();
  // The coefficients are sorted into three groups: emptied for classes at 0, sole for a
  // probability at 1 in the same distribution as an emptied one, and fixed for the rest. The
  // emptied group must be complete before the next loop, which searches it for each probability at
  // its upper bound.
  std::vector<qelHeldBoundWords::Held> emptied;
  for (const qelHeldBoundWords::Held& h : own) {
    if (isEmptyClass(h)) emptied.push_back(h);
  }
  std::vector<qelHeldBoundWords::Held> fixed;
  for (const qelHeldBoundWords::Held& h : own) {
    const bool beside =
        h.nature == qelHeldBoundWords::Nature::Probability && h.upper &&
        std::any_of(emptied.begin(), emptied.end(),
                    [&h](const qelHeldBoundWords::Held& e) {
                      return e.distribution == h.distribution;
                    });
    // A probability held at 1 with no empty class in its distribution stays in this group and gets
    // the plain advice to fix it.
    if (!isEmptyClass(h) && !beside) fixed.push_back(h);
  }
  // What is neither empty nor in fixed is a probability at 1 beside an empty class. The lookup
  // goes by name, so it relies on names telling the held coefficients apart.
  std::vector<qelHeldBoundWords::Held> sole;
  for (const qelHeldBoundWords::Held& h : own) {
    if (!isEmptyClass(h) &&
        std::find_if(fixed.begin(), fixed.end(),
                     [&h](const qelHeldBoundWords::Held& f) {
                       return f.name == h.name;
                     }) == fixed.end()) {
      sole.push_back(h);
    }
  }
  std::ostringstream str;
  str << ownBounds(own);
  // Once classes are dropped, the model to report is no longer the one that kept describes. The
  // closing words therefore follow tied, which fewerClasses works out from the classes that
  // remain.
  if (!emptied.empty()) {
    bool tied = false;
    str << "; " << fewerClasses(emptied, sole, modelFile, &tied);
    if (!fixed.empty()) {
      str << ", and fix " << namesOf(fixed) << " there (status 1)";
    }
    str << (tied ? ", to report that model (whose class probabilities, tied "
                   "by an equality, leave it no robust figures)."
                 : ", to report that model with its robust figures.");
    return str.str();
  }
  // No class is empty here, so sole is empty too and every coefficient of own is in fixed. Since
  // own is not empty, front() below is valid.
  str << "; fix ";
  if (fixed.size() == 1) {
    str << fixed.front().name << " at " << valueText(fixed.front().bound);
  } else {
    str << namesOf(fixed) << " there";
  }
  const qelString without = withoutRobustFigures(kept);
  str << " (status 1) in " << modelFile << " to report that model "
      << (without.empty() ? qelString("with its robust figures") : without)
      << ".";
  return str.str();
}

}  // namespace

qelHeldBoundWords::Nature qelHeldBoundWords::natureOf(qelModelSpec* spec,
                                                      unsigned long index,
                                                      bool upper,
                                                      qelReal bound) {
  if (spec == nullptr) return Nature::Written;
  // Only the exact ends of [0, 1] belong to the model. An alpha or a class probability stopped by
  // a bound of 0.05 or 0.99 was stopped by a bound the user wrote, and may be told to widen it.
  const bool unit = bound == 0.0 || bound == 1.0;
  // The model kind is tested first, so an iterator is created only for a model of that kind. A
  // match returns at once, whatever the bound, and the index is not looked up among the nests or
  // the class probabilities.
  if (spec->isCNL() && isAmong(spec->createCnlAlphaIterator(), index)) {
    return unit ? Nature::Alpha : Nature::Written;
  }
  if (spec->isNetworkGEV() &&
      isAmong(spec->createNetworkAlphaIterator(), index)) {
    return unit ? Nature::Alpha : Nature::Written;
  }
  const bool nest =
      (spec->isNL() && isAmong(spec->createNlNestIterator(), index)) ||
      (spec->isCNL() && isAmong(spec->createCnlNestIterator(), index)) ||
      (spec->isNetworkGEV() &&
       isAmong(spec->createNetworkNestIterator(), index));
  // Only a lower bound of 1 is the model's own for a nest coefficient. An upper bound, even one of
  // 1, or a lower bound of another value counts as written by the user.
  if (nest) return (!upper && bound == 1.0) ? Nature::Nest : Nature::Written;
  if (isClassProbability(*spec, index)) {
    return unit ? Nature::Probability : Nature::Written;
  }
  return Nature::Written;
}

qelHeldBoundWords::Kept qelHeldBoundWords::keptOf(qelModelSpec* spec,
                                                  bool activeBesideBounds) {
  // Without active constraints besides the bounds, nothing stands in the way of robust figures
  // once the held coefficients are fixed. Otherwise a single estimated class probability in the
  // model is enough to name the tied classes as the reason; a null specification gives the general
  // reason.
  if (!activeBesideBounds) return Kept::Nothing;
  return (spec != nullptr && isClassProbability(*spec, qelBadId))
             ? Kept::TiedClasses
             : Kept::ActiveConstraints;
}

void qelHeldBoundWords::latentClassOf(qelModelSpec* spec, unsigned long index,
                                      Held* held) {
  if (spec == nullptr) return;
  for (const qelDiscreteParameter& d : spec->getDiscreteParameters()) {
    for (const qelDiscreteTerm& t : d.terms) {
      // A term needs an estimated probability with this index and also a mass point, whose name is
      // copied below. When no term qualifies, held is left untouched and isEmptyClass then depends
      // on what the caller put there.
      if (t.probability == nullptr || t.probability->isFixed ||
          t.probability->index != index || t.massPoint == nullptr) {
        continue;
      }
      // The first matching term settles the class, and the search ends there. The distribution
      // name set here is what modelAdvice and fewerClasses later use to group the probabilities
      // held together.
      held->distribution = d.name;
      held->massPoint = t.massPoint->name;
      held->latentClass = t.massPoint->name + " ( " + t.probability->name + " )";
      return;
    }
  }
}

qelString qelHeldBoundWords::whyOfTheModel(Nature nature) {
  switch (nature) {
    case Nature::Alpha:
      return "(an alpha lies in [0, 1])";
    case Nature::Nest:
      return "(a nest coefficient of 1 makes its nest a multinomial logit)";
    case Nature::Probability:
      return "(a class probability lies in [0, 1])";
    case Nature::Written:
      break;
  }
  // A written bound has no reason in the model, so it gets an empty text.
  return qelString();
}

qelString qelHeldBoundWords::heldSentence(const std::vector<Held>& held,
                                          const qelString& modelFile,
                                          Kept kept, bool besideRise) {
  if (held.empty()) return qelString();
  const bool one = held.size() == 1;
  std::ostringstream str;
  if (one) {
    str << held.front().name << " ends on its " << boundText(held.front())
        << " and is held at its bound: its standard error is 0";
  } else {
    std::vector<qelString> each;
    for (const Held& h : held) {
      each.push_back(h.name + " at its " + boundText(h));
    }
    str << namesOf(held) << " end on their bounds, each held at its bound ("
        << joinNames(each) << "): their standard errors are 0";
  }
  str << ", no coefficient has a robust figure while a bound holds one, and "
         "the other figures are those of the model with "
      << (one ? held.front().name : qelString("them")) << " fixed "
      << (one ? "at " + valueText(held.front().bound) : qelString("there"))
      << ".";
  // The facts about the held coefficients stand alone in this case, and the advice on widening or
  // fixing is left out.
  if (besideRise) return str.str();
  // The two kinds need opposite advice, since a written bound can be widened and the model's own
  // cannot. Held coefficients of both kinds give two sentences, the written ones first.
  std::vector<Held> written;
  std::vector<Held> own;
  for (const Held& h : held) {
    (h.nature == Nature::Written ? written : own).push_back(h);
  }
  const qelString first = writtenAdvice(written, modelFile, kept);
  const qelString second = modelAdvice(own, modelFile, kept);
  // Either advice is empty when its group is, and the space is added only with a text, so no stray
  // blank is left in the message.
  if (!first.empty()) str << " " << first;
  if (!second.empty()) str << " " << second;
  return str.str();
}

qelString qelHeldBoundWords::byConstraintsSentence(
    const std::vector<ByConstraints>& groups) {
  std::ostringstream str;
  for (const ByConstraints& g : groups) {
    // A group without names adds nothing. The separating space below depends on what has been
    // written so far rather than on the group's position, so skipped groups at the start leave no
    // leading space.
    if (g.names.empty()) continue;
    const bool one = g.names.size() == 1;
    if (str.tellp() > 0) str << " ";
    str << joinNames(g.names) << (one ? " is" : " are")
        << " held at one value by the constraints";
    // An empty list of bound coefficients means that the constraints fix the value by themselves.
    // Otherwise the coefficients whose bounds help to fix it are named.
    if (g.by.empty()) {
      str << " alone";
    } else {
      str << ", with " << joinNames(g.by) << " held at "
          << (g.by.size() == 1 ? "its bound" : "their bounds");
    }
    str << ": nothing free moves " << (one ? "it" : "them") << ", "
        << (one ? "its standard error is" : "their standard errors are")
        << " 0, and " << (one ? "its" : "their")
        << " t-test and p-value are left blank.";
  }
  return str.str();
}

qelString qelHeldBoundWords::beyondBoundAdvice(const Held& held,
                                               const qelString& modelFile,
                                               const qelString& first) {
  std::ostringstream str;
  str << "BTRA does not keep the bounds of the parameters, and ended with "
      << held.name << (held.upper ? " above" : " below") << " its "
      << boundText(held) << ", farther than a point on the bound may lie "
                            "from it: no report is written. ";
  // The caller's own advice, if any, comes before the general choices and must be a complete
  // sentence, as only a space follows it.
  if (!first.empty()) str << first << " ";
  const char* const keeping =
      "choose an optimiser that keeps the bounds (gevAlgo = \"CFSQP\", "
      "\"DONLP2\" or \"SOLVOPT\", which take them as constraints, or "
      "\"KES\", the default)";
  // Widening is offered only for a bound the user wrote. For a bound of the model, the reason it
  // cannot move is given, and changing the optimiser is the one remedy left.
  if (held.nature == Nature::Written) {
    str << "Widen that bound in " << modelFile
        << " where it is only a safeguard, or " << keeping << ".";
  } else {
    str << "That bound is one of the model itself "
        << whyOfTheModel(held.nature) << ", which cannot be widened: "
        << keeping << ".";
  }
  return str.str();
}
