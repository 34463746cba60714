// The work arrays of the linear logit's items, declared once per thread
// before its loop over the items (qelLinearLogitCode::writeWorkArrays,
// which the writers of the work arrays of an observation, qelProbaModel,
// and of a panel individual, qelProbaPanelModel, call), with the static
// tables of the terms, groups, owners, entries and pairs when the
// per-alternative work is written as loops over tables.

#include <algorithm>
#include <ostream>

#include "qelCppLiteral.h"
#include "qelLinearLogitCode.h"
#include "qelLinearLogitCodeText.h"

using qelLinearLogitText::str;

namespace {

// A static table of the thread function.
template <class T>
void writeTable(std::ostream& out, const char* type, const char* name,
                const std::vector<T>& values) {
  qelCppStaticTable(out, "  ", type, name, values);
}

}  // namespace

void qelLinearLogitCode::writeTables(std::ostream& out,
                                     qelBoolean derivatives) const {
  auto firsts = [](const std::vector<std::size_t>& v) {
    return std::vector<unsigned long>(v.begin(), v.end());
  };
  out << "  // The coefficients: their places in the estimation vector "
         "(qelBadId"
      << std::endl;
  out << "  // for a fixed one) and the fixed values" << std::endl;
  {
    std::vector<std::string> index, value;
    for (const Coefficient& c : coefficients) {
      index.push_back(c.isFree ? str(c.index) + "UL" : "qelBadId");
      value.push_back(c.isFree ? "0.0" : qelCppLiteral(c.value));
    }
    if (!coefficients.empty()) {
      writeTable(out, "unsigned long", "coefficientIndex", index);
      writeTable(out, "qelReal", "coefficientValue", value);
    }
  }
  out << "  // The terms of the utilities, alternative by alternative"
      << std::endl;
  if (!plainTerms.empty()) {
    std::vector<unsigned long> c, a;
    for (const Term& t : plainTerms) {
      c.push_back(t.source);
      a.push_back(t.attribute);
    }
    writeTable(out, "unsigned long", "plainFirst", firsts(plainFirst));
    writeTable(out, "unsigned int", "plainCoefficient", c);
    writeTable(out, "unsigned int", "plainAttribute", a);
  }
  if (!drawTerms.empty()) {
    std::vector<unsigned long> g, a;
    for (const Term& t : drawTerms) {
      g.push_back(t.source);
      a.push_back(t.attribute);
    }
    writeTable(out, "unsigned long", "drawFirst", firsts(drawFirst));
    writeTable(out, "unsigned int", "drawGroup", g);
    writeTable(out, "unsigned int", "drawAttribute", a);
  }
  if (!derivatives || entries.empty()) return;
  // The derivatives summed over the item's observations: each owner's
  // coefficient, slot and group (`groups.size()` for the factor 1, which
  // the last entry of groupFactor holds).
  std::vector<unsigned long> index, slot, group;
  for (const Slot& sl : slots) {
    if (sl.owners.empty() || !sl.perItem) continue;
    for (std::size_t o : sl.owners) {
      index.push_back(owners[o].index);
      slot.push_back(owners[o].slot);
      group.push_back(owners[o].group == noGroup ? groups.size()
                                                 : owners[o].group);
    }
  }
  if (!index.empty()) {
    writeTable(out, "unsigned long", "ownerIndex", index);
    writeTable(out, "unsigned int", "ownerSlot", slot);
    writeTable(out, "unsigned int", "ownerGroup", group);
  }
  if (observationSlots) {
    std::vector<unsigned long> perItem;
    for (const Slot& sl : slots) perItem.push_back(sl.perItem ? 1 : 0);
    writeTable(out, "unsigned char", "slotPerItem", perItem);
  }
  std::vector<unsigned long> s, a;
  for (const Entry& e : entries) {
    s.push_back(e.slot);
    a.push_back(e.attribute);
  }
  writeTable(out, "unsigned long", "entryFirst", firsts(entryFirst));
  writeTable(out, "unsigned int", "entrySlot", s);
  writeTable(out, "unsigned int", "entryAttribute", a);
  if (!hessian || pairs.empty()) return;
  // The pairs of each alternative's entries (e, f >= e) in the order of
  // the nested loop over them: the cell of the Hessian's triangle each
  // goes to, and 2 for two entries of one coefficient.
  std::vector<unsigned long> cell;
  std::vector<std::string> times;
  for (const Pair& p : pairs) {
    cell.push_back(p.cell);
    times.push_back(p.times == 2 ? "2.0" : "1.0");
  }
  writeTable(out, "unsigned long", "pairFirst", firsts(pairFirst));
  writeTable(out, "unsigned long", "pairCell", cell);
  writeTable(out, "qelReal", "pairTimes", times);
  if (!centred) return;
  // By entry, 1 where its deviation from the mean is taken, and the slot
  // of the lead entry of its slot in its alternative; the slots of the
  // coefficients in one alternative.
  std::vector<std::string> shift;
  for (bool c : entryCentred) shift.push_back(c ? "1.0" : "0.0");
  writeTable(out, "qelReal", "entryShift", shift);
  std::vector<unsigned long> lead(entryLead.begin(), entryLead.end());
  writeTable(out, "unsigned int", "entryLead", lead);
  if (!specificSlots.empty()) {
    writeTable(out, "unsigned int", "specificSlot", specificSlots);
  }
}

// The factor's pass's tables of the sizes of the terms: by alternative
// its groups (sizeGroups), by group the parameter it goes to and its
// terms, by term its owner and its attribute (or row value, where
// sizeEntryRow says so, when both are read).
void qelLinearLogitCode::writeSizeTables(std::ostream& out) const {
  const std::vector<SizeGroup> sizes = sizeGroups();
  if (sizes.empty()) return;
  std::vector<unsigned long> groupFirst(1, 0), index, entryFirst(1, 0),
      owner, attribute, row;
  bool rows = false;
  bool attributes = false;
  std::size_t g = 0;
  for (std::size_t j = 0; j < J; ++j) {
    for (; g < sizes.size() && sizes[g].alternative == j; ++g) {
      index.push_back(sizes[g].index);
      for (std::size_t e : sizes[g].entries) {
        const SizeEntry& entry = sizeEntries[e];
        const bool isRow = entry.attribute >= rowValueBase;
        (isRow ? rows : attributes) = true;
        owner.push_back(entry.owner);
        attribute.push_back(isRow ? entry.attribute - rowValueBase
                                  : entry.attribute);
        row.push_back(isRow ? 1 : 0);
      }
      entryFirst.push_back(owner.size());
    }
    groupFirst.push_back(index.size());
  }
  out << "  // The sizes of the terms of the scores: by alternative its "
         "derivatives"
      << std::endl;
  out << "  // in each parameter, by derivative its terms (an owner's factor "
         "times"
      << std::endl;
  out << "  // an attribute or a row value)" << std::endl;
  writeTable(out, "unsigned long", "sizeGroupFirst", groupFirst);
  writeTable(out, "unsigned long", "sizeGroupIndex", index);
  writeTable(out, "unsigned long", "sizeEntryFirst", entryFirst);
  writeTable(out, "unsigned int", "sizeEntryOwner", owner);
  writeTable(out, "unsigned long", "sizeEntryAttribute", attribute);
  if (rows && attributes) {
    writeTable(out, "unsigned char", "sizeEntryRow", row);
  }
}

void qelLinearLogitCode::writeWorkArrays(std::ostream& out,
                                         qelBoolean derivatives,
                                         qelBoolean sizes) const {
  if (!derivatives) sizes = qelFALSE;
  out << "  // Work arrays of the items of the linear logit" << std::endl;
  if (tables) writeTables(out, derivatives);
  out << "  // The coefficients at the point of the pass" << std::endl;
  out << "  " << qelCppRealArray("coefficient", coefficients.size())
      << std::endl;
  if (tables && !coefficients.empty()) {
    out << "  for (unsigned long c = 0 ; c < " << coefficients.size()
        << " ; ++c) {" << std::endl;
    out << "    coefficient[c] = (coefficientIndex[c] == qelBadId) ? "
           "coefficientValue[c] : (*x)[coefficientIndex[c]] ;"
        << std::endl;
    out << "  }" << std::endl;
  } else if (!tables) {
    for (std::size_t c = 0; c < coefficients.size(); ++c) {
      out << "  coefficient[" << c << "] = " << coefficientText(c) << " ;"
          << std::endl;
    }
  }
  std::string rows = "1";
  if (panel) {
    // One row per observation of the thread's largest individual.
    rows = "largestIndividual";
    qelCppLargestIndividual(out);
  }
  const std::string byAlternative = "(" + rows + ") * " + str(J);
  out << "  vector<qelReal> fixedUtility(" << byAlternative << ") ;"
      << std::endl;
  out << "  vector<qelReal> unavailablePenalty(" << byAlternative << ") ;"
      << std::endl;
  out << "  vector<unsigned long> unavailableMask(" << byAlternative << ") ;"
      << std::endl;
  // Per observation and alternative, the number of available alternatives
  // before it; per observation, the number of arguments it packs (all its
  // available alternatives but the largest).
  out << "  vector<unsigned long> availableBefore(" << byAlternative << ") ;"
      << std::endl;
  out << "  vector<unsigned long> packedOf(" << rows << ") ;" << std::endl;
  // The packed arguments of a draw and their exponentials, with room for
  // the last observation's writes past its own, then two places that the
  // draws never write: 0.0 and 1.0 in `exponential`, the exponentials of
  // an unavailable alternative and of the largest utility (0.0 in
  // `argument`, their arguments for the derivatives in mu and the scales).
  // exponentOf gives, per observation and alternative, the place of its
  // exponential at the current draw.
  out << "  vector<qelReal> argument(" << byAlternative << " + " << J + 2
      << ") ;" << std::endl;
  out << "  vector<qelReal> exponential(" << byAlternative << " + " << J + 2
      << ") ;" << std::endl;
  out << "  const unsigned long unavailableAt = exponential.size() - 2 ;"
      << std::endl;
  out << "  const unsigned long largestAt = exponential.size() - 1 ;"
      << std::endl;
  out << "  exponential[largestAt] = 1.0 ;" << std::endl;
  out << "  vector<unsigned long> exponentOf(" << byAlternative << ") ;"
      << std::endl;
  out << "  vector<unsigned long> chosenOf(" << rows << ") ;" << std::endl;
  if (scaled) {
    out << "  vector<qelReal> scaleOf(" << rows << ") ;" << std::endl;
    if (derivatives && scalesEstimated) {
      out << "  vector<qelReal> groupScaleOf(" << rows << ") ;" << std::endl;
      out << "  vector<unsigned long> scaleIndexOf(" << rows << ") ;"
          << std::endl;
    }
  }
  if (observationGroups > 0) {
    out << "  vector<qelReal> observationFactor((" << rows << ") * "
        << observationGroups << ") ;" << std::endl;
  }
  if (!groups.empty()) {
    // Zeros once per thread: an individual without observations takes no
    // draw.
    out << "  qelReal groupValue[" << groups.size() << "] = {} ;" << std::endl;
  }
  bool drawGroups = false;
  for (const Group& g : groups) drawGroups = drawGroups || g.derived == noGroup;
  if (drawGroups || (tables && derivatives)) {
    // With the tables, one more factor: 1, that of the coefficients without
    // draw.
    const std::size_t n = groups.size() + (tables ? 1 : 0);
    out << "  qelReal groupFactor[" << n << "] = {} ;" << std::endl;
    if (tables) {
      out << "  groupFactor[" << groups.size() << "] = 1.0 ;" << std::endl;
    }
  }
  if (!rowValues.empty()) {
    // The values of the rows of the item's observations.
    out << "  vector<qelReal> rowValue((" << rows << ") * " << rowValues.size()
        << ") ;" << std::endl;
  }
  if (derivatives && gradientCells > 0) {
    // The gradients of the coefficients of parameters and draws at the
    // draw, for the item or by observation.
    bool itemGradients = false;
    for (const Group& g : groups) {
      itemGradients = itemGradients || (g.derived != noGroup && g.perItem);
    }
    if (itemGradients) {
      // Zeros once per thread, as groupValue.
      out << "  qelReal derivedGradient[" << gradientCells << "] = {} ;"
          << std::endl;
    }
    if (observationGradients) {
      out << "  vector<qelReal> observationGradient((" << rows << ") * "
          << gradientCells << ") ;" << std::endl;
    }
  }
  if (derivatives && observationValues) {
    out << "  vector<qelReal> observationValue((" << rows << ") * "
        << groups.size() << ") ;" << std::endl;
  }
  const bool centred = derivatives && (muEstimated || scalesEstimated);
  std::vector<std::string> byAlternatives = {"utility", "expOf"};
  if (centred) byAlternatives.push_back("shifted");
  for (const std::string& name : byAlternatives) {
    if (tables) {
      out << "  vector<qelReal> " << name << "(" << J << ") ;" << std::endl;
    } else {
      out << "  " << qelCppRealArray(name, J) << std::endl;
    }
  }
  if (!derivatives) return;
  // The chosen alternatives' part of the derivatives, which does not
  // depend on the draw: summed over the item's observations, and by
  // observation for the observations' slots.
  if (tables) {
    out << "  vector<qelReal> chosenSlotSum(" << slots.size() << ") ;"
        << std::endl;
    out << "  vector<qelReal> drawSlotSum(" << slots.size() << ") ;"
        << std::endl;
    if (observationSlots) {
      out << "  vector<qelReal> slotSum(" << slots.size() << ") ;"
          << std::endl;
    }
  } else {
    out << "  " << qelCppRealArray("chosenSlotSum", slots.size())
        << std::endl;
  }
  if (observationSlots) {
    out << "  vector<qelReal> chosenPart((" << rows << ") * " << slots.size()
        << ") ;" << std::endl;
  }
  if (R > 1) {
    out << "  " << qelCppRealArray("gradientPerDraw", K) << std::endl;
    out << "  " << qelCppRealArray("sumOfGradient", K) << std::endl;
  }
  if (sizes) {
    writeSizeTables(out);
    out << "  " << qelCppRealArray("sizeOfDraw", K) << std::endl;
    if (R > 1) out << "  " << qelCppRealArray("sizeSum", K) << std::endl;
    if (!sizeEntries.empty()) {
      out << "  " << qelCppRealArray("sizeOwnerFactor", owners.size())
          << std::endl;
    }
    if (utilitySizes()) {
      out << "  vector<qelReal> sizeUtility(" << byAlternative << ") ;"
          << std::endl;
    }
  }
  if (hessian) {
    out << "  vector<qelReal> meanDerivative(" << K << ",0.0) ;" << std::endl;
    if (tables && !entries.empty()) {
      // The entries of one alternative, read once for its pairs.
      std::size_t most = 0;
      for (std::size_t j = 0; j + 1 < entryFirst.size(); ++j) {
        most = std::max(most, entryFirst[j + 1] - entryFirst[j]);
      }
      out << "  " << qelCppRealArray("entryValue", std::max<std::size_t>(most, 1))
          << std::endl;
    }
  }
}
