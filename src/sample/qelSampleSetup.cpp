// The setup of a reading of the data: the row buffer, the statistics and
// actual-sample files, the seeds, the records that the rows fill, the used
// attributes with their expressions, the attributes that the generalized
// utilities read (watched for the missing-value code) and the ids and
// availabilities of the alternatives, looked up once for every row.

#include "qelSampleReadingState.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

#include "qelDataMemory.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelRowConstantSubtrees.h"
#include "qelSeededUniform.h"

using qelSampleReading::dataColumnOf;

void qelSample::setupReading(ReadingState& s, qelIterator<qelDataRow>* rows,
                             qelError*& err) {
  s.spec = qelModelSpec::the();
  qelParameters* settings = qelParameters::the();
  qelModelSpec* spec = s.spec;
  s.excludeExpr = spec->getExcludeExpr(err);
  s.panelExpr = spec->getPanelExpr(err);
  s.choiceExpr = spec->getChoiceExpr(err);
  s.weightExpr = spec->getWeightExpr(err);
  s.aggLastExpr = spec->getAggLastExpr(err);
  s.aggWeightExpr = spec->getAggWeightExpr(err);
  s.groupExpr = spec->getGroupExpr(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The rows are published as data columns: the expressions' leaves read
  // them by column, never through the observations' attribute vectors.
  qelValueVariables* env = qelValueVariables::the();
  env->clearPublishedVectors();
  env->setDataColumns(spec->getHeaders(), settings->getgevMissingValue(),
                      externalData != NULL);
  s.row = env->getDataRow();
  s.source = NULL;
  s.nDrawAttributes = spec->getNbrDrawAttributesPerObservation();
  s.nDraws = (s.nDrawAttributes > 0) ? spec->getNumberOfDraws() : 0;
  if (spec->isMixedLogit() && s.nDraws > 0 &&
      (s.normalGen == NULL || s.rectangularGen == NULL)) {
    err = new qelErrNullPointer("qelRandomNumberGenerator");
    WARNING(err->describe());
    return;
  }
  setupDraws(s, err);
  if (err == NULL) {
    checkSampleMemory(s, rows, err);
  }
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  rowRuns.clear();
  lastRowRead = 0;
  lastRunSource = NULL;
  const unsigned long nUsed = spec->getNbrUsedAttributes();
  levelOfMagnitude.assign(nUsed, 1.0);
  levelsComputed = qelFALSE;
  levelProblem.clear();
  attributeNames.clear();
  attributeCounts.assign(nUsed, 0);
  attributeMeans.assign(nUsed, 0.0);
  attributeMins.assign(nUsed, 0.0);
  attributeMaxs.assign(nUsed, 0.0);
  attributeMissingCells.assign(nUsed, 0);
  magnitudeDivisors.assign(nUsed, 1.0);
  nbrOfTimesChosen.clear();
  nbrOfTimesAvailable.clear();
  weightedNbrOfTimesChosen.clear();
  groupMembership.clear();
  weightedGroupMembership.clear();
  totalWeight = 0.0;
  squaredWeights = 0.0;
  weightsRead = qelFALSE;

  s.statisticsName = qelFileNames::the()->getStaFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  s.statistics.open(s.statisticsName.c_str(), std::ios::out | std::ios::trunc);
  if (!s.statistics) {
    err = new qelErrMiscError("Cannot open the statistics file " +
                              s.statisticsName);
    WARNING(err->describe());
    return;
  }
  s.startTime.setTimeOfDay();
  s.statistics << "++++++++ " << s.startTime.getTimeString(qelTsfFULL)
               << " ++++++++" << std::endl;

  if (settings->getgevGenerateActualSample() != 0) {
    qelString name = settings->getgevOutputActualSample();
    s.actualSample.open(name.c_str(), std::ios::out | std::ios::trunc);
    if (!s.actualSample) {
      err = new qelErrMiscError("Cannot open the file " + name);
      WARNING(err->describe());
      return;
    }
    s.actualSampleOn = qelTRUE;
    WARNING("HEADERS ARE NOT COPIED. MUST BE FIXED");
  }
  s.displayStep = settings->getgevDataFileDisplayStep();
  s.debugFirst = settings->getgevDebugDataFirstRow();
  s.debugLast = settings->getgevDebugDataLastRow();
  s.missing = settings->getgevMissingValue();
  // Every reading restarts the process-wide generator behind the
  // pseudo-random draws at the seed; the mass-at-zero flags have a
  // generator of their own, so that draws read back from a dump get the
  // same flags.
  const unsigned long seed = static_cast<unsigned long>(settings->getgevSeed());
  std::srand(static_cast<unsigned int>(seed));
  s.massSource.reset(new qelSeededUniform(seed));

  s.nAlternatives = spec->getNbrAlternatives();
  s.nAttributes = spec->getNbrAttributeSlots();
  s.obs = qelObservationData(s.nAlternatives, s.nAttributes, s.layout);
  s.ind.drawLayout = s.layout;
  s.memoryStore = dynamic_cast<qelDataMemory*>(dataStorage);
  s.aggregate = spec->isAggregateObserved();
  s.ordinal = spec->isOL();
  setupAttributes(s, err);
}

// The used attributes with their expressions, in byte order of their
// names, so that no row looks anything up by name.
void qelSample::setupAttributes(ReadingState& s, qelError*& err) {
  std::unique_ptr<qelIterator<std::pair<qelString, unsigned long> > > names(
      s.spec->createUsedAttributeNamesIterator());
  if (!names) {
    return;
  }
  for (names->first(); !names->isDone(); names->next()) {
    std::pair<qelString, unsigned long> attr = names->currentItem();
    if (attr.second >= s.obs.attributes.size()) {
      std::ostringstream str;
      str << "Attribute " << attr.first << " has the id " << attr.second
          << ", but only " << s.obs.attributes.size()
          << " attributes are used";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
    qelArithNode* expr = s.spec->getVariableExpr(attr.first, err);
    if (err != NULL) {
      WARNING("Attribute:        " << attr.first);
      WARNING(err->describe());
      return;
    }
    if (expr == NULL) {
      // Neither a data column nor a named expression (a misspelt column in
      // the header or in the model): nothing could give it a value.
      err = new qelErrMiscError(
          "Attribute " + attr.first +
          " undefined: it is neither a column of the data in " +
          dataSourcesText() + " nor an expression of the model file");
      WARNING(err->describe());
      return;
    }
    const unsigned long column = dataColumnOf(expr);
    s.used.push_back(ReadingState::UsedAttribute{
        attr.first, attr.second, expr, column, 0, 0.0,
        std::numeric_limits<qelReal>::infinity(),
        -std::numeric_limits<qelReal>::infinity(), 0,
        column == qelBadId ? qelExpressionCells(expr)
                           : qelExpressionCells()});
    attributeNames.push_back(attr);
  }
  const qelFormulaColumns columns = formulaColumns(s);
  watchUtilityCells(s, columns);
  watchCodeAsNumber(s, columns);
}

// The user id and the availability expression of every alternative, asked
// of the specification at the first row that needs them and kept for the
// other rows.
void qelSample::resolveAlternatives(ReadingState& s, qelError*& err) {
  s.altUserIds.clear();
  s.altAvailability.clear();
  s.altColumn.clear();
  s.altCells.clear();
  for (unsigned long i = 0; i < s.nAlternatives; ++i) {
    unsigned long userId = s.spec->getAltId(i, err);
    if (err != NULL) {
      rowError(s, err, err);
      return;
    }
    qelArithNode* expr = NULL;
    if (!s.ordinal) {
      expr = s.spec->getAvailExpr(userId, err);
      if (err != NULL) {
        rowError(s, err, err);
        return;
      }
    }
    s.altUserIds.push_back(userId);
    s.altAvailability.push_back(expr);
    s.altColumn.push_back(dataColumnOf(expr));
    s.altCells.push_back(s.altColumn.back() == qelBadId
                             ? qelExpressionCells(expr)
                             : qelExpressionCells());
  }
  s.altAvailableRows.assign(s.nAlternatives, 0);
  s.altAvailableCounted.assign(s.nAlternatives, 0);
  s.altChosenCounted.assign(s.nAlternatives, 0);
  s.altNeverAvailable = s.nAlternatives;
  s.alternativesResolved = qelTRUE;
}

qelFormulaColumns qelSample::formulaColumns(const ReadingState& s) const {
  // The names of a formula are used attributes, whose expressions are
  // known: a data column's is a bare leaf of its own name. A name met
  // inside a named expression and left unlinked is looked up; a column's
  // is not, since the lookup would make a leaf for it.
  // The walks end with the setup of the reading, which keeps the used
  // attributes.
  const std::vector<ReadingState::UsedAttribute>* used = &s.used;
  qelModelSpec* spec = s.spec;
  qelFormulaColumns::ExpressionOf expressionOf =
      [used, spec](const qelString& name) -> const qelArithNode* {
    const std::vector<ReadingState::UsedAttribute>::const_iterator u =
        std::find_if(used->begin(), used->end(),
                     [&name](const ReadingState::UsedAttribute& a) {
                       return a.name == name;
                     });
    const qelArithNode* expr = NULL;
    if (u != used->end()) {
      expr = u->expr;
    } else if (!spec->isHeader(name)) {
      qelError* e = NULL;
      expr = spec->getVariableExpr(name, e);
      delete e;
    }
    if (expr != NULL && expr->getOperatorName() == name &&
        dataColumnOf(expr) != qelBadId) {
      return NULL;
    }
    return expr;
  };
  qelValueVariables* env = qelValueVariables::the();
  qelFormulaColumns::ColumnOf columnOf = [env](const qelString& name) {
    return env->getColumnIndex(name);
  };
  return qelFormulaColumns(expressionOf, columnOf, s.missing);
}

// The data columns that the generalized utilities read, by the internal
// index of their alternatives; an alternative of no generalized utility
// has none. An alternative whose id cannot be had is left out: the first
// row's availability stage says why.
void qelSample::watchUtilityCells(ReadingState& s,
                                  const qelFormulaColumns& columns) {
  std::vector<qelRowConstantSubtrees::qelFormula> formulas;
  for (unsigned long i = 0; i < s.nAlternatives; ++i) {
    qelError* e = NULL;
    const unsigned long userId = s.spec->getAltId(i, e);
    qelArithNode* formula =
        (e == NULL) ? s.spec->getNonLinearUtilExpr(userId, e) : NULL;
    delete e;
    if (formula != NULL) formulas.push_back(std::make_pair(formula, i));
  }
  s.missingCells.watch(formulas, columns);
}
