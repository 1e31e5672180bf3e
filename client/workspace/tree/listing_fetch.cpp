/*
 * Sends one call and carries its answer over three threads: gRPC's callback, a pool worker that
 * decodes, and the application's event loop, where done runs. The shared Pending keeps everything
 * the call uses alive until the last step that needs it.
 */
#include "workspace/tree/listing_fetch.h"

#include <QPointer>
#include <QThreadPool>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include "workspace/tree/listing_decoder.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

void fetchListing(client::RpcClient* rpc, const pb::ListRecordsRequest& request, QObject* context,
                  std::function<void(ListingResult)> done) {
  rpc->countCall(pb::ListRecordsRequest::descriptor()->name());
  // gRPC uses the context, the request and the response buffer until its callback runs, so they
  // cannot be locals of this function; the callback's copy of the pointer holds them.
  struct Pending {
    grpc::ClientContext context;
    pb::ListRecordsRequest request;
    grpc::ByteBuffer response;
    std::unique_ptr<grpc::TemplatedGenericStub<pb::ListRecordsRequest, grpc::ByteBuffer>> stub;
  };
  auto pending = std::make_shared<Pending>();
  pending->request = request;
  pending->stub =
      std::make_unique<grpc::TemplatedGenericStub<pb::ListRecordsRequest, grpc::ByteBuffer>>(rpc->channel());
  QPointer<QObject> guard(context);
  // Called from gRPC's thread or a worker. The guard is tested only inside the queued call, so a
  // context destroyed while the result waits still drops it. Without an application object the
  // result is dropped at once.
  auto deliver = [guard, done](ListingResult result) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [guard, done, result = std::move(result)]() mutable {
          if (guard && done) done(std::move(result));
        },
        Qt::QueuedConnection);
  };
  pending->stub->UnaryCall(
      &pending->context, "/sorrelby.v1.SorrelbyService/ListRecords", grpc::StubOptions(), &pending->request,
      &pending->response, [pending, deliver](grpc::Status status) {
        if (!status.ok()) return deliver(ListingResult{nullptr, QString::fromStdString(status.error_message())});
        // Decode on a worker, not on gRPC's callback thread.
        QThreadPool::globalInstance()->start([pending, deliver] {
          ListingResult result;
          grpc::ProtoBufferReader reader(&pending->response);
          result.snapshot = decodeListing(reader, &result.error);
          // Frees the raw bytes before the result is queued, rather than when the last holder of
          // pending goes.
          pending->response.Clear();
          deliver(std::move(result));
        });
      });
}

}  // namespace sorrelby::workspace
