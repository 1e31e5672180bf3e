#pragma once
// sorrelby-cli's commands: what each accepts (for the parser, the transfer file and the help)
// and what each sends to the server. `run` is listed here but carried out by the program itself,
// since it runs other steps.
#include <vector>

#include "command.h"
#include "session.h"

namespace sorrelby::cli {

const std::vector<Command>& Commands();

// Carries out one step (any command but `run`) on the session's server.
Outcome RunStep(const Step& step, Session& session);

}  // namespace sorrelby::cli
