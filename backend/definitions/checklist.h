#pragma once
// Checklists: the guided steps of a transfer, each of which may start a job.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::definitions {

struct ChecklistStep {
  bool Depends = false;  // may only be done after the steps before it
  std::string Label;
  std::string Help;    // empty: none
  std::string Action;  // job name (exact, lower case); empty: the user acts alone
};

struct ChecklistDefinition {
  std::vector<ChecklistStep> Steps;

  // Decoded without a pre-pass; a decoding error leaves the checklist empty.
  static ChecklistDefinition FromBytes(std::string_view text);
  std::string ToBytes() const;
  v1::GetDefinitionResponse AsResponse() const;
};

v1::ChecklistItem asCheckListItem(const ChecklistStep& step);
// The job a checklist action names; nothing for any other text.
std::optional<v1::JobType> ChecklistJob(std::string_view action);

}  // namespace sorrelby::definitions
