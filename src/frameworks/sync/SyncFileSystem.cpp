/*
 * Gives the sync engine its view of and access to local files: it lists a tree into FsEntry
 * records, compares versions by type, size, nanosecond mtime and inode, and creates, copies or
 * removes items only when they still match what the caller last saw. Copies go through
 * writeAtomically, which fills an unnamed or randomly named temporary file in the target folder
 * and links or renames it into place only if the target is still as expected. Folder wraps a
 * directory descriptor that later *at calls resolve names against, and FolderHandles keeps a
 * bounded, most-recently-used cache of them shared across threads. A process-wide fault hook, set
 * through setFaultHook, can make stat, open, write, copy-range and temp-removal steps fail with a
 * chosen errno; every check for it first reads an atomic flag so unhooked runs pay almost nothing.
 */
#include "frameworks/sync/SyncFileSystem.h"

#include <QByteArray>
#include <QFile>
#include <QStringBuilder>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "service/TransferTemporary.h"

// Only regular files are compared by size, mtime and inode; two directories, or two items of the
// "other" type, count as the same version whenever their types match.
bool FsEntry::sameVersion(const FsEntry& other) const {
    if (type != other.type) return false;
    if (type != Type::file) return true;
    return size == other.size && mtimeNs == other.mtimeNs && inode == other.inode;
}

namespace SyncFileSystem {
namespace {

// Read without the mutex on every hooked path, so the common unhooked case never locks; written
// together with faultHook under hookMutex.
std::atomic<bool> hookSet{false};
std::mutex hookMutex;
std::shared_ptr<const FaultHook> faultHook;

// Returns the errno the hook chooses for this operation and path, or 0 for "go ahead". The hook is
// copied out under the lock and called outside it, so setFaultHook may swap or clear it while a
// call is still running.
int injected(Operation operation, const QString& absolute) {
    if (!hookSet.load(std::memory_order_acquire)) return 0;
    std::shared_ptr<const FaultHook> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = faultHook;
    }
    return hook && *hook ? (*hook)(operation, absolute) : 0;
}

// Decodes the bytes into a QString only when a hook is set, so callers may pass raw paths freely.
int injected(Operation operation, const QByteArray& absolute) {
    return hookSet.load(std::memory_order_acquire) ? injected(operation, QFile::decodeName(absolute)) : 0;
}

// Size is kept only for regular files (0 otherwise), so a directory's changing st_size never makes
// sameVersion differ. The mtime is folded into nanoseconds: tv_sec 2 and tv_nsec 5 give
// 2000000005.
FsEntry entryOf(const struct stat& st) {
    FsEntry entry;
    if (S_ISREG(st.st_mode)) entry.type = FsEntry::Type::file;
    else if (S_ISDIR(st.st_mode)) entry.type = FsEntry::Type::directory;
    else entry.type = FsEntry::Type::other;
    entry.size = entry.isFile() ? std::int64_t(st.st_size) : 0;
    entry.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    entry.inode = std::uint64_t(st.st_ino);
    entry.mode = std::uint32_t(st.st_mode);
    return entry;
}

// Owns one descriptor and closes it when destroyed. Move assignment swaps, so a descriptor held
// before is closed when the moved-from object dies, as the temporary in `out = Fd(...)` does.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// Copies `in` into `out` up to its end or `size` bytes, in slices so that a cancel is noticed
// within one slice. (Stopping at the expected size saves a read; the caller compares sizes after.)
int copyData(int in, int out, std::int64_t size, const std::atomic<bool>& cancel, int rangeFault) {
    // Each copy_file_range call moves at most 8 MiB, so a cancel waits at most one slice.
    constexpr size_t slice = 8 * 1024 * 1024;
    bool useRange = true;
    std::vector<char> buffer;
    // With size 0 the loop runs until a read or range copy reports end of file, so an empty or
    // unknown-sized source is still copied whole.
    for (std::int64_t copied = 0; copied < size || size == 0;) {
        if (cancel.load()) return ECANCELED;
        if (useRange) {
            // A test fault stands in for the kernel's answer, so the fallback path below can be
            // driven without a file system that lacks copy_file_range.
            const ssize_t n = rangeFault ? (errno = rangeFault, -1) : ::copy_file_range(in, nullptr, out, nullptr, slice, 0);
            if (n > 0) {
                copied += n;
                continue;
            }
            if (n == 0) return 0;
            if (errno == EINTR) continue;
            // These errors mean the range copy is not possible for this pair of descriptors; any
            // other error is real and ends the copy.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                return errno;
            useRange = false;  // falls back to plain reads and writes from where it stopped
        }
        // The 256 KiB buffer is allocated only once the fallback is taken.
        if (buffer.empty()) buffer.resize(256 * 1024);
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        copied += n;
        // A short write is resumed from where it stopped; EINTR retries the same remainder.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
    return 0;
}

// A new file in `folder` with a random name beginning with the temp prefix, created with `mode`
// (less the umask), exclusively: never an existing file, never through a link.
int createTemporary(int folder, unsigned mode, const QString& tag, QByteArray& name) {
    // 62 letters and 12 positions per name, with up to 100 tries before giving up with EEXIST.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // One generator per thread: the shared one takes a lock for every number.
    thread_local QRandomGenerator random(QRandomGenerator::global()->generate());
    const QByteArray prefix = QFile::encodeName(temporaryNamePrefix(tag));
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 12; ++i) name += letters[random.bounded(int(sizeof letters - 1))];
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // O_EXCL makes an existing name fail with EEXIST, which is the only error worth another
        // random name; success or any other error is returned at once, with errno set on failure.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Returns 0 or an errno, where a hook may inject one in place of the unlink.
int unlinkTemporary(const QString& absolute) {
    const QByteArray path = QFile::encodeName(absolute);
    if (const int error = injected(Operation::removeTemporary, path)) return error;
    return ::unlink(path.constData()) == 0 ? 0 : errno;
}

// The owner's write permission decides, also for a privileged engine; the kernel checks the rest
// when an item is created.
int ownerWriteError(const struct stat& folder) {
    // A non-directory fails with ENOTDIR before any permission is looked at.
    if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
    return folder.st_mode & S_IWUSR ? 0 : EACCES;
}

}  // namespace

bool isTemporaryName(const QString& name) { return TransferTemporary::isTemporaryName(name); }

// With a tag the prefix becomes the shared prefix, the tag and a dash, so temporaries of different
// tags can be told apart by name.
QString temporaryNamePrefix(const QString& temporaryTag) {
    return temporaryTag.isEmpty() ? TransferTemporary::prefix()
                                  : TransferTemporary::prefix() + temporaryTag + QLatin1Char('-');
}

// A temporary that is already gone counts as removed.
bool removeTemporary(const QString& absolute) {
    const int error = unlinkTemporary(absolute);
    return !error || error == ENOENT;
}

// join("/r", "a") gives "/r/a", join("/", "a") gives "/a", and an empty relative gives the root
// itself.
QString join(const QString& root, const QString& relative) {
    if (relative.isEmpty()) return root;
    if (root.endsWith(QLatin1Char('/'))) return root + relative;
    return root + QLatin1Char('/') + relative;
}

// "a/b/c" gives "a/b"; a name with no slash has the empty string, the root, as its parent.
QString parentOf(const QString& relative) {
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

// True for the folder itself, anything below it, and everything when folder is empty; "ab" is not
// inside "a" because the next character must be a slash.
bool isInside(const QString& relative, const QString& folder) {
    return folder.isEmpty() || relative == folder ||
           (relative.startsWith(folder) && relative.at(folder.size()) == QLatin1Char('/'));
}

// The device and inode numbers joined by a colon name the item the path resolves to, following
// links; nothing is returned when stat fails.
std::optional<QString> identityOf(const QString& absolute) {
    struct stat st {};
    if (::stat(QFile::encodeName(absolute).constData(), &st) != 0) return std::nullopt;
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// An injected readFile fault makes the file count as unreadable without touching it.
bool isReadable(const QString& absolute) {
    if (injected(Operation::readFile, absolute)) return false;
    return ::access(QFile::encodeName(absolute).constData(), R_OK) == 0;
}

// "a/b/c" gives "c"; a name with no slash is returned whole.
QString nameOf(const QString& relative) {
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? relative : relative.mid(slash + 1);
}

// Same rule as isInside: the ancestor itself, anything below it, and everything when the ancestor
// is empty.
bool isSameOrBelow(const QString& relative, const QString& ancestor) {
    if (ancestor.isEmpty()) return true;
    if (!relative.startsWith(ancestor)) return false;
    return relative.size() == ancestor.size() || relative.at(ancestor.size()) == QLatin1Char('/');
}

std::optional<QString> relativeTo(const QString& root, const QString& absolute) {
    // Views, not copies: every file event passes through here.
    QStringView base(root);
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    // Trailing slashes on either side are dropped, but a lone "/" is kept so the root still
    // matches.
    QStringView path(absolute);
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    // The root itself maps to the empty relative path.
    if (path == base) return QString();
    // For root "/" the relative part starts right after the first slash; otherwise after the base
    // and its slash, so with root "/home/a" the path "/home/a/b/c" yields "b/c" and "/home/ab" is
    // refused.
    const qsizetype prefix = base == u"/" ? 1 : base.size() + 1;
    if (path.size() < prefix || !path.startsWith(base) || path.at(prefix - 1) != u'/') return std::nullopt;
    const QStringView relative = path.mid(prefix);
    // Dot components would let a path climb out of the folder it claims to be in.
    for (qsizetype from = 0; from <= relative.size();) {
        qsizetype to = relative.indexOf(u'/', from);
        if (to < 0) to = relative.size();
        const QStringView part = relative.mid(from, to - from);
        // An empty part also refuses doubled slashes such as "b//c".
        if (part.isEmpty() || part == u"." || part == u"..") return std::nullopt;
        from = to + 1;
    }
    return relative.toString();
}

// ENOTDIR counts as gone too: it arises when a folder on the path was replaced by a file.
bool meansGone(int error) { return error == ENOENT || error == ENOTDIR; }

// Uses lstat, so a link is described as the link itself. The errno, or 0, is written to *error
// when error is given, on success too.
std::optional<FsEntry> stat(const QString& absolute, int* error) {
    const QByteArray path = QFile::encodeName(absolute);
    struct stat st {};
    int failure = injected(Operation::stat, path);
    if (!failure && ::lstat(path.constData(), &st) != 0) failure = errno;
    if (error) *error = failure;
    if (failure) return std::nullopt;
    return entryOf(st);
}

// Walks from the path up through each parent to the root key, the empty string, so an item below
// an unreadable folder is unknown as well.
bool isUnknown(const Unreadable& unreadable, const QString& relative) {
    if (unreadable.empty()) return false;
    for (QString p = relative;; p = parentOf(p)) {
        if (unreadable.count(p)) return true;
        if (p.isEmpty()) return false;
    }
}

// Walks the tree below relativeBase depth first with an explicit stack, writing one entry per item
// into tree and recording errors in unreadable. It returns an error only when the very first
// folder cannot be opened; later failures are recorded and the walk goes on.
int scan(const QString& root, const QString& relativeBase, FileTree& tree, Unreadable& unreadable,
         std::vector<QString>* temporaries, std::vector<QString>* undecodable, const KeySource& keys) {
    std::vector<QString> pending{relativeBase};
    bool first = true;
    while (!pending.empty()) {
        const QString folder = std::move(pending.back());
        pending.pop_back();
        const QByteArray path = QFile::encodeName(join(root, folder));
        int error = injected(Operation::openFolder, path);
        // O_NOFOLLOW keeps a folder that was swapped for a link from being listed through that
        // link.
        const int fd = error ? -1 : ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && !error) error = errno;
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (fd >= 0 && !dir) {
            error = errno;
            ::close(fd);
        }
        if (!dir) {
            // Only a folder that is no longer there is gone; one that cannot be read is unknown.
            if (meansGone(error)) eraseSubtree(tree, folder);
            else unreadable[folder] = error;
            // Only the starting folder's failure ends the scan; first turns false once any folder
            // was read.
            if (first) return error;
            continue;
        }
        first = false;
        for (;;) {
            // readdir signals both the end and an error with null, so errno is cleared first to
            // tell them apart; an error leaves the folder partly listed and marked unreadable.
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (!item) {
                if (errno) unreadable[folder] = errno;
                break;
            }
            const char* raw = item->d_name;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
            const QString name = QFile::decodeName(raw);
            // Sized exactly: a new path becomes a key the engine keeps for as long as the item exists.
            const QString relative = folder.isEmpty() ? name : QString(folder % QLatin1Char('/') % name);
            // A name that does not survive a round trip through the local encoding could not be
            // addressed again by its QString path, so it is reported, not entered.
            if (QFile::encodeName(name) != QByteArray(raw)) {
                if (undecodable) undecodable->push_back(relative);
                continue;
            }
            if (isTemporaryName(name)) {
                if (temporaries) temporaries->push_back(relative);
                continue;
            }
            struct stat st {};
            // The absolute path for the hook is built only when a hook is set.
            int statError = hookSet.load(std::memory_order_acquire) ? injected(Operation::stat, path + '/' + raw) : 0;
            if (!statError && ::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0) statError = errno;
            if (statError) {
                if (!meansGone(statError)) unreadable[relative] = statError;
                continue;
            }
            const FsEntry entry = entryOf(st);
            // keys may hand back a string the engine already holds for this path, so the tree
            // reuses that key and does not store a second copy.
            const QString* held = keys ? keys(relative) : nullptr;
            tree[held ? *held : relative] = entry;
            // Only directories are pushed, and since fstatat does not follow links, a link to a
            // folder is never descended into.
            if (entry.isDirectory()) pending.push_back(relative);
        }
        ::closedir(dir);
    }
    return 0;
}

void setFaultHook(FaultHook hook) {
    std::lock_guard lock(hookMutex);
    // An empty hook clears it; the flag follows, published with release order so readers that see
    // it set also see the new hook.
    faultHook = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
    hookSet.store(faultHook != nullptr, std::memory_order_release);
}

// Follows links to the folder, then requires the owner's write bit and finally asks the kernel for
// write and search access.
int writableFolderError(const QString& absoluteFolder) {
    struct stat st {};
    if (::stat(QFile::encodeName(absoluteFolder).constData(), &st) != 0) return errno;
    if (const int error = ownerWriteError(st)) return error;
    return ::access(QFile::encodeName(absoluteFolder).constData(), W_OK | X_OK) == 0 ? 0 : errno;
}

int makeFolders(const QString& absolute, unsigned mode, const QString& within) {
    // The path must lie strictly below within: the folder within itself, or anything outside it,
    // gives ENOENT, so the recursion never creates within or its ancestors.
    if (!within.isEmpty() && !relativeTo(within, absolute).value_or(QString()).size()) return ENOENT;
    const QByteArray path = QFile::encodeName(absolute);
    if (::mkdir(path.constData(), mode) == 0) return 0;
    // An existing item counts as success only if it is a directory, looked at without following
    // links.
    if (errno == EEXIST) {
        struct stat st {};
        return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
    }
    if (errno != ENOENT) return errno;
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return ENOENT;
    // Parents are created first, one level per call, and the folder is then tried again; EEXIST on
    // that retry, as when another thread made it meanwhile, is taken as success.
    if (const int error = makeFolders(absolute.left(slash), mode, within)) return error;
    if (::mkdir(path.constData(), mode) == 0 || errno == EEXIST) return 0;
    return errno;
}

// Opens the folder as an O_PATH descriptor for the *at calls that use it; the open error and the
// owner-write result are kept, so callers read them without another system call.
Folder::Folder(const QString& absolute) : path_(absolute) {
    const QByteArray path = QFile::encodeName(absolute);
    error_ = injected(Operation::openFolder, path);
    if (!error_) fd_ = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 && !error_) error_ = errno;
    struct stat st {};
    // When the folder could not be opened, its writability error is the open error itself.
    if (fd_ >= 0) writableError_ = ::fstat(fd_, &st) == 0 ? ownerWriteError(st) : errno;
    else writableError_ = error_;
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), error_(other.error_),
      writableError_(other.writableError_) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        writableError_ = other.writableError_;
    }
    return *this;
}

bool meansOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// ENOTCONN and ETIMEDOUT are grouped here, apart from the other errors.
bool meansServiceAway(int error) { return error == ENOTCONN || error == ETIMEDOUT; }

// Counts the entries of /proc/self/fd against the soft descriptor limit. Nothing is returned when
// there is no limit or the listing cannot be opened, and 0 when the limit is already reached.
std::optional<std::size_t> freeDescriptors() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return std::nullopt;
    std::size_t open = 0;
    while (const dirent* item = ::readdir(dir))
        if (item->d_name[0] != '.') ++open;
    ::closedir(dir);
    // The listing's own descriptor is counted too, and is closed again by now.
    open = open > 0 ? open - 1 : 0;
    return open >= limit.rlim_cur ? 0 : std::size_t(limit.rlim_cur) - open;
}

// A cached folder is moved to the front of the recency list and shared; a miss opens a new Folder
// and goes through hold.
std::shared_ptr<const Folder> FolderHandles::open(const QString& absolute) {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = index_.constFind(absolute); it != index_.cend()) {
            recent_.splice(recent_.begin(), recent_, *it);
            return (*it)->second;
        }
    }
    // Opened outside the lock: other threads' folders need not wait for this one.
    return hold(absolute, std::make_shared<const Folder>(absolute));
}

// Always opens anew, and hold then replaces any cached handle for the path, for when the folder
// was swapped for another.
std::shared_ptr<const Folder> FolderHandles::reopen(const QString& absolute) {
    return hold(absolute, std::make_shared<const Folder>(absolute));
}

void FolderHandles::setLimit(std::size_t limit) {
    std::lock_guard lock(mutex_);
    // A limit of 0 is raised to 1; entries beyond the limit are evicted from the least recent end,
    // while holders of their shared pointers keep them open.
    limit_ = limit ? limit : 1;
    while (recent_.size() > limit_) {
        index_.remove(recent_.back().first);
        recent_.pop_back();
    }
}

std::shared_ptr<const Folder> FolderHandles::hold(const QString& absolute, std::shared_ptr<const Folder> folder) {
    // A folder that failed for lack of descriptors is handed back but not cached, so the next open
    // tries again; folders that failed for other reasons are cached like open ones.
    if (meansOutOfDescriptors(folder->error())) return folder;
    std::lock_guard lock(mutex_);
    if (const auto it = index_.constFind(absolute); it != index_.cend()) {
        (*it)->second = folder;
        recent_.splice(recent_.begin(), recent_, *it);
        return folder;
    }
    recent_.emplace_front(absolute, folder);
    // The index maps each path to its position in recent_, so hits and evictions need no search of
    // the list.
    index_.insert(absolute, recent_.begin());
    while (recent_.size() > limit_) {
        index_.remove(recent_.back().first);
        recent_.pop_back();
    }
    return folder;
}

TransferResult copyAtomically(const Folder& sourceFolder, const QString& sourceName, const FsEntry& expectedSource,
                              const Folder& targetFolder, const QString& targetName,
                              const std::optional<FsEntry>& expectedTarget, const std::atomic<bool>& cancel,
                              const QString& temporaryTag) {
    TransferResult result;
    // A batch cancelled before this copy began leaves no trace at all.
    if (cancel.load()) {
        result.outcome = Outcome::cancelled;
        result.error = ECANCELED;
        return result;
    }
    if (!sourceFolder.isOpen()) {
        result.outcome = meansGone(sourceFolder.error()) ? Outcome::sourceChanged : Outcome::failed;
        result.error = meansGone(sourceFolder.error()) ? 0 : sourceFolder.error();
        return result;
    }
    const QByteArray sourceBytes = QFile::encodeName(sourceName);
    // O_NOFOLLOW makes a source replaced by a link fail with ELOOP, which is reported below as a
    // changed source, like a missing one.
    Fd in(::openat(sourceFolder.fd(), sourceBytes.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat before {};
    // The version is taken from the open descriptor, so the data read below belongs to the same
    // file that was checked.
    int error = in.valid() ? (::fstat(in.get(), &before) == 0 ? 0 : errno) : errno;
    if (!in.valid() && (error == ENOENT || error == ELOOP)) {
        result.outcome = Outcome::sourceChanged;
        return result;
    }
    if (error) {
        result.error = error;
        return result;
    }
    if (!entryOf(before).sameVersion(expectedSource)) {
        result.outcome = Outcome::sourceChanged;
        return result;
    }
    const bool hooked = hookSet.load(std::memory_order_acquire);
    const QString target = hooked ? targetFolder.pathOf(targetName) : QString();
    NewVersion version;
    // The copy keeps the source's permission bits but always stays readable and writable for its
    // owner.
    version.mode = (before.st_mode & 0777) | S_IRUSR | S_IWUSR;
    version.mtime = before.st_mtim;
    // Both lambdas capture locals by reference; writeAtomically calls them before this function
    // returns.
    version.fill = [&](int out) {
        if (const int fault = hooked ? injected(Operation::writeData, target) : 0) return fault;
        // Stops at the size seen before copying; a source that grew or shrank meanwhile is caught
        // by unchangedSource.
        return copyData(in.get(), out, before.st_size, cancel, hooked ? injected(Operation::copyRange, target) : 0);
    };
    // After writing, the source must still match the expected version and its size must equal what
    // was written, otherwise the result is a changed source and the copy is discarded.
    version.unchangedSource = [&](const struct stat& written) {
        struct stat after {};
        return ::fstat(in.get(), &after) == 0 && entryOf(after).sameVersion(expectedSource) &&
               written.st_size == after.st_size;
    };
    return writeAtomically(targetFolder, targetName, expectedTarget, version, cancel, temporaryTag);
}

TransferResult writeAtomically(const Folder& targetFolder, const QString& targetName,
                               const std::optional<FsEntry>& expectedTarget, const NewVersion& version,
                               const std::atomic<bool>& cancel, const QString& temporaryTag) {
    TransferResult result;
    // ECANCELED turns into the cancelled outcome; any other error is a plain failure.
    const auto failed = [&](int error) {
        result.outcome = error == ECANCELED ? Outcome::cancelled : Outcome::failed;
        result.error = error;
        return result;
    };
    const auto changed = [&](Outcome outcome) {
        result.outcome = outcome;
        return result;
    };
    // Hooks get absolute paths; they are only put together while a test has set one.
    const bool hooked = hookSet.load(std::memory_order_acquire);
    const QString target = hooked ? targetFolder.pathOf(targetName) : QString();

    if (cancel.load()) return failed(ECANCELED);
    if (!targetFolder.isOpen()) return failed(targetFolder.error());
    if (const int error = targetFolder.writableError()) return failed(error);
    // A new file is written as one without a name and linked into place at the end: nothing of it
    // is seen before it is whole, and nothing is left behind when the process dies. Where the file
    // system cannot, and for a replacement (a link cannot replace), a named temp file serves.
    // Empty `temp`: the unnamed kind.
    QByteArray temp;
    // Checked once per process: linking an unnamed file into place goes through /proc/self/fd.
    static const bool canLinkUnnamed = ::access("/proc/self/fd", X_OK) == 0;
    // The unnamed kind is only tried when no target is expected; when it is refused, a named
    // temporary with a random name is made instead.
    Fd out(!expectedTarget && canLinkUnnamed ? ::openat(targetFolder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, version.mode)
                                             : -1);
    if (!out.valid()) out = Fd(createTemporary(targetFolder.fd(), version.mode, temporaryTag, temp));
    if (!out.valid()) return failed(errno);
    // Even "not there" counts as a failure: the folder may have gone away with the file in it.
    const auto removeTemp = [&] {
        // An unnamed file is released when its descriptor closes.
        if (temp.isEmpty()) return;  // goes with its descriptor
        int error = hooked ? injected(Operation::removeTemporary, targetFolder.pathOf(QFile::decodeName(temp))) : 0;
        if (!error && ::unlinkat(targetFolder.fd(), temp.constData(), 0) != 0) error = errno;
        // A temporary that could not be removed, for any reason including ENOENT, is reported as
        // leftover so a caller can clean it up.
        if (error) result.leftover = targetFolder.pathOf(QFile::decodeName(temp));
    };
    const auto discard = [&](int error) {
        removeTemp();
        return failed(error);
    };
    const auto discardChanged = [&](Outcome outcome) {
        removeTemp();
        return changed(outcome);
    };

    if (const int error = version.fill(out.get())) return discard(error);
    // Access time becomes now; modification time is taken from the new version, so the result
    // compares equal to a source with the same mtime.
    const struct timespec times[2] = {{0, UTIME_NOW}, version.mtime};
    if (::futimens(out.get(), times) != 0) return discard(errno);
    struct stat written {};
    if (::fstat(out.get(), &written) != 0) return discard(errno);
    // The fstat result is kept: after a link or rename, the temporary's inode and times are those
    // of the target, and they become result.written.
    if (version.unchangedSource && !version.unchangedSource(written)) return discardChanged(Outcome::sourceChanged);

    const QByteArray targetBytes = QFile::encodeName(targetName);
    const auto targetAsExpected = [&] {
        struct stat now {};
        int error = hooked ? injected(Operation::stat, target) : 0;
        if (!error && ::fstatat(targetFolder.fd(), targetBytes.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
        // With an expected target it must still exist in that version; without one it must still
        // be gone.
        return expectedTarget ? !error && entryOf(now).sameVersion(*expectedTarget) : meansGone(error);
    };
    const auto rename = [&](unsigned flags) {
        if (temp.isEmpty()) {
            // A link never replaces anything, as the rename of a new file must not.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.get());
            // AT_SYMLINK_FOLLOW makes linkat link the file the /proc entry refers to, not the
            // entry itself; EEXIST comes back if a name appeared. The flags apply only to named
            // temporaries.
            return ::linkat(AT_FDCWD, self.constData(), targetFolder.fd(), targetBytes.constData(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        }
        return ::renameat2(targetFolder.fd(), temp.constData(), targetFolder.fd(), targetBytes.constData(), flags) == 0
                   ? 0
                   : errno;
    };
    int renameError = 0;
    if (expectedTarget) {
        // Another writer may still slip in between the look and the rename; the window is short.
        if (!targetAsExpected()) return discardChanged(Outcome::targetChanged);
        renameError = rename(0);
    } else {
        // Where nothing may be there, the rename itself makes sure: no look is needed first, and
        // nothing that appeared meanwhile is replaced.
        const int hookError = hooked ? injected(Operation::stat, target) : 0;
        // A test fault other than "gone" on this stat stands for a target that has appeared.
        renameError = hookError && !meansGone(hookError) ? EEXIST : rename(RENAME_NOREPLACE);
        // A file system that cannot refuse to replace gets a look and a plain rename.
        if (renameError == EINVAL) renameError = targetAsExpected() ? rename(0) : EEXIST;
    }
    // EEXIST means someone else created the target first, reported as a changed target; either way
    // the temporary is removed.
    if (renameError) return renameError == EEXIST ? discardChanged(Outcome::targetChanged) : discard(renameError);
    result.outcome = Outcome::done;
    result.written = entryOf(written);
    return result;
}

TransferResult copyAtomically(const QString& source, const FsEntry& expectedSource, const QString& target,
                              const std::optional<FsEntry>& expectedTarget, const std::atomic<bool>& cancel,
                              const QString& temporaryTag) {
    // "/a/b" gives "/a" and "/a" gives "/"; a path with no slash also maps to "/".
    const auto folderOf = [](const QString& path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    };
    return copyAtomically(Folder(folderOf(source)), nameOf(source), expectedSource, Folder(folderOf(target)),
                          nameOf(target), expectedTarget, cancel, temporaryTag);
}

// Returns 0 when the file was removed or is already gone, ESTALE when it no longer matches
// expected, or another errno; the folder's owner-write rule is checked before unlinking.
int removeFileIfUnchanged(const QString& absolute, const FsEntry& expected) {
    int error = 0;
    const auto current = stat(absolute, &error);
    if (!current) return meansGone(error) ? 0 : error;
    if (!current->sameVersion(expected)) return ESTALE;
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (const int error = writableFolderError(absolute.left(slash))) return error;
    return ::unlink(QFile::encodeName(absolute).constData()) == 0 || errno == ENOENT ? 0 : errno;
}

// Removes each item only if it still matches its expected version, writing an errno or 0 into each
// item. After a cancel, every remaining item gets ECANCELED.
void removeAll(const QString& root, std::vector<Removal>& items, FolderLookup& folders, const std::atomic<bool>& cancel) {
    const bool hooked = hookSet.load(std::memory_order_acquire);
    // Items mostly come folder by folder: the folder of the last one serves without a path built.
    std::shared_ptr<const Folder> folder;
    // Points into the previous item's path and is compared with the current parent, so a run of
    // items in one folder looks the folder up only once.
    QStringView folderPath;
    for (Removal& item : items) {
        if (cancel) {
            item.error = ECANCELED;
            continue;
        }
        const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
        const QStringView parent = slash < 0 ? QStringView() : QStringView(item.path).left(slash);
        if (!folder || parent != folderPath) {
            folder = folders.open(join(root, parent.toString()));
            folderPath = parent;
        }
        if (!folder->isOpen()) {
            // An item whose folder is gone is gone too, which counts as removed.
            item.error = meansGone(folder->error()) ? 0 : folder->error();
            continue;
        }
        const QStringView name = QStringView(item.path).mid(slash + 1);
        const QByteArray raw = name.toLocal8Bit();
        struct stat st {};
        int error = hooked ? injected(Operation::stat, folder->pathOf(name.toString())) : 0;
        if (!error && ::fstatat(folder->fd(), raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
        if (error) {
            item.error = meansGone(error) ? 0 : error;
            continue;
        }
        const FsEntry now = entryOf(st);
        if (!now.sameVersion(item.expected)) {
            item.error = ESTALE;
        } else if (folder->writableError()) {
            item.error = folder->writableError();
        } else if (::unlinkat(folder->fd(), raw.constData(), now.isDirectory() ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) {
            item.error = 0;
        } else {
            // Some file systems report a non-empty directory as EEXIST; it is passed on as
            // ENOTEMPTY.
            item.error = errno == EEXIST ? ENOTEMPTY : errno;
        }
    }
}

// Returns 0 or errno; EEXIST when the destination already exists.
int renameNoReplace(const QString& from, const QString& to) {
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                       RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

// False when either file cannot be opened or the sizes differ; otherwise both are read in 1 MiB
// chunks and compared chunk by chunk.
bool sameContent(const QString& a, const QString& b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    if (first.size() != second.size()) return false;
    constexpr qint64 chunk = 1024 * 1024;
    while (!first.atEnd()) {
        if (first.read(chunk) != second.read(chunk)) return false;
    }
    return second.atEnd();
}

// Blocks available to unprivileged users times the fragment size, in bytes; nothing when statvfs
// fails.
std::optional<std::int64_t> freeSpace(const QString& path) {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return std::int64_t(st.f_bavail) * std::int64_t(st.f_frsize);
}

}  // namespace SyncFileSystem
