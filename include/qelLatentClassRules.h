#ifndef qelLatentClassRules_h
#define qelLatentClassRules_h

#include <cstddef>
#include <functional>
#include <vector>

#include "qelActiveSet.h"
#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelGradientFunctionReading.h"
#include "qelKeptEvaluations.h"
#include "qelKeptItemTerms.h"
#include "qelLatentClasses.h"
#include "qelMyMatrix.h"
#include "qelProbeAlongVariable.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelActiveSetAtSolution;

/**
 * What the variance-covariance step does with the latent classes of a
 * model at its point: a class whose probability the optimiser leaves a
 * hair above 0 is held there (empty), and two classes that the point
 * merges are one, their probabilities and mass points not identified.
 * qelVarianceStep holds one, made from the model's latent classes and the
 * minimised function as the step evaluates it; its active set calls
 * emptyClasses and findMergedClasses, and the step, once its
 * matrices are formed, withholdMergedClasses with the variables of the
 * merged verdicts that the groups found make.
 */
class qelLatentClassRules {
 public:
  /// The minimised function as the step evaluates it (the Lagrangian:
  /// the objective plus each nonlinear constraint times its multiplier):
  /// its value at a point, and, added to the objective's value at a point
  /// where that is known, its constraints' terms there. Each false on a
  /// numerical failure, or with err set on an error.
  struct Lagrangian {
    qelCurvatureAlongDirection::Value value;
    qelCurvatureAlongDirection::Value constraintTerms;
    /// Its gradient at a point (none: the readings re-estimate nothing).
    std::function<bool(trVector& x, trVector* g, qelError*& err)> gradient;
    /// Added to the objective's gradient at a point, its constraints'
    /// gradients there times their multipliers (none: the objective's
    /// gradient is no gradient of it that the readings take).
    std::function<bool(trVector& x, trVector* g, qelError*& err)>
        constraintGradients;
    /// Its value and gradient at a point from one pass (none: a value pass
    /// and a gradient pass).
    std::function<bool(trVector& x, qelReal* f, trVector* g, qelError*& err)>
        valueAndGradient;
  };

  /// The classes that a point merges: each group of probabilities, the
  /// mass points of the group, the largest change of the function that
  /// moving a probability within a group made, and the largest distance
  /// between two merged mass points. `tied`: of each group, for each
  /// distribution, its merged mass points where they are two or more
  /// (in increasing order), which move as one in the model with the
  /// group as one class.
  struct Merged {
    std::vector<std::vector<unsigned long> > probabilities;
    std::vector<std::vector<unsigned long> > massPoints;
    std::vector<std::vector<unsigned long> > tied;
    qelReal change = 0.0;
    qelReal apart = 0.0;
    /// Every merged class has an estimated mass point.
    bool byMassPoints = true;
    /// Of each group, whether the equalities tie its classes' own
    /// coefficients together (their figures stand, the merged class's).
    std::vector<bool> ownTied;
  };

  /// `precision`: a class probability within this fraction of its
  /// standard error of 0 is empty, and the classes of a pair along whose
  /// division the equilibrated curvature is below minus it curve upward
  /// apart (the fraction to which the step prints a figure).
  /// `ownCurvature`: the Hessian that the active set hands in is the
  /// function's own; where it is not (the BHHH matrix, which is never
  /// negative), the curvature apart is read from the function's values.
  qelLatentClassRules(const qelLatentClasses& classes,
                      const Lagrangian& lagrangian, qelReal precision,
                      bool ownCurvature = true);
  void setOwnCurvature(bool own) { ownCurvature = own; }
  /// The own coefficients of the classes that have no estimated mass point
  /// (qelLatentClasses::readOwnCoefficients), read at x among the
  /// variables of the box [lower, upper] that are free and no class
  /// probability; nothing where every class has its mass point or the
  /// classes give no pass. False on an evaluation's failure, with err set
  /// on an error.
  bool readOwnCoefficients(const trVector& x, const trVector& lower,
                           const trVector& upper, qelError*& err);

  /// The objective's gradient at x, which the step's round computed there,
  /// kept as the minimised function's with the constraints' gradients
  /// added: the others' Newton steps of the readings start from it.
  void keepRoundGradient(const trVector& x, const trVector& objective) const;
  /// The probabilities of latent classes that x leaves within `precision`
  /// of their standard error (`units`) of a bound of 0 (`lower`), not
  /// `held` (in increasing order), that leave a mass point unseen there,
  /// none of which curves upward alone (`hessian`, that of the Lagrangian
  /// at x; flat: the variables without curvature), in increasing order:
  /// the active set holds them unless the gradient pulls them into the
  /// interior (qelActiveSetAtSolution::holdUnlessPulledIn).
  std::vector<unsigned long> emptyClasses(const trVector& x,
                                          const trVector& lower,
                                          const qelVariables& units,
                                          const std::vector<unsigned long>& flat,
                                          const qelMyMatrix& hessian,
                                          const std::vector<unsigned long>& held) const;
  /// Whether the point is no maximum along the empty class of probability
  /// `b` (emptyClasses): at 0 the class's own coefficients are unseen, and
  /// the gradient along b, taken where they stand, tells nothing of where
  /// in their box they would raise the log-likelihood. The mixture's
  /// gradient function of b, the largest other class of its distributions
  /// giving the probability (with `active`, the probabilities that its
  /// equalities move with b: openingOf), is read across the finite box of
  /// each of b's own coefficients (qelGradientFunctionReading, from passes
  /// of the class alone) and a rise confirmed by the move that it sizes:
  /// into `rise`, that move's drop of the minimised function (of value
  /// `value` at x) where it lies beyond `beyond` and beyond 100 times the
  /// rounding of the values where it was read, with the coefficient as its
  /// variable, b as the partner, the other class as the giver and the
  /// probabilities moved with them as tied; untouched otherwise.
  /// With `active` (the model at x), the others are re-estimated after the
  /// move (reestimateOthers). False with err set on an error of an
  /// evaluation.
  bool riseIntoEmptyClass(const trVector& x, const trVector& lower,
                          const trVector& upper, qelReal value, qelReal beyond,
                          unsigned long b, qelProbeAlongVariable::Rise* rise,
                          qelError*& err,
                          const qelActiveSet* active = nullptr,
                          qelReal promised = -1.0) const;
  /// Whether the class of probability c curves upward with one of its
  /// mass points at x (h, the Hessian of the minimised function there):
  /// along the probability moved from the largest other class (their sum
  /// kept) and the mass point, in the units in which each has a curvature
  /// of 1, the smaller eigenvalue lies below minus `precision`. A mixture
  /// is concave along its probabilities alone: such a curvature is the
  /// class's mass point's, which the point sees only through a small
  /// probability.
  bool curvesUpwardWithItsMassPoints(unsigned long c, const trVector& x,
                                     const qelMyMatrix& h) const;
  /// Whether the finder takes the rise `r` of a class's reading: beyond 0
  /// and, where the others were short of their best when it was read,
  /// beyond what the held model's steps still promise (`promised`,
  /// negative where unknown), which may be theirs.
  static bool takesRise(const qelProbeAlongVariable::Rise& r,
                        qelReal promised) {
    return r.rise > 0.0 && (r.othersAtBest || r.rise > promised);
  }
  /// Variable i is the probability of a class.
  bool isProbability(unsigned long i) const {
    return classes.isProbability(i);
  }
  /// The model's latent classes.
  const qelLatentClasses& getClasses() const { return classes; }
  /// Whether the point is no maximum along the class of probability c,
  /// which it sees little: emptied into the largest other class
  /// (riseFromEmptied), whatever that costs; into `rise` as riseFromTwins
  /// gives it, without `twins`. False with err set on an error.
  bool riseOfSmallClass(const qelActiveSet& active, unsigned long c,
                        qelReal beyond, qelProbeAlongVariable::Rise* rise,
                        qelError*& err, qelReal promised = -1.0) const;
  /// The pairs of classes that findMergedClasses would take as one at
  /// the point of `active` (areTwins), both probabilities above 0 and not
  /// among `out` (in increasing order). Empty with err set on an error.
  std::vector<qelLatentClasses::Pair> twinsAt(
      const qelVariables& units, const qelActiveSet& active,
      const std::vector<unsigned long>& out, qelError*& err) const;
  /// Whether the point of `active` is no maximum along the merged twins
  /// `twins` (the probabilities of one group of classes that are one):
  /// they reach an empty class at no cost, the whole probability of all
  /// but the largest moved to it, and from there one of the others (the
  /// smallest with own coefficients) is read as an empty class is
  /// (riseIntoEmptyClass, the largest giving the probability), a rise
  /// being one above both points: one reading for the group, however many
  /// twins. Into `rise`, measured from the point, with `twins` set;
  /// untouched where nothing rose. False with err set on an error.
  bool riseFromTwins(const qelActiveSet& active,
                     const std::vector<unsigned long>& twins, qelReal beyond,
                     qelProbeAlongVariable::Rise* rise, qelError*& err,
                     qelReal promised = -1.0) const;
  /// The latent classes that the point of `active` merges, into
  /// active->merged and active->mergedOut, and the groups into `merged`:
  /// two classes of one distribution, their probabilities free (neither
  /// held nor among active->notIdentified or active->rising), whose mass
  /// points lie within qelActiveGapTolerance of the larger of their
  /// standard errors (`units`) of each other, that do not curve upward
  /// apart (active->hessian, or the function's values along the division
  /// where that is not its own curvature), and along which the function,
  /// as the whole
  /// probability of either moves to the other, changes by no more than
  /// half the square of that tolerance: every division of their
  /// probability lies within a tenth of a standard error of the best.
  /// One evaluation each way. False with err set on an error.
  bool findMergedClasses(const qelVariables& units, qelActiveSet* active,
                         Merged* merged, qelError*& err) const;
  /// The parameters of merged classes (`merged`, as the step's merged
  /// verdicts name them): their rows and columns of the matrices (when
  /// `filled`) are zeros. The step's messages say which classes are
  /// merged (qelVarianceStepMessages::reportMergedClasses).
  void withholdMergedClasses(const std::vector<unsigned long>& merged,
                             bool filled, qelMyMatrix* varCovar,
                             qelMyMatrix* robustVarCovar) const;

 private:
  /// From the point of `active` with the whole probability of the classes
  /// `emptied` moved to class `giver`, the class `read` (one of them) read
  /// as an empty one (readOpened), a rise being one above both points,
  /// measured from the point; into `rise`, untouched where nothing rose.
  /// False with err set on an error.
  bool riseFromEmptied(const qelActiveSet& active,
                       const std::vector<unsigned long>& emptied,
                       unsigned long read, unsigned long giver, qelReal beyond,
                       qelProbeAlongVariable::Rise* rise, qelError*& err,
                       qelReal promised) const;
  /// From `point` (the function there `value`), the free variables of
  /// `active` not among `kept` (in increasing order), but for class
  /// probabilities on their bound, taken by up to three Newton steps on the
  /// Hessian of `active` (or `curvature`, over the n variables, where
  /// given) and the gradient at each point that keep the
  /// active constraints (active.gradients) and stay in the box, each kept
  /// only where it lowers the function. Nothing without a gradient or a
  /// Hessian; none once a step predicts a gain within the values'
  /// rounding, the others then at their best (`atBest`; false where the
  /// steps stop short of it or a step could not be solved). False with
  /// err set on an error.
  bool reestimateOthers(const qelActiveSet& active,
                        const std::vector<unsigned long>& kept,
                        trVector* point, qelReal* value, bool* atBest,
                        qelError*& err,
                        const qelMyMatrix* curvature = nullptr) const;
  /// The others that reestimateOthers takes from `point`: the free
  /// variables of `active` not among `kept` nor held, but for class
  /// probabilities on their bound, in increasing order.
  std::vector<unsigned long> othersOf(const qelActiveSet& active,
                                      const std::vector<unsigned long>& kept,
                                      const trVector& point) const;
  /// The Hessian of `active` with the block of `others` that at `point`,
  /// from forward differences of the gradient there, into h; `got` false
  /// where a gradient cannot be had (h then as it was). False with err
  /// set on an error.
  bool othersCurvatureAt(const qelActiveSet& active,
                         const std::vector<unsigned long>& others,
                         const trVector& point, qelMyMatrix* h, bool* got,
                         qelError*& err) const;
  /// reestimateOthers, kept only where its steps reach the others' best
  /// (`atBest`); the point and value as they were otherwise. Where the
  /// held model's steps still promise no more than `beyond` (`promised`,
  /// negative where unknown), the point is at the others' best already.
  bool othersAtTheirBest(const qelActiveSet& active,
                         const std::vector<unsigned long>& kept,
                         qelReal promised, qelReal beyond, trVector* point,
                         qelReal* value, bool* atBest, qelError*& err) const;
  /// Where a reading `found` from the others' best also rises from the
  /// point itself (of value fx) with the others held (the class's move
  /// applied to `opened`, the point with the classes emptied as the
  /// reading emptied them), beyond the values' rounding, that rise into
  /// `rise`, no longer re-estimated, and `took` set; `rise` untouched
  /// otherwise. False with err set on an error.
  bool riseWithOthersHeld(const qelActiveSet& active, qelReal fx,
                          const trVector& opened,
                          const qelGradientFunctionReading::Found& found,
                          qelReal beyond, qelProbeAlongVariable::Rise* rise,
                          bool* took, qelError*& err) const;
  /// The rise `rise`, read at `read` with the others re-estimated before
  /// the class moved, measured at the point that its words name: from
  /// `read`, the others taken to their best with the variables moved
  /// (rise->moves()) held (reestimateOthers), the rise that point's value
  /// below fx, and the class probabilities that the re-estimation moved
  /// into rise->reestimatedProbabilities. `rise` untouched where the
  /// function cannot be had at `read`. False with err set on an error.
  bool riseAtNamedPoint(const qelActiveSet& active, qelReal fx,
                        const trVector& read,
                        qelProbeAlongVariable::Rise* rise,
                        qelError*& err) const;
  /// The rise of a reading `found` (unconfirmed, from `base`) measured
  /// from the point of value fx: where the others were `reestimated`,
  /// the point itself with them held (riseWithOthersHeld from `opened`)
  /// where that rises, else the reading's rise confirmed beyond the
  /// rounding of the values where it was read (riseStands) and, with the
  /// others re-estimated, measured at the point named (riseAtNamedPoint),
  /// into `rise`;
  /// where the reading emptied other classes with the one read
  /// (`othersEmptied`), that of the point itself alone;
  /// untouched where nothing stands, and where the others are short of
  /// their best (not `atBest`) and the rise is no larger than what the
  /// held model's steps still promise (`promised`, negative where
  /// unknown), which the finder would not take. False with err set on an
  /// error.
  bool takeReading(const qelActiveSet* active, qelReal fx,
                   const trVector& opened, const trVector& lower,
                   const trVector& upper, qelReal base,
                   const qelGradientFunctionReading::Found& found,
                   bool atBest, bool reestimated, bool othersEmptied,
                   qelReal beyond, qelReal promised,
                   qelProbeAlongVariable::Rise* rise, qelError*& err) const;
  /// The classes of `probabilities` with their own coefficients, in
  /// increasing order: what a reading of them holds.
  std::vector<unsigned long> keptFor(
      const std::vector<unsigned long>& probabilities) const;
  /// x with the probabilities of `group` but `giver` moved to `giver`,
  /// and, with `mean`, the giver's own coefficients at the group's mean
  /// weighted by their probabilities where the classes' own coefficients
  /// match.
  trVector mergedInto(const trVector& x, const trVector& lower,
                      const std::vector<unsigned long>& group,
                      unsigned long giver, bool mean) const;
  /// The class whose probability is variable i (the first), null where
  /// none.
  const qelLatentClasses::Class* classOf(unsigned long i) const;
  /// The terms of the items at x of class c (of the mixture where c is
  /// null), kept (`kept`): a pass the first time, kept unless `keep` is
  /// false. False where the classes give no pass or it fails (err set on
  /// an error).
  bool itemsAt(const trVector& x, const qelLatentClasses::Class* c,
               qelKeptItemTerms::Terms* terms, qelError*& err,
               bool keep = true) const;
  /// The point at which class c's pass at x is kept: x with the
  /// probabilities of c's distribution at 0. The pass of a class weighs
  /// the items by none of them (qelDiscreteParameterProba::keepOneClass),
  /// so that the points that differ from x only there share it.
  trVector keyOf(const trVector& x, const qelLatentClasses::Class& c) const;
  /// A class, its log-probability at a point and its terms of the items
  /// there.
  struct ClassAt {
    const qelLatentClasses::Class* of = nullptr;
    qelReal logProbability = 0.0;
    qelKeptItemTerms::Terms terms;
  };
  /// The classes of distribution `distribution` at x of a probability
  /// above 0, with their terms (itemsAt): what the mixture's probability
  /// of each item sums. False where a class's probability is not
  /// estimated or a pass fails (err set on an error).
  bool classesAt(const trVector& x, unsigned long distribution,
                 std::vector<ClassAt>* in, qelError*& err) const;
  /// The mixture's term of item i (of weight w, above 0) from those of its
  /// classes (classesAt), summed from the largest as the mixture's pass
  /// sums them.
  static qelReal mixtureTerm(const std::vector<ClassAt>& in, std::size_t i,
                             qelReal w);
  /// The minimised function at `at` from the classes' passes over the
  /// items: the classes of read's distribution other than `read` as at
  /// `others` (a point that differs from `at` only in the probabilities of
  /// those classes and read's own coefficients; itemsAt), and a pass of
  /// `read` at `at`; into f, with the rounding of the terms it sums
  /// (qelGradientFunctionReading::termsRounding). `got` false where the
  /// terms do not give it (a probability not estimated, a pass that fails,
  /// a negative weight). False with err set on an error.
  bool valueFromClasses(const trVector& at, const trVector& others,
                        const qelLatentClasses::Class& read, qelReal* f,
                        qelReal* rounding, bool* got, qelError*& err) const;
  /// The spread of the ratios of two classes' probabilities of the items
  /// at x: sum w ((P_a - P_b) / P)^2, P the mixture's. False where the
  /// passes fail or give none (err set on an error).
  bool itemsSpread(const qelLatentClasses::Pair& p, const trVector& x,
                   qelReal* spread, qelError*& err) const;
  /// Whether the classes of `p` have the same probabilities of the items
  /// at x: moving the whole probability of either to the other loses, to
  /// second order, no more than half the square of qelActiveGapTolerance
  /// (itemsSpread); where the classes give no pass, their own coefficients
  /// lie within qelActiveGapTolerance of the larger of their standard
  /// errors (`units`) of each other. Their distance (apartAt) into
  /// `apart`. False otherwise, with err set on an error.
  bool sameItems(const qelLatentClasses::Pair& p, const qelVariables& units,
                 const trVector& x, qelReal* apart, qelError*& err) const;
  /// Whether `giver` holds the whole mixture of its distribution at x:
  /// every other class of an estimated probability of 0.
  bool holdsWholeMixture(const trVector& x,
                         const qelLatentClasses::Class& giver) const;
  /// A reading of class b (a giving) kept from a start that differs from
  /// `start` by less than the values' rounding (`beyond` on the base, a
  /// millionth of each variable's size): into `found`, its rise measured
  /// from `base`. False where none is kept.
  bool recall(unsigned long b, unsigned long a, const trVector& start,
              qelReal base, qelReal beyond,
              qelGradientFunctionReading::Found* found) const;
  /// Keeps a reading for recall.
  void remember(unsigned long b, unsigned long a, const trVector& start,
                qelReal base,
                const qelGradientFunctionReading::Found& found) const;
  /// The minimised function at x (lagrangian.value), kept for the points
  /// that the readings ask for again (`evaluations`): false on a numerical
  /// failure, or with err set on an error.
  bool evaluate(const trVector& x, qelReal* f, qelError*& err) const {
    return evaluations.value(lagrangian.value, x, f, err);
  }
  /// The minimised function at x from the mixture's pass over the items
  /// there, whose terms are kept with it (itemsAt): the value at a point
  /// from which a reading of a class starts.
  bool evaluateWithItems(const trVector& x, qelReal* f, qelError*& err) const;
  /// Keeps the value of the mixture's pass at x (its terms' sum, `ok`
  /// false where it failed) as the minimised function's there, with the
  /// constraints' terms added.
  void keepMixtureValue(const trVector& x, qelReal value, bool ok) const;
  /// evaluate, as the readings that take a function call it.
  qelCurvatureAlongDirection::Value keptValues() const {
    return [this](trVector& x, qelReal* f, qelError*& err) {
      return evaluate(x, f, err);
    };
  }
  /// The minimised function at x, where the objective's value is `value`:
  /// `value` with the constraints' terms at x added, into f. False on a
  /// numerical failure, or with err set on an error.
  bool valueAt(const trVector& x, qelReal value, qelReal* f,
               qelError*& err) const;
  /// The move that opens probability b from `a` within the equalities of
  /// `active`'s point: b up and `a` down by as much where that keeps them
  /// (the sum of the probabilities alone, or no equality, or no `active`);
  /// where the equalities tie the probabilities beyond their sum, b's move
  /// on their null space over the other probabilities of its
  /// distributions, the rest and the held variables still
  /// (qelEqualityMoves::along), the probability that gives the most the
  /// giver. Where the equalities pin b, an opening of no giver (qelBadId):
  /// no move opens it.
  qelGradientFunctionReading::Opening openingOf(
      unsigned long b, unsigned long a, const qelActiveSet* active) const;
  /// The largest other class of c's distributions at x (its probability;
  /// the first of equals), qelBadId where none.
  unsigned long largestBeside(unsigned long c, const trVector& x) const;
  /// From `start`, the gradient function of b's class (`opening`'s opened
  /// one), its giver `a` giving the probability with the probabilities that
  /// move with it (openingOf), read across the boxes of b's own
  /// coefficients (qelGradientFunctionReading), rises measured from
  /// `base`; nothing
  /// where the classes give no pass of one class. A reading kept from a
  /// start within the values' rounding is not taken again (recall).
  bool readOpened(const trVector& start, const trVector& lower,
                  const trVector& upper, qelReal base, qelReal beyond,
                  const qelGradientFunctionReading::Opening& opening,
                  qelGradientFunctionReading::Found* found,
                  qelError*& err) const;
  /// Of the merged `groups` (their probabilities, made of `twins`), the
  /// probabilities held at their values so that the others' figures are
  /// those of the model with each group as one: one for each division of
  /// the probability that the point's equalities leave free, none a
  /// group's first.
  static std::vector<unsigned long> heldForDivisions(
      const std::vector<qelLatentClasses::Pair>& twins,
      const std::vector<std::vector<unsigned long> >& groups,
      const qelActiveSet& active);
  /// Whether the point's equalities tie `coefficients` (one coefficient's
  /// mass points in several classes) together, so that no move that keeps
  /// them parts any two (BT_1 - BT_3 = 0).
  static bool tiedByEqualities(const std::vector<unsigned long>& coefficients,
                               const qelActiveSet& active);
  /// Of `pairs` (classes alike at the point of `active`), those whose
  /// division the point's equalities leave free
  /// (qelLatentClasses::freeDivisions): one flag a pair.
  static std::vector<bool> dividedFreely(
      const std::vector<qelLatentClasses::Pair>& pairs,
      const qelActiveSet& active);
  /// Whether the classes of `p` are one at the point of `active`: mass
  /// points within qelActiveGapTolerance of the larger of their standard
  /// errors (`units`) of each other, not curving upward apart, and a
  /// change of the function, as the whole probability of either moves to
  /// the other, of no more than half the square of that tolerance; their
  /// distance into `apart` and the larger change into `change`. False
  /// otherwise, with err set on an error.
  bool areTwins(const qelLatentClasses::Pair& p, const qelVariables& units,
                const qelActiveSet& active, qelReal* apart, qelReal* change,
                qelError*& err) const;
  /// The change of the function (of value `base` at the point of
  /// `active`) as the probability of `from` moves whole to `to`, as far as
  /// their boxes allow, into change; false when no move is possible or the
  /// evaluation fails (err set on an error).
  bool changeOnMerging(const qelActiveSet& active, qelReal base,
                       unsigned long from, unsigned long to, qelReal* change,
                       qelError*& err) const;
  /// The curvature of the minimised function (its Hessian h) along the
  /// division of two classes' mass points that keeps their mean,
  /// weighted by their probabilities at x, in the equilibrated units (in
  /// which each variable's curvature is 1): negative where the
  /// log-likelihood curves upward as the classes move apart; 0 when
  /// neither mass point is free.
  static qelReal curvatureApart(const qelLatentClasses::Pair& pair,
                                const trVector& x, const qelMyMatrix& h);
  /// Whether the function's values one equilibrated unit each way along
  /// that division (its units those of `units`), as far as the box
  /// allows, drop on average from `fx`, the function at the point, beyond
  /// their rounding, by a curvature below
  /// minus `precision` in the equilibrated units: two evaluations. False
  /// where neither mass point is free or an evaluation fails (err set on
  /// an error).
  bool valuesCurveUpwardApart(const qelLatentClasses::Pair& pair,
                              const qelVariables& units,
                              const qelActiveSet& active, qelReal fx,
                              qelError*& err) const;

  /// A reading of a class kept for recall.
  struct Reading {
    unsigned long opened = qelBadId;
    unsigned long giver = qelBadId;
    trVector start;
    qelReal base = 0.0;
    qelGradientFunctionReading::Found found;
  };

  qelLatentClasses classes;
  /// The values and gradients of the minimised function at the points
  /// read.
  mutable qelKeptEvaluations evaluations;
  /// The passes over the items at the points read.
  mutable qelKeptItemTerms kept;
  mutable std::vector<Reading> readings;
  Lagrangian lagrangian;
  qelReal precision;
  bool ownCurvature;
};

#endif
