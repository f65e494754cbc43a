/*
 * Tests the extension-side client against the application's real encoders and servers. The first
 * tests compare the client's record and file-URL encoders byte for byte with the application's
 * Qt-based ones, and list which inputs the decoders refuse. The fixture builds a temporary sync
 * root holding an Orvella folder. Application stands up the real AppServer and CommServer on ports
 * named for a fresh group, and Recorder captures what the client reports. Because answers arrive
 * asynchronously, each test polls with TestEnvironment::waitUntil while it starts, quits, restarts
 * or silences the application, or floods the client with bad pushes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <map>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/core/support/TestBusinessFacade.h"
#include "app/sync/AppServer.h"
#include "app/sync/CommServer.h"
#include "app/sync/support/StatusTableFacade.h"
#include "platform/messageport/MessagePort.h"
#include "protocol/MessagePortProtocol.h"
#include "protocol/RootDirectory.h"
#include "protocol/URLSyncStatus.h"
#include "protocol/core/ExtensionClient.h"
#include "protocol/core/PortWire.h"
#include "protocol/core/Records.h"
#include "support/TestEnvironment.h"

using namespace OrvellaPorts;
using namespace std::chrono_literals;

namespace {

// The application's side as it runs: its badge and registration servers on the main loop.
struct Application {
    // Installs the facade globally before opening the ports, so the servers answer from this
    // status table and sync root. The seeded map replaces the engine's statuses wholesale. ok is
    // true only if both ports opened, and && skips the registration port when the badge port
    // fails.
    Application(const QString& group, const QString& root, std::map<QString, OVItemSyncStatus> statuses) {
        facade = std::make_shared<StatusTableFacade>(group, OVItemSyncStatus::error);
        facade->engine.statuses = std::move(statuses);
        facade->settings()->setSyncRoot(root);
        BusinessFacadeHolder::setFacadeForTesting(facade);
        ok = appServer.addSourceForNewLocalMessagePort(MessagePortProtocol::badgePortName(group)) &&
             commServer.addSourceForNewLocalMessagePort(MessagePortProtocol::registrationPortName(group));
    }
    // Clears the global facade so that a later Application in the same test installs its own. Its
    // servers close with it, which the client sees as the application quitting.
    ~Application() { BusinessFacadeHolder::setFacadeForTesting(nullptr); }
    std::shared_ptr<StatusTableFacade> facade;
    AppServer appServer;
    CommServer commServer;
    bool ok = false;
};

// What the client told its owner, as it told it.
struct Recorder {
    // Guards every field, since the test thread reads them while the client's callbacks write
    // them.
    std::mutex mutex;
    std::vector<std::string> folders;
    std::map<std::string, std::string> badges;
    int wentAway = 0;
    int badgeCalls = 0;

    // The three callbacks are, in order: sync folder reported, badge reported and application
    // gone. The last one clears badges, mirroring the client forgetting what it was told.
    ExtensionClient::Callbacks callbacks() {
        return {[this](const std::string& folder) {
                    std::lock_guard lock(mutex);
                    folders.push_back(folder);
                },
                [this](const std::string& path, const std::string& badge) {
                    std::lock_guard lock(mutex);
                    badges[path] = badge;
                    ++badgeCalls;
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++wentAway;
                    badges.clear();
                }};
    }
    // Gives nullopt for a path the client never reported, which is distinct from any badge string.
    std::optional<std::string> badge(const std::string& path) {
        std::lock_guard lock(mutex);
        const auto it = badges.find(path);
        return it == badges.end() ? std::nullopt : std::optional(it->second);
    }
    // Runs any reader under the lock, for example to copy folders or read a counter consistently.
    template <typename F>
    auto read(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

// Unique per process and per call, so parallel test processes and successive tests never share
// port names. For example, the second call in process 4321 gives "test.core.4321.2".
QString groupName() {
    static int counter = 0;
    return QStringLiteral("test.core.%1.%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

// Tests pass 5s for a loaded machine or 300ms for silent servers, and the default is 500ms.
ExtensionClient::Options options(const QString& group, std::chrono::milliseconds timeout = 500ms) {
    return {group.toStdString(), {}, 100ms, timeout};
}

// The path in local 8-bit encoding, which is the byte form the client works with.
std::string bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

class CoreClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        root = home.path();
        folder = root + QStringLiteral("/Orvella");
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Opens the file through encodeName of the folder plus the raw name, so bytes that are not
    // UTF-8 stay intact on disk. The returned QString decodes them instead, which is why a test
    // seeds "bad\xff" as U+FFFD.
    QString item(const QByteArray& name) {
        const QString path = folder + u'/' + QFile::decodeName(name);
        QFile file(QFile::decodeName(QFile::encodeName(folder) + '/' + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    // Replaces XXXXXX with random characters and deletes the tree when the fixture ends.
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/core-client-XXXXXX")};
    QString root, folder;
};

}  // namespace

// MARK: - Records and file URLs, against the application's own encoders

TEST(CoreRecords, TheBytesAreTheApplications) {
    // Covers spaces, newlines, quotes, backslashes, every URL-reserved character, control bytes,
    // multi-byte UTF-8 and the bare root.
    const std::string paths[] = {"/srv/Orvella/a b", "/srv/Orvella/line\nbreak", "/q\"uote\\back/slash",
                                 "/%25/#/?/[x]/{y}/<z>/`^|", "/tab\t\x01\x1f\x7f", "/é/€/😀", "/", "/a:b@c;d=e&f+g$h,i'j"};
    const std::string words[] = {"synced", "selectivelyNotSynced", "odd \"word\"/\n"};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const QString qtPath = QString::fromStdString(path);
        // Each encoding must equal Qt's exactly and must round-trip back to the same bytes.
        const std::string url = fileUrlFromPath(path);
        EXPECT_EQ(url, QUrl::fromLocalFile(qtPath).toEncoded().toStdString());
        EXPECT_EQ(pathFromFileUrl(url), path);
        EXPECT_EQ(encodeRootDirectoryRecord({path}), RootDirectory{qtPath}.encoded().toStdString());
        EXPECT_EQ(decodeRootDirectoryRecord(RootDirectory{qtPath}.encoded().toStdString()), RootDirectoryRecord{path});
        for (const auto& word : words) {
            // Includes a word with quotes, a slash and a newline to check JSON string escaping on
            // both sides.
            const URLSyncStatus qt(QString::fromStdString(url), QString::fromStdString(word));
            EXPECT_EQ(encodeStatusRecord({url, word}), qt.encoded().toStdString());
            EXPECT_EQ(decodeStatusRecord(qt.encoded().toStdString()), (StatusRecord{url, word}));
            EXPECT_TRUE(std::holds_alternative<StatusRecord>(decodePush(qt.encoded().toStdString())));
        }
    }
    // A name that is not UTF-8 keeps its bytes through the URL.
    EXPECT_EQ(fileUrlFromPath("/a\xff\xfe"), "file:///a%FF%FE");
    // Lower- and upper-case percent escapes both decode to the same raw bytes.
    EXPECT_EQ(pathFromFileUrl("file:///a%ff%FE"), "/a\xff\xfe");
}

TEST(CoreRecords, AnythingButTheRecordsShapeIsRefused) {
    // Each pair holds an input and whether it decodes. Whitespace, escaped slashes and extra keys
    // are accepted. Missing or non-string fields, duplicate keys, lone or reversed surrogates, bad
    // escapes, trailing data or commas, arrays, raw invalid UTF-8 or newlines, truncation and
    // empty input are refused.
    const std::pair<std::string, bool> statuses[] = {
        {R"( {"url" : "file:\/\/\/a", "itemStatusDescription":"synced"} )", true},
        {R"({"url":"file:///\ud83d\ude00","itemStatusDescription":"x","extra":"kept"})", true},
        {R"({"url":"file:///a"})", false},
        {R"({"url":"file:///a","itemStatusDescription":1})", false},
        {R"({"url":"file:///a","itemStatusDescription":null})", false},
        {R"({"url":"file:///a","itemStatusDescription":"x","url":"file:///b"})", false},
        {R"({"url":"file:///a","itemStatusDescription":"\ud800"})", false},
        {R"({"url":"file:///a","itemStatusDescription":"\udc00\ud800"})", false},
        {R"({"url":"file:///a","itemStatusDescription":"\x"})", false},
        {R"({"url":"file:///a","itemStatusDescription":"x"} trailing)", false},
        {R"({"url":"file:///a","itemStatusDescription":"x",})", false},
        {R"([{"url":"file:///a","itemStatusDescription":"x"}])", false},
        {"{\"url\":\"file:///a\",\"itemStatusDescription\":\"\xff\"}", false},
        {"{\"url\":\"file:///a\",\"itemStatusDescription\":\"a\nb\"}", false},
        {R"({"url":"file:///a","itemStatusDescription":"x")", false},
        {"", false},
    };
    for (const auto& [data, accepted] : statuses) {
        SCOPED_TRACE(data);
        EXPECT_EQ(decodeStatusRecord(data).has_value(), accepted);
    }
    // An escaped surrogate pair must decode to the one four-byte UTF-8 character.
    EXPECT_EQ(decodeStatusRecord(R"({"url":"file:///\ud83d\ude00","itemStatusDescription":"x"})")->url, "file:///😀");

    // Only the file scheme with an empty or localhost host is accepted. Incomplete, non-hex or NUL
    // escapes, queries, fragments and raw spaces are refused.
    const std::pair<std::string, std::optional<std::string>> urls[] = {
        {"file:///a%20b", "/a b"},          {"file://localhost/a", "/a"}, {"file://host/a", std::nullopt},
        {"http:///a", std::nullopt},        {"file:a", std::nullopt},     {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},     {"file:///a%00", std::nullopt}, {"file:///a?b", std::nullopt},
        {"file:///a#b", std::nullopt},      {"file:///a b", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [url, path] : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(pathFromFileUrl(url), path);
    }
    // A status whose URL names no file is not taken for a folder, nor a folder that is not absolute.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decodePush(R"({"url":"http:\/\/x","itemStatusDescription":"x"})")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decodePush(R"({"path":"relative"})")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decodePush(R"({"path":"\/a\u0000b"})")));
}

// MARK: - The client against the real application side

TEST_F(CoreClient, EveryOrderOfStartAndRestart) {
    const QString group = groupName();
    const QString spaced = item("a b"), newline = item("line\nbreak"), plain = item("plain");
    const std::string badName = bytes(folder) + "/bad\xff";
    item("bad\xff");
    Recorder recorder;
    ExtensionClient client(options(group), recorder.callbacks());

    // Before the application: nothing known, and the question waits for it.
    client.requestBadges({bytes(spaced), bytes(newline), badName, "/elsewhere/x"});
    // With a predicate that never holds, this is a plain 300 ms wait.
    TestEnvironment::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(client.syncFolder());
    {
        // The U+FFFD entry is how the application spells the "bad\xff" file. The client must not
        // hand that badge to the raw-byte name.
        Application app(group, root, {{spaced, OVItemSyncStatus::synced}, {newline, OVItemSyncStatus::syncing},
                                      {folder + QStringLiteral("/bad") + QChar(0xFFFD), OVItemSyncStatus::synced}});
        ASSERT_TRUE(app.ok);
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return recorder.badge(bytes(newline)).has_value(); }));
        EXPECT_EQ(client.syncFolder(), bytes(folder));
        EXPECT_EQ(recorder.badge(bytes(spaced)), "synced");
        // A trailing slash still finds the item's badge.
        EXPECT_EQ(client.cachedBadge(bytes(newline) + "/"), "syncing");
        EXPECT_FALSE(client.cachedBadge(badName)) << "a name the application cannot spell gets no other item's badge";
        // folder + "x" only shares a prefix and is a sibling, while doubled and trailing slashes
        // still count as inside.
        EXPECT_FALSE(client.isInsideSyncFolder(bytes(folder) + "x/a"));
        EXPECT_TRUE(client.isInsideSyncFolder(bytes(folder) + "//sub/"));
        // A pushed change reaches the client; one about an item outside the folder does not.
        app.commServer.sendStatus(OVItemSyncStatus::error, spaced);
        app.commServer.sendStatus(OVItemSyncStatus::error, QStringLiteral("/elsewhere/x"));
        ASSERT_TRUE(TestEnvironment::waitUntil([&] { return recorder.badge(bytes(spaced)) == "error"; }));
        EXPECT_FALSE(client.cachedBadge("/elsewhere/x"));
    }
    // The application quits: everything it said is forgotten.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return recorder.read([&] { return recorder.wentAway; }) == 1; }));
    EXPECT_FALSE(client.syncFolder());
    EXPECT_FALSE(client.cachedBadge(bytes(spaced)));
    // Asked while the application is away, and expected to be answered after it returns.
    client.requestBadges({bytes(plain)});

    // It comes back with other statuses: what was known and what was asked meanwhile are answered.
    Application app(group, root, {{spaced, OVItemSyncStatus::readOnly}, {newline, OVItemSyncStatus::synced},
                                  {plain, OVItemSyncStatus::ignored}});
    ASSERT_TRUE(app.ok);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        return client.cachedBadge(bytes(spaced)) == "readOnly" && client.cachedBadge(bytes(newline)) == "synced" &&
               client.cachedBadge(bytes(plain)) == "ignored";
    }));
    // One folder report for each application start.
    EXPECT_EQ(recorder.read([&] { return recorder.folders; }), (std::vector<std::string>{bytes(folder), bytes(folder)}));

    // A new sign-in moves the folder: the old badges go, the new folder's items are asked for.
    const QString moved = root + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(moved));
    QFile(moved + QStringLiteral("/n")).open(QIODevice::WriteOnly);
    app.facade->engine.statuses[moved + QStringLiteral("/n")] = OVItemSyncStatus::synced;
    // Sent with a trailing slash, but the client reports the folder without it.
    app.commServer.sendUpdatedRootDirectoryToExtensions(moved + u'/');
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return client.syncFolder() == bytes(moved); }));
    EXPECT_FALSE(client.cachedBadge(bytes(spaced)));
    // spaced lies under the old folder, so it must stay without a badge.
    client.requestBadges({bytes(moved + QStringLiteral("/n")), bytes(spaced)});
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return client.cachedBadge(bytes(moved + QStringLiteral("/n"))).has_value(); }));
    EXPECT_FALSE(client.cachedBadge(bytes(spaced)));
}

TEST_F(CoreClient, MalformedPushesAreIgnoredAndTheClientGoesOn) {
    const QString group = groupName();
    const QString path = item("p");
    Recorder recorder;
    // Generous timeouts: a loaded machine must not pass for a client that stopped answering.
    ExtensionClient client(options(group, 5s), recorder.callbacks());
    Application app(group, root, {});
    ASSERT_TRUE(app.ok);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return client.syncFolder().has_value(); }));

    // Opens the client's own port from outside, in the way the application pushes to it.
    auto port = MessagePort::createRemote(QString::fromStdString(client.portName()));
    ASSERT_TRUE(port);
    const QByteArray pushes[] = {
        "", "not json", "{}", "[]", R"({"path":1})", R"({"path":"relative"})", "{\"path\":\"\\/a\xff\"}",
        R"({"url":"http:\/\/x\/p","itemStatusDescription":"synced"})",
        R"({"url":"file:\/\/\/p%zz","itemStatusDescription":"synced"})",
        R"({"url":"file:\/\/\/p","itemStatusDescription":"\ud800"})", QByteArray(100'000, '{'),
    };
    // Every push must be delivered at the transport level. The client then drops the content,
    // including the 100,000-deep nesting.
    for (const QByteArray& push : pushes)
        EXPECT_EQ(port->sendRequest(1, push, 5.0, 5.0, true).result, MessagePortResult::success) << push.left(40).data();
    // Bytes without our header at all, straight on the socket.
    const int raw = connectToSocket(socketPath(*portsDirectory(), client.portName()), 0);
    ASSERT_GE(raw, 0);
    EXPECT_EQ(::send(raw, "junk", 4, MSG_NOSIGNAL), 4);
    ::close(raw);

    // One valid push after all the bad ones proves the client still processes input.
    port->sendRequest(1, URLSyncStatus(QUrl::fromLocalFile(path).toEncoded(), QStringLiteral("syncing")).encoded(), 5.0,
                      5.0, false);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return client.cachedBadge(bytes(path)) == "syncing"; }));
    EXPECT_EQ(client.syncFolder(), bytes(folder));
    // A count of exactly 1 shows that none of the malformed pushes produced a badge callback.
    EXPECT_EQ(recorder.read([&] { return recorder.badgeCalls; }), 1);
}

namespace {

// Takes connections into its queue and never says a word.
class SilentPort {
public:
    // Listens but never accepts or replies. The destructor unlinks the socket file, so a real
    // server can later bind the same name. ok() is false when listening failed.
    explicit SilentPort(const std::string& name) : path_(socketPath(*portsDirectory(), name)) { fd_ = listenOnSocket(path_); }
    ~SilentPort() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool ok() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

// Returns the wall time of f, measured on the steady clock so that clock changes do not skew it.
template <typename F>
std::chrono::milliseconds timed(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

TEST_F(CoreClient, AnApplicationThatNeverAnswersBlocksNobody) {
    struct Row {
        const char* label;
        bool registrationAnswers;  // else the registration port is silent too
    };
    // The first row leaves both ports silent. The second answers registration, so the folder is
    // known but badge queries go unanswered.
    for (const Row& row : {Row{"silent registration", false}, Row{"silent badge server", true}}) {
        SCOPED_TRACE(row.label);
        const QString group = groupName();
        const QString path = item("q");
        std::optional<SilentPort> badges(badgePortName(group.toStdString()));
        std::optional<SilentPort> registration;
        std::unique_ptr<CommServer> commServer;
        auto facade = std::make_shared<StatusTableFacade>(group, OVItemSyncStatus::error);
        facade->settings()->setSyncRoot(root);
        BusinessFacadeHolder::setFacadeForTesting(facade);
        if (row.registrationAnswers) {
            commServer = std::make_unique<CommServer>();
            ASSERT_TRUE(commServer->addSourceForNewLocalMessagePort(MessagePortProtocol::registrationPortName(group)));
        } else {
            registration.emplace(registrationPortName(group.toStdString()));
        }
        ASSERT_TRUE(badges->ok());
        Recorder recorder;
        // 300ms keeps the given-up queries short within the loop below.
        auto client = std::make_unique<ExtensionClient>(options(group, 300ms), recorder.callbacks());
        if (row.registrationAnswers) {
            ASSERT_TRUE(TestEnvironment::waitUntil([&] { return client->syncFolder().has_value(); }));
        }
        // In each of three rounds, 500 duplicate requests and a cache lookup must each return
        // within 50ms, so no call waits on the silent server. A 150ms pause follows each round.
        for (int i = 0; i < 3; ++i) {
            EXPECT_LT(timed([&] { client->requestBadges(std::vector<std::string>(500, bytes(path))); }), 50ms);
            EXPECT_LT(timed([&] { (void)client->cachedBadge(bytes(path)); }), 50ms);
            TestEnvironment::waitUntil([] { return false; }, 150);
        }
        // Nothing ever answered, so there is no badge.
        EXPECT_FALSE(client->cachedBadge(bytes(path)));
        if (row.registrationAnswers) {
            // The badge server comes to life: the queries given up on do not hold up the next ones.
            badges.reset();
            facade->engine.statuses[path] = OVItemSyncStatus::synced;
            AppServer appServer;
            ASSERT_TRUE(appServer.addSourceForNewLocalMessagePort(MessagePortProtocol::badgePortName(group)));
            client->requestBadges({bytes(path)});
            EXPECT_TRUE(TestEnvironment::waitUntil([&] { return client->cachedBadge(bytes(path)) == "synced"; }));
        }
        // Destroying the client must not wait out the queries still pending on the silent servers.
        EXPECT_LT(timed([&] { client.reset(); }), 300ms);
        // Cleared before the next row installs its own facade.
        BusinessFacadeHolder::setFacadeForTesting(nullptr);
    }
}
