#ifndef qelFlatDirectionReader_h
#define qelFlatDirectionReader_h

#include <vector>

#include "qelActiveSet.h"
#include "qelCurvatureAlongDirection.h"
#include "qelError.h"
#include "qelFlatReading.h"
#include "qelInverse.h"
#include "qelMyMatrix.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelLagrangian;
class qelScoreIdentification;
class qelSvd;

/**
 * The reader of the singular directions of the variance step whose figures
 * the rounding of the Hessian that measured them could move: each is read
 * along itself from the Lagrangian's values (qelCurvatureAlongDirection),
 * with the couplings that differences of its gradient give where the
 * Hessian came from finite differences. The inversion of the Hessian
 * (qelHessianInversion) calls it with the directions to read; it returns
 * their readings, the inverse with the curvatures that the data determine,
 * and the variables whose figures they withhold.
 *
 * The Lagrangian is borrowed.
 */
class qelFlatDirectionReader {
 public:
  explicit qelFlatDirectionReader(qelLagrangian& lagrangian);

  /// The function that the readings read (borrowed).
  qelLagrangian& function() const { return lagrangian; }

  /// The identification from the scores whose factor at the point tells
  /// whether a direction that the values leave flat is one that the data
  /// determine beyond what the values hold (borrowed; null: none).
  void identifiedBy(const qelScoreIdentification* scores) {
    identification = scores;
  }

  /// Whether the point is a maximum so far, as the inversion judges it.
  /// Short of a maximum, a direction within the rounding whose values stay
  /// within theirs makes the inversion singular, whatever its couplings
  /// (the differences of the gradient that refine a direction's figures):
  /// they are read only where the reading's verdict keeps a figure.
  void judgedAt(bool maximum) { atMaximum = maximum; }

  /// Reads each singular direction listed in `read` along itself
  /// (qelCurvatureAlongDirection), at the point of `active`, with values
  /// of the Lagrangian and, where the Hessian came from finite
  /// differences, differences of its gradient that give the direction
  /// that the others leave; `rounding` gives the Hessian's rounding along
  /// each singular direction (in the order of the decomposition).
  /// `inverse`, the pseudo-inverse of the decomposed matrix without them,
  /// receives the terms of those that the data determine; `found` the
  /// readings and what they withhold (withholdFigures). False with err
  /// set on an error.
  bool readDirections(const qelSvd& svd, const std::vector<unsigned long>& read,
                      const std::vector<qelReal>& rounding,
                      const std::vector<unsigned long>& free,
                      const qelMyMatrix* zt, const qelVariables& scales,
                      const qelActiveSet& active, qelMyMatrix* inverse,
                      qelInverse* found, qelError*& err);

  /// Of the singular directions listed in `candidates` (at or below
  /// gevSingularValueThreshold, beyond the rounding of the Hessian, so
  /// that the decomposition's curvature would stand for them), those
  /// along which a straight line leaves a curved valley, into `curved`:
  /// at one standard error of the direction (as far as the box allows) on
  /// each side, a Newton step on the other directions, from the gradient
  /// there, would gain more than half of what the curvature drops. At a
  /// point a little off such a valley's floor the Hessian gives its
  /// direction a curvature that is the gradient's and not the data's.
  /// Two gradients a direction; no value. `read`:
  /// the directions read already, left out of the inverse on the others
  /// with each candidate. False with err set on an error.
  bool curvedValleys(const qelSvd& svd,
                     const std::vector<unsigned long>& candidates,
                     const std::vector<unsigned long>& read,
                     const std::vector<unsigned long>& free,
                     const qelMyMatrix* zt, const qelVariables& scales,
                     const qelActiveSet& active,
                     std::vector<unsigned long>* curved, qelError*& err);

  /// A direction that the data do not determine carries a material part
  /// of a variable's variance when, at the largest curvature that its
  /// reading leaves open, it would add this fraction of the variance that
  /// the other directions give (the standard error would move by 0.05%,
  /// within the three significant digits that the reports print by
  /// default), and when the variable's component is one that the reading
  /// tells: its own curvature along the direction, the square of that
  /// component in the equilibrated units, exceeds the curvature that the
  /// reading leaves open, so that the direction without that component
  /// would read as curved. A component below it (that of a coefficient
  /// beside a ridge whose direction the optimiser or the Hessian's
  /// rounding tilted toward it) may be rounding alone.
  static constexpr qelReal materialPart = 1e-3;
  /// A direction is read again along the one that the other directions
  /// leave, at most this many times in all, until they take from its
  /// curvature at most passAgreement of what is left.
  static constexpr int maximumPasses = 3;
  static constexpr qelReal passAgreement = 1e-2;
  /// A figure is printed when the errors of the readings leave it known
  /// to this fraction of itself.
  static constexpr qelReal figurePrecision = 1e-3;
  /// The directions left unread are known to this fraction of their
  /// curvature: a direction is read when the rounding of the Hessian is
  /// more than this fraction of its singular value (its standard error
  /// then moves by more than figurePrecision).
  static constexpr qelReal readPrecision = 2e-3;
  /// A singular value beyond this many times the rounding of the Hessian
  /// is measured to 2% of itself: the standard errors along its direction
  /// to 1%.
  static constexpr qelReal determinedTo = 50.0;

 private:
  /// A direction being read, and what its reading needs.
  struct Read;
  struct ReadingContext;
  /// The context of the readings at the point of `active`.
  ReadingContext contextAt(const std::vector<unsigned long>& free,
                           const qelMyMatrix* zt, const qelVariables& scales,
                           const qelActiveSet& active);
  /// Reads one direction along itself, again along the direction that
  /// the others leave (withActions: from differences of the gradient,
  /// against `others`, the inverse on them), at most maximumPasses times.
  bool readAlongItself(ReadingContext& reader, const qelMyMatrix& others,
                       bool withActions, Read* along, qelFlatReading* flat,
                       qelError*& err);
  /// How far an analytic Hessian's rounding tilts its direction m toward
  /// the others, and the gap that the spurious curvature of that tilt
  /// stands for, into reader->tilt and reader->gap.
  static void tiltOf(const qelVariables& w, const std::vector<qelReal>& rounding,
                     unsigned long m, ReadingContext* reader);
  /// Whether the values read along a direction tell the analytic Hessian's
  /// curvature there wrong beyond the rounding that it claims along it.
  static bool boundBroken(const qelFlatReading& flat);
  /// Whether the analytic Hessian's rounding may tilt the direction that
  /// a first pass read (reader.tilt) enough to move a figure, or the
  /// values tell it wrong there (boundBroken): the couplings are then read
  /// (`withActions` set).
  static bool tiltMovesAFigure(const ReadingContext& reader,
                               const qelFlatReading& flat, bool* withActions);
  /// The direction refined from a pass's action (the gradient differences
  /// across it) into along->refined, with its curvature and error; the
  /// spurious curvature that the inverse's errors leave along it,
  /// returned.
  static qelReal refineByAction(const ReadingContext& reader,
                                const qelMyMatrix& others,
                                const trVector& action, int pass, Read* along,
                                const qelFlatReading& flat);
  /// How the couplings of a pass came out.
  enum class Couplings {
    /// The gradient at the point could not be had, or an error (err set).
    Failed,
    /// Differences of the gradient that could not be read.
    Unread,
    Read
  };
  /// The couplings of the pass that `flat` holds along d: the product H d
  /// from differences of the gradient over its steps (the gradient at the
  /// point first, for a pass on one side), into action (its change and
  /// the gradients at the ends of the longest step as
  /// qelCurvatureAlongDirection::action gives them).
  Couplings readCouplings(ReadingContext& reader, const trVector& d,
                          qelFlatReading* flat, trVector* action,
                          qelReal* change, trVector* ends, qelError*& err);
  /// Whether the first pass of a direction leaves its couplings for later:
  /// short of a maximum, within the rounding, with values that stay within
  /// theirs.
  bool defersCouplings(const qelFlatReading& flat) const;
  /// The couplings that the first pass left, read once the verdict needs
  /// them, and the direction, its curvature and error refined from them
  /// as that pass would have. False with err set on an error.
  bool readDeferredCouplings(ReadingContext& reader, const qelMyMatrix& others,
                             Read* along, qelFlatReading* flat,
                             qelError*& err);
  /// Whether the drops of a pass along a straight line may be those of a
  /// line that leaves a curved valley: the curvature at the point
  /// explains next to nothing of the drop at its longest step.
  static bool valleyCandidate(const ReadingContext& reader,
                              const qelFlatReading& flat);
  /// Whether they are, into `curves`: what a Newton step on the other
  /// directions would gain at the ends of the longest step (from the
  /// gradients there, `ends`, or two taken where it is null) takes
  /// between half and twice the drop there. False with err set on an
  /// error.
  bool valleyCurves(ReadingContext& reader, const Read& along,
                    qelFlatReading* flat, const trVector* ends, bool* curves,
                    qelError*& err);
  /// What a Newton step on the directions other than v would gain at the
  /// point plus steps[k] times v (over the variables), k = 0 and 1, from
  /// the gradients there: `ends` where given, else two taken, each
  /// counted in *gradients. False where a gain cannot be had, with err
  /// set on an error.
  bool newtonGainsAt(const ReadingContext& reader, const std::vector<qelReal>& v,
                     const qelReal steps[2], const trVector* ends,
                     unsigned long* gradients, qelReal gains[2],
                     qelError*& err);
  /// The direction read again along the valley that it follows
  /// (qelValleyProfile): at each point read, the other free directions
  /// taken to their best by a Newton step on them; the direction that
  /// they leave from differences of the gradient over a step of one
  /// standard error of the others at most. `taken`: the valley's reading
  /// stands, its values dropping less than the line's (its step longer);
  /// else the straight pass stands. False with err set on an error.
  bool readAlongValley(ReadingContext& reader, const qelMyMatrix& others,
                       Read* along, qelFlatReading* flat, bool* taken,
                       qelError*& err);
  /// Whether a pass along the direction that the pass before refined
  /// (`settled`: from an action quadratic over its step) stands without
  /// couplings of its own: the spurious curvature that the errors of the
  /// inverse on the other directions leave along it moves no figure.
  static bool leftByOthers(const qelCurvatureAlongDirection::Reading& reading,
                           bool settled, qelReal spurious);
  /// The slopes from the items' scores along the readings of `found` that
  /// the held bounds' search steps along (qelFlatReading::scoresSlope).
  /// False with err set on an error.
  bool readSlopes(const qelActiveSet& active, qelInverse* found,
                  qelError*& err);
  /// The slope per standard error along each direction beyond double
  /// precision that the scores show, from the slope that they sum and the
  /// BHHH matrix's curvature that their factor gives along it
  /// (qelFlatReading::scoresMeasure), joining found->riseMeasure.
  void measureBeyondValues(const qelActiveSet& active, qelInverse* found) const;
  /// A rise that an earlier pass of the direction told, kept as the
  /// reading's where the last pass reads a smaller one.
  static void keepEarlierRise(const Read& along, qelFlatReading* flat);
  /// The point where a direction's reading found its rise, as the messages
  /// name it (qelFlatReading::risePoint): the point whose value gave it,
  /// and how much higher the log-likelihood is there than at the point. A
  /// point read along the tangent of nonlinear equalities leaves them: it
  /// is taken onto them (qelEqualityMoves::meet) and its value read there,
  /// one value more; where it is no higher there, no point is named. False
  /// with err set on an error.
  bool nameRisePoint(ReadingContext& reader, const Read& along,
                     qelFlatReading* flat, qelError*& err);
  /// The values at the ends of the box along a direction that tells no
  /// curvature over its step (qelCurvatureAlongDirection::readReach).
  bool readReach(const ReadingContext& reader, const Read& along,
                 qelReal largest, qelFlatReading* flat, qelError*& err);
  /// A curvature upward read again where its quartic term may turn it
  /// back: flat where no rise shows beyond rounding.
  bool readBeyondStep(const ReadingContext& reader, const Read& along,
                      qelFlatReading* flat, qelError*& err);
  /// The verdict of a direction's last reading, its rise and the
  /// direction over the variables into `flat`.
  /// A flat verdict becomes one beyond double precision where the scores
  /// show the direction beyond their rounding (identification).
  void scoresShowIt(const ReadingContext& reader, const trVector& d,
                    Read* along, qelFlatReading* flat) const;
  /// The rounding of the values at the point, where a direction beyond
  /// double precision leaves it large enough to reach the log-likelihood's
  /// digits printed (qelFlatReading::roundingAtPoint); false with err set
  /// on an error.
  bool noteRoundingAtPoint(ReadingContext& reader, const trVector& d,
                           qelFlatReading* flat, qelError*& err) const;
  static void judgeReading(const ReadingContext& reader, const Read& along,
                           qelReal largest, qelFlatReading* flat,
                           qelReal* riseMeasure);
  /// K + w w' / c of a direction read, and the variances' errors that its
  /// curvature's error makes, into uncertain.
  static void addDirection(const Read& along, const qelMyMatrix* zt,
                           qelMyMatrix* K, std::vector<qelReal>* uncertain);
  /// What the directions that the inverse on the others leaves out would
  /// add to each free variable's variance, in units of its own curvature:
  /// those that the data do not determine at the largest curvature that
  /// their readings leave open (flat, or beyond double precision as the
  /// scores show it), those along which the log-likelihood rose, and those
  /// beyond double precision whose curvature the values tell.
  struct Added {
    std::vector<qelReal> open;
    std::vector<qelReal> risen;
    std::vector<qelReal> beyond;
  };
  /// The variables that get no figure, into `found`: undetermined, those
  /// of the directions within the floor that could not be read, those
  /// whose variance the directions that the data do not determine would
  /// carry a material part of (added.open), and those whose variance a
  /// direction beyond double precision carries beyond what a matrix holds
  /// beside the others' (added.beyond); risen, those that the directions
  /// along which the log-likelihood rose carry so (added.risen);
  /// imprecise, those whose figures the readings' errors leave uncertain.
  static void withholdFigures(const qelSvd& svd,
                              const std::vector<unsigned long>& unread,
                              const std::vector<unsigned long>& free,
                              const qelMyMatrix* zt, const qelMyMatrix& inverse,
                              const Added& added,
                              const std::vector<qelReal>& uncertain,
                              qelInverse* found);

  qelLagrangian& lagrangian;
  const qelScoreIdentification* identification = nullptr;
  bool atMaximum = true;
};

#endif
