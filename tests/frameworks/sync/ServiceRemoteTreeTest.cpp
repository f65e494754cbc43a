// The remote tree as a service client serves it: what each refusal means to the engine, the bytes
// both ways, and the engine syncing through it.
#include "SyncTestSupport.h"

#include <sys/stat.h>
#include <QRandomGenerator>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QThread>

#include <functional>
#include <thread>
#include <iostream>
#include <variant>

#include "frameworks/net/HttpServiceClient.h"
#include "frameworks/sync/ServiceRemoteTree.h"
#include "service/EmbeddedServiceClient.h"
#include "support/FaultProxy.h"
#include "support/ServiceProcess.h"

namespace {

namespace fs = SyncFileSystem;
using Tree = std::map<QString, QByteArray>;

// Fixture for every test here: after the base setup it makes alice's account, signs an embedded
// client in with 64 KiB chunks and builds the remote tree over it, so each test starts signed in.
// The helpers let a test state what the engine last saw of each side and compare it with what is
// there now.
class ServiceRemoteTreeTest : public EngineFixture {
public:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(service->createAccount(QStringLiteral("alice"), QStringLiteral("alice@example.org"),
                                           QStringLiteral("password1")));
        // Small chunks, so that an upload takes several.
        client = std::make_shared<EmbeddedServiceClient>(service, ServiceWire::ChunkSizes{64 * 1024, 64 * 1024, 64 * 1024});
        ASSERT_TRUE(client->signIn(QStringLiteral("alice"), QStringLiteral("password1")));
        remoteTree = std::make_shared<ServiceRemoteTree>(client);
    }

    // The remote entry as the tree reports it right now. A missing path yields a default FsEntry,
    // not an empty optional, so callers always have something to pass as the version they saw.
    FsEntry seen(const QString& path) { return remoteTree->stat(path).value_or(FsEntry{}); }
    // The local file as it is now unless the engine saw another version.
    fs::TransferResult upload(const QString& localName, const QString& target, const std::optional<FsEntry>& expected,
                              std::optional<FsEntry> source = std::nullopt) {
        // Each transfer builds its own folder handles and lookup, so no open folder state carries
        // over from one helper call to the next.
        fs::FolderHandles handles(4);
        fs::FolderLookup folders(handles);
        // Without an explicit source the local file is stat'ed now, so the upload sees no local
        // change; passing an older stat makes the file look changed since the engine looked.
        if (!source) source = fs::stat(local(localName));
        return remoteTree->upload(folders, localRoot, localName, *source, target, expected, cancel, {});
    }
    fs::TransferResult download(const QString& source, const FsEntry& expected, const QString& localName,
                                const std::optional<FsEntry>& replacing = std::nullopt) {
        fs::FolderHandles handles(4);
        fs::FolderLookup folders(handles);
        // `replacing` is the local entry the download may overwrite; leaving it empty says the
        // engine expects no local file at that name.
        return remoteTree->download(folders, source, expected, localRoot, localName, replacing, cancel, {});
    }

    // A client of a server on the network, started here, with alice's account made on it.
    static std::shared_ptr<HttpServiceClient> signedUpOver(ServiceProcess& server) {
        // Failures here are recorded without stopping the test, and the client is returned either
        // way; the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        EXPECT_TRUE(server.start()) << server.lastError().toStdString();
        HttpServiceClient::Options options;
        options.baseUrl = QUrl(server.baseUrl());
        options.caFile = server.caFile();
        auto http = std::make_shared<HttpServiceClient>(options);
        EXPECT_TRUE(http->createAccount({QStringLiteral("alice"), QStringLiteral("alice@example.org"), QStringLiteral("password1")}));
        return http;
    }

    std::shared_ptr<EmbeddedServiceClient> client;
    std::shared_ptr<ServiceRemoteTree> remoteTree;
    // One cancel flag is shared by every transfer these helpers start.
    std::atomic<bool> cancel{false};
};

// Random content, so a byte-for-byte comparison catches any chunk lost, repeated or reordered; the
// array starts uninitialized because every byte is overwritten.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

using Answer = std::variant<int, fs::Outcome>;
// One refusal case: `act` runs against a freshly built remote tree and returns an errno for calls
// that report one, or an outcome for transfers. `expected` must match in both alternative and
// value, because variants compare unequal across alternatives. `remoteAfter` is the whole remote
// tree once the case is done.
struct Refusal {
    const char* name;
    std::function<Answer(ServiceRemoteTreeTest&)> act;
    Answer expected;
    Tree remoteAfter;
};

// Every case rebuilds a.txt, d/x.txt and the empty folder e, then checks three things: the answer,
// the remote tree left exactly as the case's own edits made it, and the local tree still holding
// only l.txt.
TEST_F(ServiceRemoteTreeTest, RefusalsKeepWhatTheEngineHasNotSeen) {
    // In these trees a folder is listed with the content "/" and a file with its bytes.
    const Tree before{{"a.txt", "one"}, {"d", "/"}, {"d/x.txt", "x"}, {"e", "/"}};
    const Tree changed{{"a.txt", "changed"}, {"d", "/"}, {"d/x.txt", "x"}, {"e", "/"}};
    const Tree withoutA{{"d", "/"}, {"d/x.txt", "x"}, {"e", "/"}};
    using T = ServiceRemoteTreeTest;
    // Another writer changes a.txt after the engine's stat, so the entry taken before it is stale.
    const auto changeA = [](T& t) { t.write(t.remote("a.txt"), "changed"); };
    const auto away = [](T& t) { t.service->setReachable(false); };
    // Removing a file that is already gone answers 0, since the engine wanted it gone anyway,
    // while moving a gone file answers ENOENT. An upload with no expected target finds a.txt
    // present and answers targetChanged instead of overwriting it.
    const std::vector<Refusal> cases{
        {"removeStaleFile", [&](T& t) { const auto e = t.seen("a.txt"); changeA(t); return Answer(t.remoteTree->removeFile("a.txt", e)); }, ESTALE, changed},
        {"removeGoneFile", [](T& t) { const auto e = t.seen("a.txt"); QFile::remove(t.remote("a.txt")); return Answer(t.remoteTree->removeFile("a.txt", e)); }, 0, withoutA},
        {"removeFullFolder", [](T& t) { return Answer(t.remoteTree->removeFolder("d")); }, ENOTEMPTY, before},
        {"removeGoneFolder", [](T& t) { return Answer(t.remoteTree->removeFolder("gone")); }, 0, before},
        {"moveStale", [&](T& t) { const auto e = t.seen("a.txt"); changeA(t); return Answer(t.remoteTree->move("a.txt", "b.txt", e)); }, ESTALE, changed},
        {"moveOntoAnother", [](T& t) { return Answer(t.remoteTree->move("a.txt", "d/x.txt", t.seen("a.txt"))); }, EEXIST, before},
        {"moveGone", [](T& t) { const auto e = t.seen("a.txt"); QFile::remove(t.remote("a.txt")); return Answer(t.remoteTree->move("a.txt", "b.txt", e)); }, ENOENT, withoutA},
        {"uploadOverStale", [&](T& t) { const auto e = t.seen("a.txt"); changeA(t); return Answer(t.upload("l.txt", "a.txt", e).outcome); }, fs::Outcome::targetChanged, changed},
        {"uploadOverUnseen", [](T& t) { return Answer(t.upload("l.txt", "a.txt", std::nullopt).outcome); }, fs::Outcome::targetChanged, before},
        {"uploadChangedSource", [](T& t) {
             // The stat is taken before the edit, so the upload is handed an older version of its
             // source than the file now on disk.
             const auto e = fs::stat(t.local("l.txt"));
             t.write(t.local("l.txt"), "local!");
             const auto outcome = t.upload("l.txt", "new.txt", std::nullopt, e).outcome;
             // Restores the content every case expects to find in l.txt afterwards.
             t.write(t.local("l.txt"), "local");
             return Answer(outcome);
         }, fs::Outcome::sourceChanged, before},
        {"downloadStale", [&](T& t) { const auto e = t.seen("a.txt"); changeA(t); return Answer(t.download("a.txt", e, "got.txt").outcome); }, fs::Outcome::sourceChanged, changed},
        // A service that cannot be reached: nothing reads as gone, nothing changes.
        {"statAway", [&](T& t) { int error = 0; away(t); t.remoteTree->stat("a.txt", &error); return Answer(error); }, ENOTCONN, before},
        {"removeFileAway", [&](T& t) { const auto e = t.seen("a.txt"); away(t); return Answer(t.remoteTree->removeFile("a.txt", e)); }, ENOTCONN, before},
        {"removeFolderAway", [&](T& t) { away(t); return Answer(t.remoteTree->removeFolder("e")); }, ENOTCONN, before},
        {"scanAway", [&](T& t) {
             // Scanning while away must mark "d" as unreadable; if it does not, -1 is returned and
             // the case fails whatever the errno was.
             FileTree tree;
             fs::Unreadable unknown;
             away(t);
             const int error = t.remoteTree->scan("d", tree, unknown, nullptr, {});
             return Answer(unknown.count("d") ? error : -1);
         }, ENOTCONN, before},
        {"uploadAway", [&](T& t) { away(t); return Answer(t.upload("l.txt", "new.txt", std::nullopt).outcome); }, fs::Outcome::failed, before},
        {"downloadAway", [&](T& t) { const auto e = t.seen("a.txt"); away(t); return Answer(t.download("a.txt", e, "got.txt").outcome); }, fs::Outcome::failed, before},
    };
    // Written once for all cases; every case must leave it as it is.
    write(local("l.txt"), "local");
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the remote root by removing each listed path; nested paths may already be gone
        // with their parent.
        for (const auto& [path, content] : tree(remoteRoot)) removeTree(remote(path));
        write(remote("a.txt"), "one");
        write(remote("d/x.txt"), "x");
        ASSERT_TRUE(QDir().mkpath(remote("e")));
        const Answer answer = c.act(*this);
        // Reachability is restored before the checks, so the tree can be read and the next case
        // starts online.
        service->setReachable(true);
        // The message prints the errno only for an int answer, and -1 for an outcome.
        EXPECT_TRUE(answer == c.expected) << "errno " << (std::holds_alternative<int>(answer) ? std::get<int>(answer) : -1);
        EXPECT_EQ(tree(remoteRoot), c.remoteAfter);
        EXPECT_EQ(tree(localRoot), (Tree{{"l.txt", "local"}}));
    }
}

// Small files of a folder go in one batch, here and across the network: each one's outcome is its
// own, and what changed on either side since the engine looked is never overwritten.
TEST_F(ServiceRemoteTreeTest, EachFileOfABatchEndsOnItsOwn) {
    ServiceProcess server(ServiceProcess::Options{{}, true, {}});
    std::shared_ptr<HttpServiceClient> http;
    ASSERT_NO_FATAL_FAILURE(http = signedUpOver(server));
    const QString networkRoot = server.home(QStringLiteral("alice"));
    // The same batch runs twice, through the embedded client on the test's remote root and through
    // the HTTP client on alice's home on the server.
    const std::pair<std::shared_ptr<ServiceClient>, QString> sides[] = {{client, remoteRoot}, {http, networkRoot}};
    for (const auto& [service, root] : sides) {
        SCOPED_TRACE(root.toStdString());
        ServiceRemoteTree tree(service);
        // Both roots start empty, so nothing the first side left behind reaches the second.
        for (const QString& folder : {localRoot, root}) {
            removeTree(folder);
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const auto at = [&](const char* name) { return root + u'/' + QLatin1String(name); };
        write(local("new.txt"), "new");
        write(local("over.txt"), "mine");
        write(at("over.txt"), "theirs");
        write(local("edited.txt"), "seen");
        write(at("gone.txt"), "remote");
        write(at("get.txt"), "fetched");
        const auto localSeen = [&](const char* name) { return fs::stat(local(QLatin1String(name))).value(); };
        const auto remoteSeen = [&](const char* name) { return tree.stat(QLatin1String(name)).value(); };
        // Each transfer gives its path, true for an upload or false for a download, the local
        // root, the source entry the engine saw, the target it expects to replace (empty for none)
        // and the result to be filled in.
        std::vector<RemoteTree::Transfer> transfers{
            {"new.txt", true, localRoot, localSeen("new.txt"), std::nullopt, {}},
            {"over.txt", true, localRoot, localSeen("over.txt"), remoteSeen("over.txt"), {}},
            {"edited.txt", true, localRoot, localSeen("edited.txt"), std::nullopt, {}},
            {"gone.txt", false, localRoot, remoteSeen("gone.txt"), std::nullopt, {}},
            {"get.txt", false, localRoot, remoteSeen("get.txt"), std::nullopt, {}},
        };
        // Changed since the engine looked: the remote target, the local source, the remote source.
        write(at("over.txt"), "theirs, changed");
        write(local("edited.txt"), "edited since");
        write(at("gone.txt"), "remote, changed");
        // The batch holds pointers, so transferAll writes each result back into `transfers`.
        std::vector<RemoteTree::Transfer*> batch;
        for (auto& t : transfers) batch.push_back(&t);
        fs::FolderHandles handles(4);
        fs::FolderLookup folders(handles);
        tree.transferAll(batch, folders, cancel, {});
        // In transfer order: new.txt goes up, over.txt finds its remote target changed, edited.txt
        // finds its local source changed, gone.txt finds its remote source changed, and get.txt
        // comes down.
        const fs::Outcome outcomes[] = {fs::Outcome::done, fs::Outcome::targetChanged, fs::Outcome::sourceChanged,
                                        fs::Outcome::sourceChanged, fs::Outcome::done};
        for (std::size_t i = 0; i < transfers.size(); ++i)
            EXPECT_EQ(int(transfers[i].result.outcome), int(outcomes[i])) << transfers[i].path.toStdString();
        // The remote keeps the other writer's versions of over.txt and gone.txt, and edited.txt
        // never reaches it. Locally only get.txt arrives, and over.txt stays "mine".
        EXPECT_EQ(this->tree(root), (Tree{{"new.txt", "new"}, {"over.txt", "theirs, changed"}, {"gone.txt", "remote, changed"},
                                          {"get.txt", "fetched"}}));
        EXPECT_EQ(this->tree(localRoot), (Tree{{"new.txt", "new"}, {"over.txt", "mine"}, {"edited.txt", "edited since"},
                                               {"get.txt", "fetched"}}));
    }
    // The server's log is only printed when something failed.
    if (HasFailure()) std::cerr << server.log().toStdString();
}

TEST_F(ServiceRemoteTreeTest, BytesGoBothWaysUnchanged) {
    // 307207 bytes at 64 KiB per chunk is four full chunks of 65536 plus a last one of 45063, so a
    // chunk boundary falling wrongly would show.
    const QByteArray content = randomBytes(300 * 1024 + 7);
    write(local("big.bin"), content);
    const auto uploaded = upload("big.bin", "sub/big.bin", std::nullopt);
    ASSERT_EQ(uploaded.outcome, fs::Outcome::done);
    EXPECT_EQ(read(remote("sub/big.bin")), content);
    // The entry the upload returns equals a fresh stat, so the engine can record the written
    // revision without asking again.
    EXPECT_EQ(uploaded.written, seen("sub/big.bin")) << "the engine keeps the revision it wrote";
    // The upload carries the local modification time over to the remote copy.
    EXPECT_EQ(uploaded.written.mtimeNs, fs::stat(local("big.bin"))->mtimeNs);
    EXPECT_TRUE(remoteTree->sameContent(local("big.bin"), "sub/big.bin"));

    const auto downloaded = download("sub/big.bin", uploaded.written, "back.bin");
    ASSERT_EQ(downloaded.outcome, fs::Outcome::done);
    EXPECT_EQ(read(local("back.bin")), content);
    EXPECT_EQ(downloaded.written.mtimeNs, uploaded.written.mtimeNs);
    // An owner-only copy on the server makes no owner-only file here; a file this side keeps its mode.
    ::chmod(QFile::encodeName(remote("sub/big.bin")).constData(), 0600);
    // umask can only be read by setting it, so it is set to 0 and put straight back. A new local
    // file then gets 0666 less the mask, for example 0644 under a mask of 022, even though the
    // server's copy is 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::stat(local("back.bin"))->mode & 0777, 0666 & ~mask);
    ::chmod(QFile::encodeName(local("back.bin")).constData(), 0640);
    // Passing the current local stat as `replacing` makes this an overwrite of an existing file,
    // which keeps its 0640 mode.
    const auto again = download("sub/big.bin", seen("sub/big.bin"), "back.bin", fs::stat(local("back.bin")));
    ASSERT_EQ(again.outcome, fs::Outcome::done);
    EXPECT_EQ(fs::stat(local("back.bin"))->mode & 0777, 0640u);

    QByteArray other = content;
    // Flips the lowest bit of the middle byte: the size stays the same, so sameContent must
    // compare the bytes themselves.
    other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
    write(local("other.bin"), other);
    EXPECT_FALSE(remoteTree->sameContent(local("other.bin"), "sub/big.bin")) << "same size, other bytes";

    write(local("big.bin"), "replaced");
    // The expected target is the revision written earlier, which still matches the remote, so the
    // replacement succeeds.
    const auto replaced = upload("big.bin", "sub/big.bin", uploaded.written);
    ASSERT_EQ(replaced.outcome, fs::Outcome::done) << "over the version the engine saw";
    EXPECT_EQ(read(remote("sub/big.bin")), "replaced");
}

// Syncs a few files and folders both ways through `through`, whose user's tree is `home` on disk.
void syncBothWays(ServiceRemoteTreeTest& t, std::shared_ptr<ServiceClient> through, const QString& home) {
    // Points remoteRoot at `home`, so remote() writes straight into that user's tree, then starts
    // an engine whose remote tree goes through `through`.
    t.remoteRoot = home;
    t.engine = std::make_unique<OrvellaSyncEngine>(t.configuration(), std::make_shared<ServiceRemoteTree>(std::move(through)),
                                                   t.dataFolder, OrvellaSyncEngine::Options{t.pollMs, t.longPollMs, t.compactAfterIdleMs});
    ASSERT_TRUE(t.waitUpToDate());
    // Both trees must read the same within ten seconds, and the engine must then report that it is
    // up to date.
    const auto converged = [&] {
        return TestEnvironment::waitUntil([&] { return t.tree(t.localRoot) == t.tree(home); }, 10000) && t.waitUpToDate();
    };
    // Local changes are reported to the engine through its notification calls; the remote writes
    // are made with no notification at all.
    t.write(t.local("a.txt"), "local a");
    t.write(t.local("L/inner/b.txt"), "local b");
    t.engine->directoryAdded(t.local("L"));
    t.engine->fileChanged(t.local("a.txt"));
    t.write(t.remote("r.txt"), "remote r");
    t.write(t.remote("R/s.txt"), "remote s");
    ASSERT_TRUE(converged());
    // a.txt, L, L/inner, L/inner/b.txt, r.txt, R and R/s.txt make seven entries.
    EXPECT_EQ(t.tree(t.localRoot).size(), 7u);

    t.write(t.local("a.txt"), "local a, changed");
    t.engine->fileChanged(t.local("a.txt"));
    t.write(t.remote("r.txt"), "remote r, changed");
    // A folder is deleted on each side; both deletions must carry over.
    QDir(t.local("L")).removeRecursively();
    t.engine->itemDeleted(t.local("L"));
    t.removeTree(t.remote("R"));
    ASSERT_TRUE(converged());
    EXPECT_EQ(t.tree(home), (Tree{{"a.txt", "local a, changed"}, {"r.txt", "remote r, changed"}}));
}

// The whole tree is listed a root folder at a time, side by side; it must read as one listing
// does, also when a folder changes between the root's listing and its own.
TEST_F(ServiceRemoteTreeTest, AWholeTreeListedFolderByFolderReadsAsOneListing) {
    struct Case {
        const char* name;
        std::function<void(ServiceRemoteTreeTest&)> once;  // when the root's listing reaches "d"
        int error;
    };
    const std::vector<Case> cases{
        {"unchanged", [](auto&) {}, 0},
        {"folderGone", [](auto& t) { t.removeTree(t.remote("d")); }, 0},
        {"folderTurnedFile", [](auto& t) { t.removeTree(t.remote("d")); t.write(t.remote("d"), "now a file"); }, 0},
        {"serviceAway", [](auto& t) { t.service->setReachable(false); }, ENOTCONN},
    };
    // Reference scanner: its single scan, taken after the case's change, is what the
    // folder-by-folder scan must equal.
    ServiceRemoteTree oneListing(client, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeTree(remoteRoot);
        // The paths include a name with a space, a deep nesting and a folder named like a prefix
        // of another, and the empty folder "empty" is added next.
        for (const char* path : {"top.txt", "a/x.txt", "a b/y.txt", "a/in/deep/z.txt", "d/1.txt", "d/e/2.txt", "f/3.txt"})
            write(remote(QLatin1String(path)), path);
        ASSERT_TRUE(QDir().mkpath(remote("empty")));
        std::atomic<bool> done{false};
        // The key source is consulted for each path the scan reaches. The first time "d" comes up
        // it runs the case's change; the exchange makes sure that happens only once even if
        // folders are listed concurrently. It returns no key for any path.
        const fs::KeySource keys = [&](const QString& path) -> const QString* {
            if (path == QLatin1String("d") && !done.exchange(true)) c.once(*this);
            return nullptr;
        };
        FileTree sideBySide;
        fs::Unreadable unknown;
        const int error = remoteTree->scan(QString(), sideBySide, unknown, nullptr, keys);
        service->setReachable(true);
        EXPECT_EQ(error, c.error);
        // A scan cut short must mark the root as unknown, and its partial tree is not compared.
        if (c.error) {
            EXPECT_EQ(unknown.count(QString()), 1u) << "a listing cut short leaves the tree unknown";
            continue;
        }
        FileTree whole;
        // Equality with a listing made after the change means the side-by-side scan shows the tree
        // as it ended up, for example with "d" as a file or gone entirely.
        ASSERT_EQ(oneListing.scan(QString(), whole, unknown, nullptr, {}), 0);
        EXPECT_EQ(sideBySide, whole);
        EXPECT_TRUE(unknown.empty());
    }
}

TEST_F(ServiceRemoteTreeTest, TheEngineSyncsBothWaysThroughTheService) { syncBothWays(*this, client, remoteRoot); }

TEST_F(ServiceRemoteTreeTest, TheEngineSyncsBothWaysThroughAServerOnTheNetwork) {
    ServiceProcess server(ServiceProcess::Options{{}, true, {}});
    std::shared_ptr<HttpServiceClient> http;
    ASSERT_NO_FATAL_FAILURE(http = signedUpOver(server));
    // signedUpOver only makes the account, so the client signs in here before the engine uses it.
    ASSERT_TRUE(http->signIn(QStringLiteral("alice"), QStringLiteral("password1")));
    syncBothWays(*this, http, server.home(QStringLiteral("alice")));
    // The engine holds the HTTP client, so it is destroyed while the server is still running.
    engine.reset();  // before the server goes
    if (HasFailure()) std::cerr << server.log().toStdString();
}

// Runs through a fault proxy in front of the server, with two attempts and short backoffs so that
// a cut-off upload gives up quickly.
TEST_F(ServiceRemoteTreeTest, AnUploadCutOffGoesOnAtTheNextTryUnlessTheFileChanged) {
    using namespace std::chrono_literals;
    ServiceProcess server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    FaultProxy proxy(server.port());
    ASSERT_TRUE(proxy.start());
    HttpServiceClient::Options options;
    options.baseUrl = QUrl(proxy.baseUrl());
    options.maximumAttempts = 2;
    options.firstBackoff = 20ms;
    options.maximumBackoff = 50ms;
    auto http = std::make_shared<HttpServiceClient>(options);
    ASSERT_TRUE(http->createAccount({QStringLiteral("alice"), QStringLiteral("alice@example.org"), QStringLiteral("password1")}));
    remoteTree = std::make_shared<ServiceRemoteTree>(http);
    // The chunk size the server announces, so the cut-off is timed to come after exactly one full
    // chunk.
    const qsizetype chunk = qsizetype(http->chunkSizes().value().chunkSize);
    // Size of the largest partial upload file under the server's uploads folder, or 0 when there
    // is none.
    const auto partBytes = [&] {
        QDirIterator it(server.root() + QStringLiteral("/uploads"), {QStringLiteral("*.part")}, QDir::Files, QDirIterator::Subdirectories);
        qint64 bytes = 0;
        while (it.hasNext()) bytes = std::max(bytes, QFileInfo(it.next()).size());
        return bytes;
    };
    // The line goes away once the first chunk is in, until the upload gave up.
    const auto cutOff = [&](const QString& name) {
        fs::TransferResult result;
        // The upload runs on its own thread, so this thread can cut the line once the first chunk
        // is on the server, or after ten seconds.
        std::thread uploader([&] { result = upload(name, name, std::nullopt); });
        QDeadlineTimer deadline(10000);
        while (partBytes() < chunk && !deadline.hasExpired()) QThread::msleep(2);
        proxy.refuseFor(60s);
        proxy.cutAfter(1);
        uploader.join();
        // The proxy is reset after the upload gave up, so the next try gets through.
        proxy.refuseFor(0ms);
        proxy.cutAfter(0);
        return result;
    };
    const QByteArray one = randomBytes(3 * chunk);
    write(local("one.bin"), one);
    // Once its attempts are used up, the upload reports ENOTCONN.
    EXPECT_EQ(cutOff("one.bin").error, ENOTCONN);
    EXPECT_EQ(upload("one.bin", "one.bin", std::nullopt).outcome, fs::Outcome::done);
    // A single upload POST in the log shows that the retry resumed the started upload instead of
    // beginning a new one.
    EXPECT_EQ(server.log().count("POST /2.1/uploads "), 1) << "the second try went on with the first upload";

    write(local("two.bin"), randomBytes(3 * chunk));
    EXPECT_EQ(cutOff("two.bin").error, ENOTCONN);
    const QByteArray two = randomBytes(2 * chunk + 1);
    // two.bin changes after its cut-off, with a different size, so its partial upload can no
    // longer be resumed.
    write(local("two.bin"), two);
    EXPECT_EQ(upload("two.bin", "two.bin", std::nullopt).outcome, fs::Outcome::done);
    // Three uploads have been started: one.bin, the cut-off two.bin and the new two.bin.
    EXPECT_EQ(server.log().count("POST /2.1/uploads "), 3) << "a changed file is uploaded anew";
    EXPECT_EQ(server.log().count("DELETE /2.1/uploads/"), 1) << "and the upload of its old version dropped";
    EXPECT_EQ(read(server.home(QStringLiteral("alice")) + QStringLiteral("/one.bin")), one);
    EXPECT_EQ(read(server.home(QStringLiteral("alice")) + QStringLiteral("/two.bin")), two);
    // No partial upload is left behind on the server.
    EXPECT_EQ(partBytes(), 0);
    if (HasFailure()) std::cerr << server.log().toStdString();
}

}  // namespace
