/*
 * Holds the table of commands and the dispatch from a command's name to the function that carries
 * it out. BuildCommands describes operands, options and checks as data, which the parser and the
 * help texts read; Runners maps the same names to functions, and RunStep joins the two. Both
 * tables are built on first use and not changed afterwards, so pointers to a command stay valid
 * while the program runs.
 */
#include "commands.h"

#include <map>

#include "steps.h"

namespace sorrelby::cli {

namespace {

// Shared, so that the option reads alike in the commands that take it. The default named here is
// only text: the parser stores just the options that were given, so changing it does not change
// what a step does.
const OptionInfo kGraph{"graph", "GRAPH", "records of this tree: input (default), output, unlinked or all"};
const OptionInfo kQuery{"query", "QUERY", "only records matching the query, e.g. Extension=pdf or Format=fmt/43"};

// Each entry gives name, summary, details, operands, options and an optional check. Operands are
// the placeholder, the transfer file key, the lowest and highest count and whether they are paths:
// add's {"PATH", "path", 1, -1, true} means one or more paths. The order of the entries is also
// their order in the overview help.
std::vector<Command> BuildCommands() {
  std::vector<Command> c;
  c.push_back({"add", "Add files and folders, with everything below them, to the input tree",
               "Paths are read by the server as they are on disk; symbolic links to folders are\n"
               "reported, not followed.",
               {"PATH", "path", 1, -1, true},
               {{"exclude-system-files", "", "leave out Thumbs.db, .DS_Store, ._* files and the like"}}});
  // A command has room for one check, so CheckAlgorithm must also refuse a bad graph: the parser
  // tests expect `checksum --graph sideways` to fail with the graph's message.
  c.push_back({"checksum", "Compute a checksum of every file",
               "Algorithms: sha256 (default), sha512, sha1, md5, crc, blake2b-256, blake2b-512, xxh64.\n"
               "Files that already carry the algorithm's checksum are skipped.",
               {},
               {{"algorithm", "NAME", "which checksum (default sha256)"}, kGraph, kQuery},
               CheckAlgorithm});
  c.push_back({"identify", "Identify file formats against the bundled PRONOM signatures", "", {}, {kGraph, kQuery},
               CheckScope});
  c.push_back({"uuid", "Give every record a UUID", "", {},
               {{"version", "N", "UUID version 4 (default), 6 or 7"}, kGraph, kQuery}, CheckUuidVersion});
  c.push_back({"unarchive", "Open zip, tar and 7z files and add their entries", "", {}, {kGraph, kQuery},
               CheckScope});
  c.push_back({"fixity", "Re-read files that carry checksums and compare them", "", {}, {kGraph, kQuery},
               CheckScope});
  // The last field of database marks it as a path, so the parser turns `--database sigs` into an
  // absolute one before the step reaches a server that may run in another folder.
  c.push_back({"scan", "Scan every file, archive entries included, for viruses",
               "Uses the ClamAV signatures in the configured database folder (by default\n"
               "/var/lib/clamav, kept up to date by Debian's clamav-freshclam package). Lists each\n"
               "infected file with its signature and then fails, so a transfer stops there.",
               {},
               {{"database", "DIR", "signature database folder to use instead of the configured one", true},
                kGraph, kQuery},
               CheckScope});
  // Takes no kGraph, so `link --graph output` is refused as an unknown option.
  c.push_back({"link", "Link input records, with their folders, into the output tree",
               "Without --query the whole input tree is linked, except files a disk image marks\n"
               "deleted; with it, the matching records (deleted ones too) and the folders that hold them.",
               {},
               {kQuery}});
  // Has its own query entry in place of kQuery, because the option picks the sidecars here and has
  // a default.
  c.push_back({"import", "Import JSON sidecar metadata with an import definition",
               "LABEL names the import definition (default loc). The sidecars are the input files\n"
               "matching --query (default Extension=json); their values go to the files of the same\n"
               "name beside them.",
               {"LABEL", "label", 0, 1},
               {kGraph, {"query", "QUERY", "which files are sidecars (default Extension=json)"}},
               CheckScope});
  // Needs exactly one LABEL: a bare `map` gives "map needs LABEL", while import accepts none.
  c.push_back({"map", "Copy field values with a mapping definition (e.g. loc-opex)", "",
               {"LABEL", "label", 1, 1},
               {kGraph},
               CheckScope});
  c.push_back({"opex", "Add an OPEX metadata sidecar for every output record", "", {}, {}});
  c.push_back({"bagit", "Shape the output tree as a BagIt bag",
               "Every file in the output tree needs a checksum the bag can use (sha256, sha512, sha1,\n"
               "md5, blake2b-256 or blake2b-512): run checksum first.",
               {},
               {}});
  c.push_back({"table", "Add a CSV table of metadata, laid out by a table definition", "",
               {"LABEL", "label", 1, 1}, {}});
  // A NAME=VALUE word does not start with "-", so the parser keeps it whole as an operand and does
  // not split it at the "=".
  c.push_back({"bag-info", "Set bag-info.txt fields on the output, e.g. Source-Organization=...",
               "bag-info.txt lists the fields in the order given. In a transfer file write them as a\n"
               "list, fields = [\"Source-Organization=...\", \"Contact-Name=...\"], to keep that order.",
               {"NAME=VALUE", "fields", 1, -1},
               {},
               CheckBagInfo});
  c.push_back({"output-dir", "Set the folder the output tree is committed to", "", {"DIR", "path", 1, 1, true}, {}});
  c.push_back({"commit", "Write the output tree to the output folder",
               "DIR, when given, sets the output folder first. A folder that already holds files is\n"
               "refused unless --overwrite is given, since files of the same name would be replaced.",
               {"DIR", "path", 0, 1, true},
               {{"overwrite", "", "commit into a folder that is not empty, replacing files of the same name"}}});
  c.push_back({"validate", "Check a BagIt bag on disk: structure, manifests and Payload-Oxum",
               "Works on its own: no earlier step is needed.", {"BAG", "path", 1, 1, true}, {}});
  c.push_back({"save", "Save the whole workspace to a workspace file (.sorrelby)",
               "The file holds every record of both trees with its metadata, so that a later run can\n"
               "go on with `open`. An existing file is replaced only once the new one is complete.",
               {"FILE", "path", 1, 1, true}, {}});
  c.push_back({"open", "Replace the workspace with the one in a workspace file",
               "Records whose files on disk are missing or changed since the save are marked: list\n"
               "them with --query sorrelby:source_check=changed,missing and run fixity before commit.",
               {"FILE", "path", 1, 1, true}, {}});
  c.push_back({"count", "Count the records of a tree", "", {}, {kGraph, kQuery}, CheckScope});
  c.push_back({"report", "Show a prepared report, or which reports have data",
               "Reports: sizes, extensions, modified, duplicates, format-class, mime-type, file-format,\n"
               "multiple-identification, virus-scan. Without NAME: a summary and the reports that\n"
               "have data.",
               {"NAME", "name", 0, 1},
               {},
               CheckReportName});
  c.push_back({"list", "List the records of a tree", "", {}, {kGraph, kQuery}, CheckScope});
  // run has no entry in Runners, so RunStep answers it with a failure.
  c.push_back({"run", "Run the steps of a transfer file against one server",
               "The file is TOML: one [[step]] table per step, in order, each naming its command with\n"
               "do = \"COMMAND\" and giving its options as keys of the same names and its operands\n"
               "under the key shown by `sorrelby-cli COMMAND --help`. Relative paths are read from\n"
               "the file's folder. Every step is checked before the first one runs; the run stops at\n"
               "the first step that fails. Example:\n"
               "\n"
               "  [[step]]\n"
               "  do = \"add\"\n"
               "  path = \"incoming/acc-2024-017\"\n"
               "  exclude-system-files = true\n"
               "\n"
               "  [[step]]\n"
               "  do = \"checksum\"\n"
               "  algorithm = \"sha256\"",
               {"FILE", "", 1, 1, true},
               {}});
  return c;
}

using Runner = Outcome (*)(const Step&, Session&);

// The keys must match the names in BuildCommands letter for letter. A command without an entry
// still parses and shows in the help, but fails when it is run.
const std::map<std::string, Runner>& Runners() {
  static const std::map<std::string, Runner> runners = {
      {"add", RunAdd},           {"checksum", RunChecksum}, {"identify", RunIdentify},
      {"uuid", RunUuid},         {"unarchive", RunUnarchive}, {"fixity", RunFixity},
      {"scan", RunScan},
      {"link", RunLink},         {"import", RunImport},     {"map", RunMap},
      {"opex", RunOpex},         {"bagit", RunBagit},       {"table", RunTable},
      {"bag-info", RunBagInfo},  {"output-dir", RunOutputDir}, {"commit", RunCommit},
      {"validate", RunValidate}, {"count", RunCount},       {"report", RunReport},
      {"list", RunList},         {"save", RunSave},         {"open", RunOpen},
  };
  return runners;
}

}  // namespace

// The list is complete before the first caller sees it, so a pointer into it, such as step.cmd, is
// not upset by the growth in BuildCommands. The first call must come after static initialisation,
// since kGraph and kQuery are built then.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = BuildCommands();
  return commands;
}

// step.cmd must be set. Operands and options are not checked again here, so the step should have
// passed CheckStep before.
Outcome RunStep(const Step& step, Session& session) {
  auto it = Runners().find(step.cmd->name);
  if (it == Runners().end()) return Failed(step.cmd->name + " cannot run here");
  return it->second(step, session);
}

}  // namespace sorrelby::cli
