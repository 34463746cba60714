// The data columns that the generalized utilities read, and the rows where
// they hold the missing-value code (see the header). The sample reader
// builds the record from the formulas when its used attributes are set up
// and notes the stored rows that hold the code in one of those columns.

#include "qelUtilityMissingCells.h"

#include <algorithm>
#include <map>

void qelUtilityMissingCells::watch(
    const std::vector<qelRowConstantSubtrees::qelFormula>& formulas,
    const qelFormulaColumns& columns) {
  watched.clear();
  std::map<qelString, std::size_t> byName;
  // Whether every formula that reads the column so far tests it.
  std::vector<bool> testedByAll;
  for (const qelRowConstantSubtrees::qelFormula& f : formulas) {
    for (const auto& c : columns.of(f.first)) {
      const qelString& name = c.first;
      const qelFormulaColumns::Reading& r = c.second;
      std::map<qelString, std::size_t>::const_iterator at = byName.find(name);
      if (at == byName.end()) {
        at = byName.insert(std::make_pair(name, watched.size())).first;
        Watched w;
        w.name = name;
        w.column = columns.columnOf()(name);
        w.test = r.test;
        watched.push_back(w);
        testedByAll.push_back(true);
      }
      Watched& w = watched[at->second];
      w.alternatives.push_back(f.second);
      w.direct = w.direct || r.direct;
      w.expressions.insert(w.expressions.end(), r.expressions.begin(),
                           r.expressions.end());
      if (r.test.empty()) testedByAll[at->second] = false;
    }
  }
  for (std::size_t k = 0; k < watched.size(); ++k) {
    Watched& w = watched[k];
    if (!testedByAll[k]) w.test.clear();
    std::sort(w.alternatives.begin(), w.alternatives.end());
    w.alternatives.erase(
        std::unique(w.alternatives.begin(), w.alternatives.end()),
        w.alternatives.end());
    std::sort(w.expressions.begin(), w.expressions.end());
    w.expressions.erase(
        std::unique(w.expressions.begin(), w.expressions.end()),
        w.expressions.end());
  }
}

bool qelUtilityMissingCells::isRead(const Watched& w,
                                    const qelBoolean* available,
                                    unsigned long nAlternatives) {
  for (unsigned long alt : w.alternatives) {
    if (alt >= nAlternatives || available[alt]) return true;
  }
  return false;
}

void qelUtilityMissingCells::note(Watched& w, unsigned long rowId) {
  if (w.rows++ < shownRows) w.firstRows.push_back(rowId);
}
