#ifndef qelProbeAlongVariable_h
#define qelProbeAlongVariable_h

#include <utility>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

class qelEqualityMoves;
class qelUnattainedMaximum;
class trFunction;

/**
 * One evaluation of the minimised function with a single variable moved
 * across its box, for the variance-covariance step, where the curvature
 * and the scores of the variable are nothing but rounding and cannot say
 * why:
 * - the log-likelihood does not see the variable (the coefficient of a
 *   nest of one alternative, of an empty latent class, a constant added
 *   to every utility): it does not change however far the variable moves;
 * - or it rose along the variable to where the optimiser stopped, and
 *   then flattened out because every probability it moves rounds to 0 or
 *   1 (the coefficient of an attribute that predicts the choice
 *   perfectly, at 86 in a probit): at the point nearer 0 the
 *   log-likelihood is lower.
 * - or the variable has a curvature of its own, too small for the
 *   finite differences to read, which the change of the function shows.
 *
 * - or the log-likelihood keeps rising along a variable beyond the point
 *   where the optimiser stopped short of any maximum (an attribute that
 *   separates the choices, where the optimiser stopped at 831): it is
 *   higher at the point twice as far from 0 (farther(), isLowerAt()).
 *
 * Where the question is whether the function changes with the variable,
 * it moves across its reach (across(): to the point of its box farthest
 * from it, 0 included, as qelVanishingCurvature::reach measures it);
 * where it is why the function does not change, back toward 0 (toward():
 * the point of its box nearest 0). Two evaluations at two points differ
 * by their rounding, about 1e-15 of the function's size each (its sums
 * are compensated), and by the rounding that the terms of each point
 * leave: a change within `rounding` of max(1, |f|) is none.
 *
 * The caller decides which variables need it: the step takes no
 * evaluation for a model whose variables all have curvatures or scores
 * beyond rounding.
 */
class qelProbeAlongVariable {
 public:
  /// A variable along which the log-likelihood, with the others held, is
  /// higher somewhere over its reach: how much, and the variable's value
  /// there. `intoBox`: read from the variable's bound into the box with
  /// the others re-estimated (qelFallIntoBox), the bound then being
  /// `bound`.
  struct Rise {
    unsigned long variable = 0;
    qelReal rise = 0.0;
    qelReal at = 0.0;
    /// A variable moved from its bound with it (probeReachesWithPartners),
    /// and its value there; qelBadId where the variable moved alone.
    unsigned long partner = static_cast<unsigned long>(-1);
    qelReal partnerAt = 0.0;
    bool hasPartner() const {
      return partner != static_cast<unsigned long>(-1);
    }
    bool intoBox = false;
    qelReal bound = 0.0;
    /// Where the partner is a latent class's probability: the class whose
    /// probability moved with it, keeping their sum, and its value there
    /// (qelLatentClassRules::riseIntoEmptyClass); qelBadId
    /// otherwise.
    unsigned long giver = static_cast<unsigned long>(-1);
    qelReal giverAt = 0.0;
    bool hasGiver() const { return giver != static_cast<unsigned long>(-1); }
    /// The other class probabilities that the equalities move with the
    /// partner and the giver (W3 by twice W1's move where W3 - 2 W1 = 0),
    /// with their values there, in increasing order.
    std::vector<std::pair<unsigned long, qelReal> > tied;
    /// The partner's class and the giver's were one at the point (merged
    /// twins), the partner's probability read from 0 once moved whole to
    /// the giver (qelLatentClassRules::riseFromTwins).
    bool twins = false;
    /// Where the classes were twins: the giver's own coefficients, whose
    /// division from the partner's class the data do not give, so that
    /// they leave the inversion with it.
    std::vector<unsigned long> giverOwn;
    /// The partner's class had a small probability at the point, read
    /// from 0 once moved whole to the giver
    /// (qelLatentClassRules::riseOfSmallClass).
    bool small = false;
    /// The other parameters were re-estimated at the point read (a rise
    /// of a latent class above what the same re-estimation gains from the
    /// point itself), rather than held at their values.
    bool reestimated = false;
    /// The rise was read from the others' best (their steps' promise
    /// spent), so that it is the class's whatever those steps promised.
    bool othersAtBest = false;
    /// Other variables moved with it to where the rise was read (the
    /// other mass points of a latent class of several coefficients), and
    /// their values there.
    std::vector<unsigned long> others;
    std::vector<qelReal> othersAt;
    /// Class probabilities that re-estimating the other parameters moved
    /// where the rise was read (a third class's beside the two that a
    /// reading parts), with their values there: named with the point, so
    /// that the probabilities it names meet their equalities, while they
    /// keep their figures.
    std::vector<std::pair<unsigned long, qelReal> > reestimatedProbabilities;
    /// The variables moved where the rise was read, with their values
    /// there: the variable, its partner, the giver, the probabilities tied
    /// to them, the others, the members of the invariance it was read
    /// along and the probabilities that the re-estimation moved.
    std::vector<std::pair<unsigned long, qelReal> > moves() const;
    /// Where `higher` exceeds this rise, takes it: variable `j` read to
    /// rise by it at `jAt`, with `moved` taken from its bound to `movedTo`
    /// (true then).
    bool takeHigher(unsigned long j, qelReal higher, qelReal jAt,
                    unsigned long moved, qelReal movedTo) {
      if (!(higher > rise)) return false;
      variable = j;
      rise = higher;
      at = jAt;
      partner = moved;
      partnerAt = movedTo;
      return true;
    }
  };

  enum class Finding {
    /// The function takes the same value within rounding.
    Unchanged,
    /// The point moved toward 0 and the function is larger there (minus
    /// the log-likelihood: the log-likelihood rose along the variable).
    Risen,
    /// The function changed otherwise.
    Changed,
    /// No probe: no point to move to, or the evaluation failed.
    Unknown
  };

  /// The point of [lower, upper] farthest from x among 0 (when the box
  /// holds it) and the finite bounds; x itself when there is none or the
  /// box is empty.
  static qelReal across(qelReal x, qelReal lower, qelReal upper);
  /// The point of [lower, upper] nearest 0; x itself when the box is
  /// empty.
  static qelReal toward(qelReal x, qelReal lower, qelReal upper);

  /// f at x (of value fx) with variable i moved to `to`: what the change
  /// says; Unknown when `to` is x[i]. An error of the evaluation stays in
  /// err (Unknown); a numerical failure is Unknown.
  static Finding probe(trFunction& f, const trVector& x, unsigned long i,
                       qelReal to, qelReal fx, qelError*& err);

  /// The point of [lower, upper] twice as far from 0 as x, or the bound
  /// on the way there; x itself when x is 0 or the box is empty.
  static qelReal farther(qelReal x, qelReal lower, qelReal upper);
  /// f at x (of value fx) with variable i moved to `to` lies below fx by
  /// more than the rounding: the log-likelihood is higher there. False
  /// when `to` is x[i] or the evaluation fails (an error stays in err).
  static bool isLowerAt(trFunction& f, const trVector& x, unsigned long i,
                        qelReal to, qelReal fx, qelError*& err);

  /// The values across the box [lower, upper] at which a coefficient that
  /// its class saturates at x is read: 0, where it has no effect, and
  /// x 10^-k for k = 1 to 6, between, where it has its effect on the
  /// class's choices (a time coefficient of -500 saturates its class, one
  /// of -0.1 does not); those within the box and apart from x, 0 first,
  /// then from x toward 0.
  static std::vector<qelReal> valuesAcross(qelReal x, qelReal lower,
                                           qelReal upper);
  /// Whether the log-likelihood is higher, beyond its rounding, at a
  /// point of variable i's reach with the others held: at 0, then, where
  /// the values change there, at the values across its box from x toward
  /// 0 (valuesAcross), and, unless it is known
  /// to keep rising toward the side `away` (+1 or -1; 0: none), at each
  /// finite bound. The highest such rise and
  /// the value of variable i there into rise and at. Beyond rounding is
  /// beyond qelCurvatureAlongDirection::roundingTimes times the spread of
  /// f under a jitter of the point read. False, with err set on an error
  /// or with rise 0 where no point is higher.
  static bool risesOverReach(trFunction& f, const trVector& x, unsigned long i,
                             qelReal lower, qelReal upper, qelReal fx,
                             int away, qelReal* rise, qelReal* at,
                             qelError*& err);
  /// Of `candidates` (variables without a curvature of their own, or
  /// about to be said not identified, in increasing order), those along
  /// which the log-likelihood is higher somewhere over their reach
  /// (risesOverReach; `rising` lists those known to keep rising, the side
  /// away from 0 then left out), into `risen`: the point is no maximum
  /// along them. False with err set on an error.
  static bool probeReaches(trFunction& objective, const trVector& x,
                           const trVector& lower, const trVector& upper,
                           qelReal value,
                           const std::vector<unsigned long>& candidates,
                           const std::vector<unsigned long>& rising,
                           std::vector<Rise>* risen, qelError*& err);

  /// Of `candidates` (variables with which the function does not change
  /// at x, none of them higher over its reach alone), in increasing
  /// order, those whose effect a partner on its bound switches on: where
  /// a variable i of `partners` (variables on a bound of their finite box,
  /// whose gradient neither pushes nor pulls; `sides` their bounds, 1
  /// upper, -1 lower) moves into the box by its width times 10^-k (k = 1
  /// to partnerSteps), the candidate acquires an effect that its value
  /// sets (an alpha at 0 leaves its nest with one alternative, whose
  /// coefficient has no effect until the alpha moves; the rise may need
  /// that coefficient far from where the optimiser left it, as a nest
  /// coefficient above mu where the alpha's term is a power of it). The
  /// candidate is read over partnerGrid points across its finite box at
  /// each of those steps, from the longest down to the first that shows a
  /// value higher than at x, the others held: the highest value, refined
  /// about that point of the grid (refineRise), beyond the rounding of
  /// the values there (as risesOverReach tells it) is a rise of the two
  /// together, into `risen` with its partner. False with err set on an
  /// error.
  /// A candidate that an equality ties to others (`moves`, null where
  /// none) moves within the equalities, the partner and the variables of
  /// `still` (increasing order) held, across the part of its box that
  /// that move reaches.
  static bool probeReachesWithPartners(
      trFunction& objective, const trVector& x, const trVector& lower,
      const trVector& upper, qelReal value,
      const std::vector<unsigned long>& candidates,
      const std::vector<unsigned long>& partners, const std::vector<int>& sides,
      std::vector<Rise>* risen, qelError*& err,
      const qelEqualityMoves* moves = nullptr,
      const std::vector<unsigned long>& still = {});
  /// The partner's steps from its bound (10^-1 to 10^-partnerSteps of its
  /// box's width) and the points across the candidate's box.
  static constexpr int partnerSteps = 6;
  static constexpr int partnerGrid = 9;
  /// Point g of partnerGrid points spread evenly across [lower, upper],
  /// its ends included.
  static qelReal acrossBox(qelReal lower, qelReal upper, int g) {
    return lower + (upper - lower) * static_cast<qelReal>(g) /
                       static_cast<qelReal>(partnerGrid - 1);
  }

  /// Of the partnerGrid points across variable j's box [low, high], from
  /// `start` with j alone moved, the one where f lies lowest, more than
  /// `beyond` below `base`: how far below (`rise`), j's value there and
  /// the point; `rise` stays 0 where none is; and how far below `base` f
  /// lies at each point (`rises`, NaN where f fails, a point passed over).
  /// False with err set on an error.
  struct AcrossBox {
    qelReal rise = 0.0;
    qelReal at = 0.0;
    trVector point;
    std::vector<qelReal> rises;
  };
  /// How a reading sets variable j to a value: alone, or, where an
  /// equality ties it to others, along its move within the equalities
  /// (`along`, from qelEqualityMoves, the variables of `fixed` held).
  struct Placement {
    const qelEqualityMoves* moves = nullptr;
    trVector along;
    std::vector<unsigned long> fixed;
    const trVector* lower = nullptr;
    const trVector* upper = nullptr;
    /// *p with variable j at v; false where the move leaves the box or
    /// the equalities (an error stays in err).
    bool place(trVector* p, unsigned long j, qelReal v, qelError*& err) const;
  };
  static bool highestAcrossBox(const qelCurvatureAlongDirection::Value& f,
                               const trVector& start, unsigned long j,
                               qelReal low, qelReal high, qelReal base,
                               qelReal beyond, AcrossBox* best,
                               qelError*& err,
                               const Placement* placement = nullptr);
  /// The grid that read the rise of `best` (`at`, over [low, high], the
  /// partner `step` from its `bound` on the side `inward`), and the grid
  /// of the step ten times longer where one was read (`longer`, null
  /// otherwise): the rise refined by one value at the vertices of two
  /// parabolas that those values already give, the candidate's through the
  /// grid's highest point and its two neighbours, the partner's through
  /// its bound (where the candidate has no effect, no rise), that step and
  /// the longer one, each where it curves downward and its vertex lies
  /// between its points; kept where f is lower still there, more than
  /// `beyond` below `base`. False with err set on an error.
  struct Refined {
    const AcrossBox* at = nullptr;
    const AcrossBox* longer = nullptr;
    qelReal low = 0.0;
    qelReal high = 0.0;
    qelReal bound = 0.0;
    qelReal inward = 0.0;
    qelReal step = 0.0;
  };
  static bool refineRise(const qelCurvatureAlongDirection::Value& f,
                         const Refined& grids, qelReal base, qelReal beyond,
                         Rise* best, trVector* point, qelError*& err,
                         const Placement* placement = nullptr);
  /// Whether a rise read at `point`, where f is base - rise, lies beyond
  /// roundingTimes the rounding of the values there (its jitters kept
  /// within [lower, upper]), into `stands`. False with err set on an
  /// error.
  static bool riseStands(const qelCurvatureAlongDirection::Value& f,
                         const trVector& point, qelReal base, qelReal rise,
                         const trVector& lower, const trVector& upper,
                         bool* stands, qelError*& err);

  /// The largest change, relative to max(1, |f|), that is rounding.
  /// 1e-12, some 4500 eps: above the rounding of a log-likelihood summed
  /// over the sample, whose items' roundings add as about sqrt(N) eps of
  /// |f| (300 eps at 10^5 items), with the order of the pass's sums.
  static constexpr qelReal rounding = 1e-12;

  /// Decides, with one evaluation each, the variables whose curvature or
  /// scores are rounding (probe): into flat and constant
  /// those with which the function does not change, from constant to
  /// risen those along which the log-likelihood rose to the point.
  static bool probeRoundingVariables(
      trFunction& objective, const trVector& x, const trVector& lower,
      const trVector& upper, qelReal value, const trVector& gradient,
      const trVector& bhhhDiagonal, const std::vector<unsigned long>& undecided,
      std::vector<unsigned long>* flat, std::vector<unsigned long>* constant,
      std::vector<unsigned long>* risen, qelError*& err);
  /// The candidates that `rising` hands out for a probe (those along
  /// which the point is no maximum but the log-likelihood may keep rising
  /// beyond it), each decided by one evaluation: those along which it
  /// does, into beyond. False with err set on an error.
  static bool probeBeyondThePoint(trFunction& objective, const trVector& x,
                                  const trVector& lower, const trVector& upper,
                                  qelReal value,
                                  const qelUnattainedMaximum& rising,
                                  std::vector<unsigned long>* beyond,
                                  qelError*& err);

 private:
  /// f at x with variable i moved to `to`, minus fx, into change; false
  /// when there is no such point or the evaluation fails.
  static bool changeAt(trFunction& f, const trVector& x, unsigned long i,
                       qelReal to, qelReal fx, qelReal* change, qelError*& err);
};

#endif
