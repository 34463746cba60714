/*
 * Works out how many draws an observation and an individual store, and in which column of its
 * block each variable's draws sit. The panel flags decide everything: computeColumns derives the
 * column numbers and the two widths from them, and the counts and byte estimates multiply those
 * widths by nDraws. The constructor with arguments and a successful readBinary both finish with
 * computeColumns, so the derived fields follow the flags.
 */
#include "qelDrawLayout.h"

#include <limits>

#include "qelBinaryIO.h"

using namespace qelBinaryIO;

namespace {

// a * b, or the largest unsigned long when the product does not fit.
unsigned long product(unsigned long a, unsigned long b) {
  // Dividing first detects the overflow before it happens, and the test for a zero a keeps that
  // division valid.
  if (a != 0 && b > std::numeric_limits<unsigned long>::max() / a) {
    return std::numeric_limits<unsigned long>::max();
  }
  return a * b;
}

}  // namespace

qelDrawLayout::qelDrawLayout()
    : nDraws(0), observationWidth(0), individualWidth(0),
      massAtZeroFlags(qelFALSE), nSnp(0) {}

qelDrawLayout::qelDrawLayout(unsigned long draws,
                             const std::vector<qelBoolean>& panel,
                             qelBoolean massAtZero, unsigned short snp)
    : nDraws(draws), panelFlags(panel), observationWidth(0),
      individualWidth(0), massAtZeroFlags(massAtZero ? qelTRUE : qelFALSE),
      nSnp(snp) {
  computeColumns();
}

void qelDrawLayout::computeColumns() {
  columns.assign(panelFlags.size(), 0);
  observationWidth = 0;
  individualWidth = 0;
  for (std::size_t k = 0; k < panelFlags.size(); ++k) {
    panelFlags[k] = panelFlags[k] ? qelTRUE : qelFALSE;
    // Each group numbers its own columns from 0: flags 0, 1, 0, 1 give columns 0, 0, 1, 1 and both
    // widths 2.
    columns[k] = panelFlags[k] ? individualWidth++ : observationWidth++;
  }
}

unsigned long qelDrawLayout::observationDrawCount() const {
  return product(nDraws, observationWidth);
}

unsigned long qelDrawLayout::individualDrawCount() const {
  return product(nDraws, individualWidth);
}

unsigned long qelDrawLayout::snpValueCount() const {
  return product(nDraws, nSnp);
}

qelReal qelDrawLayout::observationBytes() const {
  // The product is taken in qelReal, so a huge layout gives a large estimate and does not wrap
  // around.
  const qelReal values = static_cast<qelReal>(nDraws) * observationWidth;
  const qelReal flags = massAtZeroFlags ? values : 0.0;
  return values * sizeof(qelReal) + flags * sizeof(qelBoolean) +
         static_cast<qelReal>(nDraws) * nSnp * sizeof(qelReal);
}

qelReal qelDrawLayout::individualBytes() const {
  const qelReal values = static_cast<qelReal>(nDraws) * individualWidth;
  const qelReal flags = massAtZeroFlags ? values : 0.0;
  return values * sizeof(qelReal) + flags * sizeof(qelBoolean);
}

bool qelDrawLayout::operator==(const qelDrawLayout& other) const {
  // The columns and widths are not compared, as they follow from the flags.
  return nDraws == other.nDraws && panelFlags == other.panelFlags &&
         massAtZeroFlags == other.massAtZeroFlags && nSnp == other.nSnp;
}

void qelDrawLayout::writeBinary(std::ostream& out) const {
  // A fixed 64-bit count keeps the record independent of the width of unsigned long; readBinary
  // must get the fields in this same order.
  put(out, static_cast<std::uint64_t>(nDraws));
  put(out, massAtZeroFlags);
  put(out, nSnp);
  putBlock(out, panelFlags);
}

void qelDrawLayout::readBinary(std::istream& in) {
  std::uint64_t draws = 0;
  get(in, draws);
  get(in, massAtZeroFlags);
  get(in, nSnp);
  getBlock(in, panelFlags);
  if (!in) {
    return;
  }
  nDraws = static_cast<unsigned long>(draws);
  computeColumns();
}
