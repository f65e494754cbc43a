/*
 * Puts the engine's remote tree on a ServiceClient: each call becomes a service request, with
 * ServiceError turned into errno by errorOf and expected versions sent as revisions built by
 * revisionOf. Scanning lists the tree through client_->tree; for the root it may list the root's
 * folders on several threads in scanFolders and merge them into the FileTree. Uploads hash the
 * local file first, and an upload that was cut off keeps its resume id in cutUploads_ under
 * cutMutex_, keyed by path, for the next identical request. transferAll sends large files and
 * non-files one at a time and batches small ones. The batch size in batchBytes_ is adjusted after
 * each batch by batchEnded, and every download is written through writeDownload and
 * fs::writeAtomically.
 */
#include "frameworks/sync/ServiceRemoteTree.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <thread>
#include <vector>

#include "service/ContentHash.h"
#include "service/UserTree.h"

namespace fs = SyncFileSystem;

namespace {

constexpr std::int64_t nsPerSecond = 1000000000;
// Bytes read per pread while hashing; hashFile allocates the buffer once per call.
constexpr std::size_t hashChunk = 256 * 1024;

// Seconds and nanoseconds combined into one count, e.g. 2 s and 5 ns give 2000000005.
std::int64_t mtimeNsOf(const struct stat& st) { return std::int64_t(st.st_mtim.tv_sec) * nsPerSecond + st.st_mtim.tv_nsec; }

// Splits a nanosecond count back into a timespec. Division truncates toward zero, so a negative
// count leaves a negative remainder that the branch below carries into the seconds.
struct timespec timeOf(std::int64_t ns) {
    struct timespec time {};
    time.tv_sec = time_t(ns / nsPerSecond);
    time.tv_nsec = long(ns % nsPerSecond);
    // E.g. -1 ns gives tv_sec 0 and tv_nsec -1, which becomes tv_sec -1 and tv_nsec 999999999.
    if (time.tv_nsec < 0) {
        time.tv_nsec += nsPerSecond;
        time.tv_sec -= 1;
    }
    return time;
}

// What the engine compares a local file's version by.
FsEntry localFileOf(const struct stat& st) {
    // Only regular files carry a size; folders and other types get 0. The full st_mode is kept,
    // including its type bits.
    return FsEntry(S_ISREG(st.st_mode) ? FsEntry::Type::file : S_ISDIR(st.st_mode) ? FsEntry::Type::directory : FsEntry::Type::other,
                   S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : 0, mtimeNsOf(st), std::uint64_t(st.st_ino),
                   std::uint32_t(st.st_mode));
}

// The SHA-256 (lower-case hex) of the first `size` bytes of `fd`, read from its start whatever its
// position. 0, errno, ECANCELED, or ESTALE when the file holds fewer bytes by now.
int hashFile(int fd, std::int64_t size, const std::atomic<bool>* cancel, QString& hex) {
    ContentHash hash;
    std::vector<char> buffer(hashChunk);
    // The offset advances only by bytes actually read, so short reads just take another turn.
    for (std::int64_t offset = 0; offset < size;) {
        if (cancel && cancel->load()) return ECANCELED;
        // pread at an explicit offset neither uses nor moves the descriptor's position, so a
        // caller that later reads the same fd for the upload starts where it left off.
        const ssize_t got = ::pread(fd, buffer.data(), std::size_t(std::min<std::int64_t>(size - offset, hashChunk)), offset);
        // Interrupted before reading anything: retried at the same offset.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        // End of file before `size` bytes means the file shrank since it was measured.
        if (got == 0) return ESTALE;
        hash.add(QByteArrayView(buffer.data(), got));
        offset += got;
    }
    // `hex` is written only on success; on any error the caller's string is left as it was.
    hex = hash.hex();
    return 0;
}

// write may take fewer bytes than offered, so this loops until all of them are written, retrying
// after EINTR. It returns the errno of the first real failure.
int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        data += written;
        size -= std::size_t(written);
    }
    return 0;
}

// Builds a result with only the outcome and errno set; every other field keeps its default.
fs::TransferResult outcome(fs::Outcome outcome, int error = 0) {
    fs::TransferResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

// An upload the service refused, by whether the local file is still the version read.
fs::TransferResult refusedUpload(bool sourceUnchanged, const std::atomic<bool>& cancel, ServiceError error) {
    // Refused because the bytes changed on the way (their hash, say): tried again as they are now.
    if (!sourceUnchanged) return outcome(fs::Outcome::sourceChanged);
    // Cancellation is checked after the source, so a source that changed still reports
    // sourceChanged when the transfer was also cancelled.
    if (cancel.load()) return outcome(fs::Outcome::cancelled, ECANCELED);
    switch (error) {
    // The target is not what the engine saw: never replaced, looked at again.
    case ServiceError::revisionMismatch:
    case ServiceError::exists:
    case ServiceError::notAFolder: return outcome(fs::Outcome::targetChanged);
    // Every other refusal is reported as failed with its errno, e.g. insufficientStorage as
    // ENOSPC.
    default: return outcome(fs::Outcome::failed, ServiceRemoteTree::errorOf(error));
    }
}

// A file no larger than this goes in a batch with others of its folder, read whole beforehand.
constexpr std::int64_t batchFileBytes = 256 << 10;

// Whether no item of a batch got through, the request cut off or stalled as a whole.
template <typename T>
bool cutOff(const std::vector<ServiceResult<T>>& outcomes) {
    // True only when every item failed with noConnection or timeout. One success, or any other
    // kind of error, shows that the request reached the service.
    return std::all_of(outcomes.begin(), outcomes.end(), [](const ServiceResult<T>& outcome) {
        return !outcome && (outcome.error() == ServiceError::noConnection || outcome.error() == ServiceError::timeout);
    });
}

}  // namespace

// `listingsSideBySide` caps the threads that scanFolders uses; 0 or 1 turn side-by-side listing
// off, since scan requires more than 1.
ServiceRemoteTree::ServiceRemoteTree(std::shared_ptr<ServiceClient> client, std::size_t listingsSideBySide)
    : client_(std::move(client)), listingsSideBySide_(listingsSideBySide) {}

// Fills only the type, size, mtime and inode of a ServiceEntry before asking it for its revision;
// the mode is left unset, so it plays no part.
QString ServiceRemoteTree::revisionOf(const FsEntry& entry) {
    ServiceEntry service;
    service.type = entry.isDirectory() ? ServiceEntry::Type::folder
                   : entry.isFile()    ? ServiceEntry::Type::file
                                       : ServiceEntry::Type::other;
    service.size = entry.size;
    service.mtimeNs = entry.mtimeNs;
    service.inode = entry.inode;
    return service.revision();
}

// The reverse mapping. Unlike revisionOf, it keeps the service's mode.
FsEntry ServiceRemoteTree::entryOf(const ServiceEntry& entry) {
    const FsEntry::Type type = entry.type == ServiceEntry::Type::folder ? FsEntry::Type::directory
                               : entry.type == ServiceEntry::Type::file ? FsEntry::Type::file
                                                                        : FsEntry::Type::other;
    return FsEntry(type, entry.size, entry.mtimeNs, entry.inode, entry.mode);
}

// Every ServiceError is mapped, so the engine can sort outcomes by errno the way RemoteTree
// describes.
int ServiceRemoteTree::errorOf(ServiceError error) {
    switch (error) {
    case ServiceError::notFound: return ENOENT;
    case ServiceError::notAFolder: return ENOTDIR;
    case ServiceError::revisionMismatch: return ESTALE;
    case ServiceError::exists: return EEXIST;
    case ServiceError::notEmpty: return ENOTEMPTY;
    case ServiceError::insufficientStorage: return ENOSPC;
    case ServiceError::tooLarge: return EFBIG;
    case ServiceError::invalidPath:
    case ServiceError::invalidRequest: return EINVAL;
    // An ended session stops the engine as a tree it may not touch does, until the user signs in again.
    case ServiceError::readOnly:
    case ServiceError::invalidSession:
    case ServiceError::invalidClient:
    case ServiceError::wrongCredentials: return EACCES;
    // Away, busy or garbled on the way: the item is unknown and tried again, never taken for gone.
    case ServiceError::timeout: return ETIMEDOUT;
    case ServiceError::rateLimited:
    case ServiceError::unavailable: return EAGAIN;
    case ServiceError::noConnection: return ENOTCONN;
    case ServiceError::storageFailure:
    case ServiceError::hashMismatch:
    case ServiceError::uploadOffset:
    case ServiceError::invalidUserName:
    case ServiceError::invalidMailAddress:
    case ServiceError::invalidPassword:
    case ServiceError::userExists: return EIO;
    }
    // Reached only for a value outside the listed cases; EIO keeps it unknown rather than gone.
    return EIO;
}

// The client's own description, prefixed with "service:".
QString ServiceRemoteTree::describe() const { return QStringLiteral("service:") + client_->describe(); }

// The root's revision serves as the identity; when the root cannot be read, the identity is
// unknown rather than an error.
std::optional<QString> ServiceRemoteTree::identity() {
    const auto root = client_->entry(QString());
    if (!root) return std::nullopt;
    return root.value().revision();
}

// An account's tree always has its root; there is nothing to make.
int ServiceRemoteTree::createRoot() {
    // Only checks that the root can be read; a failure reports the mapped errno, e.g. ENOTCONN
    // when there is no connection.
    const auto root = client_->entry(QString());
    return root ? 0 : errorOf(root.error());
}

// When `error` is given, it is set on both paths: to 0 when the entry is found.
std::optional<FsEntry> ServiceRemoteTree::stat(const QString& relative, int* error) {
    const auto found = client_->entry(relative);
    if (error) *error = found ? 0 : errorOf(found.error());
    if (!found) return std::nullopt;
    return entryOf(found.value());
}

namespace {

// Takes a listing's items in one by one: temp items are left out with all they hold.
class ListingIntake {
public:
    // `keys_` is held by reference, so the KeySource must outlive the intake.
    ListingIntake(std::vector<QString>* temporaries, const fs::KeySource& keys) : temporaries_(temporaries), keys_(keys) {}
    // The key to file the item under, or none when it is left out.
    const QString* take(const ServiceEntry& item) {
        const bool folder = item.type == ServiceEntry::Type::folder;
        // Depends on a folder coming before its contents. If folder x is a temporary, x/y is
        // skipped through its parent, and x/y is a folder, so it is added too and x/y/z is skipped
        // in turn. The isEmpty test saves computing the parent when nothing has been skipped.
        if (!skipped_.isEmpty() && skipped_.contains(fs::parentOf(item.path))) {
            if (folder) skipped_.insert(item.path);
            return nullptr;
        }
        // A temporary item is reported to the caller, when asked for, and is never filed in the
        // tree.
        if (fs::isTemporaryName(fs::nameOf(item.path))) {
            if (temporaries_) temporaries_->push_back(item.path);
            if (folder) skipped_.insert(item.path);
            return nullptr;
        }
        // An empty key source, or one that returns null, files the item under its own path. That
        // pointer is valid only while `item` is, so callers use it at once.
        const QString* held = keys_ ? keys_(item.path) : nullptr;
        return held ? held : &item.path;
    }

private:
    std::vector<QString>* temporaries_;
    const fs::KeySource& keys_;
    QSet<QString> skipped_;
};

}  // namespace

int ServiceRemoteTree::scan(const QString& relativeBase, FileTree& tree, fs::Unreadable& unreadable,
                            std::vector<QString>* temporaries, const fs::KeySource& keys) {
    // The whole tree is listed a folder of the root at a time, side by side: the service walks
    // and answers each on a thread of its own. Only from a service close by: across a network, a
    // thousand folders would cost a thousand round trips.
    const bool sideBySide = relativeBase.isEmpty() && listingsSideBySide_ > 1 && client_->isNearby();
    // The first item the listing delivers is the base itself.
    bool first = true;
    bool baseGone = false;
    std::vector<QString> folders;
    ListingIntake intake(temporaries, keys);
    // In side-by-side mode the last argument is 1 rather than -1, so the root's own listing stops
    // at its folders, which are collected here for scanFolders to list in full.
    const auto listed = client_->tree(relativeBase, [&](const ServiceEntry& item) {
        if (first) {
            // The base itself, which the tree already holds.
            first = false;
            baseGone = item.type != ServiceEntry::Type::folder;
            // Returning false stops the listing when the base turns out not to be a folder.
            return !baseGone;
        }
        const QString* key = intake.take(item);
        if (!key) return true;
        tree[*key] = entryOf(item);
        // The key is queued, not the service path, so scanFolders lists and files each folder
        // under the same key.
        if (sideBySide && item.type == ServiceEntry::Type::folder) folders.push_back(*key);
        return true;
    }, sideBySide ? 1 : -1);
    // A base that is not a folder takes precedence over whatever the listing call itself returned.
    int error = baseGone ? ENOTDIR : listed ? 0 : errorOf(listed.error());
    // The folders are listed only when the root's listing succeeded. A failure there is handled
    // below in the same way as a failure of the root.
    if (!error && !folders.empty()) error = scanFolders(folders, tree, temporaries, keys);
    if (!error) return 0;
    // Only a base that is not there (or no folder) is gone; a listing cut short leaves all of it
    // unknown, never what it did not reach deleted.
    if (baseGone || (first && fs::meansGone(error))) fs::eraseSubtree(tree, relativeBase);
    else unreadable[relativeBase] = error;
    // The errno is returned even when the subtree was erased as gone, so the caller still learns
    // it.
    return error;
}

int ServiceRemoteTree::scanFolders(const std::vector<QString>& folders, FileTree& tree, std::vector<QString>* temporaries,
                                   const fs::KeySource& keys) {
    // One per folder. A worker fills it, and the main thread reads it only after its index appears
    // in `done`, with the mutex ordering the two.
    struct Listing {
        std::optional<FsEntry> itself;  // as its own listing found it
        std::vector<std::pair<QString, FsEntry>> items;
        std::vector<QString> temporaries;
        int error = 0;
    };
    std::vector<Listing> listings(folders.size());
    // Hands out folder indices, so each folder is listed by exactly one thread.
    std::atomic<std::size_t> next{0};
    // Set on the first real error. It is also given to client_->tree, so listings already running
    // can end early.
    std::atomic<bool> failed{false};
    // Only the first error is kept: the compare-exchange succeeds only while the value is still 0.
    std::atomic<int> firstError{0};
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::size_t> done;
    const auto listOne = [&](std::size_t i) {
        Listing& listing = listings[i];
        ListingIntake intake(temporaries ? &listing.temporaries : nullptr, keys);
        // The first item is the folder itself; a false return stops the listing when that item is
        // no folder.
        const auto listed = client_->tree(folders[i], [&](const ServiceEntry& item) {
            if (!listing.itself) {
                listing.itself = entryOf(item);
                return item.type == ServiceEntry::Type::folder;
            }
            if (const QString* key = intake.take(item)) listing.items.emplace_back(*key, entryOf(item));
            return true;
        }, -1, &failed);
        // A failed listing keeps whatever it took in, but the merge below skips any listing that
        // has an error.
        if (!listed) listing.error = errorOf(listed.error());
    };
    const auto work = [&] {
        // Each index claimed is pushed to `done` exactly once, cancelled or not, so the main loop
        // below receives exactly folders.size() indices.
        for (std::size_t i = next++; i < folders.size(); i = next++) {
            Listing& listing = listings[i];
            // After a failure, the remaining folders are not listed and are marked cancelled.
            if (failed) listing.error = ECANCELED;
            else listOne(i);
            // Gone since the root was listed is no failure: the folder is simply not there.
            if (listing.error && !failed && (listing.itself || !fs::meansGone(listing.error))) {
                int none = 0;
                firstError.compare_exchange_strong(none, listing.error);
                failed = true;
            }
            std::lock_guard lock(mutex);
            done.push_back(i);
            // Only the main thread waits, so waking one waiter is enough.
            ended.notify_one();
        }
    };
    std::vector<std::jthread> threads;
    // Never more threads than folders. The jthreads join when the vector is destroyed, so no
    // worker outlives the locals it refers to.
    for (std::size_t t = 0; t < std::min(listingsSideBySide_, folders.size()); ++t) threads.emplace_back(work);
    // Taken in as each ends, while the others are still listed.
    for (std::size_t taken = 0; taken < folders.size(); ++taken) {
        std::size_t i = 0;
        {
            std::unique_lock lock(mutex);
            ended.wait(lock, [&] { return !done.empty(); });
            // Taken from the back, in no particular order. The tree is keyed by path, so the order
            // of merging does not matter.
            i = done.back();
            done.pop_back();
        }
        Listing& listing = listings[i];
        const QString& folder = folders[i];
        // The folder was seen in the root's listing but vanished before its own listing read it,
        // so its entry is dropped. With the root listed one level deep, it has no descendants in
        // the tree yet.
        if (!listing.itself && fs::meansGone(listing.error)) tree.erase(folder);
        if (listing.error) continue;
        // The folder's own fresh entry replaces the one from the root's listing.
        auto at = tree.insert_or_assign(folder, *listing.itself).first;
        // Each item is inserted with a hint just after the previous one, which costs amortized
        // constant time when the listing arrives in the map's order.
        for (auto& [item, entry] : listing.items) at = tree.insert_or_assign(std::next(at), std::move(item), entry);
        if (temporaries) temporaries->insert(temporaries->end(), listing.temporaries.begin(), listing.temporaries.end());
        // Frees the listing's memory as soon as it has been merged, rather than when all folders
        // end.
        listing = Listing{};
    }
    // 0 when no folder failed. Folders that were simply gone do not count.
    return firstError;
}

ServiceResult<ServiceChanges> ServiceRemoteTree::changes(const QString& cursor, std::chrono::milliseconds timeout,
                                                         std::stop_token stop) {
    // Passed to the client as is, including the stop token.
    return client_->changes(cursor, timeout, std::move(stop));
}

// A quota that cannot be read means the free room is unknown, not zero.
std::optional<std::int64_t> ServiceRemoteTree::freeBytes() {
    const auto quota = client_->quota();
    if (!quota) return std::nullopt;
    return quota.value().free;
}

// `made` is written only on success.
int ServiceRemoteTree::makeFolder(const QString& relative, FsEntry* made) {
    const auto folder = client_->makeFolder(relative);
    if (folder && made) *made = entryOf(folder.value());
    return folder ? 0 : errorOf(folder.error());
}

// Sent in chunks of at most maximumBatchItems, e.g. 250 folders with a limit of 100 go as 100, 100
// and 50. The outcomes are appended in order, and a failed folder gets a default FsEntry beside
// its errno.
std::vector<std::pair<int, FsEntry>> ServiceRemoteTree::makeFolders(std::span<const QString> relatives) {
    std::vector<std::pair<int, FsEntry>> made;
    made.reserve(relatives.size());
    for (std::size_t first = 0; first < relatives.size(); first += std::size_t(ServiceWire::maximumBatchItems)) {
        const auto part = relatives.subspan(first, std::min(relatives.size() - first, std::size_t(ServiceWire::maximumBatchItems)));
        const auto outcomes = client_->makeFolders(std::vector<QString>(part.begin(), part.end()));
        for (const auto& folder : outcomes)
            made.emplace_back(folder ? 0 : errorOf(folder.error()), folder ? entryOf(folder.value()) : FsEntry());
    }
    return made;
}

// The expected revision lets the service refuse a file that changed (ESTALE). A file that is
// already gone counts as removed.
int ServiceRemoteTree::removeFile(const QString& relative, const FsEntry& expected) {
    const auto removed = client_->remove(relative, revisionOf(expected));
    if (removed) return 0;
    const int error = errorOf(removed.error());
    return fs::meansGone(error) ? 0 : error;
}

// No revision is sent for a folder, so only its emptiness decides (ENOTEMPTY).
int ServiceRemoteTree::removeFolder(const QString& relative) {
    // Another item in its place stays, as a folder that something came back into does.
    return removalError(client_->removeBatch({{relative, std::nullopt}}).front());
}

// Gone errors (ENOENT, ENOTDIR as meansGone judges them) count as done.
int ServiceRemoteTree::removalError(const ServiceResult<ServiceDone>& removed) {
    const int error = removed ? 0 : errorOf(removed.error());
    return fs::meansGone(error) ? 0 : error;
}

// Cancellation is checked once per chunk: a chunk already sent runs to its end, and every later
// chunk is marked ECANCELED without a request.
void ServiceRemoteTree::removeAll(std::vector<fs::Removal>& items, fs::FolderLookup&, const std::atomic<bool>& cancel) {
    for (std::size_t first = 0; first < items.size(); first += std::size_t(ServiceWire::maximumBatchItems)) {
        const std::size_t end = std::min(items.size(), first + std::size_t(ServiceWire::maximumBatchItems));
        if (cancel.load()) {
            for (std::size_t i = first; i < end; ++i) items[i].error = ECANCELED;
            continue;
        }
        std::vector<ServiceWire::Removal> batch;
        for (std::size_t i = first; i < end; ++i)
            batch.push_back({items[i].path, items[i].expected.isDirectory() ? std::nullopt : std::optional(revisionOf(items[i].expected))});
        const auto outcomes = client_->removeBatch(batch);
        // The outcomes are indexed from the chunk's start.
        for (std::size_t i = first; i < end; ++i) items[i].error = removalError(outcomes[i - first]);
    }
}

// The revision makes the service refuse an item that changed since it was seen. No gone-means-done
// rule applies here, so a missing source is reported.
int ServiceRemoteTree::move(const QString& from, const QString& to, const FsEntry& expected) {
    const auto moved = client_->move(ServiceWire::MoveRequest{from, to, revisionOf(expected)});
    return moved ? 0 : errorOf(moved.error());
}

// Type and size are checked first and cheaply; only a match goes on to hash both sides.
bool ServiceRemoteTree::sameContent(const QString& localAbsolute, const QString& relative) {
    const auto remote = client_->entry(relative);
    if (!remote || remote.value().type != ServiceEntry::Type::file) return false;
    // O_NOFOLLOW makes a symlink at the local path fail to open, which reads as not the same.
    const UniqueFd local(::open(QFile::encodeName(localAbsolute).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!local || ::fstat(local.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != remote.value().size) return false;
    QString localHash;
    if (hashFile(local.get(), st.st_size, nullptr, localHash) != 0) return false;
    ContentHash remoteHash;
    std::int64_t received = 0;
    // Asks for the revision just seen, so the hash comes from the version whose size was compared.
    const auto served = client_->download(relative, remote.value().revision(), 0, [&](const char* data, std::size_t size) {
        remoteHash.add(QByteArrayView(data, qsizetype(size)));
        received += std::int64_t(size);
        return true;
    });
    // The byte count is checked too, so a download that ended early never compares equal.
    return served && received == st.st_size && remoteHash.hex() == localHash;
}

fs::TransferResult ServiceRemoteTree::upload(fs::FolderLookup& folders, const QString& sourceFolder, const QString& name,
                                             const FsEntry& expectedSource, const QString& relativeTarget,
                                             const std::optional<FsEntry>& expectedTarget, const std::atomic<bool>& cancel,
                                             const QString&) {
    // Checked before opening anything, so a cancelled upload touches neither side.
    if (cancel.load()) return outcome(fs::Outcome::cancelled, ECANCELED);
    const auto source = folders.open(sourceFolder);
    // A source folder that is gone means the local side changed; any other error opening it is a
    // failure.
    if (!source->isOpen())
        return fs::meansGone(source->error()) ? outcome(fs::Outcome::sourceChanged) : outcome(fs::Outcome::failed, source->error());
    const UniqueFd in(::openat(source->fd(), QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat before {};
    const int error = in ? (::fstat(in.get(), &before) == 0 ? 0 : errno) : errno;
    // ELOOP from O_NOFOLLOW means a symlink now stands at the name; like ENOENT, the source has
    // changed.
    if (!in && (error == ENOENT || error == ELOOP)) return outcome(fs::Outcome::sourceChanged);
    if (error) return outcome(fs::Outcome::failed, error);
    // Compared before the hash is taken, so a file edited since the engine looked is never hashed
    // or sent.
    if (!localFileOf(before).sameVersion(expectedSource)) return outcome(fs::Outcome::sourceChanged);

    // The size and mtime come from this same fstat, and the hash field is filled by hashFile next.
    ServiceWire::UploadRequest request{relativeTarget, std::int64_t(before.st_size), QString(), mtimeNsOf(before),
                                       expectedTarget ? std::optional(revisionOf(*expectedTarget)) : std::nullopt};
    // A file that shrank while being hashed gives ESTALE and counts as a changed source.
    if (const int hashError = hashFile(in.get(), request.size, &cancel, request.sha256)) {
        if (hashError == ECANCELED) return outcome(fs::Outcome::cancelled, ECANCELED);
        return hashError == ESTALE ? outcome(fs::Outcome::sourceChanged) : outcome(fs::Outcome::failed, hashError);
    }
    // A resume id comes back only for an upload whose request equals this one in every field;
    // otherwise the upload starts afresh.
    QString resumeId = takeCutUpload(request);
    // `resumeId` goes in and comes back, as the client leaves it.
    const auto uploaded = client_->upload(request, in.get(), &cancel, &resumeId);
    // The client keeps the id only of an upload cut off, which the engine's next try goes on with.
    keepCutUpload(request, uploaded ? QString() : resumeId);
    // The service checks the bytes against their hash, so what it took is what was read. A change
    // to the file since then is a local change the engine uploads next; taking it for a changed
    // source instead would set the two versions against each other as a conflict.
    if (uploaded) {
        auto result = outcome(fs::Outcome::done);
        result.written = entryOf(uploaded.value());
        return result;
    }
    struct stat now {};
    // After a refusal, the file is statted again through the same descriptor to tell a local
    // change from a remote one.
    return refusedUpload(::fstat(in.get(), &now) == 0 && localFileOf(now).sameVersion(expectedSource), cancel, uploaded.error());
}

// Any entry for the path is removed either way, so an id is offered to at most one later try.
QString ServiceRemoteTree::takeCutUpload(const ServiceWire::UploadRequest& request) {
    QString stale;
    {
        std::lock_guard lock(cutMutex_);
        const auto it = cutUploads_.find(request.path);
        if (it == cutUploads_.end()) return {};
        const CutUpload cut = std::move(it->second);
        cutUploads_.erase(it);
        // Same path, size, hash, mtime and expected target, so resuming continues the very bytes
        // already sent.
        if (cut.request == request) return cut.id;
        stale = cut.id;
    }
    // Its bytes count against the account's room until it expires.
    (void)client_->removeUpload(stale);
    return {};
}

// An empty id, as after a successful upload, keeps nothing.
void ServiceRemoteTree::keepCutUpload(const ServiceWire::UploadRequest& request, const QString& id) {
    if (id.isEmpty()) return;
    std::lock_guard lock(cutMutex_);
    // At the cap, the entry with the smallest age, the one kept longest ago, makes room.
    if (cutUploads_.size() >= maximumCutUploads) {
        const auto oldest = std::min_element(cutUploads_.begin(), cutUploads_.end(),
                                             [](const auto& a, const auto& b) { return a.second.age < b.second.age; });
        cutUploads_.erase(oldest);
    }
    // `cutAge_` grows with each entry kept, which orders the entries for eviction.
    cutUploads_[request.path] = CutUpload{request, id, ++cutAge_};
}

fs::TransferResult ServiceRemoteTree::download(fs::FolderLookup& folders, const QString& relativeSource,
                                               const FsEntry& expectedSource, const QString& targetFolder,
                                               const QString& name, const std::optional<FsEntry>& expectedTarget,
                                               const std::atomic<bool>& cancel, const QString& temporaryTag) {
    // Streams the response straight into the file that writeAtomically prepares.
    return writeDownload(folders, expectedSource, targetFolder, name, expectedTarget, cancel, temporaryTag,
                         [&](int out, int& writeError) {
                             return client_->download(
                                 relativeSource, revisionOf(expectedSource), 0,
                                 [&](const char* data, std::size_t size) {
                                     // Returning false ends the download; `writeError` then tells
                                     // writeDownload that the local write failed rather than the
                                     // service.
                                     writeError = writeAll(out, data, size);
                                     return writeError == 0;
                                 },
                                 &cancel);
                         });
}

fs::TransferResult ServiceRemoteTree::writeDownload(fs::FolderLookup& folders, const FsEntry& expectedSource,
                                                    const QString& targetFolder, const QString& name,
                                                    const std::optional<FsEntry>& expectedTarget, const std::atomic<bool>& cancel,
                                                    const QString& temporaryTag, const Fetch& fetch) {
    // Opened before the fetch; writeAtomically works relative to this folder handle.
    const auto target = folders.open(targetFolder);
    const QString revision = revisionOf(expectedSource);
    std::optional<ServiceEntry> served;
    bool sourceChanged = false;
    fs::NewVersion version;
    // The server keeps its copies owner-only, which says nothing of what the user wants here: a file
    // replaced keeps the mode it has on this computer, a new one gets that of any file made anew.
    version.mode = expectedTarget ? (expectedTarget->mode & 0777) | S_IRUSR | S_IWUSR : 0666;
    // The local copy takes the remote version's mtime.
    version.mtime = timeOf(expectedSource.mtimeNs);
    version.fill = [&](int out) {
        int writeError = 0;
        const auto answer = fetch(out, writeError);
        if (answer) {
            served = answer.value();
            return 0;
        }
        // A local write error wins over whatever the service reported, since the download was
        // stopped because of it.
        if (writeError) return writeError;
        if (cancel.load()) return ECANCELED;
        const int error = errorOf(answer.error());
        // A revision mismatch or a vanished source is remembered, so a failure can be reported as
        // a changed source below.
        sourceChanged = error == ESTALE || fs::meansGone(error);
        return error;
    };
    version.unchangedSource = [&](const struct stat& written) {
        // The written file counts as the expected version only if the service served that exact
        // revision and the bytes written match the expected size.
        return served && served->revision() == revision && std::int64_t(written.st_size) == expectedSource.size;
    };
    auto result = fs::writeAtomically(*target, name, expectedTarget, version, cancel, temporaryTag);
    // A fetch refused because the remote file changed or vanished becomes sourceChanged, so the
    // engine looks again instead of reporting a failure.
    if (sourceChanged && result.outcome == fs::Outcome::failed) {
        result.outcome = fs::Outcome::sourceChanged;
        result.error = 0;
    }
    return result;
}

void ServiceRemoteTree::transferAll(std::span<Transfer* const> transfers, fs::FolderLookup& folders,
                                    const std::atomic<bool>& cancel, const QString& temporaryTag) {
    std::vector<Transfer*> alone;
    std::vector<Transfer*> uploads;
    std::vector<Transfer*> downloads;
    // A file larger than either the per-file cap or the current batch budget never goes in a
    // batch.
    const std::int64_t largest = std::min(batchFileBytes, batchBytes_.load());
    for (Transfer* t : transfers) {
        // Non-files, and files too large for a batch, take the base class's path, one transfer at
        // a time.
        if (!t->expectedSource.isFile() || t->expectedSource.size > largest) alone.push_back(t);
        else (t->upload ? uploads : downloads).push_back(t);
    }
    RemoteTree::transferAll(alone, folders, cancel, temporaryTag);
    uploadBatched(uploads, folders, cancel);
    downloadBatched(downloads, folders, cancel, temporaryTag);
}

// Adjusts the shared budget without a lock. A failed compare-exchange reloads `budget` and
// recomputes, and the loop ends early when nothing changes.
void ServiceRemoteTree::batchEnded(std::int64_t bytes, bool cut) {
    std::int64_t budget = batchBytes_.load();
    std::int64_t next = 0;
    do {
        // A cut batch says its size does not get through; one that got through, that twice its size may.
        next = cut ? std::max(minimumBatchBytes, std::min(budget, bytes / 2))
                   : std::min(ServiceWire::maximumBatchBytes, std::max(budget, 2 * bytes));
    } while (next != budget && !batchBytes_.compare_exchange_weak(budget, next));
}

void ServiceRemoteTree::uploadBatched(const std::vector<Transfer*>& transfers, fs::FolderLookup& folders,
                                      const std::atomic<bool>& cancel) {
    std::vector<Transfer*> sent;
    std::vector<ServiceWire::BatchFile> files;
    std::int64_t bytes = 0;
    // The outcomes match `sent` by index.
    const auto send = [&] {
        if (files.empty()) return;
        const auto outcomes = client_->uploadBatch(files, &cancel);
        batchEnded(bytes, cutOff(outcomes));
        for (std::size_t i = 0; i < sent.size(); ++i) {
            Transfer& t = *sent[i];
            const auto& uploaded = outcomes[i];
            if (uploaded) {
                t.result = outcome(fs::Outcome::done);
                t.result.written = entryOf(uploaded.value());
                continue;
            }
            // A refused file is statted again by name, without following a symlink, to tell
            // whether the local file is still the version that was read.
            const auto source = folders.open(t.localFolder);
            struct stat now {};
            const bool unchanged = source->isOpen() &&
                                   ::fstatat(source->fd(), QFile::encodeName(fs::nameOf(t.path)).constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   localFileOf(now).sameVersion(t.expectedSource);
            t.result = refusedUpload(unchanged, cancel, uploaded.error());
        }
        sent.clear();
        files.clear();
        bytes = 0;
    };
    // A file readWhole could not read has its result already set and is left out of the batch.
    for (Transfer* t : transfers) {
        auto file = readWhole(*t, folders, cancel);
        if (!file) continue;
        // The pending batch is sent before adding a file that would pass the item limit or the
        // byte budget.
        if (files.size() == std::size_t(ServiceWire::maximumBatchItems) || bytes + file->request.size > batchBytes_.load()) send();
        bytes += file->request.size;
        files.push_back(std::move(*file));
        sent.push_back(t);
    }
    // Sends what is left; an empty batch sends nothing.
    send();
}

std::optional<ServiceWire::BatchFile> ServiceRemoteTree::readWhole(Transfer& t, fs::FolderLookup& folders, const std::atomic<bool>& cancel) {
    if (cancel.load()) {
        t.result = outcome(fs::Outcome::cancelled, ECANCELED);
        return std::nullopt;
    }
    // A source folder that is gone means the local side changed.
    const auto source = folders.open(t.localFolder);
    if (!source->isOpen()) {
        t.result = fs::meansGone(source->error()) ? outcome(fs::Outcome::sourceChanged) : outcome(fs::Outcome::failed, source->error());
        return std::nullopt;
    }
    const UniqueFd in(::openat(source->fd(), QFile::encodeName(fs::nameOf(t.path)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat before {};
    const int error = in ? (::fstat(in.get(), &before) == 0 ? 0 : errno) : errno;
    if (error) {
        t.result = !in && (error == ENOENT || error == ELOOP) ? outcome(fs::Outcome::sourceChanged) : outcome(fs::Outcome::failed, error);
        return std::nullopt;
    }
    // Read whole and compared again after: the bytes sent are the version the engine saw, or
    // nothing is sent.
    QByteArray bytes(qsizetype(before.st_size), Qt::Uninitialized);
    qsizetype read = 0;
    int readError = 0;
    while (read < bytes.size()) {
        const ssize_t got = ::pread(in.get(), bytes.data() + read, std::size_t(bytes.size() - read), read);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // End of file before the buffer is full means the file shrank: ESTALE.
            readError = got < 0 ? errno : ESTALE;
            break;
        }
        read += got;
    }
    struct stat after {};
    // The file must match the expected version both before and after the read; a shrink counts as
    // a change too.
    if (readError == ESTALE || !localFileOf(before).sameVersion(t.expectedSource) || ::fstat(in.get(), &after) != 0 ||
        !localFileOf(after).sameVersion(t.expectedSource)) {
        t.result = outcome(fs::Outcome::sourceChanged);
        return std::nullopt;
    }
    // Any other read error is a failure with its errno.
    if (readError) {
        t.result = outcome(fs::Outcome::failed, readError);
        return std::nullopt;
    }
    // The hash covers exactly the bytes that will be sent.
    ContentHash hash;
    hash.add(bytes);
    ServiceWire::UploadRequest request{t.path, std::int64_t(before.st_size), hash.hex(), mtimeNsOf(before),
                                       t.expectedTarget ? std::optional(revisionOf(*t.expectedTarget)) : std::nullopt};
    return ServiceWire::BatchFile{std::move(request), std::move(bytes)};
}

void ServiceRemoteTree::downloadBatched(const std::vector<Transfer*>& transfers, fs::FolderLookup& folders,
                                        const std::atomic<bool>& cancel, const QString& temporaryTag) {
    for (std::size_t first = 0; first < transfers.size();) {
        std::vector<ServiceWire::WantedFile> wanted;
        std::int64_t bytes = 0;
        std::size_t end = first;
        // A batch always takes at least one file, even one over the budget, so the loop always
        // advances.
        while (end < transfers.size() && wanted.size() < std::size_t(ServiceWire::maximumBatchItems) &&
               (wanted.empty() || bytes + transfers[end]->expectedSource.size <= batchBytes_.load())) {
            bytes += transfers[end]->expectedSource.size;
            wanted.push_back({transfers[end]->path, revisionOf(transfers[end]->expectedSource)});
            ++end;
        }
        // Outcomes match `wanted`, and `transfers` from `first`, by index.
        auto outcomes = client_->downloadBatch(wanted, &cancel);
        batchEnded(bytes, cutOff(outcomes));
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            Transfer& t = *transfers[first + i];
            const QString name = fs::nameOf(t.path);
            auto& served = outcomes[i];
            // More than the service puts in one answer (the file grew meanwhile): fetched alone.
            if (!served && served.error() == ServiceError::tooLarge) {
                t.result = download(folders, t.path, t.expectedSource, t.localFolder, name, t.expectedTarget, cancel, temporaryTag);
                continue;
            }
            // Each file is still written through writeDownload, so a batch gets the same atomic
            // write, mode and version checks as a single download.
            t.result = writeDownload(folders, t.expectedSource, t.localFolder, name, t.expectedTarget, cancel, temporaryTag,
                                     [&](int out, int& writeError) -> ServiceResult<ServiceEntry> {
                                         // A service error is returned as it is, so writeDownload
                                         // maps it and may report a changed source.
                                         if (!served) return served.failure();
                                         const QByteArray& content = served.value().bytes;
                                         writeError = writeAll(out, content.constData(), std::size_t(content.size()));
                                         // writeDownload returns `writeError` before it looks at
                                         // the service error, so the errno from the write is what
                                         // the result carries.
                                         if (writeError) return ServiceFailure{ServiceError::storageFailure, QString()};
                                         return served.value().entry;
                                     });
        }
        // Resumes at the first file the batch did not take.
        first = end;
    }
}
