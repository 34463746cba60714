/*
 * Holds one observation of the sample, with its choice, weights, attribute values, availabilities
 * and draws, and converts it to and from a binary record. The constructors size the draw blocks
 * from a layout, and setDraw then fills them cell by cell. writeBinary and readBinary share one
 * field order; neither handles the layout or the panel draws, so a record is read into an
 * observation that has them from elsewhere. The text functions at the end build C++ expressions
 * that fetch draws from an observation.
 */
#include "qelObservationData.h"

#include <algorithm>
#include <string>

#include <ostream>

#include "qelBinaryIO.h"
#include "qelParameters.h"

using namespace qelBinaryIO;

// A new attribute holds the missing-value code rather than zero, so that a cell never filled does
// not pass for data.
qelObservationData::qelAttributes::qelAttributes()
    : value(qelParameters::the()->getgevMissingValue()) {}

void qelObservationData::qelAttributes::writeAttrBinary(
    std::ostream& out) const {
  put(out, value);
}

void qelObservationData::qelAttributes::readAttrBinary(std::istream& in) {
  get(in, value);
}

unsigned long qelObservationData::heapBlockSize(unsigned long bytes) {
  if (bytes == 0) {
    return 0;
  }
  // The allocator adds one word of bookkeeping and rounds to 16 bytes,
  // with 32 bytes at least.
  const unsigned long block = ((bytes + sizeof(void*) + 15) / 16) * 16;
  // With 8-byte pointers, 1 byte makes one unit of 16, raised here to 32, while 100 bytes make
  // (100 + 8 + 15) / 16 = 7 units, that is 112 bytes.
  return (block < 32) ? 32 : block;
}

qelObservationData::qelObservationData()
    : choice(0),
      aggWeight(1.0),
      weight(1.0),
      isLast(qelTRUE),
      holdsMissingCode(qelTRUE),
      memorySize(0),
      group(0),
      id(0) {}

namespace {

// A block of plain values in the layout of putBlock: its count, then its
// bytes.
template <class T>
void putValues(std::ostream& out, const qelValueBlock<T>& v) {
  putCount(out, v.size());
  if (!v.empty()) {
    out.write(reinterpret_cast<const char*>(v.data()),
              static_cast<std::streamsize>(v.size() * sizeof(T)));
  }
}

// Reads what putValues wrote: in place when the count is the block's (a
// record reused from one read to the next), else by chunks as the bytes
// arrive, so that a damaged count fails at the end of the file without a
// huge allocation.
template <class T>
void getValues(std::istream& in, qelValueBlock<T>& v) {
  const std::size_t n = getCount(in);
  if (!in) {
    return;
  }
  if (n == v.size()) {
    if (n > 0) {
      in.read(reinterpret_cast<char*>(v.data()),
              static_cast<std::streamsize>(n * sizeof(T)));
    }
    return;
  }
  const std::size_t chunk = 65536;
  std::vector<T> values;
  std::size_t done = 0;
  // Memory grows by at most 65536 values for each successful read: 150000 values arrive as 65536,
  // 65536 and 18928.
  while (done < n && in) {
    const std::size_t step = (n - done < chunk) ? n - done : chunk;
    values.resize(done + step);
    in.read(reinterpret_cast<char*>(values.data() + done),
            static_cast<std::streamsize>(step * sizeof(T)));
    done += step;
  }
  // A block cut short leaves v as it was; the caller learns of it from the state of the stream.
  if (!in) {
    return;
  }
  v.resize(n);
  std::copy(values.begin(), values.end(), v.begin());
}

std::shared_ptr<const qelDrawLayout> ownLayout(unsigned long nDrawAttr,
                                               unsigned short nSnp,
                                               unsigned long nDraws) {
  // Without draws the other two arguments are ignored and a default layout is used.
  if (nDraws == 0) {
    return std::make_shared<const qelDrawLayout>();
  }
  return std::make_shared<const qelDrawLayout>(
      nDraws, std::vector<qelBoolean>(nDrawAttr, qelFALSE), qelTRUE, nSnp);
}

}  // namespace

qelObservationData::qelObservationData(unsigned long nAlt,
                                       unsigned long nAttr,
                                       unsigned long nDrawAttr,
                                       unsigned short nSnp,
                                       unsigned long nDraws)
    : qelObservationData(nAlt, nAttr, ownLayout(nDrawAttr, nSnp, nDraws)) {}

qelObservationData::qelObservationData(
    unsigned long nAlt, unsigned long nAttr,
    const std::shared_ptr<const qelDrawLayout>& layout)
    : choice(0),
      aggWeight(1.0),
      weight(1.0),
      isLast(qelTRUE),
      holdsMissingCode(qelTRUE),
      memorySize(0),
      group(0),
      id(0),
      attributes(nAttr),
      availability(nAlt, qelFALSE),
      draws(layout->observationDrawCount(), 0.0),
      massAtZero(layout->keepsMassAtZero() ? layout->observationDrawCount()
                                           : 0,
                 qelFALSE),
      unifDrawsForSnpPolynomial(layout->snpValueCount(), 0.0),
      drawLayout(layout),
      panelDraws(layout->getIndividualWidth() > 0
                     ? std::make_shared<const qelPanelDraws>(*layout)
                     : std::shared_ptr<const qelPanelDraws>()) {
  // Computed in the body, once all the blocks above have their capacity. setDraw changes no size,
  // so the figure stays valid while the draws are filled.
  memorySize = static_cast<unsigned int>(computeMemorySize());
}

void qelObservationData::setDraw(unsigned long drawNumber,
                                 unsigned long drawIndex, qelReal value,
                                 qelBoolean atZero) {
  // Draw numbers count from 1, and the values of one draw lie side by side: with a width of 4,
  // draw 3 in column 1 goes to cell 2 * 4 + 1 = 9. A drawNumber of 0 would wrap around.
  const unsigned long i = (drawNumber - 1) * drawLayout->getObservationWidth() +
                          drawLayout->getColumn(drawIndex);
  draws[i] = value;
  // The flags exist only when the layout keeps them; otherwise atZero is dropped.
  if (!massAtZero.empty()) {
    massAtZero[i] = atZero;
  }
}

bool qelObservationData::isNumberOfCode(unsigned long attrId) const {
  // The binary search needs numbersOfCode in ascending order.
  return std::binary_search(numbersOfCode.begin(), numbersOfCode.end(),
                            static_cast<unsigned int>(attrId));
}

unsigned long qelObservationData::recordMemorySize(
    unsigned long nAttributes, unsigned long nAlternatives) {
  // The store keeps the attribute values and availability flags of its
  // records in large shared blocks, without a heap block of their own.
  return sizeof(qelObservationData) + nAttributes * sizeof(qelAttributes) +
         nAlternatives * sizeof(qelBoolean);
}

unsigned long qelObservationData::computeMemorySize() const {
  // Capacities are counted rather than sizes, since the spare room of a block takes memory too.
  // What the shared pointers refer to is left out.
  return recordMemorySize(attributes.capacity(), availability.capacity()) +
         heapBlockSize(draws.capacity() * sizeof(qelReal)) +
         heapBlockSize(massAtZero.capacity() * sizeof(qelBoolean)) +
         heapBlockSize(unifDrawsForSnpPolynomial.capacity() * sizeof(qelReal)) +
         heapBlockSize(numbersOfCode.capacity() * sizeof(unsigned int));
}

// The order of the fields is the format: no tags separate them, so a field added, moved or retyped
// here needs the same change in readBinary.
void qelObservationData::writeBinary(std::ostream& out) const {
  put(out, choice);
  put(out, weight);
  put(out, aggWeight);
  put(out, isLast);
  put(out, holdsMissingCode);
  put(out, group);
  put(out, id);
  putCount(out, attributes.size());
  for (const qelAttributes& a : attributes) {
    a.writeAttrBinary(out);
  }
  putVector(out, std::vector<qelBoolean>(availability.begin(), availability.end()));
  putValues(out, draws);
  putValues(out, massAtZero);
  putValues(out, unifDrawsForSnpPolynomial);
  putValues(out, numbersOfCode);
}

void qelObservationData::readBinary(std::istream& in) {
  get(in, choice);
  // At the end of the stream the first field already fails, and the rest of the record is left
  // untouched.
  if (!in) {
    return;
  }
  get(in, weight);
  get(in, aggWeight);
  get(in, isLast);
  get(in, holdsMissingCode);
  get(in, group);
  get(in, id);
  std::size_t k = getCount(in);
  if (!in) {
    return;
  }
  attributes.resize(k);
  for (std::size_t i = 0; i < k && in; ++i) {
    attributes[i].readAttrBinary(in);
  }
  std::vector<qelBoolean> flags;
  getVector(in, flags);
  // Resized only when the count differs, so that a record reused for many reads keeps its block.
  if (flags.size() != availability.size()) {
    availability.resize(flags.size());
  }
  std::copy(flags.begin(), flags.end(), availability.begin());
  getValues(in, draws);
  getValues(in, massAtZero);
  getValues(in, unifDrawsForSnpPolynomial);
  getValues(in, numbersOfCode);
}

std::ostream& operator<<(std::ostream& out,
                         const qelObservationData::qelAttributes& a) {
  out << a.value;
  return out;
}

std::ostream& operator<<(std::ostream& out, const qelObservationData& o) {
  out << "Choice:\t" << o.choice << std::endl;
  out << "Weight:\t" << o.weight << std::endl;
  out << "Agg. Weight:\t" << o.aggWeight << std::endl;
  out << "Is last agg. obs.:\t" << (o.isLast != 0 ? "yes" : "no")
      << std::endl;
  out << "Attributes:" << std::endl;
  for (const qelObservationData::qelAttributes& a : o.attributes) {
    out << '\t' << a << std::endl;
  }
  out << "Draws:" << std::endl;
  // Panel draws are shown once the observation has its individual's.
  if (o.drawLayout &&
      (o.drawLayout->getIndividualWidth() == 0 || o.panelDraws)) {
    const unsigned long k = o.drawLayout->getNbrDrawAttributes();
    qelVariables d(k, 0.0);
    // Draws are numbered from 1 and attributes from 0, as in setDraw; each draw gives one line of
    // k values.
    for (unsigned long r = 1; r <= o.drawLayout->getNumberOfDraws(); ++r) {
      for (unsigned long i = 0; i < k; ++i) {
        d[i] = o.getDraw(r, i);
      }
      out << d << std::endl;
    }
  }
  return out;
}

// The text relies on the names observation and drawNumber, which must be in scope where it is
// compiled. Index 2 gives observation->getDraw(drawNumber, 2).
qelString qelObservationData::cppDrawText(unsigned long drawIndex) {
  return "observation->getDraw(drawNumber, " + std::to_string(drawIndex) +
         ")";
}

qelString qelObservationData::cppFetchedDrawText(unsigned long drawIndex) {
  return "drawValue[" + std::to_string(drawIndex) + "]";
}

// Index 2 gives drawValue[2] = observation->getDraw(drawNumber, 2) ; and this statement has to run
// before any expression that uses the text of cppFetchedDrawText for the same index.
qelString qelObservationData::cppDrawFetchText(unsigned long drawIndex) {
  return cppFetchedDrawText(drawIndex) + " = " + cppDrawText(drawIndex) + " ;";
}

qelString qelObservationData::cppDrawAtZeroText(unsigned long drawIndex) {
  return "observation->isDrawAtZero(drawNumber, " +
         std::to_string(drawIndex) + ")";
}

qelString qelObservationData::cppGuardedByDrawAtZero(unsigned long drawIndex,
                                                     const qelString& code) {
  // qelBadId stands for no draw, and the code comes back unchanged. Otherwise index 2 and code x
  // give (observation->isDrawAtZero(drawNumber, 2) ? 0.0 : x), where x is not evaluated for a draw
  // at zero; the outer parentheses keep the conditional whole inside a larger expression.
  if (drawIndex == qelBadId) {
    return code;
  }
  return "(" + cppDrawAtZeroText(drawIndex) + " ? 0.0 : " + code + ")";
}
