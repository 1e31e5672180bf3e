#pragma once
// Matches the container signatures of one container type (OLE2 or ZIP) against a stream.
#include <vector>

#include "identify/byte_source.h"
#include "identify/signature_set.h"

namespace sorrelby::identify {

struct ContainerHit {
  int format = 0;     // index into SignatureSet::formats
  int signature = 0;  // container signature Id
};

// Formats whose container signatures match, in signature file order; empty when the stream is
// not a readable container of that type.
std::vector<ContainerHit> MatchContainers(const SignatureSet& set, ContainerType type, const ByteSource& source);

}  // namespace sorrelby::identify
