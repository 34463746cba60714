#ifndef qelSample_h
#define qelSample_h

#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "qelAggregateObservationData.h"
#include "qelCompensatedSum.h"
#include "qelDataRow.h"
#include "qelIndividualData.h"
#include "qelIterator.h"
#include "qelLegendre.h"
#include "qelNumbersOfCode.h"
#include "qelObservationData.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelDataStorage;
class qelExpressionCells;
class qelError;
class qelFileIterator;
class qelFormulaColumns;
class qelLikelihood;
class qelRandomNumberGenerator;

/**
 * The sample of one run: reads the data rows (data files or a caller's
 * table) into observations and individuals, keeps them in its data store
 * (memory or binary file, setting gevStoreDataOnFile), accumulates the
 * statistics written to the ".sta" file and answers the queries of the
 * likelihood and the reports. Iterators handed out by the factories belong
 * to the caller and walk independently of each other.
 */
class qelArithNode;

class qelSample {
 public:
  qelSample();
  ~qelSample();
  qelSample(const qelSample&) = delete;
  qelSample& operator=(const qelSample&) = delete;

  /// Reads the caller's table when one was registered, else every sample
  /// file of the file-name registry in order, through processData.
  void readDataFile(qelRandomNumberGenerator* normalGenerator,
                    qelRandomNumberGenerator* rectangularGenerator,
                    qelError*& err);
  /// Turns the rows into the sample (the stages of a row are in
  /// qelSampleRowStages.cpp).
  void processData(qelRandomNumberGenerator* normalGenerator,
                   qelRandomNumberGenerator* rectangularGenerator,
                   qelIterator<qelDataRow>* rows, qelString dataName,
                   qelError*& err);
  /// A new row source over a data file; the caller owns it.
  qelFileIterator* createFileIterator(qelString fileName,
                                      unsigned long valuesPerRow,
                                      std::vector<qelString>* headers);
  /// Registers a caller's table (borrowed) in place of the data files.
  void externalDataStructure(float** data, unsigned long rows,
                             unsigned int columns);

  /// Log-likelihood of the model with a full set of alternative-specific
  /// constants: the probabilities are the weighted shares of the chosen
  /// alternatives, and each observation counts with its weight, as in the
  /// sample log-likelihood. An error, naming the data, when no observation
  /// with a positive weight has been read.
  qelReal computeLogLikeWithCte(qelError*& err) const;
  /// Name of the binary file that holds the individuals; empty when they
  /// are kept in memory.
  qelString getDataFileName() const;
  /// " in file [<data file>] at line <n>": where the row of id `rowId`
  /// (an observation's `id`) was read; empty for a row of a caller's
  /// table or an id that no row has.
  qelString getRowPlace(unsigned long rowId) const;
  /// For the row of id `rowId`, when its data file lacks columns that
  /// another data file of the run has: "; the data file b.dat has no
  /// column X ..." with the columns of both files, since every row of that
  /// file reads such a column as the missing value. Empty otherwise.
  qelString getMissingColumnsNote(unsigned long rowId) const;
  /// " (observation <id>" with getRowPlace and getMissingColumnsNote, then
  /// ")": what an error met in the row of id `rowId` adds to its comment.
  qelString getRowNote(unsigned long rowId) const;

  unsigned long getSampleSize() const;
  unsigned long getNumberOfIndividuals() const;
  /// Removes every stored individual.
  void clear();
  /// New, independent iterators over the store; they belong to the caller.
  std::unique_ptr<qelIterator<qelObservationData*> > createObsIterator();
  std::unique_ptr<qelIterator<qelIndividualData*> > createIndIterator();
  std::unique_ptr<qelIterator<qelAggregateObservationData*> >
  createAggObsIterator();
  std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
  createObsIteratorThread(unsigned int nThreads, qelError*& err);
  std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
  createIndIteratorThread(unsigned int nThreads, qelError*& err);
  unsigned long numberOfGroups() const;
  /// Whether some stored observation belongs to the group.
  qelBoolean hasGroup(long group) const;
  /// Id of the scale parameter of a group; qelBadId (with a warning) for a
  /// group without one or beyond the specification's largest group.
  unsigned long groupIndex(unsigned long group);
  unsigned long getCases() const;
  unsigned long getNbrOfDataRowsInFile() const;
  /// The sum of the weights of the rows read where the sample has weights,
  /// their number otherwise.
  qelReal getTotalWeight() const;
  /// The sum of the squared weights of the rows read (their number where
  /// the sample has no weights).
  qelReal getSumOfSquaredWeights() const;
  /// The largest magnitude of the non-missing values of used attribute
  /// `id` (0 where it has none or is unknown).
  qelReal getLargestMagnitude(unsigned long id) const;
  /// The smallest and largest non-missing values of used attribute `id`,
  /// in the units of the stored observations; false where it has none or
  /// is unknown.
  bool getValueRange(unsigned long id, qelReal* lowest,
                     qelReal* highest) const;
  /// The larger magnitude of that range, where it is known and finite and
  /// centreColumns shifted the attribute not (a shifted attribute lies far
  /// from 0 beside its range, and terms of it cancel far beyond what they
  /// leave): the bound of the sizes of terms over the stored values.
  bool getUnshiftedMagnitude(unsigned long id, qelReal* magnitude) const;
  /// Whether a cell of a used attribute of the rows read holds the
  /// missing-value code (qelMissingCode), in any row and alternative.
  bool holdsMissingCode() const;
  /// The entries of the stored observations whose value is the code
  /// although no cell that they read holds it, which every test of an
  /// observation's entries reads (qelObservationData::attributeIsMissing).
  const qelNumbersOfCode& getNumbersOfCode() const { return numbersOfCode; }
  unsigned long nbrObsForPerson(unsigned long id) const;
  unsigned long getNumberOfObservations();
  unsigned long getNumberOfAggregateObservations() const;

  /// Per used attribute, the power of ten at or above its absolute mean.
  /// An error when they cannot be computed: before a reading has ended, or
  /// for an attribute whose mean is not finite.
  qelVariables* getLevelOfMagnitude(qelError*& err);
  /// Divides attribute i of every stored observation, aggregate members
  /// included and in the binary file too, by factor i, exactly once per
  /// call; a cell of the missing-value code keeps it.
  void scaleAttributes(qelVariables* factors, qelError*& err);
  /// The first used attribute of which a stored value that is not the
  /// missing-value code would be the code once divided by its factor
  /// (its cells would then read as missing), or qelBadId: such a scaling
  /// would change which cells are missing.
  unsigned long attributeScaledOntoCode(const qelVariables& factors) const;
  /// Per list of `columns` (one attribute per alternative, as
  /// qelLinearUtility::sharedShiftColumns gives them) whose values in the
  /// available alternatives lie farther than `farBeyond` times their
  /// range from 0, subtracts from each of its attributes, in every stored
  /// observation (aggregate members included), one value of that range,
  /// the one nearest 0: a shift of every utility of a row by the same
  /// amount, which changes no probability, after which the attributes
  /// hold their deviations from it, exactly (two doubles within a factor
  /// of two of each other differ exactly), and `value + shift` gives each
  /// value back as read. Which cells are missing never changes: a list
  /// that holds the missing-value code in an available alternative (a
  /// cell that a utility reads: refused by a linear one, a number to a
  /// generalized one) is not shifted, and the code stays where no utility
  /// reads it; where the shifted values could meet the code (rounded to
  /// single precision), the shift is the double next to that value on the
  /// side of 0 (for the code 0) or the other end of the range, and without
  /// one that none meets, the list is not shifted. The
  /// ranges of the stored values (getValueRange, getLargestMagnitude)
  /// follow, over the available alternatives; the statistics written
  /// describe the data as read. Returns the number of lists shifted.
  std::size_t centreColumns(
      const std::vector<std::vector<unsigned long> >& columns,
      qelReal farBeyond, bool keptEntries, qelError*& err);
  /// Per used attribute, what centreColumns subtracted from its values (0
  /// for the others; empty where it shifted none).
  const std::vector<qelReal>& getAttributeShifts() const { return shifts; }
  /// Those of the sample that shifted some last, while it lives (null
  /// otherwise), one entry at least per used attribute: the generated
  /// estimator, which evaluates that sample, reads the sizes of its
  /// scores' terms on the values as read through it.
  static const qelReal* shiftsInUse() { return inUse; }
  /// Random order of the individuals (memory store only).
  void shuffleSample();
  /// Not available: says so.
  void generateSimulatedData(qelLikelihood* likelihood, qelError*& err);

 private:
  struct ReadingState;
  void setupReading(ReadingState& s, qelIterator<qelDataRow>* rows,
                    qelError*& err);
  void setupAttributes(ReadingState& s, qelError*& err);
  void mapSourceColumns(ReadingState& s,
                        const std::vector<qelString>& headers);
  void processRow(ReadingState& s, const qelDataRow& row, qelError*& err);
  /// The steps of processRow before the stages of a kept row, each false
  /// where the row goes no further: the row's checks, number and place
  /// (intakeStage); its exclusion, an excluded row counted
  /// (exclusionStage); its panel id and the contiguity of a person's rows
  /// (panelStage). Inlined into processRow, their one caller.
  bool intakeStage(ReadingState& s, const qelDataRow& row, qelError*& err);
  bool exclusionStage(ReadingState& s, qelError*& err);
  bool panelStage(ReadingState& s, qelError*& err);
  /// The row's line of the actual sample and its details in the debug
  /// rows; inlined into processRow.
  void echoRow(ReadingState& s, const qelDataRow& row);
  /// The progress message of every displayStep rows.
  void progressMessage(const ReadingState& s);
  /// Puts the row's values into the environment, where the expressions
  /// read them.
  void publishRow(ReadingState& s, const qelDataRow& row);
  void setupDraws(ReadingState& s, qelError*& err);
  /// Refuses, before anything of that size is allocated, draws that the
  /// whole sample cannot hold: when the rows of the data, each kept and
  /// each of another person, would not fit, the rows that the exclusion
  /// keeps and the persons they belong to are counted in a first pass.
  void checkSampleMemory(ReadingState& s, qelIterator<qelDataRow>* rows,
                         qelError*& err);
  /// Rows of the data sources (an upper bound for files: their lines).
  unsigned long countDataRows() const;
  /// The rows that the exclusion keeps and the runs of equal panel ids
  /// among them (1 without panel data); false when a row cannot be read
  /// or evaluated, which the reading itself will report.
  qelBoolean countKeptRows(ReadingState& s, qelIterator<qelDataRow>* rows,
                           unsigned long* kept, unsigned long* persons);
  /// Bytes of one stored observation with the draw blocks of the layout.
  qelReal observationMemory(const ReadingState& s) const;
  void checkMemory(ReadingState& s, qelReal extra, qelError*& err);
  void drawStage(ReadingState& s, qelError*& err);
  void attributeStage(ReadingState& s, qelError*& err);
  void availabilityStage(ReadingState& s, qelError*& err);
  /// The values of the generalized utilities' row-constant parts, in the
  /// observation's attributes after the used attributes; never fails
  /// and writes no message.
  void rowSubtreeStage(ReadingState& s);
  void resolveAlternatives(ReadingState& s, qelError*& err);
  void choiceStage(ReadingState& s, qelError*& err);
  void weightStage(ReadingState& s, qelError*& err);
  qelBoolean chosenAlternativeKept(ReadingState& s, qelError*& err);
  /// For a kept row of non-zero weight: its chosen alternative is chosen,
  /// and its available alternatives available, in a row that counts.
  void noteChoiceSet(ReadingState& s);
  void groupStage(ReadingState& s, qelError*& err);
  /// With `namesAlternative`, the refusal of a value that is no
  /// non-negative number lists the alternatives' ids.
  qelBoolean rowIdentifier(ReadingState& s, qelArithNode* expr,
                           qelExpressionCells& cells, const char* what,
                           const char* missingWhat, unsigned long& id,
                           qelError*& err, bool namesAlternative = false);
  /// Whether `value`, which the row expression `expr` gave in the current
  /// row, is missing: the code, with a cell of the code among those that
  /// `expr` reads (`cells`, found again when they are another
  /// expression's). `note` then names that cell (" in column N (NAME)").
  bool missingInRow(ReadingState& s, qelExpressionCells& cells,
                    const qelArithNode* expr, qelReal value,
                    qelString* note);
  /// The ids of the alternatives, for the messages about a choice.
  qelString alternativeIdsText() const;
  /// The places of the rows (ids from 0) grouped by file: "f.dat, lines 4
  /// and 10"; "..." ends the list when `count` is larger.
  qelString rowPlacesText(const std::vector<unsigned long>& rows,
                          unsigned long count) const;
  /// After the reading: how many rows were left out for a chosen
  /// alternative that is unknown or not available, with the first ones.
  void warnDroppedChoices(const ReadingState& s);
  /// How the formulas of the rows read the data columns, their names
  /// resolved as the used attributes of the reading and the named
  /// expressions of the specification.
  qelFormulaColumns formulaColumns(const ReadingState& s) const;
  /// The attributes that the generalized utilities read, watched for the
  /// missing-value code in every row (qelUtilityMissingCells).
  void watchUtilityCells(ReadingState& s, const qelFormulaColumns& columns);
  /// After the reading: one warning per column that holds the code in
  /// rows where a generalized utility reads it, with the first rows.
  void warnUtilityMissingCells(const ReadingState& s);
  /// The other expressions of the rows that read a column as a number,
  /// watched for the missing-value code in every row (qelCodeAsNumber).
  void watchCodeAsNumber(ReadingState& s, const qelFormulaColumns& columns);
  /// At a row that the likelihood reads: notes the expressions that read
  /// a cell of the code there as a number, with their values.
  void noteCodeAsNumber(ReadingState& s);
  /// After the reading: one warning per expression that read a cell of
  /// the code as a number in such rows, with the first rows.
  void warnCodeAsNumber(const ReadingState& s);
  /// "; the data file b.dat has no column X, ..." when sample files lack
  /// the column; empty otherwise.
  qelString filesWithoutColumn(const qelString& column) const;
  /// After the reading: one warning when aggregate observations have
  /// aggregate weights that do not sum to 1, with their number and the
  /// rows of the first.
  void warnAggregateShares(const ReadingState& s);
  /// After the reading: one warning when alternatives are available in
  /// rows that count and never chosen, with their number and the first
  /// ones (their constants are not determined).
  void warnNeverChosen(const ReadingState& s);
  /// The places of the rows `first` to `last` (ids): "f.dat, lines 2 to
  /// 4", "f.dat, line 2" or, for a caller's table, "rows 2 to 4".
  qelString rowRangeText(unsigned long first, unsigned long last) const;
  void addObservation(ReadingState& s, qelError*& err);
  /// False, with the error naming both rows, when the observation's
  /// non-zero weight differs from that of an earlier member of its
  /// aggregate observation.
  qelBoolean aggregateWeightKept(ReadingState& s, qelError*& err);
  void closeIndividual(ReadingState& s);
  void finishReading(ReadingState& s, qelError*& err);
  void writeStatistics(ReadingState& s);
  /// Takes over the error of a row stage, adding the place of the row and
  /// what was being evaluated there.
  void rowError(const ReadingState& s, qelError* e, qelError*& err,
                const qelString& what = qelString());
  void rowError(const ReadingState& s, const qelString& text, qelError*& err);
  /// `what` of a row stage whose expression `expr` failed, with the
  /// entries of [Expressions] where it failed: the entry `ownName` that
  /// `what` names gets its line ("attribute X of file [m.mod] at line
  /// 35"), and the innermost named expression reached from `expr` whose
  /// evaluation fails, when it is another, follows (", in expression Y of
  /// file [m.mod] at line 41"). Failure paths only: it evaluates those
  /// expressions again, silently.
  qelString failedExpressionText(const ReadingState& s,
                                 const qelString& what,
                                 const qelArithNode* expr,
                                 const qelString& ownName = qelString());
  /// The row's error for a `value` of `what` that is not finite.
  void nonFiniteRowValue(const ReadingState& s, qelReal value,
                         const qelString& what, const qelArithNode* expr,
                         qelError*& err);
  /// " in column N (NAME)" when `expr` is a column of the current file.
  qelString columnNote(const qelArithNode* expr);
  /// " in column N (NAME)" when `name` is a column of the current file.
  qelString columnNoteOf(const qelString& name);
  qelString rowLocation();
  /// The names of the sample files, separated by ", ", or "the external
  /// data structure"; for messages.
  qelString dataSourcesText() const;
  /// The note of getMissingColumnsNote for the data file `fileName`.
  static qelString missingColumnsNote(const qelString& fileName);
  /// The note for the data file being read.
  qelString currentFileNote() const;
  void checkStorage(qelError*& err);
  void checkFileSources(qelError*& err);

  qelLegendre snpLegendre;
  qelDataStorage* dataStorage;
  qelBoolean storedOnFile;
  std::map<long, long> groupMembership;
  std::map<long, qelReal> weightedGroupMembership;
  std::vector<unsigned long> groupIndices;
  unsigned long nbrOfDataRows;
  /// The used attributes (name and id) in byte order of their names, and
  /// per used-attribute id the number, mean, minimum and maximum of its
  /// non-missing values and the number of its cells that hold the
  /// missing-value code.
  std::vector<std::pair<qelString, unsigned long> > attributeNames;
  std::vector<unsigned long> attributeCounts;
  std::vector<qelReal> attributeMeans;
  std::vector<qelReal> attributeMins;
  std::vector<qelReal> attributeMaxs;
  std::vector<unsigned long> attributeMissingCells;
  /// The numbers of the code's value of the observations read.
  qelNumbersOfCode numbersOfCode;
  /// What the stored values were divided by since they were read
  /// (scaleAttributes), per used attribute.
  std::vector<qelReal> magnitudeDivisors;
  /// Per used attribute that centreColumns centred, the smallest and
  /// largest of its stored non-missing values (none: as read).
  std::vector<bool> centred;
  std::vector<qelReal> centredMins;
  std::vector<qelReal> centredMaxs;
  std::vector<qelReal> shifts;
  static const qelReal* inUse;
  qelVariables levelOfMagnitude;
  std::map<unsigned long, unsigned long> obsPerIndividual;
  std::map<unsigned long, unsigned long> nbrOfTimesAvailable;
  std::map<unsigned long, unsigned long> nbrOfTimesChosen;
  /// Per chosen alternative, the sum of the weights that chose it, summed
  /// with compensation for the constants-only log-likelihood.
  std::map<unsigned long, qelCompensatedSum> weightedNbrOfTimesChosen;
  qelReal totalWeight;
  /// The sum of the rows' squared weights, where a weight was read.
  qelReal squaredWeights = 0.0;
  qelBoolean weightsRead = qelFALSE;
  unsigned long nbrOfObservations;
  unsigned long nbrOfAggregateObservations;
  qelBoolean panelData;
  unsigned long nbrOfAvailableAlternatives;
  /// The levels of magnitude are those of a completed reading; the first
  /// attribute whose level cannot be computed, when there is one.
  qelBoolean levelsComputed;
  qelString levelProblem;
  float** externalData;
  unsigned long externalRows;
  unsigned int externalColumns;
  /// The file sources of the reading under way, checked after every row.
  std::vector<qelFileIterator*> activeFileSources;
  /// Where the rows came from: a run of rows read from consecutive lines
  /// of one file, from `firstRow` on, starts at `firstLine`. A new run
  /// begins with each file and after each skipped line, so there are few.
  struct RowRun {
    unsigned long firstRow;
    unsigned long firstLine;
    qelString fileName;
  };
  std::vector<RowRun> rowRuns;
  /// The run that holds the row of id `rowId`; NULL when none does.
  const RowRun* runOfRow(unsigned long rowId) const;
  unsigned long lastRowRead = 0;
  /// The source of the last run, while the reading lasts.
  const qelFileIterator* lastRunSource = NULL;
  /// Notes the file and line of the row `rowId` being read.
  void noteRowPlace(unsigned long rowId);
};

#endif
