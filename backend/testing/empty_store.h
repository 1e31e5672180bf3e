/*
 * Gives each pure virtual call of Store a body that changes nothing and returns an empty or
 * refusing answer, so a derived class overrides just what its test exercises. The calls that Store
 * itself implements, such as ListRecordsWire and the edit history, keep their defaults and build
 * on these answers.
 */
#pragma once
// A Store that holds nothing: every call does nothing and answers empty. Tests and benches derive
// from it and override the few calls they need.
#include "store/store.h"

namespace sorrelby::testsupport {

class EmptyStore : public Store {
 public:
  void AdoptChildren(int32_t, int32_t, GraphType) override {}
  void AttachChild(int32_t, int32_t, GraphType) override {}
  // With a null producer, GetReadCloser and OpenStream answer "no contents found" for a record
  // whose kind needs one.
  MaterialisablePtr Contents(int32_t) override { return nullptr; }
  // The type is qualified because the member function Reports hides its name inside the class.
  void Decrement(const sorrelby::Reports&) override {}
  void Down(GraphType, int32_t) override {}
  bool Empty(GraphType) override { return true; }
  v1::CountFeaturesResponse FeatureReport(int32_t, GraphType, const v1::FieldPath&) override {
    return {};
  }
  GraphType FindGraph(int32_t) override { return v1::GRAPH_TYPE_UNSPECIFIED; }
  Record Get(int32_t) override { return {}; }
  void Increment(const sorrelby::Reports&) override {}
  int32_t Length(GraphType, int32_t) override { return 0; }
  void LinkRecords(GraphType, GraphType, int32_t, const std::vector<int32_t>&) override {}
  Listing ListRecords(const v1::Scope*, int32_t, bool, const std::vector<v1::FieldPath>&,
                      const v1::ListOrder* = nullptr) override {
    // Neither error nor reply, which means nothing to show; ListRecordsWire then succeeds with no
    // bytes.
    return {};
  }
  std::string Name(GraphType, int32_t) override { return {}; }
  int32_t Parent(GraphType, int32_t) override { return 0; }
  void Purge(GraphType) override {}
  // -1 is the refusal that Store defines for a parent that cannot take the record.
  int32_t PutChild(int32_t, const Record&, GraphType) override { return -1; }
  void PutContents(int32_t, MaterialisablePtr) override {}
  std::optional<v1::PreparedFeatureCountResponse> Report(v1::ReportType) override {
    return std::nullopt;
  }
  v1::PreparedFeatureAvailableResponse Reports() override { return {}; }
  void Unlink(GraphType, int32_t, bool) override {}
  void Up(GraphType, int32_t) override {}
  void UpdateField(int32_t, const v1::FieldPath*, bool, const v1::Field&) override {}
  void Vacuum() override {}
  // Succeeds without calling the visitor.
  Error Walk(int32_t, GraphType, const WalkFunc&) override { return {}; }
  Error WalkRead(int32_t, GraphType, const WalkFunc&) override { return {}; }
  // fn is not run; false is the answer for an id outside the table, in line with Size being 0.
  bool Mutate(int32_t, const std::function<void(Record&)>&) override { return false; }
  int32_t Size() override { return 0; }
};

}  // namespace sorrelby::testsupport
