#ifndef qelFallIntoBox_h
#define qelFallIntoBox_h

#include <vector>

#include "qelError.h"
#include "qelMyMatrix.h"
#include "qelProbeAlongVariable.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

class qelEqualityMoves;
class qelHeldModelStep;
class trFunction;

/**
 * The bounds that the log-likelihood's values hold where its derivatives
 * at the point cannot, and the bounds from which its values rise into the
 * box: a variable on its bound (or within a hair of it) whose gradient
 * neither pushes nor pulls beyond qelActivePushTolerance per standard
 * error.
 *
 * A function whose terms are powers of the variable at the bound (a
 * cross-nested logit's alpha^(mu_m/mu) at alpha = 0, beside a nest that
 * the alternative leaves with one other, or alone, in some rows) has
 * there a derivative that the analytic gradient gives as 0, or a one-sided
 * one that differs from its limit, and a curvature that finite
 * differences read at their own tiny step, of either sign: the multiplier
 * of the bound is the values' slope, not the gradient's, and the standard
 * error that the curvature makes follows how near the bound the optimiser
 * stopped. Where the values fall into the box, the maximum over the box
 * is on the bound, and the bound is held; where they rise, the point is
 * no maximum, whatever the gradient and the curvature at it say.
 *
 * Each variable i, of scale sigma_i = 1 / sqrt(|H_ii|) (its standard
 * error with the others held), on its bound b, is read at b and at
 * b + t_k into the box, t_k = s_i / 10 and s_i / 100; s_i is sigma_i, or
 * the width of the box where the box is narrower than a tenth of sigma_i
 * (an alpha in [0, 1] whose curvature at 0 says 15). With the others
 * held, the minimised function rises there by d_k, and the quadratic of
 * the point (g_i, H_ii, centred at x_i) by q_k: a fall that the quadratic
 * explains (d_k beyond rounding, qelProbeAlongVariable's rounding of
 * max(1, |f|), and within [q_k / 1.25, 1.25 q_k]) is that of a smooth
 * function, which one value decides at its bound: the variable stays free
 * with its standard error (a quadratic maximum that only touches its
 * bound, or one a hair inside it). Otherwise the values are read along the
 * held model's own best direction: at b and at each b + t_k, the others
 * are re-estimated (Newton steps of the model with the variable held,
 * qelHeldModelStep, from the gradient at that point, each kept within the
 * box and kept only where it gains, until one gains no more than a few
 * times the rounding of the values at the point, or gains what the
 * quadratic promised where the next promises less than a tenth of the
 * rounding that the reading tells rises and falls by), those that the
 * caller names `still` (without curvature, held, not identified) staying
 * where they are, but for those without a curvature at the point
 * (`unseen`), each moved in turn, at the first step, to the ends of its
 * box, to 0, or a thousandth, a hundredth or a tenth of the way to either
 * end, where that gains most, and at the second to the ends or where the
 * first found the best (at the bound itself they change nothing): a nest's
 * coefficient that the variable at its bound leaves unseen may take any
 * value once the variable moves (an alpha of Train in FAST a step above 0,
 * where the nest holds Train alone in some rows and the rise of those rows
 * needs FAST far from 1, where the others cost as much). Where that
 * profile is higher beyond rounding at either step than at b, the variable
 * rises into the box (`risen()`): the point is no maximum along it, with
 * that rise. Where it is lower beyond rounding at the larger step, and
 * nowhere higher, the bound holds the variable. Else nothing is held. One
 * that a constraint ties to others is not read; an unseen coefficient that
 * an equality ties to others moves within the equalities, with them, over
 * the part of its box that that move reaches, and the steps keep them
 * (qelEqualityMoves).
 *
 * The readings are kept: a variable read again on the same bound, from a
 * point that has moved in every variable by less than the reading's
 * smaller step (a hundredth of each variable's unit at the reading, s_i /
 * 100 along the variable itself), keeps its verdict without a value more,
 * its gradient and side read at the new point (a step of the held model
 * between the rounds, a few 1e-4 of a standard error, moves it by far
 * less); so does what the caller found of the scores across the flat
 * readings (keepRelease).
 */
class qelFallIntoBox {
 public:
  /// A bound that the values hold: the variable, its side (1 upper, -1
  /// lower), and what the minimised function, with the others held, and
  /// the quadratic of the point rise by at the first step into the box,
  /// of length `step`.
  struct Held {
    unsigned long variable = 0;
    int side = 0;
    qelReal step = 0.0;
    qelReal rise = 0.0;
    qelReal modelled = 0.0;
  };

  /// What the finder hands in: the objective (minus the log-likelihood),
  /// the point and its value, gradient and Hessian, the box, the scales
  /// sigma_i, and the variables that may be read (those that no other
  /// rule decides and that no active constraint holds).
  struct Point {
    trFunction* objective = nullptr;
    const trVector* x = nullptr;
    qelReal value = 0.0;
    const trVector* gradient = nullptr;
    const qelMyMatrix* hessian = nullptr;
    const trVector* lower = nullptr;
    const trVector* upper = nullptr;
    const qelVariables* units = nullptr;
    /// The gradients of the equalities, which the others' re-estimation
    /// keeps (none where null).
    const std::vector<trVector>* constraints = nullptr;
    /// The moves that keep the equalities, which the unseen coefficients'
    /// moves and the re-estimation's steps take (none where null).
    const qelEqualityMoves* equalityMoves = nullptr;
    /// The variables that the re-estimation leaves where they are, in
    /// increasing order (none where null).
    const std::vector<unsigned long>* still = nullptr;
    /// Those of them without a curvature of their own at the point (a
    /// nest's coefficient that a held alpha leaves with one alternative),
    /// which the re-estimation reads across their box instead: in
    /// increasing order (none where null).
    const std::vector<unsigned long>* unseen = nullptr;
    /// The bounds that the held bounds' search holds by a multiplier
    /// within the push tolerance at the held model's maximum, in
    /// increasing order: read whatever the gradient at the point says,
    /// since the held model's is what decides them (none where null).
    const std::vector<unsigned long>* weaklyHeld = nullptr;
    /// The other bounds that the search holds, where `unseen` names any:
    /// read whatever the gradient says (the gradient at the unseen
    /// coefficients' values is no measure of the held model's best
    /// direction), and only a rise into the box counts (none where null).
    const std::vector<unsigned long>* besideUnseen = nullptr;
  };

  /// The steps into the box, in sigma_i.
  static constexpr qelReal firstStep = 0.1;
  static constexpr qelReal secondStep = 0.01;
  /// The factor beyond which a rise is not the quadratic's: over a tenth
  /// of a standard error, the third order of a smooth log-likelihood moves
  /// its fall by a few per cent of the quadratic's.
  static constexpr qelReal quadraticFactor = 1.25;
  /// The most Newton steps of the held model that re-estimate the others
  /// at each point read.
  static constexpr int profileSteps = 6;

  /// Whether a rise d of the function over a step, where the quadratic of
  /// the point gives q, is a fall of the log-likelihood that the quadratic
  /// does not explain: d beyond `rounding`, and outside [q / 1.25,
  /// 1.25 q].
  static bool unexplained(qelReal d, qelReal q, qelReal rounding);

  /// The scale of the steps into the box of a variable of scale sigma
  /// whose box has the width `width`: sigma, or the width where the box
  /// is narrower than a tenth of sigma.
  static qelReal stepScale(qelReal sigma, qelReal width);

  /// The bound of variable i on which x lies (1 upper, -1 lower), as the
  /// selection of the active bounds tells it (qelActiveSetAtSolution::
  /// onBound, sigma its scale); 0 where none.
  static int sideOn(qelReal x, qelReal lower, qelReal upper, qelReal sigma);

  /// Of `candidates`, the bounds that the values hold, into `held` in
  /// increasing order of the variables, from the readings kept where the
  /// point has not moved from them. False with err set on an error of
  /// the objective.
  bool find(const Point& p, const std::vector<unsigned long>& candidates,
            std::vector<Held>* held, qelError*& err);
  /// The variables of the last find along which the values rise into the
  /// box, the others re-estimated: the rise, where, and the bound; in
  /// increasing order of the variables.
  const std::vector<qelProbeAlongVariable::Rise>& risen() const {
    return rises;
  }
  /// The variables of the last find along which the values, with the
  /// others re-estimated, stay within their rounding at both steps into
  /// the box, with the others held falling by no more than a quadratic
  /// would explain: a bound across a combination that the values do not
  /// see, which holds nothing (in increasing order).
  const std::vector<unsigned long>& flatIntoBox() const { return flatThere; }

  /// Of the bounds along which the values stay within their rounding (the
  /// `flat` of a find), those that the caller found an invariance of the
  /// scores to carry over the variables `over`: kept with the readings,
  /// since they follow from them and from the scores where they were made.
  struct Release {
    std::vector<unsigned long> over;
    std::vector<unsigned long> flat;
    std::vector<unsigned long> released;
  };
  /// The release kept for these, where every flat reading of the last find
  /// was kept from the find that made it; null otherwise.
  const std::vector<unsigned long>* keptRelease(
      const std::vector<unsigned long>& over,
      const std::vector<unsigned long>& flat) const {
    if (!flatReadingsKept || release.over != over || release.flat != flat) {
      return nullptr;
    }
    return &release.released;
  }
  void keepRelease(Release r) { release = std::move(r); }
  /// Of the bounds held by a multiplier within the push tolerance
  /// (`weak`), those that an invariance of the items' scores over `over`
  /// carries, as found at the point `at` whose units were `units`: the
  /// scores' null directions do not change within the reading's smaller
  /// step, which a variable set on its bound moves no farther.
  struct Carried {
    trVector at;
    qelVariables units;
    std::vector<unsigned long> over;
    std::vector<unsigned long> weak;
    std::vector<unsigned long> carried;
  };
  /// Those kept for x, over and weak, where x lies within secondStep of
  /// every unit of the point they were found at; null otherwise.
  const std::vector<unsigned long>* keptCarried(
      const trVector& x, const std::vector<unsigned long>& over,
      const std::vector<unsigned long>& weak) const;
  void keepCarried(Carried c) { carried = std::move(c); }

  /// The readings kept are forgotten (a new point to estimate at).
  void forget() {
    readings.clear();
    rises.clear();
    flatThere.clear();
    flatReadingsKept = false;
    release = Release();
    carried = Carried();
  }

 private:
  /// What a reading decides: the variable stays free, the bound holds it,
  /// the values rise into the box, or they stay within their rounding
  /// there (the variable free too); or nothing, where the function could
  /// not be had at the points read.
  enum class Outcome { Unread, Free, Held, Risen, Flat };

  /// What a reading found: the variable, the bound's side and value, the
  /// point and the units it was read in, the smaller step, what it
  /// decides, and the figures of the step that decides or of the rise.
  struct Reading {
    unsigned long variable = 0;
    int side = 0;
    qelReal bound = 0.0;
    trVector at;
    qelVariables units;
    qelReal smallerStep = 0.0;
    Outcome outcome = Outcome::Unread;
    Held found;
    qelProbeAlongVariable::Rise rise;
    /// Read where only a rise counts (the gradient decides the bound):
    /// not read farther into the box.
    bool onlyRise = false;
  };

  /// The reading kept of variable i on the bound of that side, null where
  /// none was made, the point has moved from it, or it was read for a rise
  /// alone where a fall counts too (`onlyRise` false).
  const Reading* keptReading(const Point& p, unsigned long i, int side,
                             qelReal bound, bool onlyRise) const;

  /// What the values decide of variable i on its bound of that side, read
  /// at steps of `scale` / 10 and / 100 (`weak`: a bound that the search
  /// holds by a multiplier within the push tolerance), into r (found: the first step's
  /// figures with the others held; rise: the largest rise with them
  /// re-estimated; r->onlyRise: only a rise counts, and the values are
  /// not read farther in). False where an evaluation fails with an error
  /// (it stays in err).
  static bool read(const Point& p, unsigned long i, int side, qelReal scale,
                   qelReal rounding, bool weak, Reading* r, qelError*& err);
  /// The minimised function with variable i at z and the others
  /// re-estimated (Newton steps of the held model, each kept in the box
  /// and where it gains, until one gains no more than `enough` or the
  /// next, after one that gained as promised, promises no more than
  /// `settled`, at most profileSteps), into *value; false where the
  /// function cannot be had at z (an error stays in err).
  /// How the re-estimation reads the coefficients that the point does not
  /// see: not at all (at the bound, where they change nothing), across
  /// their box (the values found best into `hint`), or at the ends of
  /// their box and at `hint`.
  enum class Unseen { Still, Across, Hinted };
  /// The value and gradient already had at z with the others at the
  /// point's (`known`, where given), which the profile takes in place of
  /// a pass; at the point itself, a Newton step whose promise lies within
  /// `negligible` is not taken, its promise then into `*skipped` (where
  /// given; 0 where the step was taken).
  struct Known {
    qelReal value = 0.0;
    trVector gradient;
  };
  static bool profileAt(const Point& p, unsigned long i, qelReal z,
                        qelReal enough, Unseen unseen, trVector* hint,
                        qelReal* value, qelError*& err,
                        const Known* known = nullptr,
                        qelReal negligible = 0.0, qelReal settled = 0.0,
                        qelReal* skipped = nullptr);
  // The steps of profileAt after its first value at z.
  /// The unseen coefficients read across their box (or at its ends and at
  /// `hint`) from `at`, each left where the values are least, into `at`
  /// and *value; `moved` set where one moved. False where an evaluation
  /// fails with an error.
  static bool readUnseen(const Point& p, unsigned long i, Unseen unseen,
                         const qelEqualityMoves* moves,
                         const std::vector<unsigned long>& kept,
                         trVector* hint, trVector* at, qelReal* value,
                         bool* moved, qelError*& err);
  /// The `others` re-estimated from `at`, whose gradient is `g`, by the
  /// held model's Newton steps (`moves` keeping the equalities, the
  /// variables of `kept` where they are), into *value.
  static bool reestimate(const Point& p, const qelHeldModelStep& model,
                         const std::vector<unsigned long>& others,
                         const qelEqualityMoves* moves,
                         const std::vector<unsigned long>& kept,
                         qelReal enough, qelReal negligible, qelReal settled,
                         bool moved, trVector* at, trVector* g,
                         qelReal* value, qelReal* skipped, qelError*& err);
  /// The re-estimated profile along variable i from its bound, as its
  /// steps read it: the value at the bound, the gain of the step left
  /// untaken there, the roundings it reads by (`alike`, where two values
  /// are one; `rounding`, beyond which a rise or fall counts; `settled`,
  /// within which a re-estimation is done), the unseen coefficients' best
  /// values, and what the steps told: all within `alike` so far (`still`)
  /// and a fall beyond `rounding` at the last step read (`fallen`).
  struct Profile {
    qelReal base = 0.0;
    qelReal skipped = 0.0;
    qelReal alike = 0.0;
    qelReal rounding = 0.0;
    qelReal settled = 0.0;
    trVector hint;
    bool still = true;
    bool fallen = false;
  };
  /// The profile at z (the unseen coefficients read as `unseen` says, from
  /// `had` where given), its rise into r->rise where it is the largest
  /// beyond the rounding. False with err set on an error.
  static bool readStep(const Point& p, unsigned long i, qelReal z,
                       Unseen unseen, const Known* had, Profile* f,
                       Reading* r, qelError*& err);
  /// Where the re-estimation at the first step took an unseen coefficient
  /// across its box (`f->hint` off the point), and the steps stayed within
  /// their rounding: the profile at a hundredth and a tenth of the box's
  /// width from the bound, those beyond the first step `nearest` (a term
  /// that is a power of the variable, which the unseen coefficient raises
  /// to a high one, leaves every value near the bound within rounding
  /// whatever the data say), a fall at the farthest into `f->fallen`
  /// where none rose; otherwise `f->still` as the nearer steps left it.
  /// False with err set on an error.
  static bool readFarther(const Point& p, unsigned long i, qelReal bound,
                          qelReal inward, qelReal nearest, Profile* f,
                          qelError*& err);

  std::vector<Reading> readings;
  std::vector<qelProbeAlongVariable::Rise> rises;
  std::vector<unsigned long> flatThere;
  /// Whether every flat reading of the last find was a kept one.
  bool flatReadingsKept = false;
  Release release;
  Carried carried;
};

#endif
