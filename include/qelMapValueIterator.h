#ifndef qelMapValueIterator_h
#define qelMapValueIterator_h

#include <map>

#include "qelIterator.h"
#include "qelTypes.h"

/**
 * Walks a map of records keyed by name in the byte order of the names and
 * hands out, for each entry, the item that a projection takes from it (the
 * record itself, the parameter it holds, or the whole name and record
 * pair). The map is borrowed from
 * its owner; a null map is an empty walk, and asking for an item once the
 * walk is done gives a default-constructed item.
 */
template <class Record, class Item>
class qelMapValueIterator : public qelIterator<Item> {
 public:
  typedef std::map<qelString, Record> container;
  typedef typename container::value_type entry;
  typedef Item (*projection)(const entry&);

  qelMapValueIterator(container* m, projection p) : theMap(m), project(p) {
    if (theMap != NULL) theCurrent = theMap->begin();
  }

  void first() override {
    if (theMap != NULL) theCurrent = theMap->begin();
  }
  void next() override {
    if (!isDone()) ++theCurrent;
  }
  qelBoolean isDone() override {
    return (theMap == NULL || theCurrent == theMap->end()) ? qelTRUE : qelFALSE;
  }
  Item currentItem() override {
    if (isDone()) return Item();
    return project(*theCurrent);
  }

  /// The projection that hands out the record itself.
  static Item wholeRecord(const entry& e) { return e.second; }

 private:
  container* theMap;
  projection project;
  typename container::iterator theCurrent;
};

#endif
