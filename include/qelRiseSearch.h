#ifndef qelRiseSearch_h
#define qelRiseSearch_h

#include <functional>
#include <vector>

#include "qelTypes.h"
#include "trVector.h"

/**
 * The search that decides whether a point is a maximum of the
 * log-likelihood over the model's box and equalities: an optimiser that
 * takes them is restarted from points around the point, each brought onto
 * the equalities, and each restart runs to its own end (convergence, ten
 * steps that together gain no more than the values' rounding, or its
 * iteration limit), however low it starts. The highest end that lies
 * beyond the rounding of the log-likelihood above the point (`higher`, the
 * one test of it) makes it no maximum; that end is the point named, with
 * the coefficients that its start moved. Where every move from the point
 * falls (the readings find its free directions curving downward, and each
 * held bound's values fall into the box), a higher end only finds another
 * maximum: the point is a local one beside it. Where no end rises, the
 * point is a maximum, whatever a reading of a pattern said.
 *
 * The starts, in this order: the point itself; the points that a reading
 * named; each held bound moved into the box and across it; the directions
 * that the readings proposed, both ways as far as their reach; each held
 * bound moved into the box together with each coefficient that the point
 * does not determine (whose move alone leaves every value as it was: a
 * nest coefficient whose alphas are 0, an empty class's mass point, a
 * coefficient multiplied by 0), that one at each end of its reach and
 * midway; the signs of the coefficients that the model's expressions
 * multiply together or raise in an exponential (Proposals::mirrored), and
 * of those that the readings concern, mirrored; and points drawn across
 * the box of those coefficients with a fixed seed, at least four and more
 * with more of them, so that one build gives one verdict at any thread
 * count. Of ends level within the rounding, the first is the best: the
 * start that moved least, or the one that a reading named.
 *
 * The run driver asks it wherever the end is not a strict maximum
 * (qelKestrumRiseSearch.cpp), with the functions of its problem: the
 * log-likelihood, the optimiser's restart and the move onto the
 * equalities (Model). It keeps no state between searches.
 */
class qelRiseSearch {
 public:
  /// The point judged and what the search may do from it.
  struct Model {
    /// The point, on the box and the equalities, and its log-likelihood.
    trVector point;
    qelReal logLikelihood = 0.0;
    /// The gradient of the log-likelihood there (empty where unknown).
    trVector gradient;
    /// The box.
    trVector lower;
    trVector upper;
    /// Each variable's unit: its standard error with the others held,
    /// positive and finite (a variable without one takes the largest of
    /// the others).
    trVector units;
    /// The variables that the starts may move (estimated, their box wider
    /// than a point).
    std::vector<unsigned long> free;
    /// How much higher an end must be than the point to be higher beyond
    /// the rounding of the log-likelihood's values at the point.
    qelReal rounding = 0.0;
    /// What the gradient at the point promises of a step to the maximum
    /// that it leads to (half the square of its measure per standard
    /// error): a maximum is judged within that tolerance. The search first
    /// restarts from the point itself; where that restart gains no more,
    /// the others' ends are measured from the higher of the two, so that
    /// an end that only goes where the point's own steps go, along its
    /// valley however curved, is no rise.
    qelReal promised = 0.0;
    /// The readings find every free direction at the point, its held
    /// bounds held, curving downward beyond its rounding, and no value
    /// higher anywhere they read: a move from the point can rise only off
    /// a held bound, which the search reads itself.
    bool curvesDownward = false;
    /// How closely the restarts' ends are known beside their maximum (the
    /// stopping tolerance of the optimiser restarted, where it ends short
    /// of the values' rounding): an end is higher than another only beyond
    /// it too.
    qelReal precision = 0.0;
    /// The rounding of the log-likelihood's values at another point (of
    /// that log-likelihood), which grows with the terms that the utilities
    /// sum there (a coefficient of 5e8 along a flat line carries 1e-4):
    /// an end is higher only beyond its own rounding too. None: the
    /// point's.
    std::function<qelReal(const trVector& x, qelReal logLike)> roundingAt;
    /// The variables that every restart keeps at their values: those along
    /// which the log-likelihood keeps rising toward a bound or without end,
    /// whose maximum is not attained, which the search does not judge.
    std::vector<unsigned long> kept;
    /// Takes x onto the equalities within the box, moving the variables of
    /// `kept` as little as it can; false where no point near it meets them.
    std::function<bool(trVector* x, const std::vector<unsigned long>& kept)>
        meet;
    /// The log-likelihood at x; false where it cannot be evaluated there.
    std::function<bool(const trVector& x, qelReal* logLike)> value;
    /// The optimiser restarted from x, the variables of `held` kept at
    /// their values there, to its own end (convergence, ten steps that
    /// gain no more than the values' rounding, or its iteration limit):
    /// that end on the box and the equalities, the log-likelihood
    /// there and how it ended; false where it gave none.
    std::function<bool(const trVector& x,
                       const std::vector<unsigned long>& held, trVector* end,
                       qelReal* logLike, qelString* how)>
        optimise;
  };

  /// Where the readings propose to look.
  struct Proposals {
    /// A variable held at a bound (side -1 its lower one, 1 its upper one).
    struct Held {
      unsigned long variable = 0;
      int side = 0;
    };
    /// A direction over the n variables in their own units, and the
    /// variables it moves.
    struct Direction {
      trVector along;
      std::vector<unsigned long> members;
    };
    std::vector<Held> held;
    std::vector<Direction> directions;
    /// Points that a reading named, over the n variables, with the
    /// variables that the reading moved.
    struct Point {
      trVector at;
      std::vector<unsigned long> moved;
    };
    std::vector<Point> points;
    /// The coefficients that the readings concern: mirrored and drawn.
    std::vector<unsigned long> coefficients;
    /// The coefficients that the model's expressions multiply together
    /// (two or more in one product, one beside an exponential or a power
    /// of coefficients) or raise in an exponential or a power's exponent,
    /// one group a product or exponential, each in increasing order: the
    /// signs of each group, and of each of its members alone, are mirrored
    /// at the point, and they are drawn.
    std::vector<std::vector<unsigned long> > mirrored;

    bool empty() const {
      return held.empty() && directions.empty() && points.empty() &&
             coefficients.empty() && mirrored.empty();
    }
  };

  /// A point the optimiser restarts from: the variables its move set
  /// apart from the point judged (in increasing order), and how it was
  /// made, for the log.
  struct Start {
    trVector point;
    std::vector<unsigned long> moved;
    qelString how;
  };

  /// Where the restart from a start ended.
  struct End {
    trVector point;
    qelReal logLikelihood = 0.0;
    bool reached = false;
    /// How the restart ended, in the log's words ("after 7 steps").
    qelString how;
  };

  struct Outcome {
    std::vector<Start> starts;
    std::vector<End> ends;
    /// An end lies beyond the rounding above the point judged.
    bool risen = false;
    /// Of a rise: every move from the point falls (Model::curvesDownward,
    /// and each held bound's fall read beyond the rounding), and only a
    /// restart away from it ends higher: the point is a local maximum
    /// beside the higher one that the best end reached, and keeps its
    /// figures (the falls and the held model's maximum are read as where
    /// nothing rose).
    bool localMaximum = false;
    /// The restart from the point itself ends higher than the point beyond
    /// the rounding, within what the point's gradient promised: no rise,
    /// but the point's maximum is that end (`polished`), which the reports
    /// give; the others' ends are measured from it.
    bool polishedHigher = false;
    /// The index of the highest end among ends (-1 where none was
    /// reached), and how much higher it is than the point judged.
    long best = -1;
    qelReal rise = 0.0;
    /// The restart from the point itself, and the log-likelihood from
    /// which the others' ends are measured.
    End polished;
    qelReal reference = 0.0;
    /// The coefficients that the rise moved, in increasing order: those
    /// that the best end's start moved (the search's own move; its steps
    /// re-estimated the others), each where the end lies more than a tenth
    /// of its unit from the point, or off the bound it lay on (where none
    /// does, those of them that the end moves at all, else the free ones
    /// that it moves), and with one of them every member of a combination
    /// that a reading proposed that the end moved too. Empty without a
    /// rise. The run driver credits the rise with those of them that the
    /// point named lists, beyond their rounding.
    std::vector<unsigned long> moved;
    /// Where nothing rose: each held bound of the proposals read a few
    /// units into the box, kept there while the others are re-estimated.
    /// A fall beyond the rounding holds the bound (`falls`); values within
    /// it leave the variable without a figure. A variable whose move alone
    /// leaves the log-likelihood as it was, within its rounding (`unseen`: B of B exp(G
    /// x) where G is 0, G where B is 0) is read with the later ones of the
    /// proposals kept moved into the box beside it, its fall measured from
    /// the values with it on its bound there: where two hide each other,
    /// the first is held and the later one has no figure, one verdict.
    struct Fall {
      unsigned long variable = 0;
      int side = 0;
      bool read = false;
      bool unseen = false;
      bool falls = false;
      qelReal logLikelihood = 0.0;
    };
    std::vector<Fall> falls;
    /// Where some bound falls: the maximum of the model with those bounds
    /// held (and the variables that every restart keeps), read from the
    /// point to the restart's end; not reached where none falls.
    End heldMaximum;
    /// That maximum lies higher than the point beyond the rounding.
    bool heldMaximumHigher = false;
    /// The coefficients that the point does not determine, which the
    /// starts moved beside the held bounds, in increasing order.
    std::vector<unsigned long> undetermined;
  };

  /// The starts that the proposals make from the model's point, each taken
  /// onto the equalities, none twice, none the point itself.
  static std::vector<Start> startsOf(const Model& model,
                                     const Proposals& proposals);
  /// The restarts from every start, the verdict of their ends and, where
  /// nothing rose, the falls from the held bounds.
  static Outcome search(const Model& model, const Proposals& proposals);

  /// Whether `value`, the log-likelihood at `at`, is higher than `than`,
  /// the point's or a restart's, beyond the rounding of the
  /// log-likelihood: by more than the rounding of its values at the point
  /// (Model::rounding) and at `at` (Model::roundingAt), and than how
  /// closely the restarts know their ends (Model::precision). Every
  /// comparison of the search's values is this one.
  static bool higher(const Model& model, qelReal value, const trVector& at,
                     qelReal than);

  /// The points drawn across the box of `drawn` coefficients: at least
  /// four, one more for each coefficient beyond four, at most twelve.
  static unsigned drawnPoints(unsigned long drawn);
  /// Their generator's seed.
  static constexpr unsigned long long seed = 20270103ULL;
  /// How far a start moves a held bound into the box, and a direction
  /// where its reach has no end, in units of the variables.
  static constexpr qelReal unitsIntoBox = 3.0;
  static constexpr qelReal unitsWithoutReach = 10.0;
  /// How far from the point a draw goes at most, in units of the
  /// variables.
  static constexpr qelReal unitsDrawn = 100.0;
 private:
  /// What `higher` asks of an end at `at` of that log-likelihood.
  static qelReal margin(const Model& model, const trVector& at,
                        qelReal value);
};

#endif
