/*
 * Keeps each user's unfinished uploads on disk below the service root's uploads folder and hands
 * finished ones to a UserTree. A chunked upload is a pair of files named by a random id: a JSON
 * announcement that holds the request and its creation time, and a part file that writes append
 * to, whose length is the upload's offset. The calls run create, then openForAppend for each
 * chunk, then commit, which hashes the part and lets the tree place it. One-request and batch
 * uploads stage a single file instead. Room for a new file is the quota's free bytes less the
 * sizes announced by uploads still alive.
 */
#include "service/UploadStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "frameworks/crypto/OVCryptoManager.h"
#include "service/AccountRules.h"
#include "service/AtomicFile.h"
#include "service/ContentHash.h"
#include "service/StorageService.h"

namespace {

// An upload with id X is X.json (announcement) and X.part (bytes) side by side in the user's
// folder; staged bodies end in .staging and are never counted as uploads.
const QString metaSuffix = QStringLiteral(".json");
const QString partSuffix = QStringLiteral(".part");
const QString stagingSuffix = QStringLiteral(".staging");
// 1 MiB, the most read and hashed at once when a part is verified, so a large file never sits
// whole in memory.
constexpr qint64 hashChunk = 1 << 20;
// 0700: the uploads folder and each user's folder are set to this on every ensureFolder call, not
// only when they are made.
const auto ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// Batches stage their files in folders of their own, one per serving thread: creating a name
// locks its folder, and the threads of a large upload spent most of their time in the kernel
// queued on the one folder's lock.
constexpr int batchLanes = 16;
const QString lanePrefix = QStringLiteral("batch-");

// Each thread draws its lane once, on its first call, from a shared counter; the seventeenth
// thread to call lands in lane 0 again, sharing it with the first.
int threadLane() {
    static std::atomic<int> next{0};
    thread_local const int lane = next++ % batchLanes;
    return lane;
}

// Exactly 32 lower-case hex digits, the shape of 16 random bytes through toHex; an id of any other
// shape cannot hold a slash or "..", so it never reaches a file outside the user's folder.
bool hasIdShape(const QString& id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

// A malformed id, a missing or unreadable announcement, a missing part and an expired upload all
// get this same answer.
ServiceFailure unknownUpload() { return {ServiceError::notFound, QStringLiteral("No such upload (it may have expired).")}; }

}  // namespace

UploadStore::UploadStore(const StorageService& service) : service_(service) {}

QString UploadStore::folderOf(const QString& userName) const {
    return service_.root() + QStringLiteral("/uploads/") + AccountRules::normalizedUserName(userName);
}

// Returns the user's folder once it exists; a failure to create it or to set either permission is
// reported as the same storage failure.
ServiceResult<QString> UploadStore::ensureFolder(const QString& userName) const {
    const QString uploads = service_.root() + QStringLiteral("/uploads");
    const QString folder = folderOf(userName);
    if (!QDir().mkpath(folder) || !QFile::setPermissions(uploads, ownerOnlyFolder) || !QFile::setPermissions(folder, ownerOnlyFolder))
        return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot create the folder of uploads.")};
    return folder;
}

// The part is created empty with O_EXCL before the announcement is written. If the announcement
// cannot be written, the part is removed again; a part left behind without one is removed by
// removeLeftovers.
ServiceResult<UploadStore::Upload> UploadStore::create(const QString& userName, const ServiceWire::UploadRequest& request) {
    auto folder = ensureFolder(userName);
    if (!folder) return folder.failure();
    Upload upload;
    upload.id = QString::fromLatin1(OVCryptoManager().randomBytes(16).toHex());
    upload.request = request;
    upload.created = service_.now().toUTC();
    QJsonObject meta = ServiceWire::encode(request);
    meta[QStringLiteral("created")] = ServiceWire::encodeDate(upload.created);
    const QString base = folder.value() + u'/' + upload.id;
    const int fd = ::open(QFile::encodeName(base + partSuffix).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot begin the upload.")};
    ::close(fd);
    QString error;
    if (!AtomicFile::write(base + metaSuffix, ServiceWire::toBytes(meta), 0600, &error)) {
        QFile::remove(base + partSuffix);
        return ServiceFailure{ServiceError::storageFailure, error};
    }
    return upload;
}

// Checks room and path first, so nothing is written for a request that would be refused.
ServiceResult<UploadStore::Upload> UploadStore::begin(const QString& userName, const UserTree& tree,
                                                      const ServiceWire::UploadRequest& request) {
    auto admitted = admit(userName, tree, request);
    if (!admitted) return admitted.failure();
    return create(userName, request);
}

ServiceResult<ServiceDone> UploadStore::admit(const QString& userName, const UserTree& tree,
                                              const ServiceWire::UploadRequest& request) const {
    auto free = room(userName);
    if (!free) return free.failure();
    auto admitted = admitWithin(tree, request, free.value());
    if (!admitted) return admitted.failure();
    return ServiceDone{};
}

// Returns the size of the file the request replaces (0 for a new one). For example, with 100 bytes
// of room, a 130-byte file replacing a 40-byte file at its revision passes, as 130 is not above
// 140, and yields 40; without a revision, any existing item at the path is refused.
ServiceResult<std::int64_t> UploadStore::admitWithin(const UserTree& tree, const ServiceWire::UploadRequest& request,
                                                     std::int64_t room, UserTree::KeptFolder* kept) const {
    if (auto why = ServiceWire::checkUserPath(request.path)) return ServiceFailure{ServiceError::invalidPath, *why};
    if (request.path.isEmpty()) return ServiceFailure{ServiceError::exists, QStringLiteral("The tree's root is a folder.")};
    std::int64_t replaced = 0;
    // A failure other than notFound, such as a path through a file, is passed back as it is.
    auto target = kept ? tree.entry(request.path, *kept) : tree.entry(request.path);
    if (target) {
        if (!request.revision || target.value().type != ServiceEntry::Type::file)
            return ServiceFailure{ServiceError::exists, QStringLiteral("Something is at \"%1\" already.").arg(request.path)};
        if (target.value().revision() != *request.revision)
            return ServiceFailure{ServiceError::revisionMismatch,
                                  QStringLiteral("\"%1\" has changed since it was last seen.").arg(request.path)};
        replaced = target.value().size;
    } else if (target.error() != ServiceError::notFound) {
        return target.failure();
    } else if (request.revision) {
        return ServiceFailure{ServiceError::revisionMismatch, QStringLiteral("\"%1\" is gone since it was last seen.").arg(request.path)};
    }
    if (request.size > room + replaced)
        return ServiceFailure{ServiceError::insufficientStorage, QStringLiteral("The file does not fit into the account's storage.")};
    return replaced;
}

// Can be negative when live uploads announce more than the quota has free; any later request with
// a positive size is then refused.
ServiceResult<std::int64_t> UploadStore::room(const QString& userName) const {
    auto quota = service_.quotaOfUser(userName);
    if (!quota) return quota.failure();
    return quota.value().free - pendingBytes(userName);
}

// The offset is the part's current length, so it counts only bytes already appended. An upload
// older than lifetimeSeconds reads as unknown even though its files stay until removeLeftovers
// runs.
ServiceResult<UploadStore::Upload> UploadStore::find(const QString& userName, const QString& id) const {
    if (!hasIdShape(id) || AccountRules::userNameProblem(AccountRules::normalizedUserName(userName))) return unknownUpload();
    const QString base = folderOf(userName) + u'/' + id;
    const auto bytes = AtomicFile::read(base + metaSuffix);
    if (!bytes) return unknownUpload();
    const auto json = ServiceWire::objectOf(*bytes);
    const auto request = json ? ServiceWire::decodeUploadRequest(*json) : std::nullopt;
    const auto created = json ? ServiceWire::decodeDate(json->value(QStringLiteral("created"))) : std::nullopt;
    struct stat st {};
    // lstat and S_ISREG: a link or folder at the part's name makes the upload unknown rather than
    // being followed.
    if (!request || !created || ::lstat(QFile::encodeName(base + partSuffix).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return unknownUpload();
    if (created->secsTo(service_.now()) > lifetimeSeconds) return unknownUpload();
    return Upload{id, *request, *created, std::int64_t(st.st_size)};
}

// Opens without O_CREAT and with O_NOFOLLOW, so a part removed or replaced by a link after find
// fails to open; O_APPEND puts every write at the current end.
ServiceResult<UniqueFd> UploadStore::openForAppend(const QString& userName, const QString& id) const {
    auto upload = find(userName, id);
    if (!upload) return upload.failure();
    UniqueFd fd(::open(QFile::encodeName(folderOf(userName) + u'/' + id + partSuffix).constData(),
                       O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot write the upload.")};
    return fd;
}

// An unreadable or missing folder counts as no pending bytes. Each announcement goes through find,
// so expired or broken uploads free their room; staged bodies and lane folders are not counted.
std::int64_t UploadStore::pendingBytes(const QString& userName) const {
    // Asked before every upload: read with readdir, as QDir's name filters cost a pattern each time.
    std::int64_t pending = 0;
    DIR* folder = ::opendir(QFile::encodeName(folderOf(userName)).constData());
    if (!folder) return 0;
    const QByteArray suffix = metaSuffix.toLatin1();
    while (const dirent* item = ::readdir(folder)) {
        const QByteArrayView name(item->d_name);
        if (!name.endsWith(suffix)) continue;
        const QString id = QFile::decodeName(name.chopped(suffix.size()).toByteArray());
        if (auto upload = find(userName, id)) pending += upload.value().request.size;
    }
    ::closedir(folder);
    return pending;
}

// Refused with uploadOffset until the part holds exactly the announced size. On success only the
// announcement is removed, the part having been handed to the tree; a hash mismatch drops both
// files, and any other failure leaves the upload findable until it expires.
ServiceResult<ServiceEntry> UploadStore::commit(const QString& userName, const QString& id, UserTree& tree, bool* created) {
    auto found = find(userName, id);
    if (!found) return found.failure();
    const Upload& upload = found.value();
    if (upload.offset != upload.request.size)
        return ServiceFailure{ServiceError::uploadOffset,
                              QStringLiteral("The upload holds %1 of its %2 bytes.").arg(upload.offset).arg(upload.request.size)};
    auto placed = verifyAndPlace(userName, id + partSuffix, upload.request, tree, created);
    if (placed) QFile::remove(folderOf(userName) + u'/' + id + metaSuffix);
    else if (placed.error() == ServiceError::hashMismatch) remove(userName, id);
    return placed;
}

// The path must name a .staging file directly inside this user's folder, so a path elsewhere or
// inside a lane folder is refused with the default failure. On any failure the staged file is
// removed.
ServiceResult<ServiceEntry> UploadStore::commitStaged(const QString& userName, const QString& stagedPath,
                                                      const ServiceWire::UploadRequest& request, UserTree& tree, bool* created) {
    const QFileInfo staged(stagedPath);
    ServiceResult<ServiceEntry> placed = ServiceFailure{ServiceError::storageFailure, QStringLiteral("The upload was not staged here.")};
    if (stagedPath == folderOf(userName) + u'/' + staged.fileName() && staged.fileName().endsWith(stagingSuffix)) {
        if (staged.size() != request.size)
            placed = ServiceFailure{ServiceError::uploadOffset,
                                    QStringLiteral("The upload holds %1 of its %2 bytes.").arg(staged.size()).arg(request.size)};
        else
            placed = verifyAndPlace(userName, staged.fileName(), request, tree, created);
    }
    // Placed, it was renamed away; refused, nothing is kept for a request that cannot go on.
    if (!placed) QFile::remove(stagedPath);
    return placed;
}

// Every read that returns nothing before the end is taken as a read error. Placing goes through a
// descriptor of the folder, opened with O_NOFOLLOW, and the file's bare name relative to it.
ServiceResult<ServiceEntry> UploadStore::verifyAndPlace(const QString& userName, const QString& name,
                                                        const ServiceWire::UploadRequest& request, UserTree& tree, bool* created) {
    const QString folder = folderOf(userName);
    QFile part(folder + u'/' + name);
    if (!part.open(QIODevice::ReadOnly)) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot read the upload.")};
    ContentHash hash;
    while (!part.atEnd()) {
        const QByteArray chunk = part.read(hashChunk);
        // An empty chunk before atEnd would loop forever, so it ends the upload as unreadable.
        if (chunk.isEmpty()) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot read the upload.")};
        hash.add(chunk);
    }
    part.close();
    // request.sha256 is lower-case hex, which the comparison depends on.
    if (hash.hex() != request.sha256)
        return ServiceFailure{ServiceError::hashMismatch, QStringLiteral("The bytes received are not the ones announced; the upload is dropped.")};
    UniqueFd folderFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot open the uploads.")};
    return tree.place(folderFd.get(), QFile::encodeName(name), request.path, request.revision, request.mtimeNs, created);
}

// Answers unknownUpload only when the announcement was not there; the part is removed either way.
ServiceResult<ServiceDone> UploadStore::remove(const QString& userName, const QString& id) {
    if (!hasIdShape(id)) return unknownUpload();
    const QString base = folderOf(userName) + u'/' + id;
    const bool had = QFile::remove(base + metaSuffix);
    QFile::remove(base + partSuffix);
    if (!had) return unknownUpload();
    return ServiceDone{};
}

namespace {
// 32 random hex digits plus .staging, for one-request bodies in the user's folder itself.
QString stagingName() { return QString::fromLatin1(OVCryptoManager().randomBytes(16).toHex()) + stagingSuffix; }

// A batch's staged files lie in the service's own lanes and live no longer than the request: a
// name need only be unique, which a count after a prefix drawn once per process is, without
// drawing sixteen random bytes per file.
QByteArray laneStagingName() {
    // The prefix is drawn once per process and the count only grows, giving names like
    // <prefix>-0.staging, <prefix>-1.staging.
    static const QByteArray prefix = OVCryptoManager().randomBytes(8).toHex() + '-';
    static std::atomic<std::uint64_t> count{0};
    return prefix + QByteArray::number(quint64(count++)) + QFile::encodeName(stagingSuffix);
}

// Every byte, or the error that stopped the writing.
int writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        written += n;
    }
    return 0;
}
}  // namespace

// Returns one outcome per file, in the order given. A failure of the room, folder or lane setup is
// the outcome of every file; otherwise each file is checked, hashed and staged on its own, and the
// staged ones are placed in one call at the end.
std::vector<ServiceResult<ServiceEntry>> UploadStore::placeWhole(const QString& userName, UserTree& tree,
                                                                 const std::vector<ServiceWire::BatchFile>& files) {
    std::vector<ServiceResult<ServiceEntry>> outcomes;
    outcomes.reserve(files.size());
    // Asked once for the batch: the quota, the uploads under way and the folder cost a look at
    // the disk each.
    auto room = this->room(userName);
    auto folder = room ? ensureFolder(userName) : ServiceResult<QString>(room.failure());
    if (folder) {
        const QString lane = folder.value() + u'/' + lanePrefix + QString::number(threadLane());
        // EEXIST is accepted, since the lane is reused by every batch of this thread's lane.
        if (::mkdir(QFile::encodeName(lane).constData(), 0700) == 0 || errno == EEXIST) folder.value() = lane;
        else folder = ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot create the folder of uploads.")};
    }
    // -1 when the folder failed, so the loop answers each file with the folder's failure.
    UniqueFd folderFd(folder ? ::open(QFile::encodeName(folder.value()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    const ServiceFailure cannotStage{ServiceError::storageFailure, QStringLiteral("Cannot stage the body.")};
    // Every file is staged first and then all are placed at once. The room a file takes is
    // counted when it is staged, so a file refused later leaves the files after it less room
    // than they would have had, never more.
    std::vector<UserTree::Placement> staged;
    std::vector<std::size_t> stagedAt;  // the outcome each staged file answers
    // Only checked ahead: placing the files checks each again under the tree's lock.
    UserTree::KeptFolder kept;
    for (const ServiceWire::BatchFile& file : files) {
        if (!room || !folder || !folderFd) {
            outcomes.push_back(!room ? room.failure() : !folder ? folder.failure() : cannotStage);
            continue;
        }
        const ServiceWire::UploadRequest& request = file.request;
        auto replaced = admitWithin(tree, request, room.value(), &kept);
        if (!replaced) {
            outcomes.push_back(replaced.failure());
            continue;
        }
        // The bytes must match the announced size before hashing, else the outcome is uploadOffset
        // with both counts.
        if (file.bytes.size() != request.size) {
            outcomes.push_back(ServiceFailure{ServiceError::uploadOffset, QStringLiteral("The upload holds %1 of its %2 bytes.")
                                                                              .arg(file.bytes.size())
                                                                              .arg(request.size)});
            continue;
        }
        ContentHash hash;
        hash.add(file.bytes);
        if (hash.hex() != request.sha256) {
            outcomes.push_back(ServiceFailure{ServiceError::hashMismatch,
                                              QStringLiteral("The bytes received are not the ones announced; the upload is dropped.")});
            continue;
        }
        const QByteArray name = laneStagingName();
        UniqueFd stagedFd(::openat(folderFd.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!stagedFd) {
            outcomes.push_back(cannotStage);
            continue;
        }
        // Finished while it is open: placing it need not open it again.
        int error = writeAll(stagedFd.get(), file.bytes);
        if (!error) error = UserTree::finishStaged(stagedFd.get(), request.mtimeNs);
        // Read back while the descriptor is still open; on a write error no entry is taken.
        auto entry = error ? std::nullopt : UserTree::stagedEntry(stagedFd.get(), request.path);
        stagedFd.reset();
        if (error) {
            ::unlinkat(folderFd.get(), name.constData(), 0);
            // A full disk or quota reads as insufficientStorage; every other write error as a
            // storage failure.
            outcomes.push_back(ServiceFailure{error == ENOSPC || error == EDQUOT ? ServiceError::insufficientStorage : ServiceError::storageFailure,
                                              QStringLiteral("The upload could not be stored.")});
            continue;
        }
        // Charges only the growth: with 80 bytes of room, a 30-byte file replacing a 10-byte one
        // leaves 60 for the files after it.
        room.value() -= request.size - replaced.value();
        staged.push_back(UserTree::Placement{name, request.path, request.revision, request.mtimeNs, false, true, std::move(entry)});
        stagedAt.push_back(outcomes.size());
        // A placeholder kept at this index until placeAll's answer replaces it through stagedAt.
        outcomes.push_back(cannotStage);
    }
    // With nothing staged the tree is never asked, and every outcome is already a failure.
    if (staged.empty()) return outcomes;
    auto placed = tree.placeAll(folderFd.get(), staged);
    for (std::size_t i = 0; i < staged.size(); ++i) {
        // placeAll answers in the order of staged; a file it refused is unlinked from the lane so
        // nothing is left behind.
        if (!placed[i]) ::unlinkat(folderFd.get(), staged[i].staged.constData(), 0);
        outcomes[stagedAt[i]] = std::move(placed[i]);
    }
    return outcomes;
}

// Created empty with O_EXCL; the caller writes the body to the returned path and then passes it to
// commitStaged.
ServiceResult<QString> UploadStore::newStagingFile(const QString& userName) const {
    auto folder = ensureFolder(userName);
    if (!folder) return folder.failure();
    const QString path = folder.value() + u'/' + stagingName();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot stage the body.")};
    ::close(fd);
    return path;
}

// Called with starting true, it also removes every lane folder and every .staging file, which
// belong only to requests in progress. On every call, announcements that find rejects are removed
// with their parts, and parts without an announcement are removed.
void UploadStore::removeLeftovers(bool starting) {
    const QDir uploads(service_.root() + QStringLiteral("/uploads"));
    for (const QString& user : uploads.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir folder(uploads.filePath(user));
        if (starting)
            for (const QString& lane : folder.entryList({lanePrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot))
                QDir(folder.filePath(lane)).removeRecursively();
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            if (name.endsWith(stagingSuffix)) {
                if (starting) folder.remove(name);
            } else if (name.endsWith(metaSuffix)) {
                const QString id = name.chopped(metaSuffix.size());
                // find rejects expired, unreadable and part-less uploads alike, so each of these
                // loses both its files here.
                if (!find(user, id)) remove(user, id);
            } else if (name.endsWith(partSuffix)) {
                // A part whose announcement was never written, or went with its expiry.
                if (!folder.exists(name.chopped(partSuffix.size()) + metaSuffix)) folder.remove(name);
            }
        }
    }
}
