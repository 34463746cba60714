#ifndef qelDirectionVerdicts_h
#define qelDirectionVerdicts_h

#include <initializer_list>
#include <vector>

#include "qelActiveSet.h"
#include "qelInverse.h"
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
  /// Its reading among the step's (getFlatReadings), -1 where none: of an
  /// upward verdict, the reading that read it upward with the largest
  /// rise.
  long reading = -1;

  bool notIdentified() const {
    return kind == Kind::Invariant || kind == Kind::Unseen ||
           kind == Kind::Unattained || kind == Kind::Merged ||
           kind == Kind::Flat;
  }
  bool notAMaximum() const {
    return kind == Kind::Upward || kind == Kind::Risen ||
           kind == Kind::RisenAcrossReach;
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
 * keeping rising, higher over their reach), the readings of the nearly
 * flat directions (qelFlatDirectionReader), and the variables taken out
 * along an upward curvature (qelSaddleCheck). Each direction gets one
 * verdict; the step's lists, the run driver's judgement of the point and
 * the messages read them.
 */
class qelDirectionVerdicts {
 public:
  /// The verdicts at the end of the step: `inversion` the main one (its
  /// invariances and readings), `active` the active set at its point,
  /// `unseen` the free variables without a curvature of their own that the
  /// inverse left without variance, `takenOut` the variables taken out
  /// along an upward curvature (with `combination` the variables of the
  /// combination that curved upward, and what the saddle check found
  /// along it), over n variables.
  static std::vector<qelDirectionVerdict> decide(
      const qelInverse& inversion, const qelActiveSet& active,
      const std::vector<unsigned long>& unseen,
      const std::vector<unsigned long>& takenOut,
      const std::vector<unsigned long>& combination,
      const qelSaddleCheck::Finding& upward, unsigned long n);

  /// The variables named by the verdicts of one of the kinds, each once,
  /// in increasing order.
  static std::vector<unsigned long> variablesOf(
      const std::vector<qelDirectionVerdict>& verdicts,
      std::initializer_list<qelDirectionVerdict::Kind> kinds);
};

#endif
