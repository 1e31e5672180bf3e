/*
 * Calls the server on behalf of the steps and follows background jobs by polling their status.
 * Wait asks again and again until the job leaves the working state, drawing progress in between.
 * Once gInterrupted is set, it sends a cancel and passes over to AfterCancel, which keeps polling
 * until the job has really stopped. Failed calls go through Check, which words them as an Outcome.
 */
#include "session.h"

#include <chrono>
#include <thread>

#include "channel.h"

namespace sorrelby::cli {

std::atomic<bool> gInterrupted{false};

namespace {

constexpr auto kPollDeadline = std::chrono::seconds(10);
constexpr auto kCancelDeadline = std::chrono::seconds(2);

// The first 20 polls are 50 ms apart, about one second in all; after that the gap is 250 ms.
std::chrono::milliseconds PollGap(int n) {
  // Quick at first so that short jobs end quickly, then easy on the server.
  return std::chrono::milliseconds(n < 20 ? 50 : 250);
}

// Copies only the fields the server has set, so that an unknown count stays empty and is not shown
// as 0.
ProgressState StateOf(const v1::GetStatusResponse& r) {
  ProgressState s;
  if (r.has_items_done()) s.itemsDone = r.items_done();
  if (r.has_items_total()) s.itemsTotal = r.items_total();
  if (r.has_bytes_done()) s.bytesDone = r.bytes_done();
  if (r.has_bytes_total()) s.bytesTotal = r.bytes_total();
  s.activity = r.activity();
  return s;
}

}  // namespace

Outcome Failed(std::string error, std::string detail) {
  // Errors are one line, whatever the server's text holds.
  for (char& c : error) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  Outcome out;
  out.ok = false;
  out.error = std::move(error);
  out.detail = std::move(detail);
  return out;
}

Session::Session(const std::string& socketPath, ProgressBar& progress)
    : socket_(socketPath), stub_(v1::SorrelbyService::NewStub(MakeChannel(socketPath))), progress_(progress) {}

// `out` is written only on failure, so after a success the caller's Outcome still holds its
// defaults. The server's own message goes into the detail.
bool Session::Check(const grpc::Status& status, const std::string& what, Outcome* out) const {
  if (status.ok()) return true;
  std::string why;
  switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
      why = "the server at " + socket_ + " is not reachable";
      break;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      why = "the server did not answer in time";
      break;
    case grpc::StatusCode::UNIMPLEMENTED:
      why = "the server does not offer this (it is older than this command line)";
      break;
    case grpc::StatusCode::CANCELLED:
      why = "the request was cancelled";
      break;
    default:
      why = "the server refused the request";
  }
  *out = Failed("cannot " + what + ": " + why, status.error_message());
  return false;
}

Outcome Session::Wait(int32_t index, const std::string& label) {
  for (int n = 0;; ++n) {
    if (gInterrupted) {
      progress_.Clear();
      grpc::ClientContext ctx;
      ctx.set_deadline(std::chrono::system_clock::now() + kCancelDeadline);
      v1::CancelJobRequest request;
      request.set_status(index);
      v1::CancelJobResponse reply;
      // The result is not looked at: the job may have ended meanwhile, and AfterCancel asks for
      // its real state either way.
      stub_->CancelJob(&ctx, request, &reply);
      return AfterCancel(index, label);
    }
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + kPollDeadline);
    v1::GetStatusRequest request;
    request.set_status(index);
    v1::GetStatusResponse reply;
    Outcome out;
    if (!Check(stub_->GetStatus(&ctx, request, &reply), "follow " + label, &out)) {
      progress_.Clear();
      return out;
    }
    switch (reply.status()) {
      case v1::STATUS_TYPE_WORKING:
        progress_.Show(label, StateOf(reply));
        std::this_thread::sleep_for(PollGap(n));
        // Continues the for loop, not the switch, so n grows and PollGap can slow down.
        continue;
      case v1::STATUS_TYPE_DONE: {
        progress_.Clear();
        out.text = label + ": " + (reply.summary().empty() ? "done" : reply.summary());
        // The text falls back to "done" for an empty summary, but the data holds just what the
        // server sent.
        if (reply.has_summary()) out.data["summary"] = reply.summary();
        if (reply.has_items_done()) out.data["items_done"] = reply.items_done();
        if (reply.has_items_skipped()) out.data["items_skipped"] = reply.items_skipped();
        if (reply.has_bytes_done()) out.data["bytes_done"] = reply.bytes_done();
        return out;
      }
      case v1::STATUS_TYPE_FAILED:
        progress_.Clear();
        return Failed(label + ": " + (reply.message().empty() ? "failed" : reply.message()));
      default:
        progress_.Clear();
        return Failed(label + ": the server does not know this job any more");
    }
  }
}

Outcome Session::AfterCancel(int32_t index, const std::string& label) {
  // A job stops between files; until it has, what it did is not known.
  v1::GetStatusResponse reply;
  // Does not look at gInterrupted, which is already set, so further stop signals change nothing.
  // Each call has its deadline, but the loop lasts as long as the job keeps working.
  for (int n = 0;; ++n) {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + kPollDeadline);
    v1::GetStatusRequest request;
    request.set_status(index);
    Outcome out;
    if (!Check(stub_->GetStatus(&ctx, request, &reply), "follow " + label, &out)) {
      // Set even though the job's end is unknown, so that RunSteps exits with the interrupted
      // status rather than a plain failure.
      out.interrupted = true;
      return out;
    }
    if (reply.status() != v1::STATUS_TYPE_WORKING) break;
    std::this_thread::sleep_for(PollGap(n));
  }
  Outcome out;
  // The job beat the cancel, so the outcome stays ok.
  if (reply.status() == v1::STATUS_TYPE_DONE) {
    out.text = label + ": interrupted, but it had already finished: " +
               (reply.summary().empty() ? "done" : reply.summary());
  } else {
    std::string done = std::to_string(reply.items_done());
    if (reply.has_items_total()) done += " of " + std::to_string(reply.items_total());
    // Replaces the whole Outcome, which is why the interrupted mark and the data are filled in
    // afterwards. With 812 done of 2680 the text ends in "cancelled after 812 of 2680 items".
    out = Failed("interrupted: " + label + " was cancelled after " + done + " items");
  }
  out.interrupted = true;
  out.data["cancelled"] = reply.status() != v1::STATUS_TYPE_DONE;
  if (reply.has_items_done()) out.data["items_done"] = reply.items_done();
  if (reply.has_items_total()) out.data["items_total"] = reply.items_total();
  return out;
}

}  // namespace sorrelby::cli
