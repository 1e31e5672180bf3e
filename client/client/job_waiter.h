#pragma once
// Waits for a background job of the server by polling GetStatus on a widening schedule.
// There is no poll limit: checksumming terabytes takes hours, so a job is followed at the
// slowest interval for as long as the server answers that it works. It ends failed only when
// the server says so or cannot be asked any more (gone).
#include <QString>
#include <functional>

#include "client/rpc_client.h"

namespace sorrelby::client {

struct JobResult {
  bool done = false;
  QString message;
  bool callFailed = false;  // GetStatus itself failed (server gone): message says so in plain words
  QString detail;           // the failed call's own text
  pb::GetStatusResponse last;  // the answer that ended the wait (final counters, summary)
};

// Wait after poll n: 100 ms for polls 0-3, 300 ms for 4-10, then 1 s.
int pollDelayMs(int n);

// Polls job `index` until it is no longer working and reports (done, message) to `done` on the
// event loop; nothing is reported if `context` is destroyed first. `delayScale` shortens the
// waits (tests only). `onWorking` sees every answer that says the job still works (its
// progress fields).
void waitOnResult(RpcClient* client, int index, QObject* context, std::function<void(JobResult)> done,
                  double delayScale = 1.0,
                  std::function<void(const pb::GetStatusResponse&)> onWorking = {});

}  // namespace sorrelby::client
