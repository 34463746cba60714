#ifndef qelSampleEnumeration_h
#define qelSampleEnumeration_h

#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

class qelDiscreteParameterProba;
class qelError;
class qelObservationData;
class qelProbaModel;
class qelSample;
class qelSampleEnuGetIndices;
class qelUniform;

/**
 * One sample enumeration: every observation of a loaded sample is
 * evaluated once at the current parameter values, and one line per
 * observation goes to the enumeration file (chosen alternative, its
 * probability, utilities, probabilities and residuals, total, values of
 * the expression tests, simulated choices, IIA test variables). When the
 * caller hands over a table of floats, each observation's numeric fields
 * also go to one row of it, at the columns of the column map.
 *
 * The simulation run of the driver builds the column map, the uniform
 * source and (for the Zheng-Fosgerau tests) the table, constructs one
 * object and calls `enumerate` once. Everything but the discrete-parameter
 * mixture is borrowed and outlives the object.
 */
class qelSampleEnumeration {
 public:
  /// The file's and the table's mark of an unavailable alternative's
  /// utility.
  static constexpr float unavailableUtility = -9999.99f;

  qelSampleEnumeration(qelString fileName, float** outputTable,
                       unsigned long nbrRows, unsigned long nbrColumns,
                       qelSample* sample, qelProbaModel* probaModel,
                       qelSampleEnuGetIndices* columnIndices,
                       qelUniform* uniform);
  ~qelSampleEnumeration();
  qelSampleEnumeration(const qelSampleEnumeration&) = delete;
  qelSampleEnumeration& operator=(const qelSampleEnumeration&) = delete;

  /// The run. The file is written under a temporary name and takes its
  /// own once every row is in it; on failure `err` holds the error when it
  /// returns, an error met in a row ending with the row's place in the
  /// data (qelSample::getRowNote), and no file is left.
  void enumerate(qelError*& err);

  /// Whether the rows carry one utility per alternative: not for mixtures
  /// nor for models with discrete parameters.
  qelBoolean includeUtilities() const;

 private:
  // One run's working state, sized once before the observation loop.
  struct Run {
    std::ofstream file;
    unsigned long nAlt = 0;
    unsigned long nSimul = 0;
    bool withUtilities = false;
    bool fillTable = false;
    unsigned long row = 0;     // row of the current observation
    unsigned long column = 0;  // column cursor in that row
    qelBoolean success = qelTRUE;
    qelVariables* beta = NULL;
    qelVariables* modelParameters = NULL;
    qelReal* mu = NULL;
    qelVariables* scales = NULL;
    qelVariables probabilities;
    qelVariables utilities;
    std::vector<qelBoolean> noSelection;
    std::vector<std::map<unsigned long, unsigned long> > simulatedCounts;
    // The IIA tests resolved to internal indices, in name order.
    std::vector<std::vector<unsigned long> > iiaIndices;
  };

  bool writeHeader(Run& run, qelError*& err);
  bool writeObservation(Run& run, qelObservationData* obs, qelError*& err);
  bool writeValues(Run& run, qelObservationData* obs, qelReal scale,
                   qelError*& err);
  bool writeExpressions(Run& run, qelError*& err);
  bool writeSimulatedChoices(Run& run, qelError*& err);
  void writeIIAVariables(Run& run);
  void writeSummary(const Run& run) const;

  /// ln P of the observation's current `choice`, evaluated with weight 1.
  qelReal evaluate(Run& run, qelObservationData* obs, qelReal scale,
                   qelError*& err);
  /// One cell at the cursor, while the table is being filled and the
  /// column lies in the row.
  void cell(Run& run, float value);
  bool checkColumn(Run& run, unsigned long expected, const char* what,
                   unsigned long alt, qelError*& err);

  qelString fileName;
  qelProbaModel* probaModel;
  qelSample* sample;
  qelUniform* uniform;
  qelReal currentValue;
  std::unique_ptr<qelDiscreteParameterProba> discreteParameterProba;
  float** outputTable;
  unsigned long nbrRows;
  unsigned long nbrColumns;
  qelSampleEnuGetIndices* columnIndices;
};

#endif
