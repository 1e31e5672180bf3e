/*
 * Turns a gRPC status into a sentence for the user, chosen by its code alone except where the
 * server's own text is passed on.
 */
#include "client/call_errors.h"

namespace sorrelby::client {

QString plainWords(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::OK: return {};
    case grpc::StatusCode::UNAVAILABLE:
      return QStringLiteral("the server is not running (it may have stopped); restart it from the banner at the top");
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return QStringLiteral("the server did not answer in time; try again in a moment");
    case grpc::StatusCode::CANCELLED:
      return QStringLiteral("the call was cancelled before the server answered; try again");
    // These codes blame the request, so the text goes out unchanged, even when it is empty.
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::NOT_FOUND:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::ALREADY_EXISTS:
    case grpc::StatusCode::OUT_OF_RANGE:
      // The server's own text already says what was wrong with the request.
      return QString::fromStdString(status.error_message());
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return QStringLiteral("the server ran out of room for this request; try a smaller selection");
    // Catches codes such as INTERNAL. The wording relies on the caller also showing the raw text,
    // which waitOnResult hands over as JobResult::detail.
    default: return QStringLiteral("the server could not do this; the details below say why");
  }
}

}  // namespace sorrelby::client
