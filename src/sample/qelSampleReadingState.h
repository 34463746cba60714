// The working state of one reading of the data (qelSample::processData),
// shared by the files that make up the sample reader, and the small
// helpers that several of its stages use.
#ifndef qelSampleReadingState_h
#define qelSampleReadingState_h

#include <cmath>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "qelAbsTime.h"
#include "qelAggregateObservationData.h"
#include "qelArithAttribute.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelCodeAsNumber.h"
#include "qelCompensatedSum.h"
#include "qelDistribType.h"
#include "qelDrawLayout.h"
#include "qelExpressionCells.h"
#include "qelIndividualData.h"
#include "qelObservationData.h"
#include "qelPanelDraws.h"
#include "qelSample.h"
#include "qelTypes.h"
#include "qelUniform.h"
#include "qelUtilityMissingCells.h"
#include "qelValueVariables.h"

class qelDataMemory;
class qelModelSpec;
class qelRandomNumberGenerator;

// Working state of one reading of the data (processData).
struct qelSample::ReadingState {
  qelModelSpec* spec = NULL;
  // The expressions that the rows evaluate, asked of the specification
  // once for every row: the exclusion, the panel id, the choice, the
  // weight, the aggregate-last flag and weight, and the group.
  qelArithNode* excludeExpr = NULL;
  qelArithNode* panelExpr = NULL;
  qelArithNode* choiceExpr = NULL;
  qelArithNode* weightExpr = NULL;
  qelArithNode* aggLastExpr = NULL;
  qelArithNode* aggWeightExpr = NULL;
  qelArithNode* groupExpr = NULL;
  qelRandomNumberGenerator* normalGen = NULL;
  qelRandomNumberGenerator* rectangularGen = NULL;
  qelString dataName;
  unsigned long rowNumber = 1;
  unsigned long memoryTotal = 0;
  unsigned long excluded = 0;
  unsigned long previousPanelId = qelBadId;
  unsigned long currentPanelId = qelBadId;
  qelBoolean debugRow = qelFALSE;
  long displayStep = 0;
  long debugFirst = 0;
  long debugLast = 0;
  float missing = 0.0f;
  std::ofstream statistics;
  qelString statisticsName;
  std::ofstream actualSample;
  qelBoolean actualSampleOn = qelFALSE;
  std::ostringstream lineText;
  // The panel draws of every person met (shared with the person's
  // individual and observations), and the SNP values of the person's first
  // row, used when the SNP base attribute is a panel attribute.
  std::map<unsigned long, std::shared_ptr<qelPanelDraws> > personDraws;
  std::map<unsigned long, std::vector<qelReal> > personSnp;
  std::unique_ptr<qelUniform> massSource;
  unsigned long nDrawAttributes = 0;
  unsigned long nDraws = 0;
  // Per draw attribute, read once from the specification.
  std::vector<qelBoolean> drawPanel;
  std::vector<qelReal> drawMass;
  std::vector<qelDistribType> drawDistribution;
  std::vector<unsigned short> snpOrders;
  std::shared_ptr<const qelDrawLayout> layout;
  // Bytes that the reading may take: nine tenths of the memory available
  // when it starts (qelAvailableMemory).
  qelReal memoryLimit = 0.0;
  qelReal residentBytes = 0.0;
  unsigned short nSnp = 0;
  unsigned long nAlternatives = 0;
  unsigned long nAttributes = 0;
  qelBoolean aggregate = qelFALSE;
  qelBoolean ordinal = qelFALSE;
  unsigned long snpAttribute = qelBadId;
  qelObservationData obs;
  qelAggregateObservationData agg;
  unsigned long aggFirstRow = 0;
  qelString aggFirstLocation;
  // The row of the first member of non-zero weight of the aggregate
  // observation under construction (0: none yet), and its place when it is
  // not the first member.
  unsigned long aggWeightRow = 0;
  qelString aggWeightLocation;
  qelIndividualData ind;
  // The memory store, which keeps the rows of a cross-section as bare
  // records; NULL for a store on file.
  qelDataMemory* memoryStore = NULL;
  // The used attributes, looked up once: name, id and expression.
  // `column` is the row buffer column of an expression that only reads a
  // data column (see dataColumnOf), qelBadId for any other. The number,
  // mean, minimum and maximum of each one's non-missing values, and the
  // number of its cells that hold the missing-value code, are gathered
  // beside it and handed to the sample's statistics when the rows end.
  // `cells` are those that an expression reads, which make its value of
  // the code missing.
  struct UsedAttribute {
    qelString name;
    unsigned long id;
    qelArithNode* expr;
    unsigned long column;
    unsigned long count;
    qelReal mean;
    qelReal min;
    qelReal max;
    unsigned long missingCells = 0;
    qelExpressionCells cells;
  };
  std::vector<UsedAttribute> used;
  // The attributes of the row whose value is the code with no cell of the
  // code under them, increasing, in a row that holds a missing cell: the
  // sample's table (qelNumbersOfCode) takes them when the row is kept.
  std::vector<unsigned int> numbersOfCode;
  // The cells of the other expressions that the rows evaluate, found for
  // the expression met last (qelSample::missingInRow).
  qelExpressionCells panelCells;
  qelExpressionCells choiceCells;
  qelExpressionCells groupCells;
  qelExpressionCells weightCells;
  qelExpressionCells aggWeightCells;
  // Per alternative (internal order): user id, availability expression, its
  // row buffer column as above, and the number of rows where it was
  // available (added to the statistics when the reading ends).
  qelBoolean alternativesResolved = qelFALSE;
  std::vector<unsigned long> altUserIds;
  std::vector<qelArithNode*> altAvailability;
  std::vector<unsigned long> altColumn;
  std::vector<qelExpressionCells> altCells;
  std::vector<unsigned long> altAvailableRows;
  // Per alternative, whether it is available in, and whether it is chosen
  // in, some kept row of non-zero weight: one that the likelihood counts.
  // `altNeverAvailable` counts those not yet seen available, so that once
  // every alternative has been, the rows look no further.
  std::vector<char> altAvailableCounted;
  std::vector<char> altChosenCounted;
  unsigned long altNeverAvailable = 0;
  // The internal index of the row's chosen alternative (not for an ordinal
  // logit, whose choice is an interval).
  unsigned long chosenInternal = qelBadId;
  // The environment's row buffer (one value per data column of the
  // specification) and, for the row source met last, the buffer column of
  // each of its columns.
  qelReal* row = NULL;
  const std::vector<qelString>* source = NULL;
  std::vector<unsigned long> columnOfSource;
  std::vector<std::size_t> namedOnly;
  // True when the source's columns are the buffer's first ones, in order.
  bool sameColumns = false;
  std::set<unsigned long> personsSeen;
  std::set<unsigned long> groupsWithScale;
  // The statistics' counters of the group of the previous row and of the
  // chosen alternatives met, by user id below choiceCacheSize (entries of
  // a map stay where they are), so that most rows look nothing up.
  static const unsigned long choiceCacheSize = 1024;
  unsigned long countedGroup = qelBadId;
  long* groupCount = NULL;
  qelReal* groupWeight = NULL;
  std::vector<std::pair<unsigned long*, qelCompensatedSum*> > choiceCounters;
  // The count of observations of the person of the previous bare record.
  unsigned long* personCount = NULL;
  qelAbsTime startTime;
  // The rows left out for a chosen alternative that is unknown or not
  // available: their number and the ids of the first ones.
  struct DroppedRows {
    unsigned long count = 0;
    std::vector<unsigned long> first;
    void note(unsigned long rowId) {
      if (count++ < 5) first.push_back(rowId);
    }
  };
  DroppedRows unknownChoice;
  DroppedRows unavailableChoice;
  // The cells of the missing-value code that the generalized utilities
  // read, set up with the attributes.
  qelUtilityMissingCells missingCells;
  // The other expressions of the rows that read a cell of the code as a
  // number, set up with the attributes.
  qelCodeAsNumber codeAsNumber;
  // The aggregate weights of the aggregate observation under construction,
  // summed over its members of non-zero weight (the others are left out
  // of it), and the aggregate observations whose weights do not sum to 1:
  // their number, the first one's first and last rows (ids) and its sum.
  struct AggregateShares {
    qelReal sum = 0.0;
    unsigned long members = 0;
    unsigned long count = 0;
    unsigned long firstRow = 0;
    unsigned long lastRow = 0;
    qelReal firstSum = 0.0;
    // The weights pass through the data and the expression as doubles: a
    // sum within this distance of 1 is 1 (1/3 + 1/3 + 1/3 is).
    static constexpr qelReal tolerance = 1e-6;
    void add(qelReal share) {
      sum += share;
      ++members;
    }
    void close(unsigned long first, unsigned long last) {
      if (members > 0 && std::fabs(sum - 1.0) > tolerance && count++ == 0) {
        firstRow = first;
        lastRow = last;
        firstSum = sum;
      }
      sum = 0.0;
      members = 0;
    }
  };
  AggregateShares shares;
};

namespace qelSampleReading {

// The end of the messages about draws that the memory cannot hold: the
// bytes needed (`what` tells for what, empty for the sample), the bytes
// available and the remedy.
inline void writeShortfall(std::ostream& str, qelReal need,
                           const char* what, qelReal limit) {
  str << std::fixed << std::setprecision(0) << need << " bytes" << what
      << ", more than the " << limit
      << " bytes of memory available. Reduce the number of draws";
}

// The value of a data expression that must be an identifier (panel id,
// group, chosen alternative): finite, non-negative and representable, then
// truncated toward zero. False otherwise.
inline qelBoolean toIdentifier(qelReal x, unsigned long& id) {
  if (!std::isfinite(x) || x < 0.0 || x >= 9007199254740992.0) {
    return qelFALSE;
  }
  id = static_cast<unsigned long>(x);
  return qelTRUE;
}

// The row buffer column that `expr` reads when it is a leaf naming a data
// column and bound to no named expression; qelBadId otherwise. While the
// data are read no attribute or parameter vector is published, so such a
// leaf's value is that of its column in the row buffer.
inline unsigned long dataColumnOf(const qelArithNode* expr) {
  if (expr == NULL) {
    return qelBadId;
  }
  const qelArithNode* linked = expr;
  if (expr->getOperatorType() == qelArithNode::ATTRIBUTE_OP) {
    const qelArithAttribute* a = dynamic_cast<const qelArithAttribute*>(expr);
    linked = (a != NULL) ? a->getLinkedExpression() : expr;
  } else if (expr->getOperatorType() == qelArithNode::VARIABLE_OP) {
    const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(expr);
    linked = (v != NULL) ? v->getLinkedExpression() : expr;
  }
  if (linked != NULL) {
    return qelBadId;
  }
  return qelValueVariables::the()->getColumnIndex(expr->getOperatorName());
}

inline qelString expressionText(const qelArithNode* node) {
  std::ostringstream str;
  str << *node;
  return str.str();
}

}  // namespace qelSampleReading

#endif
