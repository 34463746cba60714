#ifndef qelNearlyFlatMessages_h
#define qelNearlyFlatMessages_h

#include <string>
#include <vector>

#include "qelFlatReading.h"
#include "qelMyMatrix.h"
#include "qelScoreIdentification.h"
#include "qelSingularVectors.h"
#include "qelStringUtils.h"
#include "qelTypes.h"

/**
 * The parts of what the variance-covariance step says of a combination
 * along which the log-likelihood is almost flat, each a text of its own
 * (qelVarianceStepMessages::reportNearlyFlat puts them on the screen
 * and gives back the one of a combination that the data determine for
 * the reports): that the data do not determine it, that the point is not
 * a maximum along it, or that they determine it, read along itself or
 * beyond the floor of the readings; and the variables that a message
 * names, which are those of the combination it speaks of.
 */
class qelNearlyFlatMessages {
 public:
  using FlatReading = qelFlatReading;

  /// What every message starts from: the smallest and largest singular
  /// values and the threshold, the relative precision of the figures
  /// printed, the names of the variables that it names (`members`: as a
  /// list, "A, B and C", whether there is one, and as the messages name
  /// their direction, directionOfNames), and what the readings withhold
  /// besides ("" when nothing).
  struct Facts {
    qelReal smallest = 0.0;
    qelReal threshold = 0.0;
    qelReal largest = 0.0;
    qelReal precision = 0.0;
    std::vector<std::string> members;
    std::string besides;
    std::string names() const { return joinNames(members); }
    bool one() const { return members.size() == 1; }
    std::string direction() const { return directionOfNames(members); }
  };

  /// ", and along the direction of the singular value W " and why the
  /// data do not determine it (its reading's verdict).
  static std::string undeterminedText(const FlatReading& flat,
                                      qelReal largest);
  /// "The model is not identified: ..." along the direction of `r` (the
  /// smallest that the data do not determine), or, where no matrix holds
  /// its curvature, "The variance-covariance matrix cannot hold ...".
  static std::string undetermined(const FlatReading* r, const Facts& flat);
  /// "The model is not identified: no observation's scores move along
  /// the combination of ...": the invariances that the scores found,
  /// each named by its members, how many members must be fixed, the
  /// variables whose figures the normalisation moves (`moved`), and the
  /// pivots as a set to fix ("For example, fix A and B."); where
  /// `everyParameter`, the invariances leave no figure to give and no
  /// matrix is available.
  static std::string invariant(const qelScoreIdentification::Finding& found,
                               const std::vector<unsigned long>& moved,
                               bool everyParameter);
  /// Why the scores gave no verdict: no more rows than directions, which
  /// leave directions null at every point and one more at a maximum; and
  /// how many rows more, or parameters fixed, would let them tell.
  static std::string scoresCannotTell(
      const qelScoreIdentification::Finding& found);
  /// "Not a maximum along the combination of R: ..." (along R, for one
  /// variable) where the log-likelihood rose along the direction of `r`,
  /// R the variables `risenAlong`; `besidesSaid` when a message before
  /// said what the readings withhold besides.
  static std::string risen(const FlatReading* r,
                           const std::vector<unsigned long>& risenAlong,
                           const Facts& flat, bool besidesSaid);
  /// "Not a maximum along B: with the other parameters held, the
  /// log-likelihood is R higher at B = V ..." for a variable left out of
  /// the inversion along which the values are higher elsewhere over its
  /// reach (r.acrossReach); "Not a maximum along A and B: ... higher at
  /// B = V and A = W ..." where a partner A moved from its bound with it.
  static std::string risenAcrossReach(const FlatReading& r);
  /// That of a variable read with a partner moved from its bound.
  static std::string risenWithPartner(const FlatReading& r);
  /// "Not a maximum along the combination of ...": the values over the
  /// reach of a direction that the scores called an invariance rose.
  static std::string risenOverInvariance(const FlatReading& r);
  /// "... almost flat along the combination of N[ that the report lists],
  /// which the data determine nonetheless: ..." with the curvature that
  /// the reading `r` gave it.
  static std::string determinedByReading(const FlatReading& r,
                                         const Facts& flat, bool listed);
  /// The same for a combination that the report lists and that lies beyond
  /// `floor`, where the rounding of the Hessian moves no figure.
  static std::string determinedBeyondFloor(const Facts& flat, qelReal floor);

  /// The variables (in increasing order) of the directions as the report
  /// lists them: their components at or above the threshold.
  static std::vector<unsigned long> listedVariables(
      const qelSingularVectors& directions, qelReal threshold);
  /// The variables (in increasing order) of the combination that `r` read,
  /// as a combination is named (qelUpwardCurvature::variablesOf, a tenth
  /// of the largest component or more), in the equilibrated units,
  /// d_i sqrt(|H_ii|) with H the Hessian of the Lagrangian (null: the
  /// variables' units).
  static std::vector<unsigned long> combinationRead(const FlatReading& r,
                                                    const qelMyMatrix* hessian);
  /// The names of the estimated parameters listed, one by one.
  static std::vector<std::string> nameList(
      const std::vector<unsigned long>& variables);
  /// "A, B and C": the names of the estimated parameters listed.
  static std::string namesOf(const std::vector<unsigned long>& variables);
  /// "A at 1, B at 2 and C at 3": the estimated parameters listed and
  /// their values `at` (one each), as a message names a point.
  static std::string valuesOf(const std::vector<unsigned long>& variables,
                              const std::vector<qelReal>& at);
  /// The direction of those parameters as the messages name it: "A" for
  /// one, "the combination of A, B and C" for several
  /// (directionOfNames).
  static std::string directionOf(const std::vector<unsigned long>& variables);
  /// Whose scores a row of the scores holds, possessive: an
  /// observation's, or a person's in a panel ("people's" for several).
  static std::string rowsOwn(bool plural);
  /// What a row of the scores is: an observation, or a person in a panel.
  static std::string rowsNoun(bool plural);
};

#endif
