#pragma once
// The gRPC service: each handler reads or changes the store directly, or starts a background
// job and answers with its index at once.
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "server/status_table.h"
#include "sorrelby/v1/sorrelby.grpc.pb.h"
#include "store/graph_history.h"
#include "store/store.h"
#include "workspacefile/workspace_file.h"

namespace sorrelby::server {

// ListRecords is served raw: the store writes the reply's bytes itself, since a whole tree can
// hold a million records; its request and reply on the wire are those of the schema.
class SorrelbyServiceServer final
    : public ::sorrelby::v1::SorrelbyService::WithRawCallbackMethod_ListRecords<
          ::sorrelby::v1::SorrelbyService::Service> {
 public:
  explicit SorrelbyServiceServer(std::unique_ptr<Store> store);

  // The running server, which Shutdown stops.
  void SetServer(grpc::Server* srv) { srv_.store(srv); }
  Store& store() { return *store_; }
  StatusTable& statuses() { return statuses_; }

  using Ctx = grpc::ServerContext;
  grpc::Status About(Ctx*, const v1::AboutRequest*, v1::AboutResponse*) override;
  grpc::Status GetStatus(Ctx*, const v1::GetStatusRequest*, v1::GetStatusResponse*) override;
  grpc::Status PutFilePath(Ctx*, const v1::PutFilePathRequest*,
                           v1::PutFilePathResponse*) override;
  grpc::Status PutJob(Ctx*, const v1::PutJobRequest*, v1::PutJobResponse*) override;
  grpc::Status PutDefinition(Ctx*, const v1::PutDefinitionRequest*,
                             v1::PutDefinitionResponse*) override;
  grpc::Status GetDefinition(Ctx*, const v1::GetDefinitionRequest*,
                             v1::GetDefinitionResponse*) override;
  grpc::Status ListDefinitions(Ctx*, const v1::ListDefinitionsRequest*,
                               v1::ListDefinitionsResponse*) override;
  grpc::Status ActivateDefinition(Ctx*, const v1::ActivateDefinitionRequest*,
                                  v1::ActivateDefinitionResponse*) override;
  grpc::Status DeactivateDefinition(Ctx*, const v1::DeactivateDefinitionRequest*,
                                    v1::DeactivateDefinitionResponse*) override;
  grpc::Status CountRecords(Ctx*, const v1::CountRecordsRequest*,
                            v1::CountRecordsResponse*) override;
  grpc::Status CountFeatures(Ctx*, const v1::CountFeaturesRequest*,
                             v1::CountFeaturesResponse*) override;
  grpc::Status PreparedFeatureCount(Ctx*, const v1::PreparedFeatureCountRequest*,
                                    v1::PreparedFeatureCountResponse*) override;
  grpc::Status PreparedFeatureAvailable(Ctx*, const v1::PreparedFeatureAvailableRequest*,
                                        v1::PreparedFeatureAvailableResponse*) override;
  grpc::ServerUnaryReactor* ListRecords(grpc::CallbackServerContext* ctx,
                                        const grpc::ByteBuffer* request,
                                        grpc::ByteBuffer* response) override;
  grpc::Status GetRecord(Ctx*, const v1::GetRecordRequest*, v1::GetRecordResponse*) override;
  grpc::Status UpdateField(Ctx*, const v1::UpdateFieldRequest*,
                           v1::UpdateFieldResponse*) override;
  grpc::Status LinkRecords(Ctx*, const v1::LinkRecordsRequest*,
                           v1::LinkRecordsResponse*) override;
  grpc::Status EditGraph(Ctx*, const v1::EditGraphRequest*, v1::EditGraphResponse*) override;
  grpc::Status Reset(Ctx*, const v1::ResetRequest*, v1::ResetResponse*) override;
  grpc::Status Shutdown(Ctx*, const v1::ShutdownRequest*, v1::ShutdownResponse*) override;
  grpc::Status CancelJob(Ctx*, const v1::CancelJobRequest*, v1::CancelJobResponse*) override;
  grpc::Status GetVirusScanSettings(Ctx*, const v1::GetVirusScanSettingsRequest*,
                                    v1::VirusScanSettings*) override;
  grpc::Status SetVirusScanSettings(Ctx*, const v1::VirusScanSettings*,
                                    v1::SetVirusScanSettingsResponse*) override;
  grpc::Status WorkspaceFile(Ctx*, const v1::WorkspaceFileRequest*,
                             v1::WorkspaceFileResponse*) override;
  grpc::Status RestoreGraph(Ctx*, const v1::RestoreGraphRequest*,
                            v1::RestoreGraphResponse*) override;
  // The server ends normally: autosave writes what is left, the recovery file goes.
  void CloseFiles();

 private:
  // Runs `edit`; with `keep`, keeps what it changed in the trees and answers its key.
  template <class F>
  std::optional<int32_t> kept(bool keep, F&& edit);
  void editGraph(const v1::EditGraphRequest& req, const std::vector<int32_t>& ids);

  std::atomic<grpc::Server*> srv_{nullptr};
  std::unique_ptr<Store> store_;
  StatusTable statuses_;
  // Saving and opening; only for the memory store (null otherwise).
  std::unique_ptr<wsfile::WorkspaceFiles> files_;
  GraphHistory history_;
  std::mutex keptMu_;  // one kept edit at a time (see UpdateField)
};

}  // namespace sorrelby::server
