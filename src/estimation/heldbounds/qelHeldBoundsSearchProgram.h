// The held bounds' search's program (qelHeldBoundsSearch::Program): the
// active-set method over the box on the quadratic model at one point,
// which the search runs (decide). Its sources: qelHeldBoundsSearch.cpp
// (its rounds, with the search itself), qelHeldBoundsSearchSteps.cpp (the
// held model's steps within the box) and qelHeldBoundsSearchPushes.cpp
// (the held bounds' multipliers at the held model's maximum).
#ifndef qelHeldBoundsSearchProgram_h
#define qelHeldBoundsSearchProgram_h

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qelActiveSet.h"
#include "qelActiveSetAtSolution.h"
#include "qelHeldBoundsSearch.h"
#include "qelInverse.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

// The active-set method over the box on the quadratic model at one point.
// Every quantity is in the model's units: the step y from the point x0,
// the model's gradient r = g + H y there (its part along the free
// directions kept exactly by the Newton steps' own property, so that a
// nearly flat combination's curvature is the one read along it, not the
// Hessian's rounding), and the side (1 upper, -1 lower, 0 free) of each
// variable.
class qelHeldBoundsSearch::Program {
  /// A combination that the matrix does not hold, along which the values
  /// rose: its direction up the slope (of length 1, empty where there is
  /// none), the slope of the log-likelihood per unit along it, the
  /// longest step (to the point where the values read it highest, or
  /// without end), the rise that the values read there, and whether only a
  /// bound within reach of the point stops it.
  struct Ray {
    trVector direction;
    qelReal slope = 0.0;
    /// The curvature per unit along it that the values tell (0 where they
    /// tell none).
    qelReal curvature = 0.0;
    qelReal longest = 0.0;
    qelReal rise = 0.0;
    bool onlyNear = false;
  };

 public:
  Program(qelHeldBoundsSearch& search, const Model& m);

  /// The bounds within reach of the point, within a tenth of their
  /// coefficient's standard error with the others held, start held.
  void startHeld();

  bool run(qelError*& err);

  void decision(Decision* d) const;

 private:
  /// No end: the longest step of a ray that no rise read bounds, and the
  /// weakest push before any is read.
  static constexpr qelReal endless = std::numeric_limits<qelReal>::infinity();

  // Whether a point on the equalities within the box has variable i on
  // its bound of that side beside the bounds held now (Model::reaches), or
  // with `alone` beside those that the selection holds only.
  bool reachable(unsigned long i, int towards, bool alone = false) const;

  // An active constraint has a term in variable i.
  bool inConstraint(unsigned long i) const {
    return std::any_of(
        model.gradients.begin(), model.gradients.end(),
        [i](const trVector& a) { return i < a.size() && a[i] != 0.0; });
  }

  // The largest move of the steps so far, in each variable's standard
  // error with the others held.
  qelReal moveSize() const;

  /// The model that the inversion over the free variables reads: the
  /// bounds that the search and the selection hold now are its held
  /// variables, which the second points of the identification from the
  /// scores leave where they are, so that its invariances are those of
  /// the held model (a nest coefficient held at 1 makes its alternatives'
  /// alphas shifts of their constants, straight or curved).
  const qelActiveSet& heldModel();

  std::vector<unsigned long> freeVariables() const {
    std::vector<unsigned long> free;
    for (unsigned long i : universe) {
      if (side[i] == 0) free.push_back(i);
    }
    return free;
  }

  qelReal boundOf(unsigned long i) const {
    return side[i] > 0 ? model.upper[i] : model.lower[i];
  }

  // r += H dx over every variable, and the model's rise that dx makes.
  qelReal moveBy(const trVector& dx);

  // The held variables set on their bounds, the free ones following as the
  // model with them held has them follow, within the box.
  void moveHeldOntoBounds();

  // The gradient at the point along the directions read, as the items'
  // scores sum it (qelFlatReading::scoresSlope): along a nearly flat
  // combination the summed gradient's product cancels to its rounding
  // near the maximum, and the steps would stop short of it, where they
  // stop depending on the order of the sums. r is changed the least that
  // gives it those slopes.
  void takeSlopesOf(const qelInverse* inverse);

  // A combination whose curvature the values tell and no matrix holds
  // beside the others (beyond double precision), with the slope that the
  // items' scores give it: the Newton step takes it by itself.
  bool steppedAlongItself(const qelFlatReading& f) const;

  // The held model's Newton step s = -V r over the free variables and the
  // rise 0.5 r'V r that it promises; along a combination whose curvature
  // the values tell and no matrix holds beside the others (beyond double
  // precision), the Newton step along it from the slope that the items'
  // scores give and that curvature, whose rise joins *alongCurved too;
  // along a combination whose curvature the data do not determine and
  // along which the values rose beyond their rounding, the direction down
  // the slope of f (ray) and that slope.
  qelReal newtonStep(const std::vector<unsigned long>& free,
                     const qelInverse* inverse, trVector* s, Ray* ray,
                     qelReal* alongCurved);

  // The held model's Newton step as far as the box lets it: a bound that
  // it meets joins the held ones. False where that bound is one that the
  // search does not hold.
  bool newtonStepWithin(const std::vector<unsigned long>& free,
                        const trVector& s, qelReal promise,
                        qelReal alongCurved);

  // Up the slope of a combination that the matrix does not hold, as far
  // as the values read it higher or the first bound that it meets (for one
  // whose values stay within rounding, only a bound within reach of the
  // point): Joined, that bound joins the held ones; Moved, the step ends
  // short of a bound; None, no step.
  enum class Along { None, Moved, Joined };
  Along stepAlong(const std::vector<unsigned long>& free, const Ray& ray);

  // How far variable i is from its bound on that side.
  qelReal gapTo(unsigned long i, int towards) const {
    return (towards > 0 ? model.upper[i] : model.lower[i]) -
           (model.point[i] + y[i]);
  }

  bool join(unsigned long i, int towards);

  // The largest fraction of `s` (at most `most`) that keeps the free
  // variables in the box, and the variable whose bound stops it (n where
  // none does).
  qelReal longestStep(const std::vector<unsigned long>& free,
                      const trVector& s, unsigned long* blocking,
                      int* blockingSide, qelReal most = 1.0) const;

  // After a Newton step of length alpha over the free variables, the part
  // of their gradient along the directions that the constraints leave is
  // (1 - alpha) of what it was: the step's own property, with the
  // curvature read along a flat combination. The Hessian's product,
  // which takes that curvature's rounding instead, keeps the rest.
  void keepNewtonProperty(const std::vector<unsigned long>& free,
                          const trVector& before, qelReal alpha) {
    keepNewtonProperty(free, before, alpha, &r);
  }
  // The same for the gradient `after` of the step from `before`.
  void keepNewtonProperty(const std::vector<unsigned long>& free,
                          const trVector& before, qelReal alpha,
                          trVector* after) const;

  // The active constraints' gradients over the free variables, in the
  // units d; those that hold no free variable are left out.
  std::vector<qelVariables> constraintRows(
      const std::vector<unsigned long>& free, const qelVariables& d) const;

  // The multipliers of the held bounds at the held model's maximum, per
  // standard error with the others held (positive where the
  // log-likelihood rises beyond the bound), the active constraints'
  // multipliers fitted over the free variables: the held variable whose
  // multiplier pulls most into the box, or lies within rounding of 0 (the
  // maximum only touches its bound; within the push tolerance where no
  // step modelled that maximum, `unmodelled`); n where every one pushes
  // outward.
  unsigned long pullingInward(const std::vector<unsigned long>& free,
                              const trVector& s, bool unmodelled) const;

  // The multiplier of each held bound that the search decides, per
  // standard error (positive where the log-likelihood rises beyond it),
  // from the model's gradient `at` with the active constraints'
  // multipliers fitted over the free variables, into pushes.
  void judgePushes(const std::vector<unsigned long>& free,
                   const trVector& at) const;

  // mu minimising |D_F (r_F + A_F' mu)|, by the normal equations of the
  // constraints (truncated where they are dependent, or hold no free
  // variable).
  std::vector<qelReal> constraintMultipliers(
      const std::vector<unsigned long>& free, const trVector& at) const;

  qelReal unitOf(unsigned long i) const {
    const qelReal u = (i < units.size()) ? units[i] : 1.0;
    return (u > 0.0 && std::isfinite(u)) ? u : 1.0;
  }

  qelHeldBoundsSearch& search;
  const qelActiveSet& model;
  const qelVariables& units;
  const std::vector<unsigned long>& universe;
  const unsigned long n;
  trVector y;
  trVector r;
  std::vector<int> side;
  std::vector<int> started;
  /// Each held variable's multiplier per standard error, as the last
  /// judgement of the held model's maximum read it (not a number where
  /// none did).
  mutable std::vector<qelReal> pushes;
  std::vector<bool> candidate;
  /// The variable's whole box lies within a tenth of its standard error
  /// with the others held; the variable has no curvature.
  std::vector<bool> wholeBox;
  std::vector<bool> still;
  const qelActiveSetAtSolution::Reach& reaches;
  qelActiveSet withHeld;
  /// The directions read that the last Newton step left out (over the
  /// variables, in their units): the step leaves the gradient along them.
  std::vector<trVector> untaken;
  /// The inverse over every free variable took invariances out.
  bool invariances = false;
  /// The invariances of the last inversion and the variables it was over.
  qelReal valuesRounding = 0.0;
  qelReal promised = 0.0;
  /// The part of it that the held model's Newton steps promise (not the
  /// rises that the values read along a combination without curvature).
  qelReal modelled = 0.0;
  bool changed = false;
  /// The rounding of f at the point, and what a multiplier per standard
  /// error is beyond.
  qelReal valueRound = 0.0;
  qelReal pushRounding = 0.0;
};

#endif
