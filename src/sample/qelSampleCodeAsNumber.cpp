// The sample reader's side of the expressions that read a cell of the
// missing-value code as a number (qelCodeAsNumber): which expressions it
// watches, set up with the attributes; the rows it notes, among those
// that the likelihood reads; and the warnings once the rows are read.

#include "qelSampleReadingState.h"

#include <algorithm>
#include <list>
#include <set>
#include <sstream>
#include <utility>

#include "qelDisplay.h"
#include "qelError.h"
#include "qelMissingCode.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"
#include "qelUtilTerm.h"

using qelSampleReading::dataColumnOf;
using qelSampleReading::expressionText;

namespace {

typedef qelCodeAsNumber::Reader Reader;

Reader readerOf(qelCodeAsNumber::Kind kind, const qelArithNode* expression,
                const qelString& name = qelString(),
                unsigned long index = qelBadId) {
  Reader r;
  r.kind = kind;
  r.expression = expression;
  r.name = name;
  r.index = index;
  return r;
}

}  // namespace

// A named expression is watched for the alternatives whose utilities of
// [Utilities] read it: the generalized utilities' readings have their own
// warning (qelUtilityMissingCells), and a named expression that a row
// expression reads is watched as part of it. A row expression that is one
// column is watched only where the reader takes its cell of the code as a
// number (the exclusion, the aggregate-last flag): elsewhere that cell is
// missing and refused, or makes its alternative unavailable.
void qelSample::watchCodeAsNumber(ReadingState& s,
                                  const qelFormulaColumns& columns) {
  s.codeAsNumber = qelCodeAsNumber();
  qelModelSpec* spec = s.spec;
  std::map<qelString, std::vector<unsigned long> > linearReaders;
  for (unsigned long i = 0; i < s.nAlternatives; ++i) {
    qelError* e = NULL;
    const unsigned long userId = spec->getAltId(i, e);
    if (e != NULL) {
      delete e;
      continue;
    }
    const std::list<qelUtilTerm>* terms = spec->getUtilFormula(userId, e);
    delete e;
    e = NULL;
    if (terms != NULL) {
      for (const qelUtilTerm& t : *terms) {
        std::vector<unsigned long>& alts = linearReaders[t.x];
        if (alts.empty() || alts.back() != i) alts.push_back(i);
      }
    }
    qelArithNode* available = s.ordinal ? NULL : spec->getAvailExpr(userId, e);
    delete e;
    e = NULL;
    if (available != NULL && dataColumnOf(available) == qelBadId) {
      const qelString name = spec->getAvailName(userId, e);
      delete e;
      s.codeAsNumber.watch(
          readerOf(qelCodeAsNumber::AVAILABILITY, available, name, i),
          columns);
    }
  }
  for (const ReadingState::UsedAttribute& attr : s.used) {
    if (attr.column != qelBadId || attr.expr == NULL) continue;
    const std::map<qelString, std::vector<unsigned long> >::const_iterator
        linear = linearReaders.find(attr.name);
    if (linear == linearReaders.end()) continue;
    Reader r =
        readerOf(qelCodeAsNumber::EXPRESSION, attr.expr, attr.name, attr.id);
    r.alternatives = linear->second;
    s.codeAsNumber.watch(std::move(r), columns);
  }
  const struct {
    qelCodeAsNumber::Kind kind;
    const qelArithNode* expression;
    bool column;
  } rowExpressions[] = {
      {qelCodeAsNumber::WEIGHT, s.weightExpr, false},
      {qelCodeAsNumber::PANEL, s.panelExpr, false},
      {qelCodeAsNumber::GROUP, s.groupExpr, false},
      {qelCodeAsNumber::CHOICE, s.choiceExpr, false},
      {qelCodeAsNumber::AGGREGATE_WEIGHT, s.aggWeightExpr, false},
      {qelCodeAsNumber::AGGREGATE_LAST, s.aggLastExpr, true},
      {qelCodeAsNumber::EXCLUDE, s.excludeExpr, true},
  };
  for (const auto& x : rowExpressions) {
    const qelArithNode* expr = x.expression;
    if (expr == NULL || (!x.column && dataColumnOf(expr) != qelBadId)) {
      continue;
    }
    s.codeAsNumber.watch(readerOf(x.kind, expr), columns);
  }
}

void qelSample::noteCodeAsNumber(ReadingState& s) {
  const qelBoolean* available = s.obs.availability.data();
  const bool counted = (s.obs.weight != 0.0);
  const float missing = s.missing;
  const unsigned long rowId = s.rowNumber - 1;
  for (Reader& r : s.codeAsNumber.getReaders()) {
    if (!counted && r.kind != qelCodeAsNumber::WEIGHT) continue;
    qelReal value = 0.0;
    switch (r.kind) {
      case qelCodeAsNumber::EXPRESSION: {
        bool read = false;
        for (unsigned long alt : r.alternatives) {
          if (alt >= s.nAlternatives || available[alt]) {
            read = true;
            break;
          }
        }
        if (!read) continue;
        value = s.obs.attributes[r.index].value;
        // Where a cell of the code makes the value the code, it is
        // missing, and refused where it is read.
        if (qelMissingCode::holds(value, missing)) continue;
        break;
      }
      case qelCodeAsNumber::WEIGHT:
        value = s.obs.weight;
        break;
      case qelCodeAsNumber::PANEL:
        value = static_cast<qelReal>(s.currentPanelId);
        break;
      case qelCodeAsNumber::GROUP:
        value = static_cast<qelReal>(s.obs.group);
        break;
      case qelCodeAsNumber::CHOICE:
        value = static_cast<qelReal>(s.obs.choice);
        break;
      case qelCodeAsNumber::AGGREGATE_WEIGHT:
        value = s.obs.aggWeight;
        break;
      case qelCodeAsNumber::AGGREGATE_LAST:
        value = s.obs.isLast ? 1.0 : 0.0;
        break;
      case qelCodeAsNumber::EXCLUDE:
        break;
      case qelCodeAsNumber::AVAILABILITY:
        if (!available[r.index]) continue;
        value = 1.0;
        break;
    }
    qelCodeAsNumber::note(r, s.row, missing, rowId, value);
  }
}

namespace {

// The name of the expression, or its text.
qelString nameOf(const Reader& r) {
  return r.name.empty() ? withSingleBlanks(expressionText(r.expression))
                        : r.name;
}

// What a warning calls each kind of expression, before its name or text,
// and its value (none for the exclusion and an availability, whose values
// decide and are no numbers; the name for a named expression), in the
// order of qelCodeAsNumber::Kind.
const struct {
  const char* subject;
  const char* value;
} words[] = {
    {"The expression ", NULL},
    {"The weight ", "The weight"},
    {"The panel id ", "The panel id"},
    {"The group ", "The group"},
    {"The choice ", "The choice"},
    {"The aggregate weight ", "The aggregate weight"},
    {"The aggregate-last flag ", "The aggregate-last flag"},
    {"[Exclude] ", NULL},
    {"The availability ", NULL},
};

// "A == c", or "A == c || B == c" for several columns.
qelString joinedTests(const std::vector<qelString>& columns,
                      const char* test, const char* connective,
                      const qelString& code) {
  qelString text;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) text += qelString(" ") + connective + " ";
    text += columns[k] + " " + test + " " + code;
  }
  return text;
}

}  // namespace

void qelSample::warnCodeAsNumber(const ReadingState& s) {
  qelString code;
  for (const Reader& r : s.codeAsNumber.getReaders()) {
    if (r.rows == 0) continue;
    if (code.empty()) code = qelMissingCode::text();
    std::vector<qelString> columns;
    std::set<qelString> through;
    bool direct = false;
    qelString lacking;
    // The columns whose code is one of their values, with what says so,
    // and those where it marks missing cells.
    std::vector<qelString> valued;
    std::vector<qelString> valuedWhy;
    std::vector<qelString> marking;
    for (std::size_t k = 0; k < r.columns.size(); ++k) {
      if (!r.seen[k]) continue;
      columns.push_back(r.names[k]);
      direct = direct || r.readings[k].direct;
      through.insert(r.readings[k].expressions.begin(),
                     r.readings[k].expressions.end());
      const qelString without = filesWithoutColumn(r.names[k]);
      lacking += without;
      // In a file without the column, the code stands for its cells.
      const qelCodeAsNumber::ColumnValues& v =
          s.codeAsNumber.valuesOf(r.columns[k]);
      if (without.empty() && qelCodeAsNumber::codeIsValueOf(v, s.missing)) {
        valued.push_back(r.names[k]);
        valuedWhy.push_back(qelCodeAsNumber::valueText(r.names[k], v, s.missing));
      } else {
        marking.push_back(r.names[k]);
      }
    }
    // A row expression that names one expression reads through it.
    through.erase(nameOf(r));
    const bool one = (columns.size() == 1);
    std::ostringstream str;
    str << words[r.kind].subject << nameOf(r);
    if (r.kind == qelCodeAsNumber::AVAILABILITY) {
      str << " of alternative " << s.altUserIds[r.index];
    }
    str << " reads "
        << (one ? "column " : "columns ") << joinNames(columns)
        << (one ? " as a number" : " as numbers");
    if (!through.empty()) {
      str << (direct ? ", directly and" : ",") << " through the expression"
          << (through.size() == 1 ? " " : "s ")
          << joinNames(std::vector<qelString>(through.begin(), through.end()))
          << ",";
    }
    str << " in " << r.rows << (r.rows == 1 ? " row" : " rows") << " where "
        << (one ? "it holds" : "one of them holds")
        << " the missing-value code " << code;
    if (r.kind == qelCodeAsNumber::EXCLUDE) {
      str << ", and keeps " << (r.rows == 1 ? "it" : "them");
    } else if (r.kind == qelCodeAsNumber::AVAILABILITY) {
      str << ", and makes the alternative available there";
    }
    str << " (" << rowPlacesText(r.firstRows, r.rows) << ")" << lacking
        << ". ";
    const char* value = r.kind == qelCodeAsNumber::EXPRESSION
                            ? r.name.c_str()
                            : words[r.kind].value;
    if (value == NULL) {
      str << "It takes the code as the number " << code;
    } else {
      str << value << " is computed there from the code as from the number "
          << code << " (" << r.firstValue
          << (r.rows == 1 ? ")" : " in the first of them)");
    }
    if (!valued.empty()) {
      str << ": " << qelCodeAsNumber::remedyForValues(valued, valuedWhy, code, s.missing);
      if (marking.empty()) {
        WARNING(str.str());
        continue;
      }
      str << "; leave out the rows where "
          << (marking.size() == 1 ? marking[0]
                                  : "one of " + joinNames(marking))
          << " holds it (" << joinedTests(marking, "==", "||", code)
          << " in [Exclude])";
      columns = marking;
    } else {
      str << ": leave such rows out ("
          << joinedTests(columns, "==", "||", code) << " in [Exclude])";
    }
    if (r.kind == qelCodeAsNumber::WEIGHT) {
      // A weight that tests for the code is 0 there: the rows stay, each
      // with its warning of a weight that is not strictly positive.
      str << ": a weight that tests for the code keeps "
          << (r.rows == 1 ? "it" : "them") << " with a weight of 0 and a "
          << (r.rows == 1 ? "warning" : "warning each");
    } else if (r.kind != qelCodeAsNumber::EXCLUDE) {
      str << " or test for the code in the expression ("
          << joinedTests(columns, "!=", "&&", code) << ")";
    }
    WARNING(str.str());
  }
}
