#pragma once
// BagIt 1.0 output: the payload moves into "data" and the tag files are added beside it as
// virtual files whose texts are made when the commit writes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "metadata/meta.h"
#include "packaging/output_jobs_contents.h"
#include "store/store.h"

namespace sorrelby::jobs {

// Checksum labels a bag may use, in order of preference.
extern const std::vector<std::string> bagalgos;
// "SHA512" gives "manifest-sha512.txt", "blake2b-256" "manifest-blake2b256.txt"; empty for
// labels outside bagalgos.
std::string manifestName(std::string_view label);
// The labels of bagalgos that every non-virtual file of the output tree carries a checksum
// for, in bagalgos order; empty when there is no such file.
std::vector<std::string> algoWalker(Store& store);

// The text of "bagit.txt" (53 bytes, no final line feed).
extern const std::string bagitDeclaration;

// One payload file as the commit writes it: its path inside the bag ("data/sub/b.txt").
struct PayloadFile {
  std::string path;
  int32_t id = 0;
  int64_t size = 0;
};
// The payload files below the "data" folder, in walk order. Records that the commit writes
// to the same place count once, as the later one (which is what ends up on disk).
Result<std::vector<PayloadFile>> payloadFiles(Store& store, int32_t dataId);
// A payload path as manifests write it: "%", CR and LF percent-encoded.
std::string manifestPath(std::string_view path);

// Empty unless `label` can be a bag-info label of the user's: not empty, no ":", line break
// or blank at either end, and none of the labels the bag computes itself (any case).
Error CheckBagInfoLabel(std::string_view label);

// The "bag-info.txt" text: the "bagit" fields of the output root's metadata around the
// generated lines, each line wrapped and ended by a line feed.
std::string writeBagInfo(const Forest& rootMetadata, int64_t totalBytes, int64_t fileCount,
                         std::string_view date);

class manifestContents final : public TextContents {
 public:
  manifestContents(std::string algorithm, int32_t dataId)
      : algorithm_(std::move(algorithm)), dataId_(dataId) {}

  std::string Activity() const override { return "writing manifests"; }
  Error Check(Store& store, int32_t id) override;

 protected:
  Result<std::string> Produce(Store& store, int32_t id, JobProgress& progress) override;

 private:
  std::string algorithm_;
  int32_t dataId_;
};

class bagInfoContents final : public TextContents {
 public:
  explicit bagInfoContents(int32_t dataId) : dataId_(dataId) {}

  std::string Activity() const override { return "writing bag-info.txt"; }
  Error Check(Store& store, int32_t id) override;

 protected:
  Result<std::string> Produce(Store& store, int32_t id, JobProgress& progress) override;

 private:
  int32_t dataId_;
};

}  // namespace sorrelby::jobs
