#pragma once
// Producer of the bytes of a record that is not a plain file on disk (archive entries,
// generated output files). The store keeps one per id.
#include <cstdint>
#include <memory>

#include "common/error.h"
#include "store/read_closer.h"

namespace sorrelby {

class Store;

class Materialisable {
 public:
  virtual ~Materialisable() = default;
  // Closes what Reader opened.
  virtual Error Close() = 0;
  // Produces the bytes so that Reader can deliver them.
  virtual Error Materialise(Store& store, int32_t id) = 0;
  virtual bool Materialised() = 0;
  // A stream over the bytes; fails with "not yet materialised" before Materialise.
  virtual Result<ReadCloserPtr> Reader() = 0;
  // A stream over the bytes for a reader that reads them once from start to end, produced
  // without keeping them when the producer can (an archive entry is then read straight from
  // its archive). By default: Materialise when needed, then Reader.
  virtual Result<ReadCloserPtr> Stream(Store& store, int32_t id) {
    if (!Materialised()) {
      if (Error err = Materialise(store, id)) return err;
    }
    return Reader();
  }
};

using MaterialisablePtr = std::shared_ptr<Materialisable>;

}  // namespace sorrelby
