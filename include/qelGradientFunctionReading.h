#ifndef qelGradientFunctionReading_h
#define qelGradientFunctionReading_h

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelProbeAlongVariable.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * The mixture's gradient function of a latent class, read as itself: a
 * probability e moved into class b, from class a, at b's own coefficients
 * theta, changes the log-likelihood by e D(theta) - e^2 S(theta) / 2 + ...,
 * with, over the items of weight w,
 *   D(theta) = sum w (P_b(theta) - P_a) / P,
 *   S(theta) = sum w ((P_b(theta) - P_a) / P)^2,
 * P the mixture's probability of the item at the start, P_a the giver's
 * and P_b(theta) the class's at theta. With the giver's D at 0 (a
 * stationary point), D is the gradient function sum w (P_b(theta) / P - 1)
 * of the mixture. The point is a maximum of the mixture only where D stays
 * within its rounding across the class's box: however many items, a rise
 * shows in D at first order, where a move of a fixed probability loses
 * e^2 S / 2 and may fall.
 *
 * Each value of D is a pass of the class alone over the items (the
 * mixture's terms at the start are given once), read on a grid across each
 * own coefficient's box and refined by parabolas between the neighbours
 * of its highest value (a class of several own coefficients: each alone, then all in turn
 * from the highest values found). Where the highest D lies beyond its
 * rounding, the rise is read on the minimised function itself, with
 * the move that D and S size (e = D / S, within the boxes of every
 * probability that the opening moves), the others held: the rise is that
 * move's. The caller confirms it where it keeps it, beyond roundingTimes
 * the rounding of the values there (qelProbeAlongVariable::riseStands),
 * and takes the others to their best before it reads
 * (qelLatentClassRules), so that the rise is the class's.
 *
 * The moved point differs from the start only in the probabilities that
 * the opening moves and the class's own coefficients: its mixture is the
 * start's with e of probability moved to the class from the givers, each
 * as the opening moves it (one giver a: P' / P = 1 + e (P_b / P - P_a / P)
 * item by item where the class is empty at the start, less its share there
 * otherwise), from the terms that the reading holds and the pass of the
 * class where D was highest (readMovesFromTerms). A rise so read that
 * lies far beyond the rounding of those terms (clearsRounding) is the
 * move's, and stands (Found::clear): no jitter of the point could take it
 * back. Nearer, the move is read on the minimised function itself, and
 * the caller confirms it as before.
 *
 * Callers: qelLatentClassRules, for an empty class (read from the point,
 * the largest other class giving the probability), for merged twins (read
 * from the point with the twins' probability moved whole to one of them,
 * which empties the others at no cost), and for a class of a small
 * probability (first emptied into the largest class).
 */
class qelGradientFunctionReading {
 public:
  using Value = qelCurvatureAlongDirection::Value;
  /// The class's terms of the items at a point (each item's weighted
  /// log-probability, in the order of the mixture's): a pass of the class
  /// alone. False on a numerical failure, or with err set on an error.
  using ClassTerms = std::function<bool(const trVector& x,
                                        std::vector<qelReal>* terms,
                                        qelError*& err)>;

  /// The items at the start: the mixture's terms and the items' weights,
  /// held by the caller, and the giver's ratio P_a / P of each item, the
  /// same at every value of the class read (prepareGiver), with the
  /// giver's part of the rounding of D summed once.
  struct Items {
    const std::vector<qelReal>* mixture = nullptr;
    /// Null where every item weighs 1.
    const std::vector<qelReal>* weights = nullptr;
    /// Empty where the giver holds the whole mixture at the start (every
    /// other class empty): its ratio is then 1 / its probability,
    /// `wholeRatio`, at every item.
    std::vector<qelReal> giverRatio;
    qelReal wholeRatio = 0.0;
    qelReal giverRounding = 0.0;
    /// The sum of the mixture's terms' absolute values: their last places
    /// are the rounding of the start's value (termsRounding).
    qelReal mixtureAbsolute = 0.0;
    /// Whether the ratios are prepared for the mixture's items.
    bool ready() const;
    /// No giver prepared: the ratios and their rounding cleared.
    void clearGiver() {
      giverRatio.clear();
      wholeRatio = 0.0;
      giverRounding = 0.0;
    }
    qelReal weight(std::size_t i) const {
      return weights == nullptr ? 1.0 : (*weights)[i];
    }
    qelReal ratio(std::size_t i) const {
      return giverRatio.empty() ? wholeRatio : giverRatio[i];
    }
  };

  /// The probability opened (`opened`, moved up from its value) and the
  /// one that gives what it takes (`giver`), keeping their sum; where the
  /// equalities tie the probabilities beyond their sum (W3 - 2 W1 = 0),
  /// `moves`: every probability that moves with the opened one, the giver
  /// among them, with its change per unit of the opened one's move (their
  /// equalities' null space, qelEqualityMoves::along).
  struct Opening {
    unsigned long opened = qelBadId;
    unsigned long giver = qelBadId;
    std::vector<std::pair<unsigned long, qelReal> > moves;
    /// The probabilities that move with the opened one and their changes
    /// per unit: `moves`, or the giver's -1 where it alone gives.
    std::vector<std::pair<unsigned long, qelReal> > changes() const;
    /// The largest move of the opened probability from x that keeps it and
    /// those that move with it within [lower, upper].
    qelReal room(const trVector& x, const trVector& lower,
                 const trVector& upper) const;
    /// x with the opened probability moved up by e and the others by their
    /// changes, each kept within its box.
    trVector moved(const trVector& x, qelReal e, const trVector& lower,
                   const trVector& upper) const;
  };

  /// A class whose probability moves with the opened one, for the items'
  /// ratios of the move (prepareGivers): its terms of the items at the
  /// start (null where it holds the whole mixture there, of probability
  /// `probability`), and its change per unit of the opened one's move.
  struct Giver {
    const std::vector<qelReal>* terms = nullptr;
    qelReal probability = 0.0;
    qelReal change = -1.0;
  };

  /// The gradient function at one value of the class's coefficients: D,
  /// its rounding and S.
  struct Slope {
    qelReal d = 0.0;
    qelReal rounding = 0.0;
    qelReal s = 0.0;
  };

  /// What a reading found: the rise of the confirming move over the base
  /// (0 where none rose beyond `beyond`), in the terms of a rise across a
  /// reach (the coefficient read and its value, the opened probability as
  /// the partner and its value, the giver), the point read there, whether
  /// a rise beyond `beyond` was read (as read: the caller confirms it where
  /// it keeps it), and the highest D found across the box with its S.
  struct Found {
    qelProbeAlongVariable::Rise rise;
    trVector point;
    bool stands = false;
    Slope highest;
    /// The rise was read from the items' terms, far beyond their rounding
    /// (clearsRounding): it stands without the jitters of riseStands.
    bool clear = false;
    /// The move read: the probabilities that moved with the opened one.
    Opening opening;
  };

  /// f, the minimised function; classTerms, the pass of the class read;
  /// the box [lower, upper]; `base`, the value that a rise is measured
  /// from; `beyond`, below which a difference of values is none.
  qelGradientFunctionReading(const Value& f, const ClassTerms& classTerms,
                             const trVector& lower, const trVector& upper,
                             qelReal base, qelReal beyond);
  /// The moved points' values read from the items' terms where the class
  /// is empty at the start: `added` adds to minus their sum what the
  /// minimised function adds at a point (a Lagrangian's constraints'
  /// terms). Without it, every move is read on f.
  void readMovesFromTerms(const Value& added) { addedTerms = added; }
  /// Whether the reading may hold two more vectors of the items for the
  /// moves' mixture beside the one its passes write: the terms of its
  /// pass where D is highest, and the class's pass at the start where its
  /// probability there is above 0. Without, it passes over the items once
  /// more where D is highest, and reads the moves of a class not empty at
  /// the start on f.
  void setRoomForPasses(bool room) { roomForPasses = room; }

  /// From `start` (whose items are `items`), the class of the opened
  /// probability read across the box of each of `across` (its own
  /// coefficients with a finite box), and its highest rise on the
  /// minimised function: into `found`, unconfirmed. False with err set on
  /// an error of an evaluation.
  bool read(const trVector& start, const Items& items, const Opening& opening,
            const std::vector<unsigned long>& across, Found* found,
            qelError*& err) const;


  /// D, its rounding and S from the class's terms of the items against
  /// `items` (entries that do not match give a rounding of infinity).
  static Slope slopeOf(const std::vector<qelReal>& classTerms,
                       const Items& items);
  /// The giver's ratios from its terms of the items at the start (`giver`,
  /// against the mixture's of `items`) and their part of the rounding,
  /// computed once for the passes of a reading.
  static void prepareGiver(const std::vector<qelReal>& giver, Items* items);
  /// The same where the giver holds the whole mixture at the start, of
  /// probability `probability`: P = probability P_a at every item.
  static void prepareWholeGiver(qelReal probability, Items* items);
  /// The ratios of a move of several probabilities with the opened one
  /// (Opening::moves): minus the sum of each class's ratio P_k / P times
  /// its change, so that D = sum w (P_b / P - ratio) is the slope of the
  /// log-likelihood along the move; a single giver of change -1 as
  /// prepareGiver or prepareWholeGiver.
  static void prepareGivers(const std::vector<Giver>& givers, Items* items);

  /// Whether a rise read from the items' terms at a point lies so far
  /// beyond `rounding`, the last places of the terms that its value sums
  /// (termsRounding), that the jitters of riseStands could not take it
  /// back: beyond clearTimes times roundingTimes that rounding. The
  /// jitters' spread has stayed within twenty of those last places
  /// wherever a latent class was read (docs/benchmarks.md); a function
  /// rounded fifty thousand times worse than that is read on itself.
  static bool clearsRounding(qelReal rise, qelReal rounding);
  static constexpr qelReal clearTimes = 1e6;
  /// The last places of a value that sums terms of absolute sum
  /// `absolute`, to which the function adds `added`.
  static qelReal termsRounding(qelReal absolute, qelReal added);

  /// The points of the grid across a box, its ends included, and the
  /// parabolic steps of the refinement between the neighbours of the
  /// highest. Each is one pass of the class alone over the items. Nine
  /// points cut the box into eight spacings: the highest and its two
  /// neighbours bracket any peak of D wider than a quarter of the box,
  /// and a narrower one is found wherever a point falls on it; the
  /// refinement, not more points, reads the peak's height. D is smooth in
  /// the coefficient, and near a smooth peak the parabola through the
  /// best three values closes on its vertex faster than halving would;
  /// the height need not be exact, since the move that D sizes is
  /// confirmed by the values where it lands: six steps, a step that finds
  /// no vertex inside falling back to the middle of the wider side. Nine
  /// and six make the fifteen passes of a coefficient's reading
  /// (docs/model-file.md).
  static constexpr int grid = 9;
  static constexpr int refinements = 6;

 private:
  /// The vectors of the items that a reading's passes write: the pass's,
  /// and, where it keeps it, the pass where D was highest so far.
  struct Passes {
    std::vector<qelReal> terms;
    std::vector<qelReal> highest;
    qelReal highestD = 0.0;
    bool keep = false;
  };
  /// D with the class's coefficient j at t (the others as in `at`), its
  /// terms into `passes`; a slope whose d is not a number where the pass
  /// fails there.
  bool slopeAt(trVector& at, unsigned long j, qelReal t, const Items& items,
               Passes* passes, Slope* slope, qelError*& err) const;
  /// From `from`, coefficient j read across [lower, upper]: the highest D
  /// and j's value there. False on an error.
  bool acrossBox(const trVector& from, unsigned long j, const Items& items,
                 Passes* passes, Slope* best, qelReal* at,
                 qelError*& err) const;
  /// The opened class's terms of the items at the point read (where D was
  /// highest) and, where its probability at the start is above 0, at the
  /// start.
  struct Opened {
    const std::vector<qelReal>* at = nullptr;
    const std::vector<qelReal>* atStart = nullptr;
  };
  /// The opened class's terms for the moves' mixture (opened), at
  /// `current` where D was highest (`highest`: the pass kept in `passes`,
  /// or one more into its vector) and at `start` (into `atStart`) where
  /// class b's probability there is above 0; none where a pass fails.
  /// False with err set on an error.
  bool openedTerms(const trVector& start, const trVector& current,
                   unsigned long b, const Slope& highest, Passes* passes,
                   std::vector<qelReal>* atStart, Opened* opened,
                   qelError*& err) const;
  /// The move of e into the opened probability at `read` from the giver
  /// and those that move with it (Opening::moved; the class's
  /// coefficients where D was highest): the rise over the
  /// base into `rise` (not a number where f fails), from the items' terms
  /// where `opened` is given and the rise so read clears their rounding
  /// (`clear` then set), else on f. False on an error.
  bool riseOfMove(const trVector& read, const Items& items,
                  const Opened* opened, const Opening& opening, qelReal e,
                  qelReal* rise, trVector* moved, bool* clear,
                  qelError*& err) const;
  /// The minimised function at `moved` from the items' terms, and the
  /// rounding of those terms; false where the terms do not give it (an
  /// item's probability at 0 or below, a negative weight), or with err set
  /// on an error of `addedTerms`.
  bool valueFromTerms(const trVector& read, const trVector& moved,
                      const Items& items, const Opened& opened,
                      const Opening& opening, qelReal* value,
                      qelReal* rounding, qelError*& err) const;

  Value f;
  ClassTerms classTerms;
  const trVector& lower;
  const trVector& upper;
  qelReal base;
  qelReal beyond;
  Value addedTerms;
  bool roomForPasses = false;
};

#endif
