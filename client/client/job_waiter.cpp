/*
 * Follows one job by sending GetStatus, handling the answer and setting a timer for the next poll,
 * so only one call is under way at a time. The Poller is owned by the pending call or timer alone
 * and goes away when the wait ends.
 */
#include "client/job_waiter.h"

#include <QTimer>
#include <memory>

#include "client/call_errors.h"

namespace sorrelby::client {

// The waits after polls 0 to 10 add up to 4 x 100 + 7 x 300 = 2500 ms, after which polling settles
// at one a second.
int pollDelayMs(int n) {
  if (n > 10) return 1000;
  if (n > 3) return 300;
  return 100;
}

namespace {

struct Poller : std::enable_shared_from_this<Poller> {
  RpcClient* client;
  int index;
  QPointer<QObject> context;
  std::function<void(JobResult)> done;
  std::function<void(const pb::GetStatusResponse&)> onWorking;
  double scale;
  int n = 0;

  void poll() {
    if (!context) return;
    pb::GetStatusRequest request;
    request.set_status(index);
    auto self = shared_from_this();
    client->call<pb::GetStatusRequest, pb::GetStatusResponse>(
        &pb::SorrelbyService::Stub::async::GetStatus, request, context.data(),
        [self](Reply<pb::GetStatusResponse> reply) { self->answered(reply); });
  }

  void answered(const Reply<pb::GetStatusResponse>& reply) {
    if (!reply.ok()) {
      done(JobResult{false, plainWords(reply.status), true, QString::fromStdString(reply.status.error_message()), {}});
      return;
    }
    if (reply.response.status() != pb::STATUS_TYPE_WORKING) {
      // Any status other than working ends the wait, but only DONE counts as success.
      done(JobResult{reply.response.status() == pb::STATUS_TYPE_DONE,
                     QString::fromStdString(reply.response.message()), false, {}, reply.response});
      return;
    }
    if (onWorking) onWorking(reply.response);
    // onWorking may have destroyed the context, which the timer below needs.
    if (!context) return;
    const int delay = static_cast<int>(pollDelayMs(n) * scale);
    if (n < 1000000) ++n;  // the schedule is flat from poll 11 on; n only needs to pass it
    auto self = shared_from_this();
    QTimer::singleShot(delay, context.data(), [self] { self->poll(); });
  }
};

}  // namespace

void waitOnResult(RpcClient* client, int index, QObject* context, std::function<void(JobResult)> done,
                  double delayScale, std::function<void(const pb::GetStatusResponse&)> onWorking) {
  auto poller = std::make_shared<Poller>();
  poller->client = client;
  poller->index = index;
  poller->context = context;
  poller->done = std::move(done);
  poller->onWorking = std::move(onWorking);
  poller->scale = delayScale;
  poller->poll();
}

}  // namespace sorrelby::client
