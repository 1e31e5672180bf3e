#pragma once
// The command line's conversation with one server: calls with their failures turned into plain
// sentences, and waiting for a background job while drawing its progress. A request to stop
// (Ctrl-C, SIGTERM) cancels the job being waited for.
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <memory>
#include <string>

#include "progress_bar.h"
#include "sorrelby/v1/sorrelby.grpc.pb.h"

namespace sorrelby::cli {

namespace v1 = sorrelby::v1;

// Set by the signal handlers of main; read between polls.
extern std::atomic<bool> gInterrupted;

// What became of a step: shown as a line of text, or merged into its JSON object.
struct Outcome {
  bool ok = true;
  bool interrupted = false;
  std::string text;    // for people, on standard output; may be empty or hold several lines
  std::string error;   // one plain line when !ok
  std::string detail;  // the transport's own text, shown with --verbose
  bool textOnFailure = false;  // `text` explains the failure (a list of findings): show it too
  nlohmann::json data = nlohmann::json::object();  // members of the step's JSON object
};

Outcome Failed(std::string error, std::string detail = {});

class Session {
 public:
  Session(const std::string& socketPath, ProgressBar& progress);
  v1::SorrelbyService::Stub& stub() { return *stub_; }

  // True when the call succeeded; otherwise fills `out` with a sentence about `what`.
  bool Check(const grpc::Status& status, const std::string& what, Outcome* out) const;

  // Waits for job `index` and turns its end into an outcome: the job's summary (or "done") on
  // success, its message on failure. `label` heads the progress line and the text.
  // On a request to stop, the job is cancelled and then waited for, so that the outcome says
  // what it did: finished after all, or stopped after so many items ("items_done" in data).
  Outcome Wait(int32_t index, const std::string& label);

 private:
  Outcome AfterCancel(int32_t index, const std::string& label);

  std::string socket_;
  std::unique_ptr<v1::SorrelbyService::Stub> stub_;
  ProgressBar& progress_;
};

}  // namespace sorrelby::cli
