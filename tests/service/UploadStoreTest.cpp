#include "ServiceTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <sys/resource.h>

#include <thread>
#include <utility>

#include "service/UploadStore.h"
#include "service/UserTree.h"

namespace {

class UploadStoreTest : public ServiceFixture {};

// Every file left among a user's uploads, those of the batches' own folders too.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// Uploads under way hold their announced bytes against the account's room until they end, so
// that several begun at once cannot overrun the quota together.
TEST_F(UploadStoreTest, UploadsUnderWayCountAgainstTheRoom) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("anna"), QStringLiteral("anna@example.org"), QStringLiteral("password1")));
    ASSERT_TRUE(service->setQuotaOverall(QStringLiteral("anna"), 100));
    UploadStore uploads(*service);
    const UserTree tree(service->homeFolder(QStringLiteral("anna")));
    const auto request = [](const char* path, std::int64_t size) {
        return ServiceWire::UploadRequest{QString::fromLatin1(path), size, QString(64, u'0'), 0, std::nullopt};
    };
    const auto first = uploads.begin(QStringLiteral("anna"), tree, request("a.bin", 60));
    ASSERT_TRUE(first);
    const struct {
        const char* path;
        std::int64_t size;
        bool fits;
    } cases[] = {{"b.bin", 40, true}, {"b.bin", 41, false}, {"c.bin", 100, false}};
    for (const auto& c : cases)
        EXPECT_EQ(bool(uploads.admit(QStringLiteral("anna"), tree, request(c.path, c.size))), c.fits) << c.size;
    EXPECT_EQ(uploads.room(QStringLiteral("anna")).value(), 40);
    ASSERT_TRUE(uploads.remove(QStringLiteral("anna"), first.value().id));
    EXPECT_EQ(uploads.room(QStringLiteral("anna")).value(), 100);
    EXPECT_TRUE(uploads.admit(QStringLiteral("anna"), tree, request("c.bin", 100)));
}

// The files of one batch take the room one after another: the one that no longer fits is refused
// and placed nowhere, while those before it and a smaller one after it are placed, and a
// replacement needs only what it adds.
TEST_F(UploadStoreTest, TheFilesOfABatchTakeTheRoomInTurn) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("anna"), QStringLiteral("anna@example.org"), QStringLiteral("password1")));
    ASSERT_TRUE(service->setQuotaOverall(QStringLiteral("anna"), 100));
    UploadStore uploads(*service);
    UserTree tree(service->homeFolder(QStringLiteral("anna")));
    const auto file = [](const char* path, qsizetype size, std::optional<QString> revision = std::nullopt) {
        const QByteArray bytes(size, 'x');
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        return ServiceWire::BatchFile{{QString::fromLatin1(path), size, hash, 0, std::move(revision)}, bytes};
    };
    const auto first = uploads.placeWhole(QStringLiteral("anna"), tree, {file("a.bin", 50)});
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0]) << first[0].failure().message.toStdString();
    const auto placed = uploads.placeWhole(QStringLiteral("anna"), tree,
                                           {file("b.bin", 30), file("c.bin", 30), file("d.bin", 20),
                                            file("a.bin", 50, first[0].value().revision())});
    const std::optional<ServiceError> fits;
    const std::optional<ServiceError> expected[] = {fits, ServiceError::insufficientStorage, fits, fits};
    ASSERT_EQ(placed.size(), std::size(expected));
    for (std::size_t i = 0; i < placed.size(); ++i)
        EXPECT_EQ(placed[i] ? std::nullopt : std::optional(placed[i].error()), expected[i]) << i;
    EXPECT_FALSE(tree.entry(QStringLiteral("c.bin")));
    EXPECT_EQ(uploads.pendingBytes(QStringLiteral("anna")), 0);
    EXPECT_TRUE(filesUnder(uploads.folderOf(QStringLiteral("anna"))).isEmpty());
}

// A batch is placed at once, but each file as if after the ones before it: a refused file leaves
// what stands at its path as it was and nothing staged behind, and the others still go in.
TEST_F(UploadStoreTest, EachFileOfABatchIsPlacedOrRefusedAsIfAlone) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("anna"), QStringLiteral("anna@example.org"), QStringLiteral("password1")));
    UploadStore uploads(*service);
    UserTree tree(service->homeFolder(QStringLiteral("anna")));
    const std::int64_t mtimeNs = -1500000001;  // before 1970, with nanoseconds: kept exactly
    const auto file = [&](const char* path, const QByteArray& bytes, std::optional<QString> revision = std::nullopt) {
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        return ServiceWire::BatchFile{{QString::fromLatin1(path), bytes.size(), hash, mtimeNs, std::move(revision)}, bytes};
    };
    const auto before = uploads.placeWhole(QStringLiteral("anna"), tree, {file("kept.txt", "old"), file("plain", "p")});
    ASSERT_TRUE(before[0] && before[1]);
    const auto before0Permissions = QFileInfo(tree.home() + QStringLiteral("/plain")).permissions();
    const QString stale = QStringLiteral("0-0");
    const struct {
        ServiceWire::BatchFile file;
        std::optional<ServiceError> refused;
        QByteArray content;  // what the path holds afterwards
    } cases[] = {
        {file("new/a.txt", "a"), std::nullopt, "a"},
        {file("new/b.txt", "b"), std::nullopt, "b"},
        {file("new/a.txt", "again"), ServiceError::exists, "a"},
        {file("plain", "stale", stale), ServiceError::revisionMismatch, "p"},
        {file("kept.txt", "new", before[0].value().revision()), std::nullopt, "new"},
        {file("plain/inner.txt", "x"), ServiceError::notAFolder, {}},
        {file("gone.txt", "g", stale), ServiceError::revisionMismatch, {}},
    };
    std::vector<ServiceWire::BatchFile> batch;
    for (const auto& c : cases) batch.push_back(c.file);
    const auto placed = uploads.placeWhole(QStringLiteral("anna"), tree, batch);
    ASSERT_EQ(placed.size(), std::size(cases));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const QString path = cases[i].file.request.path;
        EXPECT_EQ(placed[i] ? std::nullopt : std::optional(placed[i].error()), cases[i].refused) << path.toStdString();
        if (placed[i]) {
            EXPECT_EQ(placed[i].value().size, cases[i].content.size()) << path.toStdString();
            EXPECT_EQ(placed[i].value().mtimeNs, mtimeNs) << path.toStdString();
            // What the client is told is what stands there: its next change is checked against it.
            const auto there = tree.entry(path);
            ASSERT_TRUE(there) << path.toStdString();
            EXPECT_EQ(placed[i].value().revision(), there.value().revision()) << path.toStdString();
            EXPECT_EQ(QFileInfo(tree.home() + u'/' + path).permissions(), before0Permissions) << path.toStdString();
        }
        QFile stored(tree.home() + u'/' + path);
        EXPECT_EQ(stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray(), cases[i].content) << path.toStdString();
    }
    EXPECT_TRUE(filesUnder(uploads.folderOf(QStringLiteral("anna"))).isEmpty());
}

// Batches placing the same new names at once: each name goes to one of them, the others are
// refused as finding it there, and the name holds the bytes of the batch told it was placed.
TEST_F(UploadStoreTest, BatchesRacingForTheSameNewNamesPlaceEachOnce) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("anna"), QStringLiteral("anna@example.org"), QStringLiteral("password1")));
    UploadStore uploads(*service);
    UserTree tree(service->homeFolder(QStringLiteral("anna")));
    constexpr int batches = 4, names = 64;
    std::vector<std::vector<ServiceResult<ServiceEntry>>> placed(batches);
    std::vector<std::thread> threads;
    for (int b = 0; b < batches; ++b)
        threads.emplace_back([&, b] {
            std::vector<ServiceWire::BatchFile> batch;
            for (int i = 0; i < names; ++i) {
                const QByteArray bytes = "batch " + QByteArray::number(b);
                const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
                batch.push_back({{QStringLiteral("f%1/%2.txt").arg(i % 3).arg(i), bytes.size(), hash, 0, std::nullopt}, bytes});
            }
            placed[std::size_t(b)] = uploads.placeWhole(QStringLiteral("anna"), tree, batch);
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < names; ++i) {
        const QString path = QStringLiteral("f%1/%2.txt").arg(i % 3).arg(i);
        int winner = -1;
        for (int b = 0; b < batches; ++b) {
            const auto& outcome = placed[std::size_t(b)][std::size_t(i)];
            if (outcome) EXPECT_EQ(std::exchange(winner, b), -1) << path.toStdString();
            else EXPECT_EQ(outcome.error(), ServiceError::exists) << path.toStdString();
        }
        QFile stored(tree.home() + u'/' + path);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(stored.readAll(), "batch " + QByteArray::number(winner)) << path.toStdString();
    }
    EXPECT_TRUE(filesUnder(uploads.folderOf(QStringLiteral("anna"))).isEmpty());
}

// A batch's lookups keep their last folder open; whatever the order of paths, each answers as a
// lookup of its own would.
TEST_F(UploadStoreTest, ALookupThroughAKeptFolderAnswersAsAFreshOne) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("anna"), QStringLiteral("anna@example.org"), QStringLiteral("password1")));
    UserTree tree(service->homeFolder(QStringLiteral("anna")));
    for (const char* made : {"a/x", "a/y", "b/z", "top"}) {
        QDir().mkpath(QFileInfo(tree.home() + u'/' + QLatin1String(made)).path());
        QFile f(tree.home() + u'/' + QLatin1String(made));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(made);
    }
    UserTree::KeptFolder kept;
    for (const char* path : {"a/x", "a/y", "a/none", "a", "b/z", "a/x", "top", "none/q", "top/q", "a/../b/z", "", "a/x"}) {
        const auto fresh = tree.entry(QString::fromLatin1(path));
        const auto viaKept = tree.entry(QString::fromLatin1(path), kept);
        ASSERT_EQ(bool(viaKept), bool(fresh)) << path;
        if (fresh) {
            EXPECT_EQ(viaKept.value(), fresh.value()) << path;
        } else {
            EXPECT_EQ(viaKept.error(), fresh.error()) << path;
        }
    }
}

// A start clears what requests cut off left staged, in a batch's folder or beside the uploads,
// but an upload under way stays for its client to go on with.
TEST_F(UploadStoreTest, AStartClearsCutOffStagingButKeepsUploadsUnderWay) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("anna"), QStringLiteral("anna@example.org"), QStringLiteral("password1")));
    UploadStore uploads(*service);
    const UserTree tree(service->homeFolder(QStringLiteral("anna")));
    const auto underWay = uploads.begin(QStringLiteral("anna"), tree, {QStringLiteral("a.bin"), 10, QString(64, u'0'), 0, std::nullopt});
    ASSERT_TRUE(underWay);
    const QString folder = uploads.folderOf(QStringLiteral("anna"));
    const QStringList upload = filesUnder(folder);
    ASSERT_TRUE(uploads.newStagingFile(QStringLiteral("anna")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/batch-3")));
    QFile cutOff(folder + QStringLiteral("/batch-3/0123.staging"));
    ASSERT_TRUE(cutOff.open(QIODevice::WriteOnly));
    cutOff.close();
    uploads.removeLeftovers(true);
    EXPECT_EQ(filesUnder(folder), upload);
    EXPECT_TRUE(uploads.find(QStringLiteral("anna"), underWay.value().id));
}

// A batch holds a few descriptors at a time, not one per file: with the usual limit of 1,024 and
// eight batches at once, one per file would refuse files for want of them. Here the process may
// open only a few dozen more while a batch of 256 files over 40 folders is placed.
TEST_F(UploadStoreTest, ABatchPlacesEveryFileUnderALowDescriptorLimit) {
    ASSERT_TRUE(service->createAccount(QStringLiteral("anna"), QStringLiteral("anna@example.org"), QStringLiteral("password1")));
    UploadStore uploads(*service);
    UserTree tree(service->homeFolder(QStringLiteral("anna")));
    std::vector<ServiceWire::BatchFile> batch;
    for (int i = 0; i < 256; ++i) {
        const QByteArray bytes = QByteArray::number(i);
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        batch.push_back({{QStringLiteral("f%1/%2.txt").arg(i % 40).arg(i), bytes.size(), hash, 0, std::nullopt}, bytes});
    }
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const auto open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
    rlimit low = before;
    low.rlim_cur = rlim_t(open + 48);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto placed = uploads.placeWhole(QStringLiteral("anna"), tree, batch);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_EQ(placed.size(), batch.size());
    for (std::size_t i = 0; i < placed.size(); ++i)
        EXPECT_TRUE(placed[i]) << batch[i].request.path.toStdString() << ": " << placed[i].failure().message.toStdString();
}

}  // namespace
