/*
 * Puts a StorageService living in this process behind the ServiceClient interface, so callers use
 * the same calls they would send to a server. Queries such as describe, isReachable and
 * localTreeFolder are forwarded straight to service_, and chunkSizes answers the sizes fixed at
 * construction. Calls that need an account first resolve the held tokens to a Session and then act
 * on the service's objects for that user. An upload runs createUpload, then putChunk (through
 * appendChunk) and commitUpload (through commit), over uploads_, with claimUpload keeping two
 * calls from writing to or committing one upload at the same time. Batches go item by item through
 * the base class's helpers.
 */
#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "service/ServiceClient.h"
#include "service/StorageService.h"
#include "service/UploadStore.h"

// The service's own objects in this process behind the client interface, answering as the server
// does (the same checks of paths, revisions and quota). The session token is both the access and
// the refresh token: nothing is refreshed, and a session that is gone fails at once with
// invalidSession (sessionEnded told, the tokens dropped).
class EmbeddedServiceClient final : public ServiceClient {
public:
    // Takes shared ownership of the service. chunkSizes() later answers chunkSizes unchanged, the
    // defaulted value included; the service is not asked for it.
    explicit EmbeddedServiceClient(std::shared_ptr<StorageService> service, ServiceWire::ChunkSizes chunkSizes = {});

    // A shared pointer to the same service, so tests and tools can reach its objects next to the
    // client.
    const std::shared_ptr<StorageService>& service() const { return service_; }

    // The service's root stands for its place: it is what messages show and what tells one state's
    // tree from another's.
    QString describe() const override { return service_->root(); }
    bool isReachable() const override { return service_->isReachable(); }
    // Always nearby, because each request here is a function call in the same process.
    bool isNearby() const override { return true; }
    // The user's home folder on this machine, which the engine may sync with directly instead of
    // through the service's calls.
    QString localTreeFolder(const QString& userName) const override { return service_->homeFolder(userName); }

    void setTokens(std::optional<Tokens> tokens) override;
    std::optional<Tokens> tokens() const override;
    void setTokensChanged(std::function<void(const Tokens&)> changed) override;
    void setSessionEnded(std::function<void()> ended) override;

    ServiceResult<Tokens> signIn(const QString& userName, const QString& password) override;
    ServiceResult<ServiceDone> revoke() override;
    ServiceResult<ServiceWire::TokenInfo> tokenInfo() override;

    ServiceResult<ServiceWire::AccountInfo> createAccount(const ServiceWire::NewAccount& account) override;
    ServiceResult<ServiceWire::AccountInfo> account() override;
    ServiceResult<ServiceQuota> quota() override;
    ServiceResult<ServiceDone> importCryptoKey(const QString& key, const QString& password) override;
    ServiceResult<QString> cryptoKey() override;
    // No session check happens here, so the answer is the same with or without tokens, and a
    // session that has ended does not fail this call.
    ServiceResult<ServiceWire::ChunkSizes> chunkSizes() override { return chunkSizes_; }

    ServiceResult<ServiceEntry> entry(const QString& path) override;
    ServiceResult<ServiceDone> tree(const QString& path, const std::function<bool(const ServiceEntry&)>& each, int depth = -1,
                                    const std::atomic<bool>* cancel = nullptr) override;
    ServiceResult<ServiceEntry> download(const QString& path, const std::optional<QString>& revision, std::int64_t offset,
                                         const Sink& sink, const std::atomic<bool>* cancel = nullptr) override;
    ServiceResult<ServiceEntry> makeFolder(const QString& path) override;
    ServiceResult<ServiceDone> remove(const QString& path, const QString& revision) override;
    ServiceResult<ServiceEntry> move(const ServiceWire::MoveRequest& move) override;
    ServiceResult<ServiceChanges> changes(const QString& cursor, std::chrono::milliseconds timeout,
                                          std::stop_token stop = {}) override;

    ServiceResult<ServiceWire::UploadState> createUpload(const ServiceWire::UploadRequest& request) override;
    ServiceResult<ServiceWire::UploadState> uploadStatus(const QString& id) override;
    ServiceResult<ServiceWire::UploadState> putChunk(const QString& id, int fd, std::int64_t offset, std::int64_t length,
                                                     std::int64_t size, const std::atomic<bool>* cancel = nullptr) override;
    ServiceResult<ServiceEntry> commitUpload(const QString& id) override;
    ServiceResult<ServiceDone> removeUpload(const QString& id) override;
    ServiceResult<ServiceEntry> upload(const ServiceWire::UploadRequest& request, int fd, const std::atomic<bool>* cancel = nullptr,
                                       QString* resumeId = nullptr) override;
    // In this process a request costs no more than a call: item by item.
    std::vector<ServiceResult<ServiceEntry>> uploadBatch(const std::vector<ServiceWire::BatchFile>& files,
                                                         const std::atomic<bool>* cancel = nullptr) override {
        // Each file's bytes go into an in-memory descriptor and then through upload, one file
        // after another.
        return uploadEachOf(files, cancel);
    }
    std::vector<ServiceResult<ServiceWire::ServedFile>> downloadBatch(const std::vector<ServiceWire::WantedFile>& files,
                                                                      const std::atomic<bool>* cancel = nullptr) override {
        // Each file is read whole into memory through download, in the order asked.
        return downloadEachOf(files, cancel);
    }
    std::vector<ServiceResult<ServiceDone>> removeBatch(const std::vector<ServiceWire::Removal>& items) override;

    ServiceResult<std::vector<ServiceShare>> shares() override;
    ServiceResult<std::optional<ServiceShare>> share(const QString& path) override;
    ServiceResult<ServiceShare> createShare(const QString& path) override;
    ServiceResult<ServiceShare> updateShare(const QString& path, const ServiceShareChanges& changes) override;
    ServiceResult<ServiceDone> removeShare(const QString& path) override;
    ServiceResult<ServiceShare> addRecipients(const QString& path, const QStringList& addresses) override;

    ServiceResult<std::vector<ServiceBackupRecord>> backups() override;
    ServiceResult<ServiceBackupRecord> backup(const QString& identifier) override;
    ServiceResult<ServiceBackupRecord> beginBackup(const ServiceWire::BackupStart& start) override;
    ServiceResult<std::vector<ServiceBackupItem>> backupItems(const QString& identifier) override;
    ServiceResult<ServiceBackupItem> storeBackupItem(const QString& identifier, ServiceBackupCategory category, const QString& path,
                                                     const QDateTime& modified, int fd, std::int64_t size,
                                                     const std::atomic<bool>* cancel = nullptr) override;
    ServiceResult<ServiceDone> backupItemContent(const QString& identifier, ServiceBackupCategory category, const QString& path,
                                                 const Sink& sink, const std::atomic<bool>* cancel = nullptr) override;
    ServiceResult<ServiceDone> removeBackupItem(const QString& identifier, ServiceBackupCategory category,
                                                const QString& path) override;
    ServiceResult<ServiceBackupRecord> finishBackup(const QString& identifier, const ServiceWire::BackupFinish& finish) override;

private:
    // What session() resolves the token to: the user's name and account, which the file, share and
    // backup calls act on.
    struct Session {
        QString token;
        QString userName;
        QString accountId;
    };
    // The session of the tokens held; a session that is gone drops them and tells sessionEnded.
    ServiceResult<Session> session();
    // Marks the upload as being written to; none while another call writes to it or commits it.
    std::shared_ptr<void> claimUpload(const QString& id);
    // Takes a Session already resolved, so that one lookup serves both the claim and the write.
    ServiceResult<ServiceWire::UploadState> appendChunk(const Session& session, const QString& id, int fd, std::int64_t offset,
                                                        std::int64_t length, const std::atomic<bool>* cancel);
    ServiceResult<ServiceEntry> commit(const Session& session, const QString& id);

    // Const, so the client always talks to the one service it was built with.
    const std::shared_ptr<StorageService> service_;
    const ServiceWire::ChunkSizes chunkSizes_;
    // Keeps the uploads that are open between createUpload and commitUpload or removeUpload.
    UploadStore uploads_;

    // Mutable, so that const members such as tokens() can lock it.
    mutable std::mutex mutex_;
    std::optional<Tokens> tokens_;
    std::function<void(const Tokens&)> tokensChanged_;
    std::function<void()> sessionEnded_;
    // Ids of the uploads currently claimed. As a set, each id is held at most once, so a second
    // claim of the same id is refused.
    std::set<QString> busyUploads_;
};
