#pragma once
// The runners behind the commands (private to the command table) and the small helpers they
// share. Each runner sends its step to the server and says how it went.
#include <optional>
#include <string>

#include "command.h"
#include "session.h"

namespace sorrelby::cli {

// Arranging the workspace: steps_workspace.cpp
Outcome RunAdd(const Step&, Session&);
Outcome RunLink(const Step&, Session&);
Outcome RunOutputDir(const Step&, Session&);
Outcome RunBagInfo(const Step&, Session&);
Outcome RunCommit(const Step&, Session&);

// Background jobs: steps_jobs.cpp
Outcome RunChecksum(const Step&, Session&);
Outcome RunIdentify(const Step&, Session&);
Outcome RunUuid(const Step&, Session&);
Outcome RunUnarchive(const Step&, Session&);
Outcome RunFixity(const Step&, Session&);
// steps_scan.cpp
Outcome RunScan(const Step&, Session&);
Outcome RunImport(const Step&, Session&);
Outcome RunMap(const Step&, Session&);
Outcome RunOpex(const Step&, Session&);
Outcome RunBagit(const Step&, Session&);
Outcome RunTable(const Step&, Session&);
Outcome RunValidate(const Step&, Session&);
Outcome RunSave(const Step&, Session&);
Outcome RunOpen(const Step&, Session&);

// Looking at the workspace: steps_reports.cpp
Outcome RunCount(const Step&, Session&);
Outcome RunReport(const Step&, Session&);
Outcome RunList(const Step&, Session&);

// Checks used by the command table.
std::string CheckAlgorithm(const Step&);
std::string CheckUuidVersion(const Step&);
std::string CheckScope(const Step&);
std::string CheckReportName(const Step&);
std::string CheckBagInfo(const Step&);

// The graph named by --graph ("input", "output", "unlinked", "all"); nothing when unset.
std::optional<v1::GraphType> GraphOption(const Step&);
// A scope from --graph and --query.
v1::Scope ScopeOf(const Step&, const std::string& defaultQuery = {});

}  // namespace sorrelby::cli
