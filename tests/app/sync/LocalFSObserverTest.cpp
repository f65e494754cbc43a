/*
 * Tests how LocalFSObserver turns file system events into calls on a LocalChangesListener. The
 * classification rows feed single events to the static action function with a given existence and
 * rename count. The batch rows hand whole batches to eventHandler, with existence taken from a
 * fixed set and no event stream, then compare the recorded calls in order and the number of root
 * removals the delegate heard of. One test checks what is logged when neither listener nor
 * delegate is set, and the last runs the observer on a real folder until it is stopped.
 * RecordingListener turns each call into one line and notes the queue it came on.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/common/LogChannels.h"
#include "app/sync/FSEventListener.h"
#include "app/sync/LocalFSObserver.h"
#include "app/sync/LocalFSObserverDelegate.h"
#include "frameworks/logger/Logger.h"
#include "frameworks/sync/LocalChangesListener.h"
#include "platform/foundation/SerialQueue.h"
#include "support/TestEnvironment.h"

namespace {

using namespace std::chrono_literals;
using Action = C::FSEvent::Action;
using Flag = FSEvent::Flags::Flag;

// Short names for the flags as plain integers, so rows can combine them with |; where a row starts
// from two Flag values, it casts the first itself.
constexpr std::uint32_t file = Flag::isFile;
constexpr std::uint32_t dir = Flag::isDirectory;
constexpr std::uint32_t created = Flag::created;
constexpr std::uint32_t removed = Flag::removed;
constexpr std::uint32_t renamed = Flag::renamed;
constexpr std::uint32_t modified = Flag::modified;

// Every call as one line, e.g. "fileMoved /s/a /s/b".
class RecordingListener : public LocalChangesListener {
public:
    void fileChanged(const QString& path) override { record("fileChanged " + path); }
    void fileMoved(const QString& from, const QString& to) override { record("fileMoved " + from + " " + to); }
    void fileReplaced(const QString& from, const QString& to) override { record("fileReplaced " + from + " " + to); }
    void directoryAdded(const QString& path) override { record("directoryAdded " + path); }
    void directoryMoved(const QString& from, const QString& to) override {
        record("directoryMoved " + from + " " + to);
    }
    void directoryReplaced(const QString& from, const QString& to) override {
        record("directoryReplaced " + from + " " + to);
    }
    void itemDeleted(const QString& path) override { record("itemDeleted " + path); }
    void itemPermissionChanged(const QString& path, bool isDirectory) override {
        record("itemPermissionChanged " + path + (isDirectory ? " dir" : " file"));
    }
    void mustScanSubDirectories() override { record("mustScanSubDirectories"); }

    // Returns a copy taken under the lock, so the caller can iterate while more calls arrive.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Searches a snapshot, so a call recorded after it is not seen; the real-folder test therefore
    // polls.
    bool has(const std::string& call) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }

    // The queues the calls came on ("" for none).
    QSet<QString> queues() const {
        std::lock_guard lock(mutex_);
        return queues_;
    }

private:
    // The call and its queue are recorded in one locked step. A call made off any SerialQueue is
    // recorded with an empty label, so a call from the test thread would show up in queues().
    void record(const QString& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call.toStdString());
        queues_.insert(SerialQueue::current() ? SerialQueue::current()->label() : QString());
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    QSet<QString> queues_;
};

// Counts root removals. The count is atomic because a running observer can call this from its own
// queue while the test thread reads it.
class CountingDelegate : public LocalFSObserverDelegate {
public:
    void rootFolderRemoved() override { ++removals; }
    std::atomic<int> removals{0};
};

// An event source without a stream: tests hand batches to the observer themselves.
class NoSource : public FSEventListenerProtocol {
public:
    // With no stream, nothing arrives on its own: batches come only from eventHandler calls made
    // by the test.
    FileEventStream* eventStream() const override { return nullptr; }
};

// Events start as Action::none so that the observer chooses the action; oldPath is the name the
// item had before, given only on the second half of a rename.
FSEvent event(const QString& path, std::uint32_t flags, std::uint64_t id, const QString& oldPath = {}) {
    return FSEvent{path, FSEvent::Flags(flags), id, Action::none, oldPath};
}

// ---- classification

struct ClassifyCase {
    const char* name;
    std::uint32_t flags;
    bool exists;
    // The rename context the action is chosen with, as the row names use it: 1 stands for a lone
    // rename half, 2 for one half of a pair, which is the second half when it carries an old path.
    int renamedCount;
    bool hasOldPath;
    Action expected;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class LocalFSObserverClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(LocalFSObserverClassifyTest, ChoosesTheFirstMatchingRow) {
    const ClassifyCase& c = GetParam();
    // Every row uses the same path; only the flags, existence and rename context vary.
    const FSEvent e = event("/s/x", c.flags, 1, c.hasOldPath ? "/s/old" : "");
    EXPECT_EQ(C::FSEvent::rawValue(LocalFSObserver::action(e, c.exists, c.renamedCount)),
              C::FSEvent::rawValue(c.expected));
}

// For an existing file the exact flag set matters. Removed alone deletes, but with metaMod it
// gives none; created alone gives none until it comes with modified or cloned. Both type flags
// with removed and created count as a file update. An event with no type flag that is created and
// modified counts as an added folder, while a created link gives none. At a missing path most
// events become itemDeleted; only a created rename half and the first half of a pair are ignored.
INSTANTIATE_TEST_SUITE_P(
    Rows, LocalFSObserverClassifyTest,
    ::testing::Values(
        // Existing files.
        ClassifyCase{"FileLoneRenameHalfIsAdded", file | renamed, true, 1, false, Action::fileAdded},
        ClassifyCase{"FileRenamePairIsMove", file | renamed, true, 2, true, Action::fileMovedOrRenamed},
        ClassifyCase{"FileOldNameTakenAgainIsIgnored", file | renamed, true, 2, false, Action::ignore},
        ClassifyCase{"FileCreatedAndRenamedInPairIsUpdate", file | renamed | created, true, 2, false,
                     Action::fileUpdated},
        ClassifyCase{"FileCreatedAndModifiedIsAdded", file | created | modified, true, 0, false, Action::fileAdded},
        ClassifyCase{"FileCreatedOnlyIsKept", file | created, true, 0, false, Action::none},
        ClassifyCase{"FileModifiedIsUpdated", file | modified, true, 0, false, Action::fileUpdated},
        ClassifyCase{"FileClonedIsAdded", file | created | Flag::itemCloned, true, 0, false, Action::fileAdded},
        ClassifyCase{"FileExactlyRemovedIsDeleted", file | removed, true, 0, false, Action::fileDeleted},
        ClassifyCase{"FileRemovedWithMoreIsKept", file | removed | Flag::metaMod, true, 0, false, Action::none},
        ClassifyCase{"FileOwnerChanged", file | Flag::changeOwner | Flag::metaMod, true, 0, false,
                     Action::itemPermissionChanged},
        ClassifyCase{"FileMetaOnlyIsKept", file | Flag::metaMod, true, 0, false, Action::none},
        // Existing directories, and whatever lacks the file flag.
        ClassifyCase{"FileBecameFolderIsLookedAt", file | dir | removed | created, true, 0, false, Action::fileUpdated},
        ClassifyCase{"FolderBecameFileIsLookedAt", dir | file | removed | created | modified, true, 0, false,
                     Action::fileUpdated},
        ClassifyCase{"DirLoneRenameHalfIsAdded", dir | renamed, true, 1, false, Action::directoryAdded},
        ClassifyCase{"DirRenamePairIsMove", dir | renamed, true, 2, true, Action::directoryMovedOrRenamed},
        ClassifyCase{"DirCreated", dir | created, true, 0, false, Action::directoryAdded},
        ClassifyCase{"NoTypeCreatedAndModifiedIsDirAdded", created | modified, true, 0, false, Action::directoryAdded},
        ClassifyCase{"DirExactlyRemovedIsDeleted", dir | removed, true, 0, false, Action::directoryDeleted},
        ClassifyCase{"MustScan", std::uint32_t(Flag::mustScanSubDirs) | Flag::kernelDropped, true, 0, false, Action::mustScanSubDirs},
        ClassifyCase{"DirOwnerChanged", dir | Flag::changeOwner, true, 0, false, Action::itemPermissionChanged},
        ClassifyCase{"DirMetaOnlyIsKept", dir | Flag::metaMod, true, 0, false, Action::none},
        ClassifyCase{"SymlinkCreatedIsKept", Flag::isSymlink | created, true, 0, false, Action::none},
        // Nothing at the path.
        ClassifyCase{"GoneLoneRenameHalfIsDeleted", file | renamed, false, 1, false, Action::itemDeleted},
        ClassifyCase{"GoneRemoved", file | removed, false, 0, false, Action::itemDeleted},
        ClassifyCase{"GoneCreatedAndWritten", file | created | modified, false, 0, false, Action::itemDeleted},
        ClassifyCase{"GoneRootChanged", Flag::rootChanged, false, 0, false, Action::itemDeleted},
        ClassifyCase{"GoneCreatedRenameHalfIsIgnored", file | renamed | created, false, 2, true, Action::ignore},
        ClassifyCase{"GoneSecondHalfIsDeleted", file | renamed, false, 2, true, Action::itemDeleted},
        ClassifyCase{"GoneFirstHalfIsIgnored", dir | renamed, false, 2, false, Action::ignore}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the whole road of a batch

struct BatchCase {
    const char* name;
    // The paths the stubbed existence check reports as present; every other path counts as gone.
    QSet<QString> existing;
    std::vector<FSEvent> batch;
    // The listener calls expected, in this order.
    std::vector<std::string> calls;
    // How often the delegate must hear that the root was removed.
    int rootRemovals = 0;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class LocalFSObserverBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(LocalFSObserverBatchTest, DispatchesTheChangesInOrder) {
    const BatchCase& c = GetParam();
    RecordingListener listener;
    CountingDelegate delegate;
    // The root is /s, and the lambda answers existence from the row's set instead of the disk.
    // NoSource takes the place of the event listener the observer makes for itself when given
    // none, as the real-folder test does.
    LocalFSObserver observer(
        "/s", &listener, [&](const QString& path) { return c.existing.contains(path); }, &delegate,
        std::make_unique<NoSource>());
    // The batch is dispatched within this call, so the recorded calls can be read straight after
    // it.
    observer.eventHandler(c.batch);
    // Comparing whole vectors checks both which calls come and their order. In
    // FileReplacedByRename, for instance, the removal and the later metaMod at /s/doc leave no
    // call beside the single fileReplaced, and in RankOrderThenIds neither /s/ignored nor the
    // missing /s/x reaches the listener.
    EXPECT_EQ(listener.calls(), c.calls);
    // A batch holding only rootChanged for /s reaches the delegate when /s is gone and nobody when
    // it is there. /s removed without rootChanged calls neither when alone, but among other events
    // it is an ordinary itemDeleted. A lone permission change of /s, or any change of the sibling
    // /s2, is dispatched as usual.
    EXPECT_EQ(delegate.removals.load(), c.rootRemovals);
}

// The expected orders show how a batch is sorted: a rescan first, folders added before files, an
// added file before an updated one, and deletions last. A move comes before an update and a
// replacement after it, and within one kind lower ids come first. So /s/d2/back, an added file,
// precedes the updated /s/d10/x despite its later id. An event repeated with the same path and id
// is dispatched once.
INSTANTIATE_TEST_SUITE_P(
    Batches, LocalFSObserverBatchTest,
    ::testing::Values(
        BatchCase{"EmptyBatch", {}, {}, {}},
        BatchCase{"SameEventTwiceOnce",
                  {"/s/a"},
                  {event("/s/a", file | modified, 3), event("/s/a", file | modified, 3)},
                  {"fileChanged /s/a"}},
        BatchCase{"FileRenamedInside",
                  {"/s/new"},
                  {event("/s/old", file | renamed, 4), event("/s/new", file | renamed, 5, "/s/old")},
                  {"fileMoved /s/old /s/new"}},
        // A save that moves the file aside and the new version in: two moves, in that order.
        BatchCase{"SavedWithBackup",
                  {"/s/doc", "/s/doc~"},
                  {event("/s/doc", file | renamed, 1), event("/s/doc~", file | renamed, 2, "/s/doc"),
                   event("/s/.tmp", file | renamed, 3), event("/s/doc", file | renamed, 4, "/s/.tmp")},
                  {"fileMoved /s/doc /s/doc~", "fileMoved /s/.tmp /s/doc"}},
        BatchCase{"FolderRenamedInside",
                  {"/s/B"},
                  {event("/s/A", dir | renamed, 4), event("/s/B", dir | renamed, 5, "/s/A")},
                  {"directoryMoved /s/A /s/B"}},
        BatchCase{"FileMovedIn", {"/s/in"}, {event("/s/in", file | renamed, 9)}, {"fileChanged /s/in"}},
        BatchCase{"FolderMovedOut", {}, {event("/s/out", dir | renamed, 9)}, {"itemDeleted /s/out"}},
        // Saved by writing elsewhere and renaming over: one replacement from where it came.
        BatchCase{"FileReplacedByRename",
                  {"/s/doc"},
                  {event("/s/doc", file | removed, 10), event("/s/.tmp", file | renamed, 11),
                   event("/s/doc", file | renamed, 12, "/s/.tmp"), event("/s/doc", file | Flag::metaMod, 13)},
                  {"fileReplaced /s/.tmp /s/doc"}},
        // Each replacement takes the place of what came before it at its own path only.
        BatchCase{"TwoFilesReplacedByRename",
                  {"/s/doc", "/s/sheet", "/s/other"},
                  {event("/s/doc", file | removed, 10), event("/s/sheet", file | removed, 11),
                   event("/s/other", file | modified, 12), event("/s/.t1", file | renamed, 13),
                   event("/s/doc", file | renamed, 14, "/s/.t1"), event("/s/.t2", file | renamed, 15),
                   event("/s/sheet", file | renamed, 16, "/s/.t2")},
                  {"fileChanged /s/other", "fileReplaced /s/.t1 /s/doc", "fileReplaced /s/.t2 /s/sheet"}},
        // A change of another kind between the two halves at the same path keeps them apart.
        BatchCase{"ChangeBetweenTheHalvesOfAReplacement",
                  {"/s/doc"},
                  {event("/s/doc", file | removed, 10), event("/s/doc", file | modified, 11),
                   event("/s/.tmp", file | renamed, 12), event("/s/doc", file | renamed, 13, "/s/.tmp")},
                  {"fileMoved /s/.tmp /s/doc", "fileChanged /s/doc", "itemDeleted /s/doc"}},
        BatchCase{"FolderReplacedByRename",
                  {"/s/d"},
                  {event("/s/d", dir | removed, 10), event("/s/d2", dir | renamed, 11),
                   event("/s/d", dir | renamed, 12, "/s/d2")},
                  {"directoryReplaced /s/d2 /s/d"}},
        BatchCase{"RankOrderThenIds",
                  {"/s/new", "/s/dir", "/s/dir/f", "/s"},
                  {event("/s/gone", file | removed, 1), event("/s/new", file | created | modified, 2),
                   event("/s/ignored", file | renamed | created, 3), event("/s/x", file | renamed, 4),
                   event("/s/dir/f", file | created | modified, 5), event("/s/dir", dir | created, 6),
                   event("/s", std::uint32_t(Flag::mustScanSubDirs) | Flag::kernelDropped, 7)},
                  {"mustScanSubDirectories", "directoryAdded /s/dir", "fileChanged /s/new", "fileChanged /s/dir/f",
                   "itemDeleted /s/gone"}},
        BatchCase{"PermissionChanges",
                  {"/s/d", "/s/f"},
                  {event("/s/d", dir | Flag::changeOwner, 1), event("/s/f", file | Flag::changeOwner, 2)},
                  {"itemPermissionChanged /s/d dir", "itemPermissionChanged /s/f file"}},
        BatchCase{"DsStoreNeverPasses",
                  {"/s/.DS_Store", "/s/sub/.DS_Store", "/s/keep"},
                  {event("/s/.DS_Store", file | created | modified, 1), event("/s/x", file | renamed, 2),
                   event("/s/sub/.DS_Store", file | renamed, 3, "/s/x"), event("/s/keep", file | modified, 4)},
                  {"fileChanged /s/keep"}},
        // A deleted tree, folder by folder: what lies below a gone folder is gone, and only that
        // (a folder whose name begins the same, one whose other items went but that stays).
        BatchCase{"DeletedTreeBesideWhatStays",
                  {"/s", "/s/d10", "/s/d10/x", "/s/d2", "/s/d2/back"},
                  {event("/s/d1/a", file | removed, 1), event("/s/d1/b", file | removed, 2),
                   event("/s/d1/sub/c", file | removed, 3), event("/s/d1/sub", dir | removed, 4),
                   event("/s/d1", dir | removed, 5), event("/s/d10/x", file | modified, 6),
                   event("/s/d2/a", file | removed, 7), event("/s/d2/b", file | removed, 8),
                   event("/s/d2/back", file | created | modified, 9)},
                  {"fileChanged /s/d2/back", "fileChanged /s/d10/x", "itemDeleted /s/d1/a", "itemDeleted /s/d1/b",
                   "itemDeleted /s/d1/sub/c", "itemDeleted /s/d1/sub", "itemDeleted /s/d1", "itemDeleted /s/d2/a",
                   "itemDeleted /s/d2/b"}},
        // The sync folder itself.
        BatchCase{"RootGoneWithRootChanged", {}, {event("/s", Flag::rootChanged, 20)}, {}, 1},
        BatchCase{"RootPresentWithRootChanged", {"/s"}, {event("/s", Flag::rootChanged, 20)}, {}, 0},
        BatchCase{"RootDeletedAloneWithoutRootChanged", {}, {event("/s", dir | removed, 20)}, {}, 0},
        BatchCase{"RootDeletedAmongOthersIsDispatched",
                  {"/s/a"},
                  {event("/s", dir | removed, 20), event("/s/a", file | modified, 21)},
                  {"fileChanged /s/a", "itemDeleted /s"}},
        BatchCase{"RootPermissionChangeAloneIsDispatched",
                  {"/s"},
                  {event("/s", dir | Flag::changeOwner, 20)},
                  {"itemPermissionChanged /s dir"}},
        BatchCase{"OtherPathAloneIsDispatched", {}, {event("/s2", dir | removed, 20)}, {"itemDeleted /s2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Raises the fsEvents channel to debug for the test and restores its verbosity at the end. The
// sink keeps only that channel's messages and takes the mutex, since the test reads the lines
// after the logger has delivered them.
TEST(LocalFSObserverTest, WithoutListenerOrDelegateNothingIsCalledAndEachEventIsLogged) {
    Log::Channel& channel = AppLog::fsEvents();
    const int verbosity = channel.verbosity();
    channel.setVerbosity(LogVerbosity::debug);
    std::mutex mutex;
    QStringList lines;
    const auto sink = Logger::addSink([&](const LogEntry& entry) {
        if (entry.channel != channel.name()) return;
        std::lock_guard lock(mutex);
        lines << entry.message;
    });
    // No listener and no delegate. The existence check finds nothing, so the rootChanged batch
    // finds /s gone but has nobody to tell.
    LocalFSObserver observer("/s", nullptr, [](const QString&) { return false; }, nullptr, std::make_unique<NoSource>());
    observer.eventHandler({event("/s/a", file | removed, 1)});
    observer.eventHandler({event("/s", Flag::rootChanged, 5)});
    observer.eventHandler({});
    // Flushed before the sink is removed, so every entry of the three batches has reached it.
    Logger::flush();
    Logger::removeSink(sink);
    channel.setVerbosity(verbosity);
    std::lock_guard lock(mutex);
    // The deleted file is logged as ignored instead of dispatched, and each dispatch still logs
    // its start and end with the event count. The three batches give just one start and end pair
    // with zero events, so one of the last two batches leaves no dispatch lines.
    EXPECT_EQ(lines, QStringList({"Start dispatching 1 Events to SyncFrameWork",
                                  "Local changes listener is nil. Ignore 1 itemDeleted /s/a < | removed | isFile |  >>",
                                  "Succesfully dispatched 1 Events to SyncFrameWork",
                                  "Start dispatching 0 Events to SyncFrameWork",
                                  "Succesfully dispatched 0 Events to SyncFrameWork"}));
}

// The observer on a real folder: what the user does reaches the listener.
TEST(LocalFSObserverTest, FeedsTheListenerFromTheRealFolderUntilStopped) {
    // The sync folder is a subfolder of the temporary one, so it can later be renamed away inside
    // it and still be removed with it.
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/observer-XXXXXX"));
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.path() + "/Orvella";
    ASSERT_TRUE(QDir().mkpath(root + "/docs"));
    // Made before the observer starts, so the test waits only for this file's later rename.
    QFile(root + "/docs/old.txt").open(QIODevice::WriteOnly);
    RecordingListener listener;
    CountingDelegate delegate;
    LocalFSObserver observer(root, &listener, LocalFSObserver::defaultFileExists(), &delegate, nullptr, 30ms);
    ASSERT_NE(observer.fSEventListener(), nullptr);
    FileEventStream* stream = observer.fSEventListener()->eventStream();
    ASSERT_NE(stream, nullptr);
    // No change is made until the stream reports ready, so none of them happens before it watches.
    ASSERT_TRUE(stream->waitUntilReady(5000));

    const auto write = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    };
    // The name holds a space and a non-ASCII letter and must reach the listener unchanged.
    write(root + "/docs/new file ä.txt");
    // mkpath makes two folders in one call, and each is expected as its own directoryAdded.
    ASSERT_TRUE(QDir().mkpath(root + "/made/inner"));
    write(root + "/made/inner/f.txt");
    write(root + "/.DS_Store");
    ASSERT_TRUE(QFile::rename(root + "/docs/old.txt", root + "/docs/renamed.txt"));
    const std::vector<std::string> expected{
        ("fileChanged " + root + "/docs/new file ä.txt").toStdString(),
        ("directoryAdded " + root + "/made").toStdString(),
        ("directoryAdded " + root + "/made/inner").toStdString(),
        ("fileChanged " + root + "/made/inner/f.txt").toStdString(),
        ("fileMoved " + root + "/docs/old.txt " + root + "/docs/renamed.txt").toStdString(),
    };
    // The calls can arrive in several batches and in any order, so the test polls until each
    // expected one is there; on a timeout the recorded calls are printed.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        for (const auto& call : expected)
            if (!listener.has(call)) return false;
        return true;
    })) << ::testing::PrintToString(listener.calls());
    // .DS_Store was written at the top of the folder, yet no call may name it.
    for (const auto& call : listener.calls()) EXPECT_EQ(call.find(".DS_Store"), std::string::npos) << call;
    // Every call came on the observer's queue labelled FSEventListener; a call made on the test
    // thread would add an empty label.
    EXPECT_EQ(listener.queues(), QSet<QString>{QStringLiteral("FSEventListener")});

    // The sync folder moved away: the delegate hears of it, the listener does not (late events
    // from inside it may still reach the listener).
    ASSERT_TRUE(QFile::rename(root, temp.path() + "/elsewhere"));
    // Renaming the sync folder itself counts as its removal, and the delegate is told exactly
    // once.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return delegate.removals.load() == 1; }));
    for (const auto& call : listener.calls())
        EXPECT_NE(call, ("itemDeleted " + root).toStdString());

    // stop drops the event listener; after it, recreating the folder and writing into it must add
    // no call within 150 ms.
    observer.stop();
    EXPECT_EQ(observer.fSEventListener(), nullptr);
    // The count taken right after stop is the baseline the later writes are held to.
    const std::size_t stopped = listener.calls().size();
    ASSERT_TRUE(QDir().mkpath(root));
    write(root + "/after.txt");
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(listener.calls().size(), stopped);
}

}  // namespace
