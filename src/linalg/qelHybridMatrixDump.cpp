// Binary dump file of a packed matrix: type, dimension and count as
// little-endian unsigned 32-bit integers, then every stored value as a
// little-endian IEEE 754 binary64 number, in packed order. The caller names
// the file; an existing file of that name is replaced.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelHybridMatrix.h"

namespace {

void putUnsigned32(std::ostream& out, std::uint32_t value) {
  unsigned char bytes[4];
  for (int b = 0; b < 4; ++b) bytes[b] = (value >> (8 * b)) & 0xFFu;
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

void putReal(std::ostream& out, qelReal value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char bytes[8];
  for (int b = 0; b < 8; ++b) bytes[b] = (bits >> (8 * b)) & 0xFFu;
  out.write(reinterpret_cast<const char*>(bytes), 8);
}

// Reads `size` bytes; the number obtained is left in `got`.
bool getBytes(std::istream& in, unsigned char* bytes, std::streamsize size,
              std::streamsize& got) {
  in.read(reinterpret_cast<char*>(bytes), size);
  got = in.gcount();
  return !in.bad() && got == size;
}

std::uint32_t toUnsigned32(const unsigned char* bytes) {
  std::uint32_t value = 0;
  for (int b = 3; b >= 0; --b) value = (value << 8) | bytes[b];
  return value;
}

qelReal toReal(const unsigned char* bytes) {
  std::uint64_t bits = 0;
  for (int b = 7; b >= 0; --b) bits = (bits << 8) | bytes[b];
  qelReal value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void refuse(const qelString& text, qelError*& err) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
}

}  // namespace

void qelHybridMatrix::dumpOnFile(const qelString& fileName, qelError*& err) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::ostringstream str;
    str << "Matrix of dimension " << dimension << " has " << data.size()
        << " elements, too many for a dump file";
    refuse(str.str(), err);
    return;
  }
  std::ofstream out(fileName.c_str(), std::ios::binary | std::ios::trunc);
  if (!out) {
    refuse("Cannot open dump file " + fileName + " for writing", err);
    return;
  }
  putUnsigned32(out, static_cast<std::uint32_t>(type));
  putUnsigned32(out, dimension);
  putUnsigned32(out, static_cast<std::uint32_t>(data.size()));
  for (qelReal value : data) {
    putReal(out, value);
  }
  out.close();
  if (out.fail()) {
    refuse("Error in writing dump file " + fileName, err);
  }
}

// The file is checked whole before anything changes: a refused load leaves
// the matrix exactly as it was.
void qelHybridMatrix::loadFromDumpFile(const qelString& fileName,
                                       qelError*& err) {
  std::ifstream in(fileName.c_str(), std::ios::binary);
  unsigned char bytes[8];
  std::streamsize got = 0;
  if (!getBytes(in, bytes, 4, got)) {
    DEBUG_MESSAGE("gcount = " << got);
    DEBUG_MESSAGE("size   = " << 4);
    refuse("Error in reading type from dump file", err);
    return;
  }
  const std::uint32_t fileType = toUnsigned32(bytes);
  if (!getBytes(in, bytes, 4, got)) {
    refuse("Error in reading dimension from dump file", err);
    return;
  }
  const std::uint32_t fileDimension = toUnsigned32(bytes);
  if (!getBytes(in, bytes, 4, got)) {
    refuse("Error in reading count from dump file", err);
    return;
  }
  const std::uint32_t fileCount = toUnsigned32(bytes);
  if (fileType > qelDiagonal) {
    std::ostringstream str;
    str << "Type " << fileType << " in dump file " << fileName
        << " is not a matrix type";
    refuse(str.str(), err);
    return;
  }
  std::size_t expected = 0;
  if (!elementCount(fileDimension, expected) || expected != fileCount) {
    std::ostringstream str;
    str << "Count " << fileCount << " in dump file " << fileName
        << " does not match dimension " << fileDimension;
    refuse(str.str(), err);
    return;
  }
  // The values present in the file, known before any allocation so that a
  // short file claiming a huge count allocates nothing.
  const std::streampos start = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff available = in.tellg() - start;
  in.seekg(start);
  const std::streamoff whole = available / 8;
  if (!in || whole < static_cast<std::streamoff>(fileCount)) {
    DEBUG_MESSAGE("gcount = " << (in ? available % 8 : 0));
    DEBUG_MESSAGE("size   = " << 8);
    std::ostringstream str;
    str << "Error in reading entry " << (in ? whole : 0) << " from dump file";
    refuse(str.str(), err);
    return;
  }
  std::vector<qelReal> values(fileCount);
  for (std::uint32_t k = 0; k < fileCount; ++k) {
    if (!getBytes(in, bytes, 8, got)) {
      DEBUG_MESSAGE("gcount = " << got);
      DEBUG_MESSAGE("size   = " << 8);
      std::ostringstream str;
      str << "Error in reading entry " << k << " from dump file";
      refuse(str.str(), err);
      return;
    }
    values[k] = toReal(bytes);
  }
  type = static_cast<qelMatrixType>(fileType);
  dimension = fileDimension;
  data.swap(values);
  // The pivot order describes no factor of the loaded values: identity.
  permutation.resize(dimension);
  inversePermutation.resize(dimension);
  for (unsigned int i = 0; i < dimension; ++i) {
    permutation[i] = i;
    inversePermutation[i] = i;
  }
}
