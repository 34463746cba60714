#ifndef qelValueBlock_h
#define qelValueBlock_h

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

/**
 * A run of values of an observation record: either a block of its own, or
 * values lent by a store that keeps the values of many records in large
 * shared blocks (see qelBlockArena), which saves a heap block, and its
 * bookkeeping, per record. Reading and writing the values is the same in
 * both cases. A copy always owns its values; a move takes over the block
 * or the loan. Changing the number of values makes the block its own.
 * Sixteen bytes: a pointer, a 32-bit count and the ownership flag. The
 * values are plain data (trivially copied and destroyed): blocks are raw
 * memory whose values are constructed by copy, never default-constructed
 * first.
 */
template <class T>
class qelValueBlock {
  static_assert(std::is_trivially_copyable<T>::value &&
                    std::is_trivially_destructible<T>::value,
                "a value block holds plain data");

 public:
  typedef T value_type;
  typedef T* iterator;
  typedef const T* const_iterator;

  qelValueBlock() : first(NULL), count(0), owned(false) {}
  explicit qelValueBlock(std::size_t n, const T& value = T())
      : first(NULL), count(0), owned(false) {
    assign(n, value);
  }
  qelValueBlock(std::initializer_list<T> values)
      : first(NULL), count(0), owned(false) {
    copyFrom(values.begin(), values.size());
  }
  /// An own copy of `values`: lets a caller's vector stand for a block
  /// (at the cost of a copy, so not in a loop that matters).
  qelValueBlock(const std::vector<T>& values)
      : first(NULL), count(0), owned(false) {
    copyFrom(values.data(), values.size());
  }
  qelValueBlock(const qelValueBlock& other)
      : first(NULL), count(0), owned(false) {
    copyFrom(other.first, other.count);
  }
  qelValueBlock(qelValueBlock&& other) noexcept
      : first(other.first), count(other.count), owned(other.owned) {
    other.first = NULL;
    other.count = 0;
    other.owned = false;
  }
  ~qelValueBlock() { release(); }

  /// Same number of values: copied in place (into the loan as well).
  qelValueBlock& operator=(const qelValueBlock& other) {
    if (this != &other) {
      copyFrom(other.first, other.count);
    }
    return *this;
  }
  qelValueBlock& operator=(qelValueBlock&& other) noexcept {
    if (this != &other) {
      release();
      first = other.first;
      count = other.count;
      owned = other.owned;
      other.first = NULL;
      other.count = 0;
      other.owned = false;
    }
    return *this;
  }
  qelValueBlock& operator=(std::initializer_list<T> values) {
    copyFrom(values.begin(), values.size());
    return *this;
  }

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  /// The values held, for the memory estimate: the same as size().
  std::size_t capacity() const { return count; }
  T* data() { return first; }
  const T* data() const { return first; }
  T& operator[](std::size_t i) { return first[i]; }
  const T& operator[](std::size_t i) const { return first[i]; }
  T& front() { return first[0]; }
  const T& front() const { return first[0]; }
  T& back() { return first[count - 1]; }
  const T& back() const { return first[count - 1]; }
  iterator begin() { return first; }
  iterator end() { return first + count; }
  const_iterator begin() const { return first; }
  const_iterator end() const { return first + count; }
  /// True when the values are lent by a store.
  bool isLent() const { return first != NULL && !owned; }

  /// n values equal to `value`.
  void assign(std::size_t n, const T& value) {
    if (n != count) {
      replace(n);
    }
    std::uninitialized_fill(first, first + n, value);
  }
  /// n values: the first ones kept, the new ones equal to `value`.
  void resize(std::size_t n, const T& value = T()) {
    if (n == count) {
      return;
    }
    T* block = (n > 0) ? allocate(n) : NULL;
    const std::size_t kept = std::min<std::size_t>(n, count);
    std::uninitialized_copy(first, first + kept, block);
    std::uninitialized_fill(block + kept, block + n, value);
    release();
    first = block;
    count = static_cast<unsigned>(n);
    owned = (block != NULL);
  }
  void push_back(const T& value) {
    const T copy = value;
    resize(count + 1, copy);
  }
  void clear() { release(); }
  /// Uses `values` (count size(), lent by a store that outlives the
  /// record) in place of the record's own block, after copying the values
  /// into them.
  void lendTo(T* values) {
    std::uninitialized_copy(first, first + count, values);
    const unsigned n = count;
    release();
    first = (n > 0) ? values : NULL;
    count = n;
    owned = false;
  }

  /// Uses the `n` values at `values` (lent by a store that outlives the
  /// record, already written) in place of the record's own block.
  void borrow(T* values, std::size_t n) {
    release();
    first = (n > 0) ? values : NULL;
    count = static_cast<unsigned>(n);
    owned = false;
  }

  bool operator==(const qelValueBlock& other) const {
    return count == other.count && std::equal(first, first + count, other.first);
  }
  bool operator!=(const qelValueBlock& other) const {
    return !(*this == other);
  }
  bool operator==(const std::vector<T>& other) const {
    return count == other.size() && std::equal(first, first + count, other.begin());
  }

 private:
  // The count is 32 bits: a longer block is refused as a vector refuses
  // one beyond its max_size.
  static T* allocate(std::size_t n) {
    if (n > 0xFFFFFFFFUL) {
      throw std::length_error("qelValueBlock: more than 2^32 - 1 values");
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void release() {
    if (owned) {
      ::operator delete(first);
    }
    first = NULL;
    count = 0;
    owned = false;
  }
  // An own block of n values (their old values lost).
  void replace(std::size_t n) {
    release();
    if (n > 0) {
      first = allocate(n);
      count = static_cast<unsigned>(n);
      owned = true;
    }
  }
  void copyFrom(const T* values, std::size_t n) {
    if (n != count) {
      replace(n);
    }
    std::uninitialized_copy(values, values + n, first);
  }
  T* first;
  unsigned count;
  bool owned;
};

template <class T>
bool operator==(const std::vector<T>& values, const qelValueBlock<T>& block) {
  return block == values;
}

/**
 * Large blocks that lend room for the values of many records: `take`
 * moves the values of a record's block into the next free room, which
 * stays where it is until the arena is destroyed or cleared.
 */
template <class T>
class qelBlockArena {
 public:
  qelBlockArena() : used(0), room(0) {}
  /// Lends room to `block` (a block of the record's own or an empty one).
  void take(qelValueBlock<T>& block) {
    const std::size_t n = block.size();
    if (n == 0 || block.isLent()) {
      return;
    }
    block.lendTo(claim(n));
  }
  /// Lends `block` room holding a copy of the `n` values at `values`: the
  /// block's own values, if any, are dropped.
  void takeCopy(qelValueBlock<T>& block, const T* values, std::size_t n) {
    if (n == 0) {
      block.clear();
      return;
    }
    T* room = claim(n);
    // Plain data: one memcpy, where a loop over the values is what the
    // compiler makes of a copy of a class type.
    std::memcpy(static_cast<void*>(room), values, n * sizeof(T));
    block.borrow(room, n);
  }
  void clear() {
    blocks.clear();
    sizes.clear();
    used = 0;
    room = 0;
  }
  /// Bytes of the arena's blocks.
  std::size_t bytes() const {
    std::size_t total = 0;
    for (std::size_t n : sizes) total += n * sizeof(T);
    return total;
  }

 private:
  // About a megabyte per block.
  static const std::size_t blockBytes = 1 << 20;
  // The next n free values, in a new block when the last one lacks room.
  T* claim(std::size_t n) {
    if (blocks.empty() || used + n > room) {
      room = std::max<std::size_t>(n, blockBytes / sizeof(T));
      blocks.emplace_back(static_cast<T*>(::operator new(room * sizeof(T))));
      sizes.push_back(room);
      used = 0;
    }
    T* values = blocks.back().get() + used;
    used += n;
    return values;
  }
  struct Release {
    void operator()(T* p) const { ::operator delete(p); }
  };
  std::vector<std::unique_ptr<T, Release> > blocks;
  std::vector<std::size_t> sizes;
  std::size_t used;
  std::size_t room;
};

#endif
