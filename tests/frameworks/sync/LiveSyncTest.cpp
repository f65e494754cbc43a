// The running engine: local changes through the listener, remote changes from the service's
// journal, and the states it goes through on the way.
#include "SyncTestSupport.h"

#include "frameworks/logger/Logger.h"

#include <QThread>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = SyncFileSystem;
using Tree = std::map<QString, QByteArray>;

// Fixture for the live tests: each test body starts only after the engine has been started and has
// reported itself up to date, so every test begins from two trees already in step.
class LiveSync : public EngineFixture {
public:
    void SetUp() override {
        EngineFixture::SetUp();
        start();
        // In googletest a fatal failure in SetUp skips the test body, so no test runs against an
        // engine that never reached a synced state.
        ASSERT_TRUE(waitUpToDate());
    }
    // Polls until the local and remote trees compare equal within timeoutMs, ten seconds by
    // default, and then also requires waitUpToDate. Equal trees alone are not enough, because a
    // pass may still be running and could change either side. If the trees never match, the
    // short-circuit means waitUpToDate is not called at all.
    bool bothSidesEqual(int timeoutMs = 10000) {
        return TestEnvironment::waitUntil([&] { return tree(localRoot) == tree(remoteRoot); }, timeoutMs) &&
               waitUpToDate();
    }
    // Uses lstat, so a symlink yields its own inode rather than its target's. Returns 0 whenever
    // lstat fails, for example for a missing path, so two missing paths compare equal.
    static ino_t inode(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }
};

// One named local change: it alters the sync folder on disk and then tells the engine, as the
// file-event listener would.
struct LocalStep {
    const char* name;
    std::function<void(LiveSync&, OrvellaSyncEngine&)> change;
};

// The steps run in order and each builds on the state the one before left, so the later steps rely
// on the earlier ones having arrived. After the last step every item has been deleted again.
TEST_F(LiveSync, LocalChangesReachTheRemoteTree) {
    // Captured by reference: the rename step fills it in, and the loop reads it after that step.
    ino_t uploaded = 0;
    const std::vector<LocalStep> steps{
        {"create", [](LiveSync& t, OrvellaSyncEngine& e) {
             t.write(t.local("a.txt"), "first");
             e.fileChanged(t.local("a.txt"));
         }},
        {"modify", [](LiveSync& t, OrvellaSyncEngine& e) {
             t.write(t.local("a.txt"), "second version");
             e.fileChanged(t.local("a.txt"));
         }},
        {"rename", [&](LiveSync& t, OrvellaSyncEngine& e) {
             // Taken before the local rename, so the remote file's inode after the rename can show
             // whether it was renamed in place or uploaded again.
             uploaded = inode(t.remote("a.txt"));
             QFile::rename(t.local("a.txt"), t.local("b c.txt"));
             // Told with both the old and the new path, unlike the later test where only the
             // target is named.
             e.fileMoved(t.local("a.txt"), t.local("b c.txt"));
         }},
        {"directoryWithFiles", [](LiveSync& t, OrvellaSyncEngine& e) {
             // The non-ASCII folder names exercise name encoding on both sides. Only the top
             // folder is told, so the engine has to find inner/x.md and y.md itself.
             t.write(t.local("Ordner ü/inner/x.md"), "x");
             t.write(t.local("Ordner ü/y.md"), "y");
             e.directoryAdded(t.local("Ordner ü"));
         }},
        {"moveIntoDirectory", [](LiveSync& t, OrvellaSyncEngine& e) {
             QFile::rename(t.local("b c.txt"), t.local("Ordner ü/b c.txt"));
             e.fileMoved(t.local("b c.txt"), t.local("Ordner ü/b c.txt"));
         }},
        {"renameDirectory", [](LiveSync& t, OrvellaSyncEngine& e) {
             QDir().rename(t.local("Ordner ü"), t.local("Mappe ø"));
             e.directoryMoved(t.local("Ordner ü"), t.local("Mappe ø"));
         }},
        {"saveThroughTempFile", [](LiveSync& t, OrvellaSyncEngine& e) {
             // A save through a temp file: the new content goes to a sibling, which then replaces
             // y.md. POSIX rename is used because QFile::rename refuses to overwrite an existing
             // target.
             t.write(t.local("Mappe ø/y.md.sb-123"), "y saved anew");
             ::rename(QFile::encodeName(t.local("Mappe ø/y.md.sb-123")).constData(),
                      QFile::encodeName(t.local("Mappe ø/y.md")).constData());
             // The engine hears of the replacement as one event that names the temp file and the
             // final name.
             e.fileReplaced(t.local("Mappe ø/y.md.sb-123"), t.local("Mappe ø/y.md"));
         }},
        {"deleteFile", [](LiveSync& t, OrvellaSyncEngine& e) {
             QFile::remove(t.local("Mappe ø/inner/x.md"));
             e.itemDeleted(t.local("Mappe ø/inner/x.md"));
         }},
        {"deleteDirectory", [](LiveSync& t, OrvellaSyncEngine& e) {
             // The whole folder is removed, but only its top path is told. The engine must drop
             // everything recorded below it.
             QDir(t.local("Mappe ø")).removeRecursively();
             e.itemDeleted(t.local("Mappe ø"));
         }},
    };
    for (const LocalStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this, *engine);
        ASSERT_TRUE(bothSidesEqual());
        // Only the rename step is checked for inode identity. The other steps need only equal
        // trees.
        if (std::string(step.name) == "rename") {
            EXPECT_EQ(inode(remote("b c.txt")), uploaded) << "a rename is a rename remotely, not a new upload";
        }
    }
    // Every item made by the steps has been deleted by the last two, so the remote tree must end
    // empty.
    EXPECT_EQ(tree(remoteRoot), Tree{});
}

// A file moved without the engine being told where from is still found by its inode, whatever
// happened to its record before: a rename remotely, not a new upload and a deletion.
TEST_F(LiveSync, AMoveToldOnlyByItsTargetIsARenameRemotely) {
    // Each preparation runs before the move and leaves the file's record in a different state:
    // untouched, rewritten by its folder moving away and back, or reloaded by a fresh engine.
    const std::vector<std::pair<const char*, std::function<void()>>> before{
        {"nothing", [] {}},
        {"itsFolderMoved", [&] {
             ASSERT_TRUE(QDir().rename(local("a"), local("b")));
             engine->directoryMoved(local("a"), local("b"));
             ASSERT_TRUE(bothSidesEqual());
             ASSERT_TRUE(QDir().rename(local("b"), local("a")));
             engine->directoryMoved(local("b"), local("a"));
             ASSERT_TRUE(bothSidesEqual());
         }},
        {"restarted", [&] {
             // Destroying the engine and starting a new one makes the move below rely on whatever
             // the engine kept across the restart.
             engine.reset();
             start();
             ASSERT_TRUE(waitUpToDate());
         }},
    };
    // Each round writes a/x.txt with the round's name as its content, so the rounds do not see the
    // same bytes.
    for (const auto& [name, prepare] : before) {
        SCOPED_TRACE(name);
        write(local("a/x.txt"), name);
        engine->directoryAdded(local("a"));
        ASSERT_TRUE(bothSidesEqual());
        const ino_t uploaded = inode(remote("a/x.txt"));
        prepare();
        // Moved out of its folder to the root, and told only by the target path through
        // fileChanged. The engine gets no source path and must match the file by its inode.
        ASSERT_TRUE(QFile::rename(local("a/x.txt"), local("y.txt")));
        engine->fileChanged(local("y.txt"));
        ASSERT_TRUE(bothSidesEqual());
        // The remote file at the new path must be the same inode as the one uploaded to a/x.txt,
        // which makes it a remote rename.
        EXPECT_EQ(inode(remote("y.txt")), uploaded);
        // Cleanup for the next round: y.txt goes, and folder a stays behind empty, so the next
        // round can write a/x.txt into it again.
        QFile::remove(local("y.txt"));
        engine->itemDeleted(local("y.txt"));
        ASSERT_TRUE(bothSidesEqual());
    }
}

// A file changed or deleted after a pass has planned its upload, before the copy: the remote tree
// ends as the file is in the end. The change is made while the pass looks at "b-trigger.txt",
// when "a-busy.txt" has been looked at already.
TEST_F(LiveSync, AFileChangedAfterItsUploadIsPlannedArrivesAsItIsInTheEnd) {
    // expected is the remote content at the end; nullopt means the file must be absent remotely,
    // because read yields nothing for a missing path.
    struct Case {
        const char* name;
        std::function<void(LiveSync&, OrvellaSyncEngine&)> change;
        std::optional<QByteArray> expected;
    };
    const std::vector<Case> cases{
        {"changed",
         [](LiveSync& t, OrvellaSyncEngine& e) {
             t.write(t.local("a-busy.txt"), "a second, longer version");
             e.fileChanged(t.local("a-busy.txt"));
         },
         QByteArray("a second, longer version")},
        {"deleted",
         [](LiveSync& t, OrvellaSyncEngine& e) {
             QFile::remove(t.local("a-busy.txt"));
             e.itemDeleted(t.local("a-busy.txt"));
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // exchange(true) lets the change run only once, even if the pass stats b-trigger.txt more
        // than once or a later pass looks at it again.
        std::atomic<bool> changed{false};
        // The hook never fails an operation, since it always returns 0. It exists only to run the
        // case's change at the moment the pass stats b-trigger.txt. By then a-busy.txt, whose name
        // sorts first, has already been looked at and planned.
        InjectedFault whileLooking([&](SyncFileSystem::Operation operation, const QString& absolute) {
            if (operation == SyncFileSystem::Operation::stat && absolute == local("b-trigger.txt") && !changed.exchange(true))
                c.change(*this, *engine);
            return 0;
        });
        // Both files are written fresh in each round, because the previous round ends by deleting
        // them.
        write(local("a-busy.txt"), "busy");
        write(local("b-trigger.txt"), "trigger");
        engine->fileChanged(local("a-busy.txt"));
        engine->fileChanged(local("b-trigger.txt"));
        // Waits for the hook to have fired. Otherwise bothSidesEqual could succeed on the first
        // version before the change is ever made.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return changed.load(); }, 10000));
        ASSERT_TRUE(bothSidesEqual());
        // For the changed case this is the longer second version; for the deleted case the file
        // must not exist remotely.
        EXPECT_EQ(read(remote("a-busy.txt")), c.expected);
        for (const QString& name : {QStringLiteral("a-busy.txt"), QStringLiteral("b-trigger.txt")}) {
            QFile::remove(local(name));
            engine->itemDeleted(local(name));
        }
        // The next round starts from trees without either file.
        ASSERT_TRUE(bothSidesEqual());
    }
}

// A chain of moves done on disk one after another and only then told. expected is the whole tree
// afterwards, on both sides.
struct ChainedMoves {
    const char* name;
    std::vector<std::pair<const char*, const char*>> moves;  // done in this order, told at once
    Tree expected;
    // When set, a move whose target no longer exists by the time it is told is reported as a
    // deletion of that target instead.
    bool toldAsDeletion = false;
};

TEST_F(LiveSync, QuicklyChainedMovesLeaveEveryFileInOnePlace) {
    const std::vector<ChainedMoves> cases{
        {"filesIntoAFolderThenTheFolderRenamed",
         {{"src/report1.txt", "dst/report1.txt"}, {"src/report2.txt", "dst/report2.txt"},
          {"src/report3.txt", "dst/report3.txt"}, {"dst", "Reports"}},
         {{"Reports", "/"}, {"Reports/report1.txt", "1"}, {"Reports/report2.txt", "2"}, {"Reports/report3.txt", "3"}, {"src", "/"}}},
        {"filesIntoAFolderThenTheFolderRenamedToldByTheirTargets",
         {{"src/report1.txt", "dst/report1.txt"}, {"src/report2.txt", "dst/report2.txt"},
          {"src/report3.txt", "dst/report3.txt"}, {"dst", "Reports"}},
         {{"Reports", "/"}, {"Reports/report1.txt", "1"}, {"Reports/report2.txt", "2"}, {"Reports/report3.txt", "3"}, {"src", "/"}},
         true},
        {"aFolderRenamedThenAFileMovedOutOfIt",
         {{"src", "moved"}, {"moved/report1.txt", "report1.txt"}},
         {{"dst", "/"}, {"moved", "/"}, {"moved/report2.txt", "2"}, {"moved/report3.txt", "3"}, {"report1.txt", "1"}}},
        {"aFileMovedTwice",
         {{"src/report1.txt", "dst/report1.txt"}, {"dst/report1.txt", "dst/final.txt"}},
         {{"dst", "/"}, {"dst/final.txt", "1"}, {"src", "/"}, {"src/report2.txt", "2"}, {"src/report3.txt", "3"}}},
        {"aFileMovedTwiceToldByItsTargets",
         {{"src/report1.txt", "dst/report1.txt"}, {"dst/report1.txt", "dst/final.txt"}},
         {{"dst", "/"}, {"dst/final.txt", "1"}, {"src", "/"}, {"src/report2.txt", "2"}, {"src/report3.txt", "3"}},
         true},
        {"aFolderMovedIntoAFolderThenThatOneRenamed",
         {{"src", "dst/src"}, {"dst", "Reports"}},
         {{"Reports", "/"}, {"Reports/src", "/"}, {"Reports/src/report1.txt", "1"}, {"Reports/src/report2.txt", "2"},
          {"Reports/src/report3.txt", "3"}}},
    };
    // Each case starts from empty trees. Every listed item is removed, and nested items go with
    // their parents.
    for (const ChainedMoves& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, content] : tree(localRoot)) removeTree(local(name));
        engine->triggerSync();
        ASSERT_TRUE(bothSidesEqual());
        // The same starting layout in every case: src holds report1 to report3 with contents "1"
        // to "3", and dst is an empty folder.
        for (int i = 1; i <= 3; ++i) write(local(QStringLiteral("src/report%1.txt").arg(i)), QByteArray::number(i));
        ASSERT_TRUE(QDir().mkpath(local("dst")));
        // No events are sent for these writes, so an explicit sync has to carry them over before
        // the moves begin.
        engine->triggerSync();
        ASSERT_TRUE(bothSidesEqual());
        // All moves happen on disk before any is told. When the engine hears of the first move,
        // the later ones have already happened: in the first case dst/report1.txt is gone by then,
        // because dst has become Reports.
        for (const auto& [from, to] : c.moves) ASSERT_TRUE(QDir().rename(local(from), local(to))) << from;
        // Targets ending in .txt are told as file moves and the rest as folder moves. In
        // aFileMovedTwiceToldByItsTargets, dst/report1.txt no longer exists and is told as
        // deleted, while dst/final.txt exists and is told as a move.
        for (const auto& [from, to] : c.moves) {
            // Told late, a move whose target has moved on may arrive as a deletion of the target alone.
            if (c.toldAsDeletion && !QFileInfo::exists(local(to))) engine->itemDeleted(local(to));
            else if (QString::fromLatin1(to).endsWith(QStringLiteral(".txt"))) engine->fileMoved(local(from), local(to));
            else engine->directoryMoved(local(from), local(to));
        }
        // The remote tree is awaited first, with its item count printed on failure. The local tree
        // must then match the same expected tree.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(remoteRoot) == c.expected; }))
            << tree(remoteRoot).size();
        ASSERT_TRUE(waitUpToDate());
        EXPECT_EQ(tree(localRoot), c.expected);
    }
}

// 500 files with a non-ASCII name in one folder. Their content lengths vary: file 12 holds "12"
// repeated 12 % 7 + 1 = 6 times.
TEST_F(LiveSync, ABatchOfManyFilesArrivesWhole) {
    Tree expected{{"batch", "/"}};
    for (int i = 0; i < 500; ++i) {
        const QString name = QStringLiteral("batch/file %1 é.txt").arg(i);
        const QByteArray content = QByteArray::number(i).repeated(i % 7 + 1);
        write(local(name), content);
        expected[name] = content;
    }
    // The folder is told and then each file once more, so the engine receives events for items it
    // already learns of through the folder.
    engine->directoryAdded(local(QStringLiteral("batch")));
    for (int i = 0; i < 500; ++i) engine->fileChanged(local(QStringLiteral("batch/file %1 é.txt").arg(i)));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(remoteRoot) == expected; }, 20000));
    ASSERT_TRUE(waitUpToDate());
    // Samples every 37th file, i.e. 0, 37, …, 481, which is 14 files. Both the status last sent to
    // the delegate and the engine's own answer must be synced.
    for (int i = 0; i < 500; i += 37) {
        const QString path = local(QStringLiteral("batch/file %1 é.txt").arg(i));
        EXPECT_EQ(delegate.lastItemStatus(path), OVItemSyncStatus::synced) << i;
        EXPECT_EQ(engine->itemSyncStatus(path), OVItemSyncStatus::synced) << i;
    }
    // Progress is counted in bytes and ends finished.
    SyncStatus last;
    // Only the last progress status counts: each later one overwrites the one kept before.
    for (const SyncStatus& status : delegate.statuses())
        if (status.kind == SyncStatus::Kind::progress) last = status;
    EXPECT_TRUE(last.upload.isFinished);
    EXPECT_GT(last.upload.total, 0);
    EXPECT_EQ(last.upload.completed, last.upload.total);
}

// A burst told while a plan's last transfers run is read before they end, but for what lies in the
// plan's own folder: all of it arrives, and a file of the plan changed meanwhile arrives as it is.
TEST_F(LiveSync, ABurstToldWhileTransfersEndArrivesWhole) {
    // expected covers both folders, the late file, files 1 to 39 with their first content, and
    // file 0 with the content it gets while its upload runs.
    Tree expected{{"first", "/"}, {"burst", "/"}, {"first/late.txt", "late"}};
    for (int i = 0; i < 40; ++i) write(local(QStringLiteral("first/%1.txt").arg(i)), "first");
    for (int i = 1; i < 40; ++i) expected[QStringLiteral("first/%1.txt").arg(i)] = "first";
    const QByteArray changed = "changed while it was uploaded";
    expected["first/0.txt"] = changed;
    Tree told;  // the burst, written while the plan runs
    // The burst: 1100 files under burst, each holding its index, all written and told from inside
    // the hook.
    for (int i = 0; i < 1100; ++i) told[QStringLiteral("burst/%1.txt").arg(i)] = QByteArray::number(i);
    expected.insert(told.begin(), told.end());
    // The trailing slash makes only items inside the burst folder count as reading the burst, not
    // the folder itself or a sibling sharing the name's start.
    const QString burst = local("burst") + QLatin1Char('/');
    std::atomic<bool> written{false}, burstRead{false};
    // Any stat under the burst marks it read. On the first data write to remote first/0.txt, i.e.
    // while file 0 is being uploaded, the hook rewrites file 0, adds late.txt and the burst, and
    // tells each of them. That copy is then held until the burst has been read.
    InjectedFault duringUpload([&](fs::Operation operation, const QString& absolute) {
        if (operation == fs::Operation::stat && absolute.startsWith(burst)) burstRead = true;
        if (operation != fs::Operation::writeData || absolute != remote("first/0.txt") || written.exchange(true)) return 0;
        write(local("first/0.txt"), changed);
        write(local("first/late.txt"), "late");
        engine->fileChanged(local("first/0.txt"));
        engine->fileChanged(local("first/late.txt"));
        for (const auto& [name, content] : told) {
            write(local(name), content);
            engine->fileChanged(local(name));
        }
        // Held until the burst is read, which the plan's end must not wait for.
        TestEnvironment::waitUntil([&] { return burstRead.load(); }, 5000);
        return 0;
    });
    engine->directoryAdded(local("first"));
    // Thirty seconds are allowed for the 1100 burst files as well as the plan's own files.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(remoteRoot) == expected; }, 30000)) << tree(remoteRoot).size();
    // Proves the burst was read while the copy was held, not only after the plan had ended.
    EXPECT_TRUE(burstRead.load());
    ASSERT_TRUE(waitUpToDate());
    EXPECT_EQ(tree(localRoot), expected);
}

// Folders told at once are read side by side: what each holds is still judged item by item, and a
// folder that cannot be read, or is gone by then, is neither uploaded nor taken for empty.
TEST_F(LiveSync, FoldersToldAtOnceKeepTheirOwnOutcomes) {
    struct Folder {
        const char* name;
        std::vector<const char*> files;
        std::vector<const char*> uploaded;  // of the files, in the folder
        int openError;                      // the folder cannot be opened with it
    };
    // The ignored folder holds a .tmp file and a ~$ lock name, which the ignore rules leave out.
    // Denied and vanished fail to open with EACCES and ENOENT respectively.
    const std::vector<Folder> folders{
        {"plain", {"a.txt", "b.txt"}, {"a.txt", "b.txt"}, 0},
        {"ignored", {"keep.txt", "build.tmp", "~$lock.docx"}, {"keep.txt"}, 0},
        {"nested", {"deep/er/c.txt"}, {"deep/er/c.txt"}, 0},
        {"denied", {"d.txt"}, {}, EACCES},
        {"vanished", {"e.txt"}, {}, ENOENT},
    };
    // Fails only the opening of those two exact local folders. Their files and every other
    // operation are left alone.
    InjectedFault fault([&](fs::Operation operation, const QString& path) {
        if (operation != fs::Operation::openFolder) return 0;
        for (const Folder& folder : folders)
            if (folder.openError && path == local(folder.name)) return folder.openError;
        return 0;
    });
    // Built from the uploaded files only, so the denied and vanished folders do not appear, not
    // even as empty folders.
    Tree expected;
    for (const Folder& folder : folders) {
        for (const char* file : folder.files) write(local(QStringLiteral("%1/%2").arg(folder.name, file)), file);
        for (const char* file : folder.uploaded) {
            const QString path = QStringLiteral("%1/%2").arg(folder.name, file);
            expected[path] = file;
            // Climbs through each ancestor until parentOf yields an empty path and marks it as a
            // folder: nested/deep/er/c.txt adds nested/deep/er, nested/deep and nested.
            for (QString p = fs::parentOf(path); !p.isEmpty(); p = fs::parentOf(p)) expected[p] = "/";
        }
    }
    // A symlink to a system folder inside plain must be marked ignored, not followed and uploaded.
    ASSERT_EQ(::symlink("/etc", QFile::encodeName(local("plain/link")).constData()), 0);
    // All five folders are told one after another, so they are read side by side.
    for (const Folder& folder : folders) engine->directoryAdded(local(folder.name));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(remoteRoot) == expected; }, 20000)) << tree(remoteRoot).size();
    // After the expected tree appears, settling and comparing again shows that nothing more
    // arrives later.
    ASSERT_TRUE(settle());
    EXPECT_EQ(tree(remoteRoot), expected);
    for (const char* ignored : {"plain/link", "ignored/build.tmp", "ignored/~$lock.docx"})
        EXPECT_EQ(engine->itemSyncStatus(local(ignored)), OVItemSyncStatus::ignored) << ignored;
    bool denied = false;
    // rootRelativePath is optional and compares to the string only when present.
    for (const SyncErrorInfo& error : engine->syncErrors()) denied |= error.rootRelativePath == QStringLiteral("denied");
    EXPECT_TRUE(denied) << "a folder that cannot be read is told";
}

// Transfers run side by side while the plan goes on handing in more: a failure in one folder's
// files must neither hold back nor lose any other file, and is listed for its own item.
struct ManyFoldersCase {
    const char* name;
    bool upload;
};

// Runs the same test for uploads and for downloads, reusing the LiveSync setup.
class ManyFolders : public LiveSync, public ::testing::WithParamInterface<ManyFoldersCase> {};

// 24 folders of 20 files each, 480 in all. Writes of file f7 fail in folders 2, 7, 12, 17 and 22,
// so exactly five files fail.
TEST_P(ManyFolders, EveryFileArrivesWholeOrIsListedAsFailed) {
    const bool upload = GetParam().upload;
    const QString source = upload ? localRoot : remoteRoot;
    const QString target = upload ? remoteRoot : localRoot;
    // Must pick the same five files that the hook's loop below fails, because it decides which
    // files are expected to be missing.
    const auto failing = [](int folder, int file) { return folder % 5 == 2 && file == 7; };
    InjectedFault fault([&](fs::Operation operation, const QString& path) {
        // Strips the target root and its slash. A path outside the target gives a meaningless
        // remainder that matches no failing name.
        const QString inside = path.mid(target.size() + 1);
        // Fails with EIO only the data write of d<n>/f7 into the target, with n stepping 2, 7, 12,
        // 17, 22.
        for (int folder = 2; folder < 24; folder += 5)
            if (operation == fs::Operation::writeData && inside == QStringLiteral("d%1/f7").arg(folder)) return EIO;
        return 0;
    });
    Tree expected;
    QStringList failed;
    for (int folder = 0; folder < 24; ++folder) {
        for (int file = 0; file < 20; ++file) {
            const QString name = QStringLiteral("d%1/f%2").arg(folder).arg(file);
            // Content of a distinct length per file: d3/f4 holds its name repeated five times.
            const QByteArray content = name.toUtf8().repeated(file + 1);
            // Written straight into the source side. Uploads are told through directoryAdded,
            // while downloads rely on the service's journal.
            write(source + u'/' + name, content);
            if (failing(folder, file)) failed << name;
            else expected[name] = content;
        }
        expected[QStringLiteral("d%1").arg(folder)] = "/";
        if (upload) engine->directoryAdded(local(QStringLiteral("d%1").arg(folder)));
    }
    // Waits until the engine lists as many errors as files fail, then lets it settle before the
    // trees are compared.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return engine->syncErrors().size() == std::size_t(failed.size()); }, 20000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(tree(target), expected);
    QStringList listed;
    for (const SyncErrorInfo& error : engine->syncErrors()) listed << error.rootRelativePath.value_or(QString());
    listed.sort();
    failed.sort();
    EXPECT_EQ(listed, failed);
    // The failed items are looked up by their local path, also in the download case.
    for (const QString& name : std::as_const(failed)) EXPECT_EQ(delegate.lastItemStatus(local(name)), OVItemSyncStatus::error) << qPrintable(name);
}

// The third argument names the two instances up and down after the parameter's name field.
INSTANTIATE_TEST_SUITE_P(Table, ManyFolders, ::testing::Values(ManyFoldersCase{"up", true}, ManyFoldersCase{"down", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TypeChange {
    const char* name;
    bool remotely;
    bool toFolder;                 // a file becomes a folder, or a folder a file
    std::vector<const char*> told;  // the local paths the events name (the remote side has its journal)
};

// An item replaced at the same instant by one of the other kind, with content inside. File events
// merge what happened to one path within a burst, and may leave only the paths inside it.
TEST_F(LiveSync, AnItemThatTurnsIntoTheOtherKindIsSyncedAsWhatItIsNow) {
    const std::vector<TypeChange> cases{
        {"fileToFolderToldByWhatIsInside", false, true, {"x/inner.txt"}},
        {"fileToFolderToldByBoth", false, true, {"x", "x/inner.txt"}},
        {"folderToFileToldByWhatWasInside", false, false, {"x/inner.txt"}},
        {"folderToFileToldByBoth", false, false, {"x/inner.txt", "x"}},
        {"fileToFolderRemotely", true, true, {}},
        {"folderToFileRemotely", true, false, {}},
    };
    for (const TypeChange& c : cases) {
        SCOPED_TRACE(c.name);
        // The side on which the item is replaced. The starting item is always made locally,
        // whatever the case.
        const QString& root = c.remotely ? remoteRoot : localRoot;
        const QString x = root + QStringLiteral("/x");
        // A file x, or a folder x holding inner.txt. In both cases only x is told, and the engine
        // has to find what is inside.
        if (c.toFolder) write(local("x"), "was a file");
        else write(local("x/inner.txt"), "was inside a folder");
        engine->fileChanged(local("x"));
        ASSERT_TRUE(bothSidesEqual());

        // Removal and replacement happen back to back, with no event in between, so the engine
        // sees only the result.
        removeTree(x);
        if (c.toFolder) write(x + QStringLiteral("/inner.txt"), "now inside a folder");
        else write(x, "now a file");
        // Remote cases tell nothing locally and leave the change to the journal.
        for (const char* path : c.told) engine->fileChanged(local(QString::fromUtf8(path)));
        ASSERT_TRUE(bothSidesEqual());
        EXPECT_EQ(tree(localRoot), (c.toFolder ? Tree{{"x", "/"}, {"x/inner.txt", "now inside a folder"}}
                                               : Tree{{"x", "now a file"}}));
        // A change of kind must not be listed as a failure.
        EXPECT_TRUE(engine->syncErrors().empty());
        // Removed and told so that the next case starts without x.
        removeTree(local("x"));
        engine->itemDeleted(local("x"));
        ASSERT_TRUE(bothSidesEqual());
    }
}

TEST_F(LiveSync, RemoteChangesReachTheSyncFolderWithoutComingBack) {
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"newFile", [&] { write(remote("r.txt"), "remote"); }},
        {"changedFile", [&] { write(remote("r.txt"), "remote, changed"); }},
        {"newFolder", [&] { write(remote("R ü/s/t.txt"), "t"); }},
        {"deletedFile", [&] { QFile::remove(remote("r.txt")); }},
        {"deletedFolder", [&] { QDir(remote("R ü")).removeRecursively(); }},
        {"anotherNewFile", [&] { write(remote("n.txt"), "n"); }},
    };
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change();
        ASSERT_TRUE(bothSidesEqual());
    }
    // The engine's own download reaches the listener like any local change: it must not go back.
    const ino_t remoteInode = inode(remote("n.txt"));
    engine->fileChanged(local(QStringLiteral("n.txt")));
    // The whole root is told as added as well, so the engine looks at every item it downloaded.
    engine->directoryAdded(localRoot);
    ASSERT_TRUE(waitUpToDate());
    EXPECT_EQ(inode(remote("n.txt")), remoteInode);
    // Exactly one syncing status for n.txt, the one from its download. The events sent afterwards
    // must not start another copy.
    EXPECT_EQ(delegate.itemStatusCount(local(QStringLiteral("n.txt")), OVItemSyncStatus::syncing), 1);
    EXPECT_EQ(delegate.lastItemStatus(local(QStringLiteral("n.txt"))), OVItemSyncStatus::synced);
}

// The ends of a slice of copies are taken in in path order, among items that did not change:
// each changed item's record must be what was copied, or the next look copies it again.
TEST_F(LiveSync, EveryOtherFileChangedIsCopiedOnce) {
    for (const bool up : {true, false}) {
        const QString folder = QString::fromLatin1(up ? "up" : "down");
        SCOPED_TRACE(folder.toStdString());
        // Zero-padded to two digits, f00 to f11, so path order matches numeric order.
        const auto name = [&](int i) { return folder + QStringLiteral("/f%1").arg(i, 2, 10, QLatin1Char('0')); };
        for (int i = 0; i < 12; ++i) write(local(name(i)), "first");
        engine->directoryAdded(local(folder));
        ASSERT_TRUE(bothSidesEqual());
        // Changes the odd files, 1, 3, … 11, six in all. Upward changes are told; downward ones
        // are written remotely and left to the journal.
        for (int i = 1; i < 12; i += 2) {
            write(up ? local(name(i)) : remote(name(i)), "second");
            if (up) engine->fileChanged(local(name(i)));
        }
        ASSERT_TRUE(bothSidesEqual());
        // Telling the folder again makes the engine look at all twelve files, and unchanged ones
        // must not be copied again.
        engine->directoryAdded(local(folder));
        ASSERT_TRUE(waitUpToDate());
        // Odd files were copied twice, once at first and once after the change; even files only
        // once.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(delegate.itemStatusCount(local(name(i)), OVItemSyncStatus::syncing), i % 2 ? 2 : 1)
                << name(i).toStdString();
    }
}

TEST_F(LiveSync, PausedAndOfflineEnginesCatchUpAfterwards) {
    struct Interruption {
        const char* name;
        std::function<void(bool)> set;
        SyncStatus::Kind shows;
    };
    // set(true) interrupts and set(false) ends it: pausing turns sync off, and going offline makes
    // the service unreachable.
    const std::vector<Interruption> interruptions{
        {"paused", [&](bool on) { engine->setSyncEnabled(!on); }, SyncStatus::Kind::paused},
        {"offline", [&](bool on) { service->setReachable(!on); }, SyncStatus::Kind::offline},
    };
    for (const Interruption& i : interruptions) {
        SCOPED_TRACE(i.name);
        i.set(true);
        ASSERT_TRUE(settle());
        EXPECT_EQ(delegate.lastStatus()->kind, i.shows);
        const QString name = QString::fromLatin1(i.name);
        // A change on each side while interrupted. The local one is told, the remote one comes
        // only through the journal.
        write(local(name + QStringLiteral(".local")), "l");
        engine->fileChanged(local(name + QStringLiteral(".local")));
        write(remote(name + QStringLiteral(".remote")), "r");
        ASSERT_TRUE(settle());
        // Neither change may cross while the interruption lasts, and the shown state must stay the
        // same.
        EXPECT_FALSE(QFile::exists(remote(name + QStringLiteral(".local"))));
        EXPECT_FALSE(QFile::exists(local(name + QStringLiteral(".remote"))));
        EXPECT_EQ(delegate.lastStatus()->kind, i.shows);
        // Ending the interruption is all that is done: both pending changes must then arrive
        // without any further event.
        i.set(false);
        ASSERT_TRUE(bothSidesEqual());
        EXPECT_EQ(read(remote(name + QStringLiteral(".local"))), QByteArray("l"));
        EXPECT_EQ(read(local(name + QStringLiteral(".remote"))), QByteArray("r"));
    }
}

TEST_F(LiveSync, ChangesMadeWhileTheRemoteTreeIsAwayArriveWhenItIsBack) {
    // Establishes a file that already exists on both sides, so that each outage also has a change
    // to an existing file to carry.
    write(local("kept.txt"), "v1");
    engine->fileChanged(local("kept.txt"));
    ASSERT_TRUE(bothSidesEqual());
    struct Outage {
        const char* name;
        std::function<void(bool)> set;  // true: away, false: back
        bool asRoot;                    // root reads a folder without permissions anyway
    };
    const QString serviceRoot = service->root();
    // An ASSERT inside a void lambda returns only from the lambda, so a failed rename is recorded
    // but the test body goes on.
    const auto rename = [](const QString& from, const QString& to) { ASSERT_TRUE(QDir().rename(from, to)); };
    std::optional<InjectedFault> fault;
    // Each outage is undone by the same function with false. The first two rename a tree aside
    // with a "~" suffix and back, the third injects EACCES on the remote tree, and the last takes
    // every permission off the service root.
    const std::vector<Outage> outages{
        {"userTreeRenamed", [&](bool away) { away ? rename(remoteRoot, remoteRoot + "~") : rename(remoteRoot + "~", remoteRoot); }, true},
        {"serviceRootMoved", [&](bool away) { away ? rename(serviceRoot, serviceRoot + "~") : rename(serviceRoot + "~", serviceRoot); }, true},
        {"userTreeDenied", [&](bool away) { away ? void(fault.emplace(remoteRoot, EACCES, true)) : fault.reset(); }, true},
        {"serviceRootChmod", [&](bool away) { ::chmod(QFile::encodeName(serviceRoot).constData(), away ? 0 : 0700); }, false},
    };
    for (const Outage& outage : outages) {
        SCOPED_TRACE(outage.name);
        // The permission case is skipped when running as root, because root reads the folder
        // anyway.
        if (!outage.asRoot && ::geteuid() == 0) continue;
        outage.set(true);
        // The expected tree starts as the current local one, then gains the ten new files and
        // kept.txt's new content.
        Tree expected = tree(localRoot);
        for (int i = 0; i < 10; ++i) {
            const QString name = QString::fromLatin1(outage.name) + QStringLiteral("-%1.txt").arg(i);
            write(local(name), name.toUtf8());
            engine->fileChanged(local(name));
            expected[name] = name.toUtf8();
        }
        const QByteArray changed = QByteArray("changed during ") + outage.name;
        write(local("kept.txt"), changed);
        engine->fileChanged(local("kept.txt"));
        expected["kept.txt"] = changed;
        ASSERT_TRUE(settle());
        // Each kind of outage, whether a vanished tree or an unreadable one, is shown as offline,
        // not as an error.
        EXPECT_EQ(delegate.lastStatus(), SyncStatus::of(SyncStatus::Kind::offline));
        outage.set(false);
        // No restart and no further event: the engine must notice by itself that the tree is back.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(remoteRoot) == expected; }))
            << "caught up without a restart";
        ASSERT_TRUE(waitUpToDate());
        EXPECT_EQ(tree(localRoot), expected);
    }
}

TEST_F(LiveSync, AFailedWriteKeepsTheOldVersionAndReportsTheItem) {
    write(local("ro/a.txt"), "old");
    engine->directoryAdded(local("ro"));
    ASSERT_TRUE(bothSidesEqual());
    // The local folder becomes read-only, so the download of the remote change cannot write into
    // it.
    ASSERT_TRUE(QFile::setPermissions(local("ro"), QFile::ReadOwner | QFile::ExeOwner));
    write(remote("ro/a.txt"), "new remote version");
    const QString item = local(QStringLiteral("ro/a.txt"));
    // Waits for the item to be reported as failed, then settles so that later checks see a steady
    // state.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return delegate.lastItemStatus(item) == OVItemSyncStatus::error; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(read(item), QByteArray("old"));
    // Hidden files are listed too, so a temp file left over from the failed download would show
    // here.
    EXPECT_EQ(QDir(local("ro")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(engine->itemSyncStatus(item), OVItemSyncStatus::error);
    const auto errors = engine->syncErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rootRelativePath, QStringLiteral("ro/a.txt"));
    EXPECT_EQ(errors[0].error.kind, SyncError::Kind::itemIsInReadonlyDirectory);
    EXPECT_EQ(delegate.lastStatus()->kind, SyncStatus::Kind::error);
    // A failed item is an error that leaves the rest of sync running.
    EXPECT_FALSE(delegate.lastStatus()->isInterruptingSync());

    ASSERT_TRUE(QFile::setPermissions(local("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The permission change is told, and the download then goes through and clears the error.
    engine->itemPermissionChanged(local("ro"), true);
    ASSERT_TRUE(bothSidesEqual());
    EXPECT_EQ(read(item), QByteArray("new remote version"));
    EXPECT_TRUE(engine->syncErrors().empty());
    EXPECT_EQ(delegate.lastItemStatus(item), OVItemSyncStatus::synced);
}

struct UnreadableCase {
    const char* name;
    bool remoteSide;
    // An empty item means the folder sub itself, per the field comment; otherwise it names one
    // file inside it.
    const char* item;  // below the case's folder "<name>/sub": the folder itself or one file
    int error;
    bool byPermission;  // chmod 000 instead of an injected failure (not as root, who reads anyway)
    bool fullScan;      // the engine rescans everything instead of the folder the event names
};

TEST_F(LiveSync, WhatCannotBeReadIsNeverTakenForDeleted) {
    const std::vector<UnreadableCase> cases{
        {"localDenied", false, "", EACCES, false, false},
        {"localOutOfDescriptors", false, "", EMFILE, false, true},
        {"localIoError", false, "", EIO, false, false},
        {"localFileIoError", false, "f2.txt", EIO, false, true},
        {"remoteDenied", true, "", EACCES, false, false},
        {"remoteOutOfDescriptors", true, "", EMFILE, false, false},
        {"remoteFileIoError", true, "f2.txt", EIO, false, false},
        {"localChmod", false, "", EACCES, true, false},
        {"remoteChmod", true, "", EACCES, true, false},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byPermission && ::geteuid() == 0) continue;
        // Each case works in its own folder "<name>/sub", with five files f0 to f4 holding their
        // index.
        const QString folder = QString::fromLatin1(c.name) + QStringLiteral("/sub");
        for (int i = 0; i < 5; ++i) write(local(folder + QStringLiteral("/f%1.txt").arg(i)), QByteArray::number(i));
        engine->directoryAdded(local(QString::fromLatin1(c.name)));
        ASSERT_TRUE(bothSidesEqual());
        const QString& sideRoot = c.remoteSide ? remoteRoot : localRoot;
        const QString& otherRoot = c.remoteSide ? localRoot : remoteRoot;
        // The other side before the failure. It must stay exactly as it is, apart from the
        // unrelated file added below.
        const Tree before = tree(otherRoot);
        const QString broken = fs::join(fs::join(sideRoot, folder), QString::fromLatin1(c.item));
        std::optional<InjectedFault> fault;
        if (c.byPermission) {
            ASSERT_EQ(::chmod(QFile::encodeName(broken).constData(), 0), 0);
        } else {
            // The third argument is true when the broken item is a file rather than the folder.
            fault.emplace(broken, c.error, *c.item != 0);
        }
        // How the engine comes to look: a full rescan, a local permission event, or for a remote
        // injected fault a touch of the item so the journal names it. A remote chmod is itself a
        // change the journal reports.
        if (c.fullScan) {
            engine->triggerSync();
        } else if (!c.remoteSide) {
            engine->itemPermissionChanged(broken, true);
        } else if (!c.byPermission) {
            // A fault made in the engine alone goes past the service's journal: the item is touched
            // (its mode set as it is) so that the journal names it, as it would a real one.
            ASSERT_TRUE(QFile::setPermissions(broken, QFile::permissions(broken)));
        }
        // An unrelated file at the root makes a pass run to its end. Once it has arrived, the
        // broken part has been looked at too.
        const QString other = QString::fromLatin1(c.name) + QStringLiteral(".txt");
        write(local(other), "another change");
        engine->fileChanged(local(other));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(remote(other)); }));
        ASSERT_TRUE(settle());
        Tree expected = before;
        expected[other] = "another change";
        EXPECT_EQ(tree(otherRoot), expected) << "nothing is deleted on the other side";
        const QString reported = *c.item ? fs::join(folder, QString::fromLatin1(c.item)) : folder;
        // f2.txt is in error in every case, whether the folder holding it or the file itself
        // cannot be read.
        EXPECT_EQ(engine->itemSyncStatus(local(folder + QStringLiteral("/f2.txt"))), OVItemSyncStatus::error);
        bool told = false;
        for (const SyncErrorInfo& error : engine->syncErrors())
            told |= error.rootRelativePath == reported &&
                    (c.remoteSide || error.error.kind == SyncError::Kind::itemIsUnreadable);
        EXPECT_TRUE(told) << "the user is told which item cannot be read, and that it cannot be read";
        EXPECT_TRUE(waitIdle(SyncStatus::Kind::error));

        // Readable again: sync goes on by itself.
        if (c.byPermission) {
            // Lifting the permission and the fault alone must be enough: only a new file follows,
            // told locally or left to the journal remotely.
            ASSERT_EQ(::chmod(QFile::encodeName(broken).constData(), 0700), 0);
        }
        fault.reset();
        write(fs::join(sideRoot, folder + QStringLiteral("/new.txt")), "after");
        if (!c.remoteSide) engine->fileChanged(local(folder + QStringLiteral("/new.txt")));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(fs::join(otherRoot, folder + QStringLiteral("/new.txt"))); }));
        ASSERT_TRUE(bothSidesEqual());
        // With the item readable again, its error goes and f2.txt is synced once more.
        EXPECT_TRUE(engine->syncErrors().empty());
        EXPECT_EQ(engine->itemSyncStatus(local(folder + QStringLiteral("/f2.txt"))), OVItemSyncStatus::synced);
    }
}

TEST_F(LiveSync, ARootThatCannotBeReadIsNeverTakenForAnEmptyOne) {
    write(local("a/b.txt"), "b");
    write(local("c.txt"), "c");
    engine->triggerSync();
    ASSERT_TRUE(bothSidesEqual());
    const Tree synced = tree(localRoot);
    for (const bool remoteSide : {false, true}) {
        SCOPED_TRACE(remoteSide ? "remote" : "local");
        {
            // The fault on the whole root lasts only until the closing brace. Within it, a full
            // sync must delete nothing on either side and must show an interrupting state.
            InjectedFault fault(remoteSide ? remoteRoot : localRoot, EMFILE);
            engine->triggerSync();
            ASSERT_TRUE(settle());
            EXPECT_EQ(tree(localRoot), synced);
            EXPECT_EQ(tree(remoteRoot), synced);
            EXPECT_TRUE(delegate.lastStatus()->isInterruptingSync());
        }
        // Once the fault's scope has ended, the engine recovers by itself, and both trees are
        // still the synced ones.
        ASSERT_TRUE(waitUpToDate());
        EXPECT_EQ(tree(localRoot), synced);
        EXPECT_EQ(tree(remoteRoot), synced);
    }
}

TEST_F(LiveSync, TempFilesOfInterruptedUploadsDoNotStayInTheRemoteTree) {
    // Collects the remote paths whose last name counts as a temporary one.
    const auto temporaries = [&] {
        QStringList names;
        for (const auto& [path, content] : tree(remoteRoot))
            if (fs::isTemporaryName(fs::nameOf(path))) names << path;
        return names;
    };
    // Another client's temp name. It is written while the engine is down and must survive the
    // cleanup after the restart.
    const QString foreign = QStringLiteral(".~ovsync-otherclient-inflight");
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "killedMeanwhile" : "keptRunning");
        const QString name = restart ? QStringLiteral("after restart.bin") : QStringLiteral("while running.bin");
        // A new version of a file already there: only a replacement has a named temp file.
        write(local(name), "first version");
        // The first version has to arrive before the interruption, so that the next upload
        // replaces an existing file.
        engine->fileChanged(local(name));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return read(remote(name)) == QByteArray("first version"); }));
        ASSERT_TRUE(waitUpToDate());
        // The service goes away mid-upload: the copy fails, and so does the temp file's removal
        // (not found where it was: the tree moved away with it), and the tree stays away a while.
        std::atomic<bool> away{false};
        std::optional<InjectedFault> serviceAway;
        // From the first data write into the remote tree on, the away flag stays set. After that,
        // writes, stats, folder opens and temp removals under the remote root fail with ENOENT,
        // while other operations and local paths are left alone.
        serviceAway.emplace([&](fs::Operation operation, const QString& path) {
            if (operation == fs::Operation::writeData && path.startsWith(remoteRoot)) away = true;
            if (!away || !path.startsWith(remoteRoot)) return 0;
            return operation == fs::Operation::writeData || operation == fs::Operation::stat ||
                           operation == fs::Operation::openFolder || operation == fs::Operation::removeTemporary
                       ? ENOENT
                       : 0;
        });
        // A 64 KiB second version whose upload hits the failing hook.
        write(local(name), QByteArray(64 * 1024, 'u'));
        engine->fileChanged(local(name));
        // Waits until a temp file from the failed upload can be seen in the remote tree.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !temporaries().isEmpty(); }));
        // In the restart round the engine is destroyed while its temp file is still there, and the
        // foreign temp file appears before the next start.
        if (restart) {
            engine.reset();
            write(remote(foreign), "another client's upload under way");
        }
        serviceAway.reset();
        if (restart) start();
        // Once the service is back, the 64 KiB version must arrive without another event.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return read(remote(name)) == QByteArray(64 * 1024, 'u'); }));
        // Only the engine's own temp files may go: none remain when it kept running, and only the
        // foreign one after the restart.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] {
            return temporaries() == (restart ? QStringList{foreign} : QStringList{});
        })) << temporaries().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(LiveSync, IgnoredItemsAndLinksStayLocal) {
    write(local("build.tmp"), "scratch");
    write(local("~$report.docx"), "lock");
    write(local("keep.txt"), "keep");
    ASSERT_EQ(::symlink("/etc", QFile::encodeName(local("link")).constData()), 0);
    // All four names are told, including the ignored ones and the link, so the engine has to leave
    // them out by itself.
    for (const char* name : {"build.tmp", "~$report.docx", "keep.txt", "link"}) engine->fileChanged(local(name));
    // A remote item matching the ignore rules must not be fetched.
    write(remote("remote.tmp"), "not fetched either");
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(remote("keep.txt")); }));
    ASSERT_TRUE(waitUpToDate());
    EXPECT_EQ(tree(remoteRoot), (Tree{{"keep.txt", "keep"}, {"remote.tmp", "not fetched either"}}));
    EXPECT_FALSE(QFile::exists(local("remote.tmp")));
    // Ignored items are reported as ignored on both routes, whether they exist only locally or
    // only remotely.
    for (const char* name : {"build.tmp", "~$report.docx", "link", "remote.tmp"}) {
        EXPECT_EQ(engine->itemSyncStatus(local(name)), OVItemSyncStatus::ignored) << name;
        EXPECT_EQ(delegate.lastItemStatus(local(name)), OVItemSyncStatus::ignored) << name;
    }
    EXPECT_EQ(engine->itemSyncStatus(local("keep.txt")), OVItemSyncStatus::synced);
    // A folder whose path merely starts with the root's path string is not inside the root.
    EXPECT_EQ(engine->itemSyncStatus(localRoot + QStringLiteral(" 1/keep.txt")), OVItemSyncStatus::ignored)
        << "a sibling folder sharing the name's start is outside";
    // The root itself counts as synced once everything in it is.
    EXPECT_EQ(engine->itemSyncStatus(localRoot), OVItemSyncStatus::synced);
}

// What is left out must be told, with why: a file that silently never reaches the storage is a
// file the user believes safe.
TEST_F(LiveSync, ItemsLeftOutAreListedWithTheReasonUntilTheyCanBeSynced) {
    delegate.alsoIgnore(QStringLiteral("secret.txt"));
    // Set for the whole process rather than as a scoped fault. Any read of a file named secret.txt
    // fails with EACCES until the hook is cleared with nullptr below.
    fs::setFaultHook([](fs::Operation operation, const QString& path) {
        return operation == fs::Operation::readFile && path.endsWith(QStringLiteral("/secret.txt")) ? EACCES : 0;
    });
    write(local("secret.txt"), "not for everyone");
    // A name holding a byte that cannot be decoded. It is created with POSIX open, because a
    // QString path cannot carry that byte as it is.
    const QByteArray badName = QFile::encodeName(localRoot) + "/bad\xff.txt";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    write(local("ok.txt"), "ok");
    // As the file-event stream names them: the undecodable name only by a look-alike.
    for (const QString& name : {QStringLiteral("secret.txt"), QStringLiteral("bad\uFFFD.txt"), QStringLiteral("ok.txt")})
        engine->fileChanged(local(name));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(remote("ok.txt")); }));
    ASSERT_TRUE(settle());
    // Maps each listed path to its error kind. ok.txt must not appear, only the two items left
    // out.
    std::map<QString, SyncError::Kind> listed;
    for (const SyncErrorInfo& info : engine->syncErrors()) listed[info.rootRelativePath.value_or(QString())] = info.error.kind;
    EXPECT_EQ(listed, (std::map<QString, SyncError::Kind>{{QStringLiteral("bad\uFFFD.txt"), SyncError::Kind::invalidItemName},
                                                           {QStringLiteral("secret.txt"), SyncError::Kind::itemIsUnreadable}}));
    EXPECT_EQ(engine->itemSyncStatus(local("ok.txt")), OVItemSyncStatus::synced);

    // Mended: the list empties.
    fs::setFaultHook(nullptr);
    // With the read fault cleared and the bad file gone, a rescan must take both entries off the
    // list.
    ASSERT_EQ(::unlink(badName.constData()), 0);
    engine->mustScanSubDirectories();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(engine->syncErrors().empty());
}

TEST_F(LiveSync, SubscriptionsKeepUnsubscribedFoldersOffTheSyncFolder) {
    write(remote("A/a.txt"), "a");
    write(remote("B/b.txt"), "b");
    write(remote("top.txt"), "top");
    // The three remote items arrive locally first, so the dropped folder really has local content
    // to remove.
    ASSERT_TRUE(bothSidesEqual());

    // A local change in a folder about to be dropped must reach the remote tree first.
    write(local("A/a.txt"), "changed locally just before");
    // The root unsubscribed and B subscribed. As the expectations show, files directly in the root
    // still sync, while folders that are not listed are kept off the sync folder.
    const std::vector<SelectiveSyncItem> items{{"/", false, "root"}, {"/B", true, "b"}};
    engine->setSubscriptions(items);
    EXPECT_EQ(engine->subscriptions(), items);
    // Waits until folder A is removed locally. By then the local edit made just before must
    // already be on the remote side.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !QFile::exists(local("A")); }));
    ASSERT_TRUE(waitUpToDate());
    EXPECT_EQ(read(remote("A/a.txt")), QByteArray("changed locally just before"));
    EXPECT_EQ(tree(localRoot), (Tree{{"B", "/"}, {"B/b.txt", "b"}, {"top.txt", "top"}}));
    // The unsubscribed folder and what it held remotely are reported as selectively not synced.
    EXPECT_EQ(engine->itemSyncStatus(local("A")), OVItemSyncStatus::selectivelyNotSynced);
    EXPECT_EQ(engine->itemSyncStatus(local("A/a.txt")), OVItemSyncStatus::selectivelyNotSynced);

    // New remote items in A and in the never-seen C are not fetched, while the one in subscribed B
    // is.
    write(remote("A/new.txt"), "not fetched");
    write(remote("C/c.txt"), "not fetched either");
    write(remote("B/more.txt"), "fetched");
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(local("B/more.txt")); }));
    ASSERT_TRUE(waitUpToDate());
    EXPECT_FALSE(QFile::exists(local("A")));
    EXPECT_FALSE(QFile::exists(local("C")));

    // A folder made locally is kept, also where nothing else is subscribed.
    write(local("D/d.txt"), "d");
    engine->directoryAdded(local("D"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(remote("D/d.txt")); }));
    ASSERT_TRUE(waitUpToDate());
    EXPECT_TRUE(QFile::exists(local("D/d.txt")));

    // Subscribing again brings the folder back; the choice outlives the engine.
    engine.reset();
    // The new engine must keep A away, and the stored subscriptions now hold three entries, one
    // more than the two that were set.
    start();
    ASSERT_TRUE(waitUpToDate());
    EXPECT_FALSE(QFile::exists(local("A")));
    EXPECT_EQ(engine->subscriptions().size(), 3u);
    // Subscribing the root brings A back with the item added to it while it was off.
    engine->setSubscriptions({{"/", true, "root"}});
    ASSERT_TRUE(bothSidesEqual());
    EXPECT_EQ(read(local("A/new.txt")), QByteArray("not fetched"));
}

TEST_F(LiveSync, AnEmptiedRemoteTreeLeavesTheSyncFolderItself) {
    write(local("x/y/z.txt"), "z");
    write(local("top.txt"), "t");
    engine->triggerSync();
    ASSERT_TRUE(bothSidesEqual());
    QDir(remote("x")).removeRecursively();
    QFile::remove(remote("top.txt"));
    // An empty tree means no items below the root. The root folders themselves must stay on both
    // sides.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(localRoot).empty(); }));
    ASSERT_TRUE(waitUpToDate());
    EXPECT_TRUE(QFileInfo(localRoot).isDir());
    EXPECT_TRUE(QFileInfo(remoteRoot).isDir());
}

TEST_F(LiveSync, AnEngineWithNothingToDoRunsNoPass) {
    // Letting go of the trees once idle (at once, or after a while of quiet) runs no pass either,
    // and what changes afterwards is still synced both ways.
    for (const int compactAfter : {0, 4 * longPollMs}) {
        // The engine is restarted in each round, so that compactAfterIdleMs takes effect at its
        // start: first at once, then after four long polls.
        SCOPED_TRACE(compactAfter);
        engine.reset();
        compactAfterIdleMs = compactAfter;
        start();
        const QString round = QString::number(compactAfter);
        // Its own uploads and downloads come back from the journal once; they must not keep it busy.
        for (int i = 0; i < 20; ++i) {
            write(local(QStringLiteral("up%1/%2.txt").arg(round).arg(i)), "up");
            // Twenty downloads alongside the twenty uploads, so the journal reports the engine's
            // own changes on both sides.
            write(remote(QStringLiteral("down%1/%2.txt").arg(round).arg(i)), "down");
        }
        engine->directoryAdded(local("up" + round));
        ASSERT_TRUE(bothSidesEqual());
        std::uint64_t passes = 0;
        // Repeats until three long polls pass without the pass count changing. Then five more must
        // pass with no pass at all.
        ASSERT_TRUE(TestEnvironment::waitUntil([&] {
            const auto before = engine->passCount();
            QThread::msleep(3 * longPollMs);
            passes = engine->passCount();
            return passes == before;
        }));
        QThread::msleep(5 * longPollMs);
        EXPECT_EQ(engine->passCount(), passes) << "no pass while nothing changes";
        // A new remote file, a told local change and a remote deletion after the quiet. All must
        // arrive, and at least one pass must have run.
        write(remote("later" + round + ".txt"), "later");
        write(local("up" + round + "/3.txt"), "changed here");
        engine->fileChanged(local("up" + round + "/3.txt"));
        QFile::remove(remote("down" + round + "/4.txt"));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return read(local("later" + round + ".txt")) == QByteArray("later"); }));
        ASSERT_TRUE(bothSidesEqual());
        EXPECT_EQ(read(remote("up" + round + "/3.txt")), QByteArray("changed here"));
        EXPECT_FALSE(QFileInfo::exists(local("down" + round + "/4.txt")));
        // Only the deleted file goes; its sibling stays.
        EXPECT_TRUE(QFileInfo::exists(local("down" + round + "/5.txt")));
        EXPECT_GT(engine->passCount(), passes);
    }
}

TEST_F(LiveSync, AFailedUploadIsTriedAgainByItselfOnceItsBackOffIsOver) {
    // No event follows the end of the failure: only the retry time can bring the file over.
    std::optional<InjectedFault> failing;
    // Every data write into the remote tree fails with EIO until the fault is reset.
    failing.emplace([&](fs::Operation operation, const QString& path) {
        return operation == fs::Operation::writeData && path.startsWith(remoteRoot) ? EIO : 0;
    });
    write(local("retried.txt"), "retried");
    engine->fileChanged(local("retried.txt"));
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return delegate.lastItemStatus(local(QStringLiteral("retried.txt"))) == OVItemSyncStatus::error; }));
    // Lifting the fault sends no event, so only the engine's retry after its back-off can bring
    // the file over.
    failing.reset();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return read(remote("retried.txt")) == QByteArray("retried"); }));
    ASSERT_TRUE(waitUpToDate());
    EXPECT_TRUE(engine->syncErrors().empty());
}

// Uses the base fixture, which starts nothing by itself, so the remote file exists before the
// first start.
TEST_F(EngineFixture, ARemoteChangeMadeWhileNothingRanArrivesAtTheNextStart) {
    write(remote("kept.txt"), "v1");
    start();
    ASSERT_TRUE(waitUpToDate());
    ASSERT_EQ(read(local("kept.txt")), QByteArray("v1"));
    engine.reset();
    const QString root = service->root();
    service.reset();  // the journal stops with the last service on its root
    write(remote("kept.txt"), "v2, written while nothing ran");
    write(remote("new/while away.txt"), "new");
    // A new service on the same root, after the old one and the engine were both gone while the
    // remote tree changed.
    service = std::make_shared<StorageService>(root);
    start();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(localRoot) == tree(remoteRoot); }));
    EXPECT_EQ(read(local("kept.txt")), QByteArray("v2, written while nothing ran"));
}

// A start after a stop in step takes the remote tree from the records and asks the journal only
// what changed since; what changed while the engine was stopped must still arrive, however little
// it shows, and a stop with something unsynced must not start that way.
TEST_F(EngineFixture, AStartFromTheRecordsStillFindsWhatChangedWhileStopped) {
    // Other bytes of the same size and modification time, as another inode.
    const auto replace = [&](const QString& path, const QByteArray& content) {
        // The new bytes go to a file outside the local root, get the old file's access and
        // modification time set to its modification time, and replace the old file by rename. The
        // result has the same size, since every test content is two bytes, and the same time, but
        // a new inode.
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        const QString aside = localRoot + QStringLiteral("/../replacement");
        write(aside, content);
        const struct timespec times[2] = {before.st_mtim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(aside).constData(), times, 0), 0);
        ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
    };
    // With the service stopped too, its journal finds the change only by looking at the tree.
    const auto withNothingRunning = [&](const std::function<void()>& change) {
        // The service is stopped around the change and a new one is started on the same root
        // before the engine starts.
        const QString root = service->root();
        service.reset();
        change();
        service = std::make_shared<StorageService>(root);
    };
    struct Row {
        const char* name;
        std::function<void()> whileStopped;
        const char* path;
        std::optional<QByteArray> expected;  // on both sides; none: gone from both
        // A normal start after a stop in step takes the remote tree from the records. Only the
        // failed row expects a full comparison instead.
        bool fromRecords = true;
    };
    const std::vector<Row> rows{
        {"localReplacedAlike", [&] { replace(local("a.txt"), "A2"); }, "a.txt", "A2"},
        {"remoteReplacedAlike", [&] { replace(remote("b.txt"), "B2"); }, "b.txt", "B2"},
        {"remoteReplacedAlikeWithNothingRunning", [&] { withNothingRunning([&] { replace(remote("c.txt"), "C2"); }); },
         "c.txt", "C2"},
        {"remoteDeleted", [&] { QFile::remove(remote("d.txt")); }, "d.txt", std::nullopt},
        {"remoteAddedWithNothingRunning", [&] { withNothingRunning([&] { write(remote("deep/new.txt"), "N1"); }); },
         "deep/new.txt", "N1"},
        {"localDeleted", [&] { QFile::remove(local("e.txt")); }, "e.txt", std::nullopt},
    };
    // Five files, each holding its initial in upper case followed by 1: a.txt holds "A1".
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        write(remote(QString::fromUtf8(name)), QByteArray(1, char(std::toupper(name[0]))) + "1");
    // Left out by the ignore rules, with what a folder of them holds: no reason to scan.
    write(remote("scratch.tmp"), "ignored");
    // A folder with an ignored name is left out together with what it holds, so five local items
    // are expected below.
    write(remote("~$lock/inside.txt"), "ignored with its folder");
    start();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return tree(localRoot).size() == 5; }));
    ASSERT_TRUE(waitUpToDate());
    // Compares the local tree with the remote one minus the three ignored items.
    const auto inStep = [&] {
        auto remoteItems = tree(remoteRoot);
        for (const char* ignored : {"scratch.tmp", "~$lock", "~$lock/inside.txt"}) remoteItems.erase(QString::fromUtf8(ignored));
        return tree(localRoot) == remoteItems;
    };

    std::mutex mutex;
    int takenFromRecords = 0;
    // Counts log lines announcing a start that takes the remote tree from the sync state. The
    // mutex guards the count, since the sink can run on other threads.
    const auto sink = Logger::addSink([&](const LogEntry& entry) {
        std::lock_guard lock(mutex);
        takenFromRecords += entry.message.startsWith(QStringLiteral("The remote tree is taken from the sync state"));
    });
    // Returns the count so far and resets it to zero.
    const auto taken = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(takenFromRecords, 0);
    };
    // A download that fails at the stop: the next start compares both sides whole.
    std::optional<InjectedFault> full;
    // Fails every data write into the local tree, so the download of failed.txt fails and leaves
    // the engine stopping with something unsynced.
    full.emplace([&](fs::Operation operation, const QString& path) {
        return operation == fs::Operation::writeData && path.startsWith(localRoot) ? EIO : 0;
    });
    write(remote("failed.txt"), "F1");
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !engine->syncErrors().empty(); }));
    // The failed row has to come first, while the failed download is still pending at the first
    // stop. Its change is only to lift the fault.
    std::vector<Row> all{{"failedBeforeTheStop", [&] { full.reset(); }, "failed.txt", "F1", false}};
    all.insert(all.end(), rows.begin(), rows.end());
    for (const Row& row : all) {
        SCOPED_TRACE(row.name);
        engine.reset();
        // Discards any lines logged before this stop, so that only this start is counted.
        taken();
        row.whileStopped();
        start();
        const QString path = QString::fromUtf8(row.path);
        // A non-fatal check, so the wait for up to date and the log count still run when content
        // differs. A nullopt expected means the path is absent on both sides.
        EXPECT_TRUE(TestEnvironment::waitUntil([&] {
            return read(local(path)) == row.expected && read(remote(path)) == row.expected && inStep();
        })) << read(local(path)).value_or("(none)").toStdString() << " / "
            << read(remote(path)).value_or("(none)").toStdString();
        ASSERT_TRUE(waitUpToDate());
        // Exactly one start from the records for each ordinary row, and none after the failed
        // download.
        EXPECT_EQ(taken(), row.fromRecords ? 1 : 0);
    }
    Logger::removeSink(sink);
}

TEST_F(EngineFixture, TooLittleLocalSpaceStopsDownloadsAndSaysSo) {
    write(remote("big.bin"), QByteArray(1000, 'b'));
    write(local("up.txt"), "uploads go on");
    // The start's argument is 2^62. With it the download of big.bin must not run, while the upload
    // of up.txt still does.
    start(std::int64_t(1) << 62);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(remote("up.txt")); }));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFile::exists(local("big.bin")));
    EXPECT_EQ(delegate.lastStatus(), SyncStatus::makeError(SyncError{SyncError::Kind::insufficientLocalStorage, 0}));
    int warnings = 0;
    // The warning event comes once, however many times the engine looks again.
    for (const SyncEvent& event : delegate.events()) warnings += event.kind == SyncEvent::Kind::notEnoughDiskSpace;
    EXPECT_EQ(warnings, 1) << "once, not every poll";
    const auto errors = engine->syncErrors();
    ASSERT_EQ(errors.size(), 1u);
    // The space error has no path: it concerns the whole sync, not one item.
    EXPECT_FALSE(errors[0].rootRelativePath);
}

TEST_F(EngineFixture, TheQuotaIsRespected) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("bob"), QStringLiteral("bob@example.com"),
                                       QStringLiteral("correct horse 1")));
    // A second account with an overall quota of 1000 bytes. Its home becomes the remote root
    // before the start.
    ASSERT_TRUE(service->setQuotaOverall(QStringLiteral("bob"), 1000));
    remoteRoot = service->homeFolder(QStringLiteral("bob"));
    // 100 bytes fit within the quota, while 5000 bytes exceed it.
    write(local("small.txt"), QByteArray(100, 's'));
    write(local("large.bin"), QByteArray(5000, 'l'));
    start();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(remote("small.txt")); }));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFile::exists(remote("large.bin")));
    // The file over quota is in error, and the overall status names remote storage as
    // insufficient.
    EXPECT_EQ(engine->itemSyncStatus(local("large.bin")), OVItemSyncStatus::error);
    EXPECT_EQ(delegate.lastStatus(), SyncStatus::makeError(SyncError{SyncError::Kind::insufficientRemoteStorage, 0}));
}

}  // namespace
