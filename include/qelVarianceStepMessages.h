#ifndef qelVarianceStepMessages_h
#define qelVarianceStepMessages_h

#include <vector>

#include "qelDirectionVerdicts.h"
#include "qelInverse.h"
#include "qelMyMatrix.h"
#include "qelPointRead.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelUpwardCurvature.h"

/**
 * What the variance-covariance step says on the screen of what it found:
 * a singular Hessian, the combinations along which it is almost flat, the
 * variables that are not identified and those along which the point is
 * not a maximum. qelVarianceStep calls them once its inversion is done
 * (invertProjectedHessian, run), with what each message reads; each gives
 * back what the step keeps of it (the text of a determined flat
 * combination, the variables not identified) or fills the outputs it is
 * handed (the directions and the smallest singular value of the step's
 * results). The texts of a nearly flat combination are those of
 * qelNearlyFlatMessages.
 */
class qelVarianceStepMessages {
 public:
  /// Says that the projected Hessian, of smallest singular value
  /// `smallest`, is singular: at a point measured as a maximum so far
  /// (`atMaximum`), the model is not identified, along the direction of
  /// the smallest reading of `inversion` that the data do not determine;
  /// elsewhere the point is not a maximum, and the directions are
  /// dropped. The message where the model is not identified, which the
  /// reports give beside the directions; empty elsewhere. Where
  /// `undetermined` is given, the sentences that say the model is not
  /// identified (an invariance to normalise, the point's own) are appended
  /// to it too.
  static qelString reportSingular(qelReal smallest, bool atMaximum,
                                  const qelInverse& inversion,
                                  qelSingularVectors* eigenVectors,
                                  qelString* undetermined = nullptr);
  /// Says that the inverse is that of a matrix with a singular value at
  /// or below gevSingularValueThreshold (the smallest, `smallest`; the
  /// directions listed for the reports, `directions`): along directions
  /// that the data determine, whose figures it keeps, or along one that
  /// they do not, whose variables get none (undetermined), with what the
  /// readings of `inversion` and the robust figures that their errors
  /// leave uncertain (robustImprecise, the largest such error
  /// robustImpreciseError) withhold, a figure being printed to
  /// `precision` of itself. `hessian`, the Hessian of the Lagrangian,
  /// names the variables of a combination read where no other names
  /// them. What it says (each message on a line of its own), which the
  /// reports give too; empty when it says nothing. Where `undetermined`
  /// is given, the sentences that name an invariance or a combination that
  /// the data do not determine are appended to it too.
  static qelString reportNearlyFlat(
      qelReal smallest, const qelSingularVectors& directions,
      const qelInverse& inversion,
      const std::vector<unsigned long>& robustImprecise,
      qelReal robustImpreciseError, const qelMyMatrix* hessian,
      qelReal precision, qelString* undetermined = nullptr);
  /// Says which variables are not identified by having a direction of
  /// their own: those with which the function does not change (`flat`)
  /// and those along which it keeps rising (`rising`). For each, the
  /// direction of its own (singular value 0, over the n variables) joins
  /// eigenVectors and smallestSingularValue becomes 0; what it says is
  /// appended to *said (a line each), for the reports.
  static void reportNotIdentified(const std::vector<unsigned long>& flat,
                                  const std::vector<unsigned long>& rising,
                                  unsigned long n,
                                  qelSingularVectors* eigenVectors,
                                  qelReal* smallestSingularValue,
                                  qelString* said = nullptr);
  /// Says which classes the merged verdicts merge, as reportNotIdentified
  /// says the variables not identified, appending each sentence to *said
  /// (a line each), and adds the direction along which their
  /// probabilities divide (over the n variables, singular value 0) for
  /// each; smallestSingularValue becomes 0. Nothing without a merged
  /// verdict that names its probabilities.
  static void reportMergedClasses(const qelDirectionVerdicts& verdicts,
                                  unsigned long n,
                                  qelSingularVectors* eigenVectors,
                                  qelReal* smallestSingularValue,
                                  qelString* said = nullptr);
  /// Says which free variables the inverse gave no variance, whose
  /// figures are withheld: those that the constraints tie to variables
  /// withheld or not identified (`tied`), and those along whose directions the
  /// readings told no curvature (`untied`), each list in increasing order.
  /// The sentences said, one per list that names any.
  static std::vector<qelString> reportWithoutVariance(
      const std::vector<unsigned long>& tied,
      const std::vector<unsigned long>& untied);
  /// Says which free variables the BHHH matrix, which gives the figures
  /// under gevVarCovarFromBHHH, leaves without variance where the
  /// Hessian gives them one (in increasing order). The text said; empty
  /// when none.
  static qelString reportBhhhWithoutVariance(
      const std::vector<unsigned long>& variables);
  /// Says which variables the verdicts of a null at the point hold at
  /// their values (qelDirectionVerdict::Kind::NullAtPoint), along which
  /// combinations no observation's score moves there, and that the other
  /// figures are those of the model with them held. The text said; empty
  /// when no verdict is one (n: the variables' count).
  static qelString reportNullsAtPoint(const qelDirectionVerdicts& verdicts,
                                      unsigned long n);
  /// Says what became of the variables that the inverse gave no variance
  /// though the constraints pin them to no held variable
  /// (qelFiguresWithOthersHeld): those whose figures are now those of the
  /// model with `held` held at their values (`given`), and those that
  /// have none there either (`withheld`; `upward`: that model curves
  /// upward along them), each list in increasing order. The text said;
  /// empty when both lists are.
  static qelString reportFiguresWithOthersHeld(
      const std::vector<unsigned long>& given,
      const std::vector<unsigned long>& withheld,
      const std::vector<unsigned long>& held, bool upward);
  /// What the rank of the BHHH matrix is: `items` items' scores over
  /// `directions` free directions, of which `invariances` are taken out
  /// with a member each fixed; counted (at most items - 1, where the
  /// scores sum to zero) or, where `measured`, the `rank` measured at the
  /// point, its smallest singular value `smallest` of its largest.
  struct RobustRank {
    unsigned long items = 0;
    unsigned long directions = 0;
    unsigned long invariances = 0;
    bool measured = false;
    unsigned long rank = 0;
    qelReal smallest = 0.0;
  };
  /// Says that the robust figures of `withheld` (in increasing order) are
  /// not available, where the BHHH matrix's rank falls short of the free
  /// directions (qelRobustMatrix::isRankShort, measuredRank), and what
  /// would give them. The text said; empty when `withheld` is.
  static qelString reportRobustRankShort(
      const std::vector<unsigned long>& withheld, const RobustRank& rank);
  /// Says so of the classical figures of `withheld` under
  /// gevVarCovarFromBHHH = 1, where that matrix is the one inverted.
  static qelString reportBhhhRankShort(
      const std::vector<unsigned long>& withheld, const RobustRank& rank);
  /// Says, as reportNotIdentified does, along which variables the point
  /// is not a maximum (`along`, in increasing order; nothing when none):
  /// the combination along which the matrix curved upward where it is
  /// another (`combination`, qelVarianceStep::getUpwardCombination), why
  /// (a variance that would be negative, or, where none is,
  /// `withoutNegativeVariance`, the curvature of `direction`, the most
  /// upward), how much higher the log-likelihood is along it (`rise`, 0
  /// when it is not) and, when the matrices of the others were formed
  /// (othersGiven), that theirs are those of the model with them held.
  /// Where the rise was read with variables kept on their bounds (the
  /// combination leaving the box either way), `riseHeld` names them and
  /// `riseAlong` the variables of the combination read.
  /// `besideNegativeVariance`: the coefficient went in the place of a
  /// class probability whose variance was negative, so that no claim of
  /// positive variances is made. The point read is named by what it moves
  /// (`read`), where it is given.
  static void reportNotMaximumAlong(
      const std::vector<unsigned long>& along,
      const std::vector<unsigned long>& combination,
      bool withoutNegativeVariance,
      const qelUpwardCurvature::Direction& direction, qelReal rise,
      bool othersGiven, const std::vector<unsigned long>& riseHeld = {},
      const std::vector<unsigned long>& riseAlong = {},
      bool besideNegativeVariance = false,
      const qelPointRead& read = qelPointRead());

 private:
  /// The words of reportRobustRankShort (`robust`) and of
  /// reportBhhhRankShort.
  static qelString rankShortText(const std::vector<unsigned long>& withheld,
                                 const RobustRank& rank, bool robust);
};

#endif
