#ifndef qelDirectionVerdicts_h
#define qelDirectionVerdicts_h

#include <functional>
#include <initializer_list>
#include <vector>

#include "qelActiveSet.h"
#include "qelInverse.h"
#include "qelLatentClassRules.h"
#include "qelPointRead.h"
#include "qelSaddleCheck.h"
#include "qelTypes.h"
#include "qelVariables.h"

/// The verdict of one direction that the variance step judged: a
/// combination of the decomposition, or one variable of its own.
struct qelDirectionVerdict {
  enum class Kind {
    /// No item's score moves along it, at the point and beside it: not
    /// identified; one of its members must be fixed.
    Invariant,
    /// A variable with which the function does not change (no curvature
    /// within its rounding): not identified.
    Unseen,
    /// A variable along which the function keeps rising toward a bound or
    /// without end: not identified, its maximum not attained.
    Unattained,
    /// The probabilities and mass points of latent classes that the point
    /// merges: not identified together.
    Merged,
    /// The values along it stay within their rounding, or tell no
    /// curvature: not identified.
    Flat,
    /// Not read (a bound on both sides, or an evaluation failed).
    Unread,
    /// The data determine it but no matrix in double precision holds its
    /// curvature beside the others: its members get no figure.
    BeyondPrecision,
    /// The data determine it: the figures stand.
    Determined,
    /// No item's score moves along it at the point, though no invariance
    /// of the model keeps them still (nests alike, a nest of every
    /// alternative at its bound 1): the data give it no first-order
    /// information there, and one member, `held`, is held at its value in
    /// the figures under either matrix.
    NullAtPoint,
    /// The log-likelihood curves upward along it (the Hessian beyond its
    /// rounding, a reading, or a negative variance): not a maximum.
    Upward,
    /// The values are higher at a point read along it: not a maximum.
    Risen,
    /// With the others held, the values are higher elsewhere over the
    /// reach of one variable: not a maximum along it.
    RisenAcrossReach
  };
  Kind kind = Kind::Determined;
  /// Over the n variables, in their units, of length 1 (a unit vector for
  /// one variable of its own).
  qelVariables direction;
  /// The variables that it names: an invariance's members, those taken out
  /// along an upward curvature, or the variable of its own.
  std::vector<unsigned long> variables;
  /// Of an upward verdict, the variables of the combination that curved
  /// upward, where it is another than those taken out.
  std::vector<unsigned long> combination;
  /// The verdict that took its variables out of the inversion (the upward
  /// one of the variables taken out, which the messages name).
  bool takesOut = false;
  /// How much higher the log-likelihood is at a point read along it, and
  /// how far (0 when it is nowhere higher): of an upward verdict, along
  /// its most upward direction (qelSaddleCheck::Finding).
  qelReal rise = 0.0;
  qelReal riseAt = 0.0;
  /// Of an upward verdict whose rise was read with variables kept on
  /// their bounds (the most upward combination taking them out of the box
  /// either way): those variables, and those of the combination read.
  std::vector<unsigned long> riseHeld;
  std::vector<unsigned long> riseAlong;
  /// Where it has a rise: the point read (qelSaddleCheck::Finding, or
  /// its reading's), which the words of the rise name.
  qelPointRead risePoint;
  /// Its reading among the step's (getFlatReadings), -1 where none: of an
  /// upward verdict, the reading that read it upward with the largest
  /// rise.
  long reading = -1;
  /// Of a merged verdict (one group of classes that the point merges):
  /// the probabilities of its classes (`variables` holds them and their
  /// mass points), how far apart the mass points are at most, and by how
  /// much at most the log-likelihood changes as the whole probability of
  /// one class moves to another.
  std::vector<unsigned long> probabilities;
  /// Of a merged verdict: the variables its words name, those of
  /// `variables` along which no rise is named (a rise's verdict is theirs).
  std::vector<unsigned long> named;
  qelReal apart = 0.0;
  /// The merged classes are a coefficient's mass points (not classes of a
  /// class index, whose own coefficients are apart by `apart`).
  bool byMassPoints = true;
  /// Of a merged verdict: the equalities tie the classes' own
  /// coefficients together, which keep their figures.
  bool ownTied = false;
  qelReal change = 0.0;
  /// Of a null at the point: the member held at its value.
  unsigned long held = 0;

  bool notIdentified() const {
    return kind == Kind::Invariant || kind == Kind::Unseen ||
           kind == Kind::Unattained || kind == Kind::Merged ||
           kind == Kind::Flat;
  }
  /// A rise that the values show along a direction whose curvature they do
  /// not tell (or over a variable's reach): the point is not a maximum
  /// whatever its slope per standard error.
  bool risenWithoutCurvature() const {
    return kind == Kind::Risen || kind == Kind::RisenAcrossReach;
  }
};

/**
 * The one place where the variance step decides what each direction it
 * judged is, from what its parts found: the invariances of the items'
 * scores (qelScoreIdentification, which the inversion takes out before
 * anything reads them, so that no other verdict is ever taken along
 * them), the variables that the active set takes out (without curvature,
 * keeping rising, higher over their reach, of classes merged), the
 * readings of the nearly flat directions (qelFlatDirectionReader), and
 * the variables taken out along an upward curvature (qelSaddleCheck).
 * Each direction gets one verdict; from them it decides which figures are
 * withheld as not identified, and which rise the point's verdict says.
 * The step's lists, the run driver's judgement of the point and the
 * messages read them.
 */
class qelDirectionVerdicts {
 public:
  /// The rise that the point's verdict says: the largest that a reading
  /// showed, of those risen without curvature where any is, or the rise
  /// that the held bounds' search met where it is larger; 0 when none.
  struct Rise {
    qelReal rise = 0.0;
    qelReal riseAt = 0.0;
    /// The variables of the reading's direction, those with a component
    /// of at least the threshold given to decide.
    std::vector<unsigned long> along;
    /// Read from a coefficient's bound into the box, the others
    /// re-estimated (qelFlatReading::acrossReachIntoBox).
    bool intoBox = false;
    /// The point read, which its words name (empty where none is known).
    qelPointRead point;
  };

  /// What the step found at the end, from which the verdicts are decided:
  /// `inversion` the main inversion (its invariances, readings and the
  /// variables its readings leave undetermined), `active` the active set
  /// at its point, `unseen` the free variables without a curvature of
  /// their own that the inverse left without variance, `takenOut` the
  /// variables taken out along an upward curvature (with `combination`
  /// the variables of the combination that curved upward, and `upward`
  /// what the saddle check found along it), `merged` the groups of
  /// classes merged, and, where no point with the held variables on their
  /// bounds reached the optimiser's end and the step held nothing
  /// (qelHeldPointMoves::getRise), how much higher the log-likelihood was
  /// at the best point that the search met (`heldRise`, 0 where it did
  /// not fall short) and the direction of that point from the end
  /// (`heldRiseAlong`).
  struct Found {
    const qelInverse* inversion = nullptr;
    const qelActiveSet* active = nullptr;
    const std::vector<unsigned long>* unseen = nullptr;
    const std::vector<unsigned long>* takenOut = nullptr;
    const std::vector<unsigned long>* combination = nullptr;
    const qelSaddleCheck::Finding* upward = nullptr;
    const qelLatentClassRules::Merged* merged = nullptr;
    qelReal heldRise = 0.0;
    const qelVariables* heldRiseAlong = nullptr;
    /// And that best point itself (null or empty where not known).
    const trVector* heldRisePoint = nullptr;
    /// Whether a variable is a latent class's probability: a point read
    /// that moves two or more keeps their sum, as its words say (null:
    /// none is).
    std::function<bool(unsigned long)> isProbability;
    /// The directions along which no item's score moves at the point
    /// alone, each with its members and the member held (in step).
    const std::vector<qelVariables>* nullDirections = nullptr;
    const std::vector<std::vector<unsigned long> >* nullMembers = nullptr;
    const std::vector<unsigned long>* nullHeld = nullptr;
  };

  qelDirectionVerdicts() = default;

  /// The verdicts of what was found over n variables; a rise names the
  /// components of its direction of at least `threshold`.
  static qelDirectionVerdicts decide(const Found& found, unsigned long n,
                                     qelReal threshold);

  std::vector<qelDirectionVerdict>::const_iterator begin() const {
    return verdicts.begin();
  }
  std::vector<qelDirectionVerdict>::const_iterator end() const {
    return verdicts.end();
  }
  bool empty() const { return verdicts.empty(); }
  unsigned long size() const { return verdicts.size(); }
  const qelDirectionVerdict& operator[](unsigned long i) const {
    return verdicts[i];
  }

  /// Every variable whose figures are withheld as not identified, in
  /// increasing order: those of the not-identified verdicts, and those
  /// that the readings leave undetermined (the invariances' members and
  /// the figures that their normalisation moves among them).
  const std::vector<unsigned long>& notIdentified() const {
    return withheldUnidentified;
  }
  /// A rise along a combination whose curvature the values do not tell
  /// (or over a variable's reach): the point is not a maximum whatever
  /// its slope per standard error.
  bool risenWithoutCurvature() const { return withoutCurvature; }
  /// The rise that the point's verdict says.
  const Rise& pointRise() const { return said; }
  /// The held bounds' search fell short of the optimiser's end and held
  /// nothing, having met a higher point: the point is not a maximum.
  bool heldPointFellShort() const { return heldFellShort; }
  /// The verdict that takes variables out along an upward curvature;
  /// nullptr when none does.
  const qelDirectionVerdict* takingOut() const;

  /// The variables named by the verdicts of one of the kinds, each once,
  /// in increasing order.
  std::vector<unsigned long> variablesOf(
      std::initializer_list<qelDirectionVerdict::Kind> kinds) const;

 private:
  /// The figures withheld as not identified, increasing: the unseen,
  /// unattained and merged verdicts' variables and those that the
  /// readings leave undetermined.
  static std::vector<unsigned long> withheldAsNotIdentified(
      const std::vector<qelDirectionVerdict>& verdicts,
      const qelInverse& inversion);
  std::vector<qelDirectionVerdict> verdicts;
  std::vector<unsigned long> withheldUnidentified;
  bool withoutCurvature = false;
  bool heldFellShort = false;
  Rise said;
};

#endif
