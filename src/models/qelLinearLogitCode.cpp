// The generated estimator's statements of a logit item whose utilities are
// linear in the coefficients (see qelLinearLogitCode.h for the layout and
// the three sweeps of a draw).
//
// Branches on the data cost more than the work they would save in the
// draw loop: the alternatives of an observation are all computed, the
// unavailable ones being left out of the largest utility by a penalty
// (0.0 or minus infinity, stored once per observation before the draws);
// the largest utility is taken with std::max and found by a bit mask, the
// packed arguments advance by comparisons added as integers, and each
// alternative's exponential is read at the place that the first sweep
// chose for it, among the packed ones or at one of the two places that
// hold 0.0 (unavailable) and 1.0 (the largest). A utility that is not
// finite, which the sum of the utilities shows, takes a branch that fails
// the item when its alternative is available and otherwise sets it to
// 0.0, so that no later product meets it.

#include "qelLinearLogitCode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <tuple>

#include "qelCppLiteral.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelLinearUtility.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaModel.h"

namespace {

// Above these sizes the per-alternative work is written as loops over
// tables: a bit mask of the largest utility holds 32 alternatives, and the
// straight text of every term, entry and pair grows with the model.
const std::size_t straightAlternatives = 32;
const std::size_t straightTerms = 512;

std::string str(unsigned long n) { return std::to_string(n); }

// A static table of the thread function, ten numbers a line.
template <class T>
void writeTable(std::ostream& out, const char* type, const char* name,
                const std::vector<T>& values) {
  out << "  static const " << type << " " << name << "[" << values.size()
      << "] = {";
  for (std::size_t n = 0; n < values.size(); ++n) {
    if (n % 10 == 0) out << std::endl << "    ";
    out << values[n] << (n + 1 < values.size() ? "," : "");
  }
  out << std::endl << "  } ;" << std::endl;
}

// The sum of `summands`, four a line after the first, or `empty`.
std::string sumText(const std::vector<std::string>& summands,
                    const std::string& empty, const std::string& indent) {
  if (summands.empty()) return empty;
  std::string text;
  for (std::size_t n = 0; n < summands.size(); ++n) {
    if (n > 0) text += (n % 4 == 0) ? "\n" + indent + "+ " : " + ";
    text += summands[n];
  }
  return text;
}

}  // namespace

qelLinearLogitCode::qelLinearLogitCode(qelLinearUtility& utility,
                                       qelBoolean panelItems,
                                       qelBoolean withHessian, qelError*& err)
    : panel(panelItems),
      hessian(withHessian),
      tables(qelFALSE),
      J(0),
      K(0),
      R(1),
      scaled(qelFALSE),
      scalesEstimated(qelFALSE),
      muEstimated(qelFALSE),
      muIndex(qelBadId),
      observationGroups(0),
      observationSlots(qelFALSE) {
  qelModelSpec* spec = qelModelSpec::the();
  J = spec->getNbrAlternatives();
  K = spec->getNbrNonFixedParameters();
  R = qelProbaModel::drawCount();
  scaled = spec->groupScalesAreAllOne() ? qelFALSE : qelTRUE;
  scalesEstimated = spec->estimateGroupScales();
  const qelBetaLikeParameter mu = spec->getMu(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  if (mu.isFixed && !std::isfinite(mu.defaultValue)) {
    err = new qelErrMiscError("The fixed value of mu is not finite");
    WARNING(err->describe());
    return;
  }
  muEstimated = mu.isFixed ? qelFALSE : qelTRUE;
  muIndex = mu.index;
  if (muEstimated) {
    muText = "(*x)[" + str(mu.index) + "]";
  } else if (mu.defaultValue != 1.0) {
    muText = qelCppLiteral(mu.defaultValue);
  }

  // The draws that a panel individual holds are taken once per draw.
  auto perItem = [&](unsigned long draw) {
    if (!panel || draw == qelBadId) return true;
    const qelBoolean held = spec->isDrawPanel(draw, err);
    return err == NULL && held != qelFALSE;
  };
  std::map<std::string, std::size_t> coefficientOf;
  std::map<std::tuple<std::size_t, unsigned long, unsigned long>, std::size_t>
      groupOf;
  // The owners by (coefficient index, draw, flag), with their terms.
  std::map<std::tuple<unsigned long, unsigned long, unsigned long>,
           std::size_t>
      ownerOf;
  std::vector<std::vector<std::pair<std::size_t, unsigned long> > >
      ownerTerms;
  plainFirst.assign(1, 0);
  drawFirst.assign(1, 0);
  std::vector<qelLinearUtility::qelCodeTerm> terms;
  for (std::size_t j = 0; j < J; ++j) {
    if (!utility.listCodeTerms(j, terms, err)) return;
    for (const qelLinearUtility::qelCodeTerm& t : terms) {
      const std::string key = t.isFree ? "x" + str(t.index)
                                       : qelCppLiteral(t.value);
      auto c = coefficientOf.find(key);
      if (c == coefficientOf.end()) {
        c = coefficientOf.emplace(key, coefficients.size()).first;
        coefficients.push_back({t.isFree, t.index, t.value});
      }
      const bool plain = t.drawId == qelBadId && t.zeroDrawId == qelBadId;
      std::size_t group = noGroup;
      if (plain) {
        plainTerms.push_back({c->second, t.attrId});
      } else {
        const auto gkey = std::make_tuple(c->second, t.drawId, t.zeroDrawId);
        auto g = groupOf.find(gkey);
        if (g == groupOf.end()) {
          const bool item = perItem(t.drawId) && perItem(t.zeroDrawId);
          if (err != NULL) {
            WARNING(err->describe());
            return;
          }
          g = groupOf.emplace(gkey, groups.size()).first;
          groups.push_back({c->second, t.drawId, t.zeroDrawId, item,
                            item ? 0 : observationGroups});
          if (!item) ++observationGroups;
        }
        group = g->second;
        drawTerms.push_back({group, t.attrId});
      }
      if (!t.isFree) continue;
      const auto okey = std::make_tuple(t.index, t.drawId, t.zeroDrawId);
      auto o = ownerOf.find(okey);
      if (o == ownerOf.end()) {
        o = ownerOf.emplace(okey, owners.size()).first;
        owners.push_back({t.index, 0, group});
        ownerTerms.emplace_back();
      }
      ownerTerms[o->second].push_back({j, t.attrId});
    }
    plainFirst.push_back(plainTerms.size());
    drawFirst.push_back(drawTerms.size());
  }

  // The slots: one per coefficient for the exact Hessian, otherwise one per
  // list of (alternative, attribute) terms.
  std::map<std::vector<std::pair<std::size_t, unsigned long> >, std::size_t>
      slotOf;
  if (hessian) slots.resize(K);
  for (std::size_t o = 0; o < owners.size(); ++o) {
    std::size_t s = owners[o].index;
    if (!hessian) {
      auto found = slotOf.find(ownerTerms[o]);
      if (found == slotOf.end()) {
        found = slotOf.emplace(ownerTerms[o], slots.size()).first;
        slots.push_back({true, {}});
      }
      s = found->second;
    } else if (s >= K) {
      err = new qelErrMiscError("A coefficient has no place in the gradient");
      WARNING(err->describe());
      return;
    }
    owners[o].slot = s;
    Slot& slot = slots[s];
    if (slot.owners.empty()) {
      slot.perItem = true;
    }
    slot.owners.push_back(o);
    if (owners[o].group != noGroup && !groups[owners[o].group].perItem) {
      slot.perItem = false;
    }
  }
  for (const Slot& slot : slots) {
    if (!slot.owners.empty() && !slot.perItem) observationSlots = qelTRUE;
  }
  // The entries of each alternative, slot by slot: a slot's owners have
  // the same terms, those of its first owner.
  std::vector<std::vector<Entry> > entriesOf(J);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].owners.empty()) continue;
    for (const auto& term : ownerTerms[slots[s].owners[0]]) {
      entriesOf[term.first].push_back({s, term.second});
    }
  }
  entryFirst.assign(1, 0);
  pairFirst.assign(1, 0);
  for (std::size_t j = 0; j < J; ++j) {
    const std::size_t first = entries.size();
    entries.insert(entries.end(), entriesOf[j].begin(), entriesOf[j].end());
    entryFirst.push_back(entries.size());
    if (!hessian) continue;
    // Row-major upper triangle of K by K: (k, l), k <= l, at
    // k K - k (k - 1) / 2 + l - k.
    for (std::size_t e = first; e < entries.size(); ++e) {
      for (std::size_t f = e; f < entries.size(); ++f) {
        const unsigned long k = std::min(entries[e].slot, entries[f].slot);
        const unsigned long l = std::max(entries[e].slot, entries[f].slot);
        const unsigned long cell = k * K - k * (k - 1) / 2 + (l - k);
        const unsigned times =
            (e != f && entries[e].slot == entries[f].slot) ? 2 : 1;
        pairs.push_back({e, f, cell, times});
      }
    }
    pairFirst.push_back(pairs.size());
  }
  tables = (J > straightAlternatives ||
            plainTerms.size() + drawTerms.size() + entries.size() +
                    pairs.size() >
                straightTerms)
               ? qelTRUE
               : qelFALSE;
}

std::string qelLinearLogitCode::coefficientText(std::size_t c) const {
  const Coefficient& b = coefficients[c];
  return b.isFree ? "(*x)[" + str(b.index) + "]" : qelCppLiteral(b.value);
}

std::string qelLinearLogitCode::factorText(const Group& g) const {
  const std::string draw = (g.draw == qelBadId)
                               ? std::string("1.0")
                               : qelObservationData::cppDrawText(g.draw);
  if (g.zeroDraw == qelBadId) return draw;
  return "(" + qelObservationData::cppDrawAtZeroText(g.zeroDraw) +
         " ? 0.0 : " + draw + ")";
}

std::string qelLinearLogitCode::attributeText(unsigned long attribute) const {
  return "a[" + str(attribute) + "].value";
}

std::vector<std::vector<std::string> > qelLinearLogitCode::slotSummands()
    const {
  std::vector<std::vector<std::string> > summands(slots.size());
  for (std::size_t j = 0; j < J; ++j) {
    for (std::size_t q = entryFirst[j]; q < entryFirst[j + 1]; ++q) {
      summands[entries[q].slot].push_back(
          "expOf[" + str(j) + "] * " + attributeText(entries[q].attribute));
    }
  }
  return summands;
}

std::string qelLinearLogitCode::observationLoop() const {
  return panel ? "for (unsigned long t = 0 ; t < nbrOfObservations ; ++t) {"
               : "{ const unsigned long t = 0 ;";
}

std::string qelLinearLogitCode::targetName() const {
  return R > 1 ? "gradientPerDraw" : "gradientLogOneObs";
}

void qelLinearLogitCode::writeFailure(std::ostream& out,
                                      const char* indent) const {
  out << indent << "  (*success) = qelFALSE ;" << std::endl;
  out << indent << "  return NULL ;" << std::endl;
}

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
  std::vector<unsigned long> first, second, cell;
  std::vector<std::string> times;
  for (const Pair& p : pairs) {
    first.push_back(p.first);
    second.push_back(p.second);
    cell.push_back(p.cell);
    times.push_back(p.times == 2 ? "2.0" : "1.0");
  }
  writeTable(out, "unsigned long", "pairFirst", firsts(pairFirst));
  writeTable(out, "unsigned int", "pairFirstEntry", first);
  writeTable(out, "unsigned int", "pairSecondEntry", second);
  writeTable(out, "unsigned long", "pairCell", cell);
  writeTable(out, "qelReal", "pairTimes", times);
}

void qelLinearLogitCode::writeWorkArrays(std::ostream& out,
                                         qelBoolean derivatives) const {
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
  if (!groups.empty() || (tables && derivatives)) {
    // With the tables, one more factor: 1, that of the coefficients without
    // draw.
    const std::size_t n = groups.size() + (tables ? 1 : 0);
    out << "  qelReal groupFactor[" << n << "] = {} ;" << std::endl;
    if (tables) {
      out << "  groupFactor[" << groups.size() << "] = 1.0 ;" << std::endl;
    }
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
  if (hessian) {
    out << "  vector<qelReal> meanDerivative(" << K << ",0.0) ;" << std::endl;
  }
}

void qelLinearLogitCode::writeItem(std::ostream& out, qelBoolean derivatives,
                                   qelError*& err) const {
  if (err != NULL) return;
  out << "    //////////////////////////////////" << std::endl;
  out << "    // Code generated in qelLinearLogitCode" << std::endl;
  out << "    qelReal weight = "
      << (panel ? "individual->getWeight()" : "observation->weight") << " ;"
      << std::endl;
  if (panel) {
    out << "    const unsigned long nbrOfObservations = "
           "individual->theObservations.size() ;"
        << std::endl;
  }
  writeBeforeDraws(out, derivatives);
  if (R > 1) {
    out << "    qelReal sumOfProba = 0.0 ;" << std::endl;
    out << "    qelReal maxLogOfDraws = -HUGE_VAL ;" << std::endl;
    if (derivatives) {
      out << "    fill(sumOfGradient,sumOfGradient + " << K << ",0.0) ;"
          << std::endl;
    }
    out << "    for (unsigned long drawNumber = 1 ; drawNumber <= " << R
        << " ; ++drawNumber) {" << std::endl;
  } else {
    out << "    {" << std::endl;
    if (!groups.empty()) {
      out << "      const unsigned long drawNumber = 1 ;" << std::endl;
    }
  }
  writeGroupsOfItem(out);
  if (derivatives) {
    if (R > 1) {
      out << "      fill(gradientPerDraw,gradientPerDraw + " << K << ",0.0) ;"
          << std::endl;
    }
    if (tables) {
      out << "      fill(drawSlotSum.begin(),drawSlotSum.end(),0.0) ;"
          << std::endl;
    } else {
      for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].perItem && !slots[s].owners.empty()) {
          out << "      qelReal drawSlot" << s << " = 0.0 ;" << std::endl;
        }
      }
    }
  }
  out << "      // The utilities and the packed arguments of the exponentials"
      << std::endl;
  out << "      unsigned long filled = 0 ;" << std::endl;
  out << "      qelReal chosenUtilities = 0.0 ;" << std::endl;
  out << "      " << observationLoop() << std::endl;
  writeUtilities(out);
  out << "      }" << std::endl;
  out << "      for (unsigned long k = 0 ; k < filled ; ++k) {" << std::endl;
  out << "        exponential[k] = exp(argument[k]) ;" << std::endl;
  out << "      }" << std::endl;
  out << "      // The sums of the exponentials"
      << (derivatives ? " and the derivatives" : "") << std::endl;
  out << "      qelReal productOfSums = 1.0 ;" << std::endl;
  out << "      qelReal logOfProducts = 0.0 ;" << std::endl;
  out << "      " << observationLoop() << std::endl;
  writeSums(out, derivatives);
  out << "      }" << std::endl;
  out << "      const qelReal sumOfLogs = chosenUtilities - (logOfProducts + "
         "log(productOfSums)) ;"
      << std::endl;
  if (derivatives) writeItemFlush(out);
  if (R > 1) {
    // Relative to the largest sum of logs so far, in double precision.
    out << "      if (sumOfLogs > maxLogOfDraws) {" << std::endl;
    out << "        const qelReal rescale = exp(maxLogOfDraws - sumOfLogs) ;"
        << std::endl;
    out << "        sumOfProba *= rescale ;" << std::endl;
    if (derivatives) {
      out << "        for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "          sumOfGradient[k] *= rescale ;" << std::endl;
      out << "        }" << std::endl;
    }
    out << "        maxLogOfDraws = sumOfLogs ;" << std::endl;
    out << "      }" << std::endl;
    out << "      const qelReal probaPerDraw = (sumOfLogs == -HUGE_VAL) ? 0.0 "
           ": exp(sumOfLogs - maxLogOfDraws) ;"
        << std::endl;
    out << "      sumOfProba += probaPerDraw ;" << std::endl;
    if (derivatives) {
      out << "      for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "        sumOfGradient[k] += probaPerDraw * gradientPerDraw[k] ;"
          << std::endl;
      out << "      }" << std::endl;
    }
    out << "    }" << std::endl;
    out << "    logProbaOneObs = weight * (maxLogOfDraws + log(sumOfProba) - "
           "log(qelReal("
        << R << "))) ;" << std::endl;
    if (derivatives) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      gradientLogOneObs[k] = (weight / sumOfProba) * "
             "sumOfGradient[k] ;"
          << std::endl;
      out << "    }" << std::endl;
    }
  } else {
    out << "      logProbaOneObs = weight * sumOfLogs ;" << std::endl;
    out << "    }" << std::endl;
    if (derivatives) {
      out << "    for (unsigned long k = 0 ; k < " << K << " ; ++k) {"
          << std::endl;
      out << "      gradientLogOneObs[k] *= weight ;" << std::endl;
      out << "    }" << std::endl;
    }
  }
  out << "    if (!std::isfinite(logProbaOneObs)) {" << std::endl;
  writeFailure(out, "    ");
  out << "    }" << std::endl;
  out << "    // End of code generated in qelLinearLogitCode" << std::endl;
  out << "    //////////////////////////////////" << std::endl;
}

void qelLinearLogitCode::writeBeforeDraws(std::ostream& out,
                                          qelBoolean derivatives) const {
  out << "    // Before the draws: the parts of the utilities without draws, "
         "the masks"
      << std::endl;
  out << "    // of the available alternatives and the chosen one" << std::endl;
  if (derivatives && !entries.empty()) {
    if (tables) {
      out << "    fill(chosenSlotSum.begin(),chosenSlotSum.end(),0.0) ;"
          << std::endl;
    } else {
      out << "    fill(chosenSlotSum,chosenSlotSum + " << slots.size()
          << ",0.0) ;" << std::endl;
    }
  }
  out << "    " << observationLoop() << std::endl;
  if (panel) {
    out << "      const qelObservationData* observation = "
           "&(individual->theObservations[t]) ;"
        << std::endl;
  }
  if (!plainTerms.empty() || (derivatives && !entries.empty())) {
    out << "      const qelObservationData::qelAttributes* a = "
           "observation->attributes.data() ;"
        << std::endl;
  }
  out << "      const qelBoolean* av = observation->availability.data() ;"
      << std::endl;
  out << "      qelReal* F = &fixedUtility[t * " << J << "] ;" << std::endl;
  out << "      qelReal* P = &unavailablePenalty[t * " << J << "] ;"
      << std::endl;
  out << "      unsigned long* M = &unavailableMask[t * " << J << "] ;"
      << std::endl;
  out << "      unsigned long* B = &availableBefore[t * " << J << "] ;"
      << std::endl;
  out << "      unsigned long available = 0 ;" << std::endl;
  if (tables) {
    out << "      for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    if (plainTerms.empty()) {
      out << "        F[j] = 0.0 ;" << std::endl;
    } else {
      out << "        qelReal v = 0.0 ;" << std::endl;
      out << "        for (unsigned long q = plainFirst[j] ; q < plainFirst[j "
             "+ 1] ; ++q) {"
          << std::endl;
      out << "          v += coefficient[plainCoefficient[q]] * "
             "a[plainAttribute[q]].value ;"
          << std::endl;
      out << "        }" << std::endl;
      out << "        F[j] = v ;" << std::endl;
    }
    out << "        P[j] = av[j] ? 0.0 : -HUGE_VAL ;" << std::endl;
    out << "        M[j] = av[j] ? 0UL : ~0UL ;" << std::endl;
    out << "        B[j] = available ;" << std::endl;
    out << "        available += (av[j] != 0) ;" << std::endl;
    out << "      }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) {
      std::vector<std::string> summands;
      for (std::size_t q = plainFirst[j]; q < plainFirst[j + 1]; ++q) {
        summands.push_back("coefficient[" + str(plainTerms[q].source) +
                           "] * " + attributeText(plainTerms[q].attribute));
      }
      out << "      F[" << j << "] = " << sumText(summands, "0.0", "          ")
          << " ;" << std::endl;
      out << "      P[" << j << "] = av[" << j << "] ? 0.0 : -HUGE_VAL ;"
          << std::endl;
      out << "      M[" << j << "] = av[" << j << "] ? 0UL : ~0UL ;"
          << std::endl;
      out << "      B[" << j << "] = available ;" << std::endl;
      out << "      available += (av[" << j << "] != 0) ;" << std::endl;
    }
  }
  out << "      packedOf[t] = (available > 0) ? available - 1 : 0 ;"
      << std::endl;
  out << "      chosenOf[t] = altIndex[observation->choice] ;" << std::endl;
  if (scaled) {
    out << "      const unsigned long scaleIndex = "
           "groupIndex[observation->group] ;"
        << std::endl;
    out << "      const qelReal groupScale = (scaleIndex == qelBadId) ? "
           "scalesPerGroup[observation->group] : (*x)[scaleIndex] ;"
        << std::endl;
    out << "      scaleOf[t] = groupScale"
        << (muText.empty() ? "" : " * " + muText) << " ;" << std::endl;
    if (derivatives && scalesEstimated) {
      out << "      groupScaleOf[t] = groupScale ;" << std::endl;
      out << "      scaleIndexOf[t] = scaleIndex ;" << std::endl;
    }
  }
  if (derivatives && !entries.empty()) writeChosenParts(out);
  out << "    }" << std::endl;
}

void qelLinearLogitCode::writeChosenParts(std::ostream& out) const {
  // s mu times the attributes of the chosen alternative's terms.
  const std::string sm = scaled ? std::string("scaleOf[t] * ")
                                : (muText.empty() ? std::string()
                                                  : muText + " * ");
  const std::string S = str(slots.size());
  if (observationSlots) {
    out << "      fill(chosenPart.begin() + t * " << S
        << ",chosenPart.begin() + (t + 1) * " << S << ",0.0) ;" << std::endl;
  }
  auto add = [&](std::size_t slot, const std::string& slotText,
                 const std::string& attribute, const char* indent) {
    const bool perItem = slots[slot].perItem;
    out << indent
        << (perItem ? "chosenSlotSum[" : "chosenPart[t * " + S + " + ")
        << slotText << "] += " << sm << attribute << " ;" << std::endl;
  };
  if (tables) {
    out << "      const unsigned long c = chosenOf[t] ;" << std::endl;
    out << "      for (unsigned long q = entryFirst[c] ; q < entryFirst[c + "
           "1] ; ++q) {"
        << std::endl;
    if (observationSlots) {
      out << "        if (slotPerItem[entrySlot[q]]) {" << std::endl;
      out << "          chosenSlotSum[entrySlot[q]] += " << sm
          << "a[entryAttribute[q]].value ;" << std::endl;
      out << "        } else {" << std::endl;
      out << "          chosenPart[t * " << S << " + entrySlot[q]] += " << sm
          << "a[entryAttribute[q]].value ;" << std::endl;
      out << "        }" << std::endl;
    } else {
      out << "        chosenSlotSum[entrySlot[q]] += " << sm
          << "a[entryAttribute[q]].value ;" << std::endl;
    }
    out << "      }" << std::endl;
    return;
  }
  out << "      switch (chosenOf[t]) {" << std::endl;
  for (std::size_t j = 0; j < J; ++j) {
    if (entryFirst[j] == entryFirst[j + 1]) continue;
    out << "      case " << j << ":" << std::endl;
    for (std::size_t q = entryFirst[j]; q < entryFirst[j + 1]; ++q) {
      add(entries[q].slot, str(entries[q].slot),
          attributeText(entries[q].attribute), "        ");
    }
    out << "        break ;" << std::endl;
  }
  out << "      default:" << std::endl;
  out << "        break ;" << std::endl;
  out << "      }" << std::endl;
}

std::string qelLinearLogitCode::scaleFactorText() const {
  return scaled ? std::string("sm") : muText;
}

void qelLinearLogitCode::writeGroupsOfItem(std::ostream& out) const {
  bool any = false;
  for (const Group& g : groups) any = any || g.perItem;
  if (!any) return;
  out << "      // The draws of the item and their coefficients" << std::endl;
  if (panel) {
    out << "      if (nbrOfObservations > 0) {" << std::endl;
    out << "        const qelObservationData* observation = "
           "&(individual->theObservations[0]) ;"
        << std::endl;
  } else {
    out << "      {" << std::endl;
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!groups[g].perItem) continue;
    out << "        groupFactor[" << g << "] = " << factorText(groups[g])
        << " ;" << std::endl;
    out << "        groupValue[" << g << "] = coefficient["
        << groups[g].coefficient << "] * groupFactor[" << g << "] ;"
        << std::endl;
  }
  out << "      }" << std::endl;
}

void qelLinearLogitCode::writeGroupsOfObservation(std::ostream& out) const {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].perItem) continue;
    out << "        groupFactor[" << g << "] = " << factorText(groups[g])
        << " ;" << std::endl;
    out << "        observationFactor[t * " << observationGroups << " + "
        << groups[g].place << "] = groupFactor[" << g << "] ;" << std::endl;
    out << "        groupValue[" << g << "] = coefficient["
        << groups[g].coefficient << "] * groupFactor[" << g << "] ;"
        << std::endl;
  }
}

void qelLinearLogitCode::writeUtilities(std::ostream& out) const {
  if (panel) {
    out << "        const qelObservationData* observation = "
           "&(individual->theObservations[t]) ;"
        << std::endl;
  }
  writeGroupsOfObservation(out);
  if (!drawTerms.empty()) {
    out << "        const qelObservationData::qelAttributes* a = "
           "observation->attributes.data() ;"
        << std::endl;
  }
  out << "        const qelBoolean* av = observation->availability.data() ;"
      << std::endl;
  out << "        const qelReal* F = &fixedUtility[t * " << J << "] ;"
      << std::endl;
  out << "        const qelReal* P = &unavailablePenalty[t * " << J << "] ;"
      << std::endl;
  if (scaled) {
    out << "        const qelReal sm = scaleOf[t] ;" << std::endl;
  }
  const std::string factor = scaleFactorText();
  out << "        qelReal largest = -HUGE_VAL ;" << std::endl;
  out << "        qelReal check = 0.0 ;" << std::endl;
  if (tables) {
    out << "        unsigned long top = 0 ;" << std::endl;
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "          qelReal v = F[j] ;" << std::endl;
    if (!drawTerms.empty()) {
      out << "          for (unsigned long q = drawFirst[j] ; q < drawFirst[j "
             "+ 1] ; ++q) {"
          << std::endl;
      out << "            v += groupValue[drawGroup[q]] * "
             "a[drawAttribute[q]].value ;"
          << std::endl;
      out << "          }" << std::endl;
    }
    if (!factor.empty()) {
      out << "          v *= " << factor << " ;" << std::endl;
    }
    out << "          utility[j] = v ;" << std::endl;
    out << "          check += v ;" << std::endl;
    out << "          const qelReal u = v + P[j] ;" << std::endl;
    out << "          if (u > largest) {" << std::endl;
    out << "            largest = u ;" << std::endl;
    out << "            top = j ;" << std::endl;
    out << "          }" << std::endl;
    out << "        }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) {
      std::vector<std::string> summands = {"F[" + str(j) + "]"};
      for (std::size_t q = drawFirst[j]; q < drawFirst[j + 1]; ++q) {
        summands.push_back("groupValue[" + str(drawTerms[q].source) + "] * " +
                           attributeText(drawTerms[q].attribute));
      }
      std::string text = sumText(summands, "", "            ");
      if (!factor.empty()) {
        text = (summands.size() > 1 ? "(" + text + ")" : text) + " * " +
               factor;
      }
      out << "        utility[" << j << "] = " << text << " ;" << std::endl;
      out << "        check += utility[" << j << "] ;" << std::endl;
      out << "        const qelReal u" << j << " = utility[" << j << "] + P["
          << j << "] ;" << std::endl;
      out << "        largest = std::max(largest, u" << j << ") ;"
          << std::endl;
    }
  }
  out << "        if (!(check * 0.0 == 0.0)) {" << std::endl;
  out << "          // Not finite: an available alternative's utility fails "
         "the item, an"
      << std::endl;
  out << "          // unavailable one's is not used." << std::endl;
  out << "          for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
      << std::endl;
  out << "            if (std::isfinite(utility[j])) {" << std::endl;
  out << "              continue ;" << std::endl;
  out << "            }" << std::endl;
  out << "            if (av[j]) {" << std::endl;
  writeFailure(out, "            ");
  out << "            }" << std::endl;
  out << "            utility[j] = 0.0 ;" << std::endl;
  out << "          }" << std::endl;
  out << "        }" << std::endl;
  if (!tables) {
    // The first of the largest: the largest is one of the values, exactly.
    out << "        const unsigned long long atLargest =";
    for (std::size_t j = 0; j < J; ++j) {
      out << (j == 0 ? " " : (j % 3 == 0 ? "\n          | " : " | "))
          << "((unsigned long long)(u" << j << " == largest) << " << j << ")";
    }
    out << " ;" << std::endl;
    out << "        const unsigned long top = __builtin_ctzll(atLargest) ;"
        << std::endl;
  }
  out << "        qelReal* arg = &argument[filled] ;" << std::endl;
  out << "        unsigned long* at = &exponentOf[t * " << J << "] ;"
      << std::endl;
  out << "        const unsigned long* M = &unavailableMask[t * " << J << "] ;"
      << std::endl;
  out << "        const unsigned long* B = &availableBefore[t * " << J
      << "] ;" << std::endl;
  // An available alternative's argument goes after those of the available
  // alternatives before it, less the largest's when that is before it; an
  // unavailable one's, and the largest's, to the place of the next
  // available alternative, which writes over it, or past the observation's
  // arguments.
  auto pack = [&](const std::string& j, const char* indent) {
    out << indent << "{" << std::endl;
    // (The first alternative has none before it.)
    out << indent << "  const unsigned long place = B[" << j << "]"
        << (j == "0" ? std::string() : " - (top < " + j + ")") << " ;"
        << std::endl;
    out << indent << "  arg[place] = utility[" << j << "] - largest ;"
        << std::endl;
    // The place chosen by the stored mask (all ones when the alternative
    // is unavailable), not by a branch; the largest's is set after.
    out << indent << "  const unsigned long here = filled + place ;"
        << std::endl;
    out << indent << "  at[" << j << "] = here ^ ((here ^ unavailableAt) & M["
        << j << "]) ;" << std::endl;
    out << indent << "}" << std::endl;
  };
  if (tables) {
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    pack("j", "          ");
    out << "        }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) pack(str(j), "        ");
  }
  out << "        at[top] = largestAt ;" << std::endl;
  out << "        chosenUtilities += utility[chosenOf[t]] - largest ;"
      << std::endl;
  out << "        filled += packedOf[t] ;" << std::endl;
}

void qelLinearLogitCode::writeSums(std::ostream& out,
                                   qelBoolean derivatives) const {
  const bool centred = derivatives && (muEstimated || scalesEstimated);
  if (panel && derivatives && !entries.empty()) {
    out << "        const qelObservationData* observation = "
           "&(individual->theObservations[t]) ;"
        << std::endl;
  }
  if (derivatives && !entries.empty()) {
    out << "        const qelObservationData::qelAttributes* a = "
           "observation->attributes.data() ;"
        << std::endl;
  }
  out << "        const unsigned long* at = &exponentOf[t * " << J << "] ;"
      << std::endl;
  auto unpack = [&](const std::string& j, const char* indent) {
    out << indent << "expOf[" << j << "] = exponential[at[" << j << "]] ;"
        << std::endl;
    if (centred) {
      out << indent << "shifted[" << j << "] = argument[at[" << j << "]] ;"
          << std::endl;
    }
  };
  if (tables) {
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    unpack("j", "          ");
    out << "        }" << std::endl;
  } else {
    for (std::size_t j = 0; j < J; ++j) unpack(str(j), "        ");
  }
  if (tables) {
    out << "        qelReal total = 0.0 ;" << std::endl;
    out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
        << std::endl;
    out << "          total += expOf[j] ;" << std::endl;
    out << "        }" << std::endl;
  } else {
    std::vector<std::string> summands;
    for (std::size_t j = 0; j < J; ++j) {
      summands.push_back("expOf[" + str(j) + "]");
    }
    out << "        const qelReal total = "
        << sumText(summands, "0.0", "          ") << " ;" << std::endl;
  }
  out << "        if (!(total <= " << qelCppLiteral(qelMaxReal) << ")) {"
      << std::endl;
  writeFailure(out, "        ");
  out << "        }" << std::endl;
  out << "        productOfSums *= total ;" << std::endl;
  out << "        if (productOfSums > 1e250) {" << std::endl;
  out << "          logOfProducts += log(productOfSums) ;" << std::endl;
  out << "          productOfSums = 1.0 ;" << std::endl;
  out << "        }" << std::endl;
  if (derivatives) writeDerivatives(out);
}

void qelLinearLogitCode::writeDerivatives(std::ostream& out) const {
  const std::string target = targetName();
  const bool centred = muEstimated || scalesEstimated;
  const std::string S = str(slots.size());
  out << "        const qelReal sm = "
      << (scaled ? std::string("scaleOf[t]")
                 : (muText.empty() ? std::string("1.0") : muText))
      << " ;" << std::endl;
  // d ln P_c = sm (D_c - sum_j P_j D_j): the chosen part was summed before
  // the draws; here the sums of the exponentials times the attributes,
  // times sm / sum.
  out << "        const qelReal share = sm / total ;" << std::endl;
  // The derivative of an owner of an observation's slot: its factor at
  // this observation times the slot's derivative.
  auto flushOwners = [&](const Slot& slot, const std::string& sum) {
    for (std::size_t o : slot.owners) {
      const Owner& owner = owners[o];
      std::string factor;
      if (owner.group != noGroup) {
        const Group& g = groups[owner.group];
        factor = g.perItem ? "groupFactor[" + str(owner.group) + "] * "
                           : "observationFactor[t * " + str(observationGroups) +
                                 " + " + str(g.place) + "] * ";
      }
      out << "        " << target << "[" << owner.index << "] += " << factor
          << sum << " ;" << std::endl;
    }
  };
  if (tables) {
    if (!entries.empty()) {
      const char* sums = observationSlots ? "slotSum" : "drawSlotSum";
      if (observationSlots) {
        out << "        fill(slotSum.begin(),slotSum.end(),0.0) ;"
            << std::endl;
      }
      out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
          << std::endl;
      out << "          const qelReal w = share * expOf[j] ;" << std::endl;
      out << "          for (unsigned long q = entryFirst[j] ; q < "
             "entryFirst[j + 1] ; ++q) {"
          << std::endl;
      out << "            " << sums
          << "[entrySlot[q]] += w * a[entryAttribute[q]].value ;"
          << std::endl;
      out << "          }" << std::endl;
      out << "        }" << std::endl;
    }
    if (observationSlots) {
      for (std::size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].owners.empty()) continue;
        if (slots[s].perItem) {
          out << "        drawSlotSum[" << s << "] += slotSum[" << s << "] ;"
              << std::endl;
        } else {
          flushOwners(slots[s], "(chosenPart[t * " + S + " + " + str(s) +
                                    "] - slotSum[" + str(s) + "])");
        }
      }
    }
  } else {
    const std::vector<std::vector<std::string> > summands = slotSummands();
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (slots[s].owners.empty()) continue;
      const std::string sum = sumText(summands[s], "0.0", "          ");
      if (slots[s].perItem) {
        out << "        drawSlot" << s << " += share * (" << sum << ") ;"
            << std::endl;
      } else {
        out << "        const qelReal slot" << s << " = chosenPart[t * " << S
            << " + " << s << "] - share * (" << sum << ") ;" << std::endl;
        flushOwners(slots[s], "slot" + str(s));
      }
    }
  }
  if (centred) {
    // V is the scaled utility: its derivative in mu (or in the scale) is V
    // divided by mu (or by the scale), centred on its mean.
    out << "        qelReal meanUtility = 0.0 ;" << std::endl;
    if (tables) {
      out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
          << std::endl;
      out << "          meanUtility += expOf[j] * shifted[j] ;" << std::endl;
      out << "        }" << std::endl;
    } else {
      for (std::size_t j = 0; j < J; ++j) {
        out << "        meanUtility += expOf[" << j << "] * shifted[" << j
            << "] ;" << std::endl;
      }
    }
    out << "        const qelReal centred = shifted[chosenOf[t]] - "
           "meanUtility / total ;"
        << std::endl;
    if (muEstimated) {
      out << "        " << target << "[" << muIndex << "] += centred / "
          << muText << " ;" << std::endl;
    }
    if (scaled && scalesEstimated) {
      out << "        if (scaleIndexOf[t] != qelBadId) {" << std::endl;
      out << "          " << target
          << "[scaleIndexOf[t]] += centred / groupScaleOf[t] ;" << std::endl;
      out << "        }" << std::endl;
    }
  }
  if (hessian) writeHessian(out);
}

void qelLinearLogitCode::writeHessian(std::ostream& out) const {
  // weight (s mu)^2 (sum_j P_j D_j D_j' - D D'), D_j the derivatives of
  // V_j and D their mean: the first sum over the pairs of terms of each
  // alternative, the second over the triangle.
  out << "        const qelReal curvature = weight * sm * sm ;" << std::endl;
  out << "        const qelReal inverseTotal = 1.0 / total ;" << std::endl;
  if (tables) {
    out << "        fill(meanDerivative.begin(),meanDerivative.end(),0.0) ;"
        << std::endl;
    if (!entries.empty()) {
      out << "        for (unsigned long j = 0 ; j < " << J << " ; ++j) {"
          << std::endl;
      out << "          const qelReal p = expOf[j] * inverseTotal ;"
          << std::endl;
      out << "          for (unsigned long q = entryFirst[j] ; q < "
             "entryFirst[j + 1] ; ++q) {"
          << std::endl;
      out << "            meanDerivative[entrySlot[q]] += p * "
             "a[entryAttribute[q]].value ;"
          << std::endl;
      out << "          }" << std::endl;
      if (!pairs.empty()) {
        out << "          const qelReal c = curvature * p ;" << std::endl;
        out << "          for (unsigned long q = pairFirst[j] ; q < "
               "pairFirst[j + 1] ; ++q) {"
            << std::endl;
        out << "            hessianSum[pairCell[q]] += (c * pairTimes[q]) * "
               "(a[entryAttribute[pairFirstEntry[q]]].value * "
               "a[entryAttribute[pairSecondEntry[q]]].value) ;"
            << std::endl;
        out << "          }" << std::endl;
      }
      out << "        }" << std::endl;
    }
  } else {
    const std::vector<std::vector<std::string> > summands = slotSummands();
    for (std::size_t s = 0; s < slots.size(); ++s) {
      if (summands[s].empty()) continue;
      out << "        meanDerivative[" << s << "] = ("
          << sumText(summands[s], "0.0", "          ") << ") * inverseTotal ;"
          << std::endl;
    }
    for (std::size_t j = 0; j < J; ++j) {
      if (pairFirst[j] == pairFirst[j + 1]) continue;
      out << "        {" << std::endl;
      out << "          const qelReal c = curvature * inverseTotal * expOf["
          << j << "] ;" << std::endl;
      for (std::size_t q = pairFirst[j]; q < pairFirst[j + 1]; ++q) {
        const Pair& p = pairs[q];
        out << "          hessianSum[" << p.cell << "] += "
            << (p.times == 2 ? "2.0 * c" : "c") << " * ("
            << attributeText(entries[p.first].attribute) << " * "
            << attributeText(entries[p.second].attribute) << ") ;"
            << std::endl;
      }
      out << "        }" << std::endl;
    }
  }
  out << "        for (unsigned long k = 0, entry = 0 ; k < " << K
      << " ; ++k) {" << std::endl;
  out << "          const qelReal outer = curvature * meanDerivative[k] ;"
      << std::endl;
  out << "          for (unsigned long kk = k ; kk < " << K
      << " ; ++kk, ++entry) {" << std::endl;
  out << "            hessianSum[entry] -= outer * meanDerivative[kk] ;"
      << std::endl;
  out << "          }" << std::endl;
  out << "        }" << std::endl;
}

void qelLinearLogitCode::writeItemFlush(std::ostream& out) const {
  const std::string target = targetName();
  if (tables) {
    std::size_t count = 0;
    for (const Slot& s : slots) {
      if (s.perItem) count += s.owners.size();
    }
    if (count == 0 || entries.empty()) return;
    out << "      for (unsigned long o = 0 ; o < " << count << " ; ++o) {"
        << std::endl;
    out << "        " << target
        << "[ownerIndex[o]] += groupFactor[ownerGroup[o]] * "
           "(chosenSlotSum[ownerSlot[o]] - drawSlotSum[ownerSlot[o]]) ;"
        << std::endl;
    out << "      }" << std::endl;
    return;
  }
  for (std::size_t s = 0; s < slots.size(); ++s) {
    if (slots[s].owners.empty() || !slots[s].perItem) continue;
    const std::string sum = "gradientSlot" + str(s);
    out << "      const qelReal " << sum << " = chosenSlotSum[" << s
        << "] - drawSlot" << s << " ;" << std::endl;
    for (std::size_t o : slots[s].owners) {
      const Owner& owner = owners[o];
      out << "      " << target << "[" << owner.index << "] += "
          << (owner.group == noGroup
                  ? std::string()
                  : "groupFactor[" + str(owner.group) + "] * ")
          << sum << " ;" << std::endl;
    }
  }
}
