#ifndef qelActiveSetFinder_h
#define qelActiveSetFinder_h

#include <algorithm>
#include <optional>
#include <vector>

#include "qelActiveSet.h"
#include "qelActiveSetAtSolution.h"
#include "qelHeldBoundsSearch.h"
#include "qelScoreIdentification.h"
#include "qelEqualityMoves.h"
#include "qelError.h"
#include "qelFallIntoBox.h"
#include "qelLatentClassRules.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelUnattainedMaximum.h"
#include "qelVariables.h"
#include "trVector.h"

class qelNonLinearProblem;
class trBounds;
class trFunction;

/**
 * The active set at the solution of the variance step, one round at a
 * time: x checked against its bounds and inequalities, the variables that
 * are not identified (qelVanishingCurvature, qelUnattainedMaximum,
 * qelProbeAlongVariable) or that merged latent classes take out
 * (qelLatentClassRules), the variables held at an active bound and the
 * gradients of the active constraints, and the measure of the point.
 *
 * The bounds of the variables that a Newton step moves are those that the
 * held bounds' search (qelHeldBoundsSearch) holds: the active set of the
 * maximum over the box that the point leads to. The selection
 * (qelActiveSetAtSolution) decides the rest at the point itself: the
 * bounds of the variables without a curvature or along which the
 * log-likelihood rose to the point, a latent class left empty, and the
 * inequalities; it measures the point with every held bound held. At an
 * end that is no maximum (the measure, with the rise that the search's
 * model promises, beyond the optimality tolerance), the bounds held are
 * those on which the point lies with the gradient pushing against them.
 * Beside equalities, both hold only bounds that a point on the equalities
 * within the box reaches with the bounds already held (reaches): one test
 * for the whole held set, so that every reader of it (the measure, the
 * falls into the box, the point's moves, the figures) sees a set that some
 * point of the model holds. The variance step makes one per round.
 */
class qelActiveSetFinder {
 public:
  /// What the finder reads besides the point, all borrowed: the problem
  /// (its constraints), its box, the objective (its probes, and whether
  /// its Hessian comes from finite differences), the scales of the finite
  /// differences, the held bounds' search, the latent classes' rules,
  /// the readings of the falls into the box kept over the rounds (a
  /// reader of the finder's own where null), whether the point's moves
  /// released the held variables (nothing is then held but what cannot
  /// move) and measured the end a maximum (qelHeldPointMoves), the round,
  /// and the order of the bordered matrix of the first-order conditions.
  struct Model {
    qelNonLinearProblem* problem = nullptr;
    trBounds* bounds = nullptr;
    trFunction* objective = nullptr;
    const trVector* variableScales = nullptr;
    qelHeldBoundsSearch* search = nullptr;
    const qelLatentClassRules* latentClassRules = nullptr;
    qelFallIntoBox* fallIntoBox = nullptr;
    /// The items' scores, which tell a bound across a combination that no
    /// observation's probability moves along (null: none is told).
    qelScoreIdentification* identification = nullptr;
    bool released = false;
    bool endMeasuredMaximum = false;
    int round = 0;
    unsigned long varCovarSize = 0;
    /// The sizes of the terms of the analytic Hessian and the root of the
    /// sum of the squared weights (qelActiveSet::hessianTermSizes); null
    /// where none is known.
    const std::vector<qelReal>* hessianTermSizes = nullptr;
    qelReal hessianWeightsRoot = 0.0;
    /// The variables whose scores lie within the rounding of their terms
    /// (qelScoreIdentification::roundingColumns), in increasing order:
    /// neither without curvature, not identified nor rising here, nor in
    /// the measure, they stay free for the scores' identification. Null
    /// where none.
    const std::vector<unsigned long>* roundingColumns = nullptr;
    /// The Hessian handed in is the log-likelihood's own; false where the
    /// BHHH matrix stands for it (gevVarCovarFromBHHH, no verdict needing
    /// the curvature), whose entries are no finite differences.
    bool ownCurvature = true;
    /// The moves that keep the equalities, made again at each round's
    /// point (its lifetime the round's, for the point's moves that follow
    /// the finder); the finder's own where null.
    qelEqualityMoves* equalityMoves = nullptr;
    /// The question that only the items' scores' factor answers (a bound
    /// held weakly beside a nearly collinear partner, across an
    /// invariance or not) may wait for the next round's pass, which fills
    /// the factor where the point moves (factorDeferred): meanwhile the
    /// multiplier's sign holds the bound. Not where no factor is kept at
    /// the point and the step needs the answer there.
    bool mayDeferFactor = false;
  };
  /// The measure of the point that the decision leaves: the number of
  /// active constraints (equalities, held variables, active inequalities),
  /// the size of the gradient that they leave, per standard error with the
  /// others held, or the rise that the search's model promises beyond the
  /// point (as the gradient that makes it, sqrt(2 rise)) where that is
  /// larger, the variable along which the gradient is largest (n when it
  /// is 0) and that variable's standard error.
  struct Measure {
    unsigned long activeCount = 0;
    qelReal optimality = -1.0;
    unsigned long steepestVariable = 0;
    qelReal steepestUnit = 1.0;
    /// A question waited for the items' scores' factor (mayDeferFactor).
    bool factorDeferred = false;
  };

  /// At the point *xp, of gradient `gradient`, value `value` and BHHH
  /// diagonal `bhhhDiagonal` (empty when not at hand), where the Hessian
  /// of the Lagrangian is `hessian` (null when it could not be formed) and
  /// its finite differences left `asymmetry` (or null).
  qelActiveSetFinder(const Model& model, trVector* xp, const trVector& gradient,
                     qelReal value, const trVector& bhhhDiagonal,
                     const qelMyMatrix* hessian, const qelMyMatrix* asymmetry,
                     qelError*& err);

  /// Checks x against the bounds and the inequalities (varCovar: the
  /// matrix that the step fills, whose order is checked); the variables
  /// that are not identified, the held variables and the gradients of the
  /// active constraints into active, the search's decision into
  /// `decision` (empty where it was not taken), the latent classes that x
  /// merges into merged, and the measure of the point. False with a
  /// message, or with err set on an error.
  bool find(const qelMyMatrix& varCovar, qelActiveSet* active,
            qelHeldBoundsSearch::Decision* decision,
            qelLatentClassRules::Merged* merged, Measure* measure);

 private:
  /// The sizes of varCovar and of the matrices the step needs, and the
  /// box of the variables.
  bool readBox(const qelMyMatrix& varCovar);
  /// The variables without curvature, those that are not identified or
  /// along which the log-likelihood rose (probed where their curvature or
  /// scores are rounding), and each variable's unit; the selection
  /// measures in those units.
  bool measureUnits();
  /// The variables that the Hessian couples upward with another free
  /// variable, one of each pair at least without a unit of its own within
  /// its reach (qelUpwardPairs), into upwardPairs: they stay in the
  /// inversion, whose saddle check reads them along their combination,
  /// and leave `constant` and `risen`.
  void findUpwardPairs();
  /// Variable i is one of upwardPairs.
  bool inUpwardPair(unsigned long i) const;
  /// Variable i's scores lie within their terms' rounding
  /// (Model::roundingColumns).
  bool isRoundingColumn(unsigned long i) const;
  /// `variables` without those that `listed` holds (in increasing order;
  /// null: none).
  static std::vector<unsigned long> without(
      std::vector<unsigned long> variables,
      const std::vector<unsigned long>* listed);
  /// x within its box.
  bool checkBox();
  /// The gradients of the equalities, and those of the inequalities with
  /// their gaps and sizes, at x.
  /// Takes out of the variables not identified those that the equalities
  /// move only with variables the function changes with.
  void keepTiedIdentified();
  bool readConstraints();
  /// A new selection with the constraints, the bounds that it decides
  /// (every bound where `everyBound`, else those of the variables that
  /// the search does not move, and where the variables cannot move) and
  /// the latent classes left empty.
  void startSelection(bool everyBound);
  /// Whether a point on the equalities within the box has each listed
  /// variable on its bound of the side given (1 upper, -1 lower), from x
  /// (qelEqualityMoves::reaches): the one test of the bounds that may be
  /// held beside equalities, which the selection and the search both
  /// take, so that no held set leaves the point off an equality. False on
  /// an error of a constraint's evaluation too, which stays in err.
  bool reaches(const std::vector<std::pair<unsigned long, int>>& bounds);
  /// Whether the selection decides the bounds of variable i: its bounds
  /// meet, it has no curvature, the log-likelihood rose to the point along
  /// it, or it is a latent class's probability left empty.
  bool decidedBySelection(unsigned long i) const;
  /// Variable i's standard error with the others held lies beyond its
  /// reach: measured along its move within the equalities where one ties
  /// it to others (qelEqualityMoves::unitAlong), the held bounds held.
  bool beyondReach(unsigned long i) const;
  /// A constraint (an equality or an inequality) has a term in variable i.
  bool inConstraint(unsigned long i) const;
  /// The side of the bound that the values hold variable i on
  /// (qelFallIntoBox), 0 where they hold none.
  int sideOfFall(unsigned long i) const;
  /// The bounds that the values hold, into falls, of the variables that
  /// the selection does not decide (those that the search's `decision`
  /// holds by a multiplier within the push tolerance among them), and
  /// those from which the values rise into the box, the others
  /// re-estimated, into risesAcrossReach; *changed where the selection
  /// and the search are to be made again (a fall that the decision did
  /// not hold, or a rise). False on an error.
  bool findFalls(const qelHeldBoundsSearch::Decision& decision,
                 bool* changed);
  /// Of `flat`, bounds that the search holds and along which the values
  /// stay within their rounding, those that an invariance of the items'
  /// scores over the search's free variables carries, into leftFree: the
  /// bound lies across a combination that the data do not see, and holds
  /// nothing; as `reader` kept them where its flat readings were kept.
  /// False on an error.
  bool releaseAcrossInvariances(const std::vector<unsigned long>& flat,
                                qelFallIntoBox& reader);
  /// carriedByInvariances over `over` would take a pass for the items'
  /// scores' factor at the point.
  bool takesFactorPass(const std::vector<unsigned long>& over) const;
  /// Of `variables`, those that an invariance of the items' scores over
  /// `over` carries, into `carried` (in the order of `variables`). False
  /// on an error.
  bool carriedByInvariances(const std::vector<unsigned long>& over,
                            const std::vector<unsigned long>& variables,
                            std::vector<unsigned long>* carried);
  /// Of the bounds that the search holds by a multiplier within the push
  /// tolerance, those whose values are read whatever the gradient says:
  /// those beside no nearly collinear partner (profileShare at least
  /// collinearShare), and, of the others, those that an invariance of the
  /// items' scores over the search's free variables and them carries; the
  /// rest keep the multiplier's sign (qelActiveSetFinderInvariances.cpp).
  /// False on an error.
  bool keepWeakAcrossInvariances(std::vector<unsigned long>* weaklyHeld);
  /// The curvature of the profile along variable i, the others of `over`
  /// re-estimated, as a share of its curvature with them held; negative
  /// where the Hessian over them has no such profile.
  qelReal profileShare(unsigned long i,
                       const std::vector<unsigned long>& over) const;
  /// Below this share the variable lies beside a nearly collinear partner:
  /// its standard error with the others re-estimated is a hundred times
  /// the one with them held.
  static constexpr qelReal collinearShare = 1e-4;
  /// The model at the point with the equalities and the active
  /// inequalities (as the search takes it), into *at.
  void describeSearchModel(qelActiveSet* at) const;
  /// The search's model with the variables held at the point held: what
  /// the latent classes' readings re-estimate the others in.
  void describeClassReadingModel(qelActiveSet* at) const;
  /// The variables that the search's inversion takes with nothing held by
  /// it, in increasing order.
  std::vector<unsigned long> searchFree() const;
  /// The search's decision, held in the selection, or at an end that is
  /// no maximum the bounds that the point lies on with the gradient
  /// pushing against them.
  bool holdBounds(qelHeldBoundsSearch::Decision* decision);
  /// The variables along which the log-likelihood keeps rising, among
  /// those that no bound lies near (risingCandidates), and those along
  /// which it rises beyond the point (probed), which leave the measure.
  bool findRising();
  /// The variables of `flat` and `constant` that no bound holds at the
  /// point, along which the log-likelihood is higher somewhere over their
  /// reach, into risesAcrossReach and out of `constant`.
  bool readReaches();
  /// The variables of risesAcrossReach out of `constant`.
  void dropRisenFromConstant();
  /// The empty classes along which the point is no maximum
  /// (qelLatentClassRules::riseIntoEmptyClass) by more than `promised`,
  /// the rise that the held model's steps promise: their rises join those
  /// across the reach, and they leave `empty`; `changed` where one did.
  bool readEmptyClasses(qelReal promised, bool* changed);
  /// A latent class's rise (its probability opened, a mass point across
  /// its box) joins those across the reach; the class that gave the
  /// probability, where it lies on a bound, is left free.
  void takeClassRise(const qelProbeAlongVariable::Rise& r);
  /// The merged twins at the point (qelLatentClassRules::twinsAt), into
  /// twins, and of each pair the probability that the merged classes
  /// take out, into twinsDivision. False on an error.
  bool findTwins();
  /// twinMembers and twinsDivision made from twins; with `besideRises`,
  /// the division of a pair whose probability a rise across the reach
  /// reads left out of twinsDivision.
  void listTwins(bool besideRises);
  /// Variable i is the variable, the partner or the giver of a rise
  /// across the reach.
  bool inClassRise(unsigned long i) const;
  /// The twins along which the point is no maximum by more than
  /// `promised` (qelLatentClassRules::riseFromTwins): their rises join
  /// those across the reach, and they leave twins and twinsDivision;
  /// `changed` where one rose.
  bool readMergedTwins(qelReal promised, bool* changed);
  /// The classes whose probability curves upward with a mass point
  /// (qelLatentClassRules::curvesUpwardWithItsMassPoints) along which the
  /// point is no maximum by more than `promised`
  /// (qelLatentClassRules::riseOfSmallClass): their rises join those
  /// across the reach; `changed` where one rose.
  bool readSmallClasses(qelReal promised, bool* changed);
  /// risesAcrossReach in the order of their variables.
  void sortRisesAcrossReach();
  /// Of `candidates` (those that readReaches read alone), the ones whose
  /// effect a variable on its bound switches on, with a rise of the two
  /// together (qelProbeAlongVariable::probeReachesWithPartners), into
  /// risesAcrossReach; false on an error.
  /// `pushed`: the partners are then the variables on a bound that the
  /// gradient pushes against or that the point's selection holds (read
  /// once the falls into the box are, for the rises that those left
  /// untold); otherwise those whose gradient decides nothing.
  bool readReachesWithPartners(const std::vector<unsigned long>& candidates,
                               bool pushed);
  /// Variable i moved from its bound with a rise of risesAcrossReach.
  bool isPartnerAcrossReach(unsigned long i) const;
  /// The variables of risesAcrossReach and their partners, in increasing
  /// order.
  std::vector<unsigned long> risenAcrossReach() const;
  /// The variables along which the log-likelihood keeps rising, but
  /// those of risesAcrossReach.
  std::vector<unsigned long> risingVariables() const;
  /// What the decision leaves in `active`: the held variables and their
  /// bounds, those not identified, those along which the log-likelihood
  /// keeps rising, and the gradients of the active inequalities.
  void leaveHeld();
  /// The point, its value, box and matrices into `at`.
  void describePoint(qelActiveSet* at) const;
  void leaveRising();
  /// The variables of the rises left that are read from a bound the point
  /// lies a hair from, into active->ontoBounds.
  void leaveOntoBounds();
  void leaveActiveInequalities();
  /// The latent classes that x merges, and the measure of the point.
  bool finish(qelLatentClassRules::Merged* merged, Measure* measure);
  /// The moves that keep the equalities at the point: the variance
  /// step's (Model::equalityMoves), or the finder's own.
  qelEqualityMoves& equalityMoves() {
    return model.equalityMoves != nullptr ? *model.equalityMoves : ownMoves;
  }
  const qelEqualityMoves& equalityMoves() const {
    return model.equalityMoves != nullptr ? *model.equalityMoves : ownMoves;
  }
  /// The free variables that may be ones along which the log-likelihood
  /// keeps rising: not on a bound that the gradient pushes against.
  std::vector<unsigned long> risingCandidates() const;
  bool isHeld(unsigned long i) const {
    return std::binary_search(active->held.begin(), active->held.end(), i);
  }

  const Model model;
  trVector* xp;
  const trVector& x;
  const trVector& gradient;
  const qelReal value;
  const trVector& bhhhDiagonal;
  const qelMyMatrix* hessian;
  const qelMyMatrix* asymmetry;
  qelActiveSet* active = nullptr;
  qelError*& err;
  const unsigned long n;
  trVector lower;
  trVector upper;
  /// The variables without curvature, those that are not identified and
  /// those along which the log-likelihood rose to the point, in
  /// increasing order.
  std::vector<unsigned long> flat;
  std::vector<unsigned long> constant;
  std::vector<unsigned long> risen;
  /// The variables that the Hessian couples upward with another, read
  /// along their combinations and never alone (findUpwardPairs), in
  /// increasing order.
  std::vector<unsigned long> upwardPairs;
  /// The latent classes' probabilities left empty, in increasing order.
  std::vector<unsigned long> empty;
  /// The pairs of merged twins at the point, and of each the probability
  /// that the merged classes take out, in increasing order: the search holds them,
  /// so that it reads nothing along the division of the twins'
  /// probability, along which the values are flat but for rounding and
  /// terms of the twins' distance.
  std::vector<qelLatentClasses::Pair> twins;
  std::vector<unsigned long> twinsDivision;
  /// The probabilities of the twins that have not parted, in increasing
  /// order: no small class of their own.
  std::vector<unsigned long> twinMembers;
  /// The bounds that the log-likelihood's values hold where the gradient
  /// does not decide them, in increasing order of their variables.
  std::vector<qelFallIntoBox::Held> falls;
  /// The bounds that the search held by a multiplier within the push
  /// tolerance and that the values leave free (qelFallIntoBox), in
  /// increasing order: neither the selection nor the search holds them.
  std::vector<unsigned long> leftFree;
  /// The variables on a bound that the gradient pushes against at the
  /// point itself (every bound a candidate of the selection).
  std::vector<unsigned long> heldAtPoint;
  /// The variables that readReaches read across their reach.
  std::vector<unsigned long> readAcross;
  qelVariables units;
  /// Made once the units are known, again at an end that is no maximum.
  std::optional<qelActiveSetAtSolution> selection;
  /// The variables along which the log-likelihood keeps rising, and the
  /// finding that gives them.
  std::optional<qelUnattainedMaximum> rising;
  std::vector<unsigned long> beyond;
  /// Of the variables without a curvature of their own or that would be
  /// said not identified (constant, or keeping rising), those along which
  /// the log-likelihood is higher somewhere over their reach, in
  /// increasing order, and the rises: the point is no maximum along them.
  std::vector<qelProbeAlongVariable::Rise> risesAcrossReach;
  /// The rise that the search's model promises, as the gradient per
  /// standard error that makes it.
  qelReal promisedMeasure = 0.0;
  /// A question waited for the scores' factor (Measure::factorDeferred).
  bool factorDeferred = false;
  /// The gradients of the equalities (linear, then nonlinear), and of the
  /// inequalities c'x <= d, then h(x) <= 0, with the gap and the size of
  /// the sides of each, in the selection's order.
  std::vector<trVector> equalities;
  qelEqualityMoves ownMoves;
  std::vector<trVector> inequalities;
  std::vector<std::pair<qelReal, qelReal> > inequalityGaps;
};

#endif
