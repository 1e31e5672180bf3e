#pragma once
// The definition library: which labels exist for each kind, where their texts live (built into
// the server, or the user's file in the data directory, which wins), reading, writing,
// activation, and the request handlers' entry points.
//
// A user definition is the file LABEL.toml in DATA_DIR/definitions/KIND/. Labels are checked
// (ValidateLabel) before anything is written or activated, so nothing is written outside the
// kind's folder. The sets are guarded by the library's lock; the active lists live in the
// configuration under its own lock, and the library never holds both.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "definitions/checklist.h"
#include "definitions/import_definition.h"
#include "definitions/mapping_definition.h"
#include "definitions/output_definition.h"
#include "definitions/table_definition.h"
#include "definitions/vocab.h"
#include "metadata/meta.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby::definitions {

// Fills the six sets from the built-in files and the user's folders under `dataDir`, then
// drops active labels that no longer name a definition (saving the configuration if any went).
// Call after config::Setup. May be called again to start over (tests).
Error Setup(const std::string& dataDir);

// Every label of a kind, sorted by byte value.
std::vector<std::string> AvailableDefinitions(v1::DefinitionType kind);
// The definition's text: the user's file when the label is local, else the built-in one.
// "no definition found" for a label that is not in the kind's set.
Result<std::string> ReadDefinition(v1::DefinitionType kind, const std::string& label);
// Writes (or replaces, in one step) the user's file for the label and enters it as local.
Error WriteDefinition(v1::DefinitionType kind, const std::string& label, std::string_view bytes);

// Activation. VOCAB: appended to the active list and its trees merged into the schema record
// (or the output root when top-level); the read error is returned, the label stays active.
// IMPORT, TABLE, CHECKLIST, MAPPING: appended to the active list. Others: nothing.
Error Activate(v1::DefinitionType kind, const std::string& label, Store& store);
// Removes the label from the active list; for VOCAB also drops its trees from the store,
// whether or not it was active. Only a refused label gives an error.
Error Deactivate(v1::DefinitionType kind, const std::string& label, Store& store);

// Handlers (ListDefinitions, GetDefinition, PutDefinition).
// The active labels (configuration order) or every available label of the kind.
std::vector<std::string> ListDefinitions(bool active, v1::DefinitionType kind);
// A table or checklist as the wire shows it; empty for other kinds or unreadable labels.
v1::GetDefinitionResponse GetDefinition(v1::DefinitionType kind, const std::string& label);
// Builds a table from the request, writes it under the request's kind and label, activates it.
Error PutDefinition(const v1::PutDefinitionRequest& req, Store& store);

// Typed readers for the jobs: read, then decode (decoding never fails; what cannot be read
// stays empty). The error is ReadDefinition's.
Result<VocabDefinition> ReadVocab(const std::string& label);
Result<ImportDefinition> ReadImport(const std::string& label);
Result<MappingDefinition> ReadMapping(const std::string& label);
Result<TableDefinition> ReadTable(const std::string& label);
Result<ChecklistDefinition> ReadChecklist(const std::string& label);
Result<OutputDefinition> ReadOutput(const std::string& label);

// The metadata trees of the active vocabularies, in activation order, each with its top-level
// flag (true: output root, false: schema record). Labels that cannot be read are skipped.
std::vector<std::pair<bool, Forest>> ActiveVocabularySchemas();
// Merges ActiveVocabularySchemas() into a new store (AddSchema for each).
void LoadActiveVocabularies(Store& store);

}  // namespace sorrelby::definitions
