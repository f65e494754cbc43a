/*
 * Gives the client interface an in-process form that calls a StorageService directly instead of
 * going over the network. The client keeps its tokens and callbacks under one mutex. Almost every
 * call first turns the held access token into a Session through session(), then checks the user
 * path, then hands the work to a UserTree over the user's home folder, to the upload store, or to
 * a ShareStore or BackupStore built for that call. File bytes move through file descriptors:
 * copyRange writes part of a caller's descriptor into an upload or staging file, and readAll
 * streams a stored file to a sink. Calls that write to or finish an upload first claim its id
 * through claimUpload, so that only one of them works on an upload at a time.
 */
#include "service/EmbeddedServiceClient.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "service/BackupStore.h"
#include "service/ShareStore.h"
#include "service/UserTree.h"

namespace {

// Size of the buffer that copyRange and readAll each allocate, and the most bytes any single pread
// asks for: 1 << 20, which is 1 MiB.
constexpr std::size_t copyChunk = 1 << 20;
// Size hint passed to the walk's next() for each batch of encoded listing lines.
constexpr std::size_t treeBatchBytes = 64 * 1024;

// A cancel is reported as a storage failure with the reason "cancelled". upload()'s fail handler
// therefore discards the upload on a cancel, because it keeps an upload only after noConnection or
// timeout.
ServiceFailure cancelled() { return {ServiceError::storageFailure, QStringLiteral("cancelled")}; }
// A null flag means the operation cannot be cancelled.
bool isCancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

ServiceFailure pathFailure(const QString& why) { return {ServiceError::invalidPath, why}; }

// Copies `length` bytes of `from` at `offset` (pread) to `to`; none, or why it stopped.
std::optional<ServiceFailure> copyRange(int from, std::int64_t offset, std::int64_t length, int to,
                                        const std::atomic<bool>* cancel) {
    std::vector<char> buffer(copyChunk);
    while (length > 0) {
        if (isCancelled(cancel)) return cancelled();
        // Each read asks for min(length, copyChunk) bytes. For example, 2.5 MiB is read as 1 MiB,
        // 1 MiB and then 0.5 MiB. pread reads at an explicit offset, so the source's file position
        // is never used, while the writes go wherever the destination's position stands.
        const ssize_t got = ::pread(from, buffer.data(), std::size_t(std::min<std::int64_t>(length, copyChunk)), offset);
        // A read interrupted by a signal is retried at the same offset.
        if (got < 0 && errno == EINTR) continue;
        // A return of zero means the source ended before `length` bytes were read. That counts as
        // a failure, so a short source never leaves a silently short copy.
        if (got <= 0) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("The source cannot be read.")};
        // write may store fewer bytes than asked, so the rest of the buffer is written until every
        // byte read has been stored.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer.data() + written, std::size_t(got - written));
            if (put < 0 && errno == EINTR) continue;
            // A full disk or an exceeded quota is reported as insufficientStorage, so the caller
            // can tell running out of room from other write errors.
            if (put < 0)
                return ServiceFailure{errno == ENOSPC || errno == EDQUOT ? ServiceError::insufficientStorage : ServiceError::storageFailure,
                                      QStringLiteral("The bytes could not be stored.")};
            written += put;
        }
        // The offset and the remaining length move forward only after the whole read has been
        // written.
        offset += got;
        length -= got;
    }
    return std::nullopt;
}

// Hands `fd`'s bytes from `offset` on to `sink`.
std::optional<ServiceFailure> readAll(int fd, std::int64_t offset, const ServiceClient::Sink& sink, const std::atomic<bool>* cancel) {
    // Unlike copyRange, readAll has no length limit. It reads until end of file, and an offset at
    // or past the end gives the sink nothing and succeeds.
    std::vector<char> buffer(copyChunk);
    for (;;) {
        if (isCancelled(cancel)) return cancelled();
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("The file cannot be read.")};
        // End of file is the only way this loop ends without a failure.
        if (got == 0) return std::nullopt;
        // A sink that returns false stops the read, and that stop is reported as a storage
        // failure.
        if (!sink(buffer.data(), std::size_t(got)))
            return ServiceFailure{ServiceError::storageFailure, QStringLiteral("The bytes could not be taken.")};
        offset += got;
    }
}

// A backup item's path as the server takes it: a user path that names something.
std::optional<ServiceFailure> itemPathProblem(const QString& path) {
    if (auto why = ServiceWire::checkUserPath(path)) return pathFailure(*why);
    // The empty path is refused here even after it has passed the general user-path check, so
    // every backup item names a non-empty path.
    if (path.isEmpty()) return pathFailure(QStringLiteral("An item needs a path."));
    return std::nullopt;
}

// Runs `call` only when the path passes checkUserPath. Otherwise it returns that check's reason as
// an invalidPath failure of the same result type.
template <typename T>
ServiceResult<T> withPath(const QString& path, const std::function<ServiceResult<T>()>& call) {
    if (auto why = ServiceWire::checkUserPath(path)) return pathFailure(*why);
    return call();
}

}  // namespace

// uploads_ is built from *service_, so the service handed in must not be null.
EmbeddedServiceClient::EmbeddedServiceClient(std::shared_ptr<StorageService> service, ServiceWire::ChunkSizes chunkSizes)
    : service_(std::move(service)), chunkSizes_(chunkSizes), uploads_(*service_) {}

// ---- tokens

void EmbeddedServiceClient::setTokens(std::optional<Tokens> tokens) {
    // mutex_ guards the tokens, both callbacks and the set of busy uploads.
    std::lock_guard lock(mutex_);
    tokens_ = std::move(tokens);
}

std::optional<ServiceClient::Tokens> EmbeddedServiceClient::tokens() const {
    // Hands back a copy, so the caller can use it after the lock is released.
    std::lock_guard lock(mutex_);
    return tokens_;
}

void EmbeddedServiceClient::setTokensChanged(std::function<void(const Tokens&)> changed) {
    std::lock_guard lock(mutex_);
    tokensChanged_ = std::move(changed);
}

// The callback is run by session() when the held tokens turn out to be invalid. It is not run by
// revoke().
void EmbeddedServiceClient::setSessionEnded(std::function<void()> ended) {
    std::lock_guard lock(mutex_);
    sessionEnded_ = std::move(ended);
}

// Validates the held access token with the service on every call. It yields the token, user name
// and account id that the other methods need.
ServiceResult<EmbeddedServiceClient::Session> EmbeddedServiceClient::session() {
    const auto held = tokens();
    if (!held) return ServiceFailure{ServiceError::invalidSession, QStringLiteral("A valid access token is needed.")};
    auto account = service_->validateSession(held->accessToken);
    if (account) return Session{held->accessToken, account.value().userName, account.value().accountId};
    // Only an invalidSession answer ends the session. Any other failure leaves the tokens in place
    // and is simply returned.
    if (account.error() == ServiceError::invalidSession) {
        std::function<void()> ended;
        {
            std::lock_guard lock(mutex_);
            // Only the first caller that finds these tokens dead ends the session.
            if (tokens_ == held) {
                tokens_.reset();
                ended = sessionEnded_;
            }
        }
        // The callback runs after the lock has been released, so it does not hold mutex_ while it
        // runs.
        if (ended) ended();
    }
    // The validation failure is returned even when this call has ended the session.
    return account.failure();
}

ServiceResult<ServiceClient::Tokens> EmbeddedServiceClient::signIn(const QString& userName, const QString& password) {
    auto signedIn = service_->signIn(userName, password);
    if (!signedIn) return signedIn.failure();
    // The single session token fills both fields of Tokens, because there is no separate refresh
    // token.
    const Tokens tokens{signedIn.value().token, signedIn.value().token};
    // setTokens only stores the tokens. The tokens-changed callback is not invoked on this path.
    setTokens(tokens);
    return tokens;
}

ServiceResult<ServiceDone> EmbeddedServiceClient::revoke() {
    std::optional<Tokens> held;
    {
        std::lock_guard lock(mutex_);
        // The tokens are cleared before the service is asked to revoke them. Other calls therefore
        // see the client as signed out even if revocation then fails.
        held = std::exchange(tokens_, std::nullopt);
    }
    // With no tokens held there is nothing to revoke, and the call counts as done.
    if (!held) return ServiceDone{};
    auto revoked = service_->revokeSession(held->accessToken);
    // A session that already ended is as good as one ended now.
    if (!revoked && revoked.error() != ServiceError::invalidSession) return revoked.failure();
    return ServiceDone{};
}

ServiceResult<ServiceWire::TokenInfo> EmbeddedServiceClient::tokenInfo() {
    auto s = session();
    if (!s) return s.failure();
    // The session itself is the access token; it is never refreshed, so it lasts as long as the session.
    return ServiceWire::TokenInfo{s.value().userName, s.value().accountId, service_->defaultSessionLifetimeSeconds,
                                  QString::fromLatin1(ServiceWire::scope)};
}

// ---- account

namespace {
// Takes the account by value, so clearing the key leaves the caller's copy untouched.
ServiceWire::AccountInfo infoOf(ServiceAccount account) {
    ServiceWire::AccountInfo info;
    // Whether a key exists is recorded before the key is cleared.
    info.hasCryptoKey = !account.cryptoKey.isEmpty();
    // The key never leaves the service, here as across the network.
    account.cryptoKey.clear();
    info.account = std::move(account);
    return info;
}
}  // namespace

// Needs no session, because the account does not exist yet.
ServiceResult<ServiceWire::AccountInfo> EmbeddedServiceClient::createAccount(const ServiceWire::NewAccount& account) {
    auto made = service_->createAccount(account.userName, account.mailAddress, account.password);
    if (!made) return made.failure();
    return infoOf(made.value());
}

ServiceResult<ServiceWire::AccountInfo> EmbeddedServiceClient::account() {
    auto s = session();
    if (!s) return s.failure();
    auto found = service_->account(s.value().userName);
    if (!found) return found.failure();
    return infoOf(found.value());
}

ServiceResult<ServiceQuota> EmbeddedServiceClient::quota() {
    auto s = session();
    if (!s) return s.failure();
    return service_->quotaOfUser(s.value().userName);
}

ServiceResult<ServiceDone> EmbeddedServiceClient::importCryptoKey(const QString& key, const QString& password) {
    auto s = session();
    if (!s) return s.failure();
    // Importing takes the session token rather than the user name.
    return service_->importCryptoKey(s.value().token, key, password);
}

ServiceResult<QString> EmbeddedServiceClient::cryptoKey() {
    auto s = session();
    if (!s) return s.failure();
    return ServiceWire::storedCryptoKey(service_->account(s.value().userName));
}

// ---- files

ServiceResult<ServiceEntry> EmbeddedServiceClient::entry(const QString& path) {
    auto s = session();
    if (!s) return s.failure();
    // Each call builds a fresh UserTree over the user's home folder, and the tree is only touched
    // once the path has passed its check.
    return withPath<ServiceEntry>(path, [&] { return UserTree(service_->homeFolder(s.value().userName)).entry(path); });
}

// Passes each entry to `each` until the callback returns false. That stop ends the walk with
// success, not a failure.
ServiceResult<ServiceDone> EmbeddedServiceClient::tree(const QString& path, const std::function<bool(const ServiceEntry&)>& each,
                                                       int depth, const std::atomic<bool>* cancel) {
    auto s = session();
    if (!s) return s.failure();
    if (auto why = ServiceWire::checkUserPath(path)) return pathFailure(*why);
    auto walk = UserTree(service_->homeFolder(s.value().userName)).walk(path, depth);
    if (!walk) return walk.failure();
    // The listing goes through the wire's lines, so that it reads as the server's does.
    while (auto batch = walk.value()->next(treeBatchBytes)) {
        for (const QByteArray& line : batch->split('\n')) {
            if (line.isEmpty()) continue;
            // Cancellation is checked before each entry, not only once per batch.
            if (isCancelled(cancel)) return cancelled();
            const auto found = ServiceWire::decodeEntryLine(line);
            if (!found) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("The listing cannot be read.")};
            if (!each(*found)) return ServiceDone{};
        }
    }
    return ServiceDone{};
}

ServiceResult<ServiceEntry> EmbeddedServiceClient::download(const QString& path, const std::optional<QString>& revision,
                                                            std::int64_t offset, const Sink& sink, const std::atomic<bool>* cancel) {
    auto s = session();
    if (!s) return s.failure();
    if (auto why = ServiceWire::checkUserPath(path)) return pathFailure(*why);
    auto opened = UserTree(service_->homeFolder(s.value().userName)).openFile(path);
    if (!opened) return opened.failure();
    const ServiceEntry entry = opened.value().entry;
    // The revision is compared before any byte reaches the sink.
    if (revision && *revision != entry.revision())
        return ServiceFailure{ServiceError::revisionMismatch, QStringLiteral("The file has changed since it was last seen.")};
    // Offset 0 is always accepted, even for an empty file, but a positive offset must be less than
    // the size. For a 10-byte file, 9 is accepted and 10 is refused.
    if (offset < 0 || (offset > 0 && offset >= entry.size))
        return ServiceFailure{ServiceError::invalidRequest, QStringLiteral("The range lies beyond the file.")};
    // The bytes come from the descriptor opened above, and the entry that is returned is the one
    // read when the file was opened.
    if (auto stopped = readAll(opened.value().fd.get(), offset, sink, cancel)) return *stopped;
    return entry;
}

ServiceResult<ServiceEntry> EmbeddedServiceClient::makeFolder(const QString& path) {
    auto s = session();
    if (!s) return s.failure();
    return withPath<ServiceEntry>(path, [&] { return UserTree(service_->homeFolder(s.value().userName)).makeFolder(path); });
}

ServiceResult<ServiceDone> EmbeddedServiceClient::remove(const QString& path, const QString& revision) {
    auto s = session();
    if (!s) return s.failure();
    return withPath<ServiceDone>(path, [&] { return UserTree(service_->homeFolder(s.value().userName)).remove(path, revision); });
}

// Returns one outcome per item, in the order the items were given.
std::vector<ServiceResult<ServiceDone>> EmbeddedServiceClient::removeBatch(const std::vector<ServiceWire::Removal>& items) {
    auto s = session();
    // Without a session, every item gets the same session failure.
    if (!s) return std::vector<ServiceResult<ServiceDone>>(items.size(), s.failure());
    // A path refused here keeps its place among the outcomes; the rest go in one batch.
    std::vector<ServiceWire::Removal> valid;
    std::vector<ServiceResult<ServiceDone>> outcomes;
    outcomes.reserve(items.size());
    for (const ServiceWire::Removal& item : items) {
        if (auto why = ServiceWire::checkUserPath(item.path)) {
            outcomes.emplace_back(pathFailure(*why));
            continue;
        }
        valid.push_back(item);
        // The success placeholder marks an item whose real outcome comes from removeAll.
        outcomes.emplace_back(ServiceDone{});
    }
    auto removed = UserTree(service_->homeFolder(s.value().userName)).removeAll(valid);
    // Walks removeAll's results in order, one for each placeholder. For items A (refused), B and
    // C, the outcomes start as [fail, done, done] and valid is [B, C]; B then gets removed[0] and
    // C gets removed[1].
    for (std::size_t i = 0, next = 0; i < items.size(); ++i)
        if (outcomes[i]) outcomes[i] = std::move(removed[next++]);
    return outcomes;
}

ServiceResult<ServiceEntry> EmbeddedServiceClient::move(const ServiceWire::MoveRequest& move) {
    auto s = session();
    if (!s) return s.failure();
    return UserTree(service_->homeFolder(s.value().userName)).move(move.from, move.to, move.revision);
}

ServiceResult<ServiceChanges> EmbeddedServiceClient::changes(const QString& cursor, std::chrono::milliseconds timeout,
                                                             std::stop_token stop) {
    auto s = session();
    if (!s) return s.failure();
    // A negative timeout becomes zero, and one above the wire's maximum is cut down to that
    // maximum.
    timeout = std::clamp(timeout, std::chrono::milliseconds(0), std::chrono::milliseconds(ServiceWire::maximumChangesTimeoutMs));
    auto found = service_->changesOfUser(s.value().userName, cursor, timeout, stop);
    // A wait that was stopped and found no paths and no reset is reported as a timeout, so it
    // cannot be mistaken for a finished wait that found nothing.
    if (found && stop.stop_requested() && found.value().paths.isEmpty() && !found.value().reset)
        return ServiceFailure{ServiceError::timeout, QStringLiteral("Stopped waiting for changes.")};
    return found;
}

// ---- uploads

std::shared_ptr<void> EmbeddedServiceClient::claimUpload(const QString& id) {
    // Its destructor releases the id. The Claim keeps a raw pointer to the client, so the client
    // must outlive every handle it gives out.
    struct Claim {
        EmbeddedServiceClient* client;
        QString id;
        ~Claim() {
            std::lock_guard lock(client->mutex_);
            client->busyUploads_.erase(id);
        }
    };
    {
        std::lock_guard lock(mutex_);
        // Inserting fails when the id is already busy. The caller then gets null and treats the
        // upload as taken.
        if (!busyUploads_.insert(id).second) return nullptr;
    }
    // The handle is shared and its type hidden. The id stays busy until the last copy of the
    // handle is destroyed.
    return std::shared_ptr<Claim>(new Claim{this, id});
}

ServiceResult<ServiceWire::UploadState> EmbeddedServiceClient::createUpload(const ServiceWire::UploadRequest& request) {
    auto s = session();
    if (!s) return s.failure();
    auto made = uploads_.begin(s.value().userName, UserTree(service_->homeFolder(s.value().userName)), request);
    if (!made) return made.failure();
    // A new upload starts at offset 0 and tells the caller the chunk size it should use.
    return ServiceWire::UploadState{made.value().id, 0, request.size, chunkSizes_.chunkSize};
}

ServiceResult<ServiceWire::UploadState> EmbeddedServiceClient::uploadStatus(const QString& id) {
    auto s = session();
    if (!s) return s.failure();
    auto found = uploads_.find(s.value().userName, id);
    if (!found) return found.failure();
    // A status reply carries only the offset and the size, so the id and the chunk size stay empty
    // or zero.
    return ServiceWire::UploadState{{}, found.value().offset, found.value().request.size, 0};
}

ServiceResult<ServiceWire::UploadState> EmbeddedServiceClient::appendChunk(const Session& session, const QString& id, int fd,
                                                                           std::int64_t offset, std::int64_t length,
                                                                           const std::atomic<bool>* cancel) {
    // The chunk size is checked before claiming or looking up the upload.
    if (length > chunkSizes_.maximumChunkSize)
        return ServiceFailure{ServiceError::tooLarge, QStringLiteral("A chunk has at most %1 bytes.").arg(chunkSizes_.maximumChunkSize)};
    // The claim is taken first, but a failed claim is reported only after the lookup and the range
    // check. An unknown upload or a bad range is therefore reported ahead of a busy one.
    auto claim = claimUpload(id);
    auto upload = uploads_.find(session.userName, id);
    if (!upload) return upload.failure();
    // For an upload of 100 bytes, offset 90 with length 20 gives 110, which is refused, while
    // length 10 is accepted.
    if (length < 0 || offset + length > upload.value().request.size)
        return ServiceFailure{ServiceError::invalidRequest, QStringLiteral("A chunk needs to lie within the upload's size.")};
    // Another call moving the offset, or a chunk that does not start where the upload stands.
    if (!claim || offset != upload.value().offset)
        return ServiceFailure{ServiceError::uploadOffset, QStringLiteral("The upload stands elsewhere.")};
    // The bytes are appended to the upload's file. The check that the chunk starts at the upload's
    // offset is what makes appending put them in the right place.
    auto out = uploads_.openForAppend(session.userName, id);
    if (!out) return out.failure();
    // The source descriptor is read at the same offset as the upload, so it must hold the whole
    // file, not just this chunk.
    if (auto stopped = copyRange(fd, offset, length, out.value().get(), cancel)) return *stopped;
    // The reply reports only the new offset, which is the end of this chunk.
    return ServiceWire::UploadState{{}, offset + length, 0, 0};
}

ServiceResult<ServiceWire::UploadState> EmbeddedServiceClient::putChunk(const QString& id, int fd, std::int64_t offset,
                                                                        std::int64_t length, std::int64_t size,
                                                                        const std::atomic<bool>* cancel) {
    auto s = session();
    if (!s) return s.failure();
    auto upload = uploads_.find(s.value().userName, id);
    if (!upload) return upload.failure();
    // The size the caller declares must match the size the upload was created with.
    if (size != upload.value().request.size)
        return ServiceFailure{ServiceError::invalidRequest, QStringLiteral("A chunk needs to lie within the upload's size.")};
    return appendChunk(s.value(), id, fd, offset, length, cancel);
}

ServiceResult<ServiceEntry> EmbeddedServiceClient::commit(const Session& session, const QString& id) {
    // The claim makes a commit wait out no chunk: while an append holds the id, the commit is
    // refused.
    auto claim = claimUpload(id);
    if (!claim) return ServiceFailure{ServiceError::uploadOffset, QStringLiteral("A chunk of the upload is still being written.")};
    UserTree tree(service_->homeFolder(session.userName));
    return uploads_.commit(session.userName, id, tree);
}

ServiceResult<ServiceEntry> EmbeddedServiceClient::commitUpload(const QString& id) {
    auto s = session();
    if (!s) return s.failure();
    return commit(s.value(), id);
}

ServiceResult<ServiceDone> EmbeddedServiceClient::removeUpload(const QString& id) {
    auto s = session();
    if (!s) return s.failure();
    auto claim = claimUpload(id);
    if (!claim) return ServiceFailure{ServiceError::uploadOffset, QStringLiteral("A chunk of the upload is being written.")};
    return uploads_.remove(s.value().userName, id);
}

// Sends a whole file in chunks of the configured size and then commits it. A non-null resumeId
// carries the upload's id between calls.
ServiceResult<ServiceEntry> EmbeddedServiceClient::upload(const ServiceWire::UploadRequest& request, int fd,
                                                          const std::atomic<bool>* cancel, QString* resumeId) {
    auto s = session();
    if (!s) return s.failure();
    const QString& user = s.value().userName;
    // An upload kept from an earlier call goes on where it stands, when it is still this one.
    std::optional<UploadStore::Upload> upload;
    if (resumeId && !resumeId->isEmpty())
        if (auto found = uploads_.find(user, *resumeId); found && found.value().request == request) upload = found.value();
    if (!upload) {
        auto made = uploads_.begin(user, UserTree(service_->homeFolder(user)), request);
        if (!made) return made.failure();
        upload = made.value();
    }
    // The id is handed out before any chunk is sent, so an interrupted call still leaves the
    // caller able to resume.
    if (resumeId) *resumeId = upload->id;
    const auto fail = [&](const ServiceFailure& failure) -> ServiceResult<ServiceEntry> {
        // After a lost connection or a timeout the upload and its id are kept for a later call to
        // resume. Any other failure, including a cancel, removes the upload and clears the id.
        if (failure.error != ServiceError::noConnection && failure.error != ServiceError::timeout) {
            (void)uploads_.remove(user, upload->id);
            if (resumeId) resumeId->clear();
        }
        return failure;
    };
    for (std::int64_t at = upload->offset; at < request.size;) {
        // For a 10 MiB file with 4 MiB chunks, the chunks are 4, 4 and 2 MiB.
        const std::int64_t length = std::min(chunkSizes_.chunkSize, request.size - at);
        auto put = appendChunk(s.value(), upload->id, fd, at, length, cancel);
        if (!put) return fail(put.failure());
        // The next chunk starts at the offset that appendChunk reports.
        at = put.value().offset;
    }
    // A file of size zero skips the loop and is committed straight away.
    auto placed = commit(s.value(), upload->id);
    if (!placed) return fail(placed.failure());
    // After a successful commit there is nothing left to resume, so the id is cleared.
    if (resumeId) resumeId->clear();
    return placed;
}

// ---- shares

ServiceResult<std::vector<ServiceShare>> EmbeddedServiceClient::shares() {
    auto s = session();
    if (!s) return s.failure();
    // Share calls identify the user by the session token and build a ShareStore from the shared
    // service on every call.
    return ShareStore(service_).shares(s.value().token);
}

ServiceResult<std::optional<ServiceShare>> EmbeddedServiceClient::share(const QString& path) {
    auto s = session();
    if (!s) return s.failure();
    return withPath<std::optional<ServiceShare>>(
        path, [&] { return ShareStore(service_).share(s.value().token, ShareStore::itemOfUserPath(path)); });
}

ServiceResult<ServiceShare> EmbeddedServiceClient::createShare(const QString& path) {
    auto s = session();
    if (!s) return s.failure();
    return withPath<ServiceShare>(
        path, [&] { return ShareStore(service_).createShare(s.value().token, ShareStore::itemOfUserPath(path)); });
}

ServiceResult<ServiceShare> EmbeddedServiceClient::updateShare(const QString& path, const ServiceShareChanges& changes) {
    auto s = session();
    if (!s) return s.failure();
    return withPath<ServiceShare>(
        path, [&] { return ShareStore(service_).updateShare(s.value().token, ShareStore::itemOfUserPath(path), changes); });
}

ServiceResult<ServiceDone> EmbeddedServiceClient::removeShare(const QString& path) {
    auto s = session();
    if (!s) return s.failure();
    return withPath<ServiceDone>(
        path, [&] { return ShareStore(service_).removeShare(s.value().token, ShareStore::itemOfUserPath(path)); });
}

ServiceResult<ServiceShare> EmbeddedServiceClient::addRecipients(const QString& path, const QStringList& addresses) {
    auto s = session();
    if (!s) return s.failure();
    return withPath<ServiceShare>(
        path, [&] { return ShareStore(service_).addRecipients(s.value().token, ShareStore::itemOfUserPath(path), addresses); });
}

// ---- backups

ServiceResult<std::vector<ServiceBackupRecord>> EmbeddedServiceClient::backups() {
    auto s = session();
    if (!s) return s.failure();
    // BackupStore is built from a reference to the service on each call.
    return BackupStore(*service_).backups(s.value().userName);
}

ServiceResult<ServiceBackupRecord> EmbeddedServiceClient::backup(const QString& identifier) {
    auto s = session();
    if (!s) return s.failure();
    return BackupStore(*service_).backup(s.value().userName, identifier);
}

ServiceResult<ServiceBackupRecord> EmbeddedServiceClient::beginBackup(const ServiceWire::BackupStart& start) {
    auto s = session();
    if (!s) return s.failure();
    return BackupStore(*service_).beginBackup(s.value().userName, start.name, start.deviceId, start.deviceName, start.operatingSystem);
}

ServiceResult<std::vector<ServiceBackupItem>> EmbeddedServiceClient::backupItems(const QString& identifier) {
    auto s = session();
    if (!s) return s.failure();
    return BackupStore(*service_).items(s.value().userName, identifier);
}

ServiceResult<ServiceBackupItem> EmbeddedServiceClient::storeBackupItem(const QString& identifier, ServiceBackupCategory category,
                                                                        const QString& path, const QDateTime& modified, int fd,
                                                                        std::int64_t size, const std::atomic<bool>* cancel) {
    auto s = session();
    if (!s) return s.failure();
    // Backup items have a stricter path rule than files, so they are checked with itemPathProblem
    // instead of withPath.
    if (auto problem = itemPathProblem(path)) return *problem;
    const QString& user = s.value().userName;
    BackupStore store(*service_);
    // The backup must exist before any room is checked or any staging file is made.
    if (auto record = store.backup(user, identifier); !record) return record.failure();
    auto room = uploads_.room(user);
    if (!room) return room.failure();
    // A size equal to the remaining room is accepted, and one byte more is refused before any byte
    // is copied.
    if (size > room.value())
        return ServiceFailure{ServiceError::insufficientStorage, QStringLiteral("The item does not fit into the account's storage.")};
    // Staged beside the uploads and renamed into place whole: the earlier copy stays until then.
    auto staging = uploads_.newStagingFile(user);
    if (!staging) return staging.failure();
    const QString staged = staging.value();
    // The file is opened without O_CREAT, so this relies on newStagingFile having created it.
    // O_NOFOLLOW refuses to open it if it is a symbolic link.
    UniqueFd out(::open(QFile::encodeName(staged).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    std::optional<ServiceFailure> stopped;
    if (!out) stopped = ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot stage the item.")};
    // Exactly `size` bytes are copied from the start of the caller's descriptor, and a shorter
    // source fails the copy.
    if (!stopped) stopped = copyRange(fd, 0, size, out.get(), cancel);
    // The descriptor is closed before the item is adopted, so every write has finished before the
    // file moves.
    out.reset();
    auto stored = stopped ? ServiceResult<ServiceBackupItem>(*stopped) : store.adoptItem(user, identifier, category, path, staged, modified);
    // On any failure, whether in staging, copying or adopting, the staged file is deleted. After a
    // successful adoption it is left to the store.
    if (!stored) QFile::remove(staged);
    return stored;
}

ServiceResult<ServiceDone> EmbeddedServiceClient::backupItemContent(const QString& identifier, ServiceBackupCategory category,
                                                                    const QString& path, const Sink& sink,
                                                                    const std::atomic<bool>* cancel) {
    auto s = session();
    if (!s) return s.failure();
    if (auto problem = itemPathProblem(path)) return *problem;
    auto file = BackupStore(*service_).itemFile(s.value().userName, identifier, category, path);
    if (!file) return file.failure();
    UniqueFd fd(::open(QFile::encodeName(file.value()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // Any failure to open the item's file, whatever the cause, is reported as notFound.
    if (!fd) return ServiceFailure{ServiceError::notFound, QStringLiteral("No such item.")};
    if (auto stopped = readAll(fd.get(), 0, sink, cancel)) return *stopped;
    return ServiceDone{};
}

ServiceResult<ServiceDone> EmbeddedServiceClient::removeBackupItem(const QString& identifier, ServiceBackupCategory category,
                                                                   const QString& path) {
    auto s = session();
    if (!s) return s.failure();
    if (auto problem = itemPathProblem(path)) return *problem;
    BackupStore store(*service_);
    // The backup is looked up first, so an unknown backup reports the backup's own failure rather
    // than the item's.
    if (auto record = store.backup(s.value().userName, identifier); !record) return record.failure();
    return store.removeItem(s.value().userName, identifier, category, path);
}

ServiceResult<ServiceBackupRecord> EmbeddedServiceClient::finishBackup(const QString& identifier,
                                                                       const ServiceWire::BackupFinish& finish) {
    auto s = session();
    if (!s) return s.failure();
    // The finish flags are passed through unchanged, and the resulting record is returned.
    return BackupStore(*service_).finishBackup(s.value().userName, identifier, finish.completed, finish.chosen);
}
