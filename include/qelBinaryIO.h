#ifndef qelBinaryIO_h
#define qelBinaryIO_h

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "qelTypes.h"

/// Raw binary reading and writing of the binary sample file: every number
/// as the bytes of its value in the machine's order, counts as 64-bit
/// unsigned numbers before the items they count. The file is written and
/// read back by the same run only.
namespace qelBinaryIO {

template <class T>
inline void put(std::ostream& out, const T& value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T>
inline void get(std::istream& in, T& value) {
  in.read(reinterpret_cast<char*>(&value), sizeof(T));
}

inline void putCount(std::ostream& out, std::size_t n) {
  put(out, static_cast<std::uint64_t>(n));
}

/// Reads a count; a count that cannot be right (larger than what any file
/// of this run holds) fails the stream, so that a damaged file never makes
/// the reader allocate without bound.
inline std::size_t getCount(std::istream& in) {
  std::uint64_t n = 0;
  get(in, n);
  if (in && n > (static_cast<std::uint64_t>(1) << 32)) {
    in.setstate(std::ios::failbit);
    return 0;
  }
  return in ? static_cast<std::size_t>(n) : 0;
}

inline void putString(std::ostream& out, const qelString& s) {
  putCount(out, s.size());
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

inline void getString(std::istream& in, qelString& s) {
  std::size_t n = getCount(in);
  if (!in) {
    return;
  }
  s.assign(n, '\0');
  if (n > 0) {
    in.read(&s[0], static_cast<std::streamsize>(n));
  }
}

template <class T>
inline void putVector(std::ostream& out, const std::vector<T>& v) {
  putCount(out, v.size());
  for (const T& x : v) {
    put(out, x);
  }
}

template <class T>
inline void getVector(std::istream& in, std::vector<T>& v) {
  std::size_t n = getCount(in);
  if (!in) {
    return;
  }
  v.clear();
  for (std::size_t i = 0; i < n && in; ++i) {
    T x = T();
    get(in, x);
    v.push_back(x);
  }
}

template <class T>
inline void putMatrix(std::ostream& out, const std::vector<std::vector<T> >& m) {
  putCount(out, m.size());
  for (const std::vector<T>& row : m) {
    putVector(out, row);
  }
}

template <class T>
inline void getMatrix(std::istream& in, std::vector<std::vector<T> >& m) {
  std::size_t n = getCount(in);
  if (!in) {
    return;
  }
  m.resize(n);
  for (std::size_t i = 0; i < n && in; ++i) {
    getVector(in, m[i]);
  }
}

/// A vector of plain values in one write: its count, then its bytes.
template <class T>
inline void putBlock(std::ostream& out, const std::vector<T>& v) {
  putCount(out, v.size());
  if (!v.empty()) {
    out.write(reinterpret_cast<const char*>(v.data()),
              static_cast<std::streamsize>(v.size() * sizeof(T)));
  }
}

/// Reads what putBlock wrote, into `v` (its storage reused when large
/// enough). The vector grows by chunks as the bytes arrive, so that a
/// damaged count fails at the end of the file without a huge allocation.
template <class T>
inline void getBlock(std::istream& in, std::vector<T>& v) {
  std::size_t n = getCount(in);
  if (!in) {
    return;
  }
  const std::size_t chunk = 65536;
  v.clear();
  std::size_t done = 0;
  while (done < n && in) {
    std::size_t step = (v.capacity() >= n || n - done < chunk) ? n - done
                                                                : chunk;
    if (v.capacity() < done + step) {
      std::size_t grown = 2 * v.capacity();
      v.reserve(grown < done + step ? done + step : (grown > n ? n : grown));
    }
    v.resize(done + step);
    in.read(reinterpret_cast<char*>(v.data() + done),
            static_cast<std::streamsize>(step * sizeof(T)));
    done += step;
  }
}

}  // namespace qelBinaryIO

#endif
