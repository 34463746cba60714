#ifndef qelWrittenModel_h
#define qelWrittenModel_h

#include <iosfwd>
#include <vector>

#include "qelTypes.h"

class qelError;
class qelModelSpec;

/**
 * What the source of a generated estimator takes from the model it was
 * written from: the coefficients (by name, each estimated at its position
 * in the estimation vector or fixed at the value that the source writes as
 * a literal), the group scales and mu alike, the utilities (alternative
 * id, name, availability and terms, the generalized ones as their text),
 * the attributes that the utilities read with their entry in an
 * observation's attributes, the values that the rows keep for the
 * generalized utilities, the random coefficients with their distribution,
 * draw, panel status, mass at zero and terms, the number of draws, the
 * model type, whether the data are a panel and the sample weighted, and
 * the sections that the source cannot compute, each "none" in a source
 * (aggregate observations, SNP terms, discrete parameters). A number, a
 * formula's too, is given as the model file writes it ("fixed at 0.2",
 * "( DEP == 61200.009 )" for a number that a comparison reads as
 * written), so that an edit of any digit that the model reads is seen.
 *
 * Each entry is one text, "<what>: <how>" (e.g. "utility of alternative
 * 3: Train, availability one: ASC_TRAIN * one + B_COST * COST_3"). The
 * writer of the source builds the description from the loaded model and
 * writes it into the source as a table of strings; the estimator built
 * from the source hands its table back (qelFastKestrum::getWrittenModel),
 * and the run driver compares it with the description of the model file
 * it has just loaded.
 *
 * Nothing that legitimately changes between runs of one estimator is
 * described: the starting values and the bounds of the estimated
 * coefficients (the optimiser reads them from the model file), the data
 * files and what the rows evaluate (choice, weight, group, exclusion, the
 * named expressions), the constraints, which the optimiser reads, the
 * sections of the reports and of a simulation, and the settings.
 */
class qelWrittenModel {
 public:
  /// An empty description: it checks nothing.
  qelWrittenModel();
  /// The description held by a source.
  explicit qelWrittenModel(std::vector<qelString> entries);

  /// The description of the loaded model.
  static qelWrittenModel of(qelModelSpec& spec, qelError*& err);

  const std::vector<qelString>& getEntries() const;
  bool isEmpty() const;

  /// The entries that differ between this description (the one written)
  /// and `now` (the model file as loaded), the first `shown` of them, one
  /// per line: "  <what>: written "<how>", the model file has "<how>"";
  /// empty when both describe the same model.
  qelString differencesFrom(const qelWrittenModel& now,
                            unsigned long shown = 3) const;

  /// The entries as the initialiser of a C++ array of string literals, one
  /// literal a line.
  void writeCppTable(std::ostream& out) const;

 private:
  std::vector<qelString> entries;
};

#endif
