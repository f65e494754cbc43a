/*
 * Tests the store that keeps sync state in an SQLite file. It checks that the file and its -wal
 * and -shm journals end up owner-only even when they were left wider, and that only an existing
 * zero-byte file logs the rebuilt warning. It checks that record writes read back in order, both
 * from the same store and from a fresh one, and that a failed record write is thrown once by the
 * next commit. Each test gets a fresh temporary folder under /dev/shm from the fixture, and table
 * cases remove the files themselves so no case sees the one before.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "frameworks/logger/FrameworkChannels.h"
#include "frameworks/logger/LoggerTestSupport.h"
#include "frameworks/sync/SyncStateStore.h"

namespace {

// Answers the permission bits, setuid, setgid and sticky included, or 0 when stat fails, so a
// journal that does not exist never passes for 0600.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class SyncStateStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath(QStringLiteral("SyncState.sqlite")); }

    // QTemporaryDir fills in the XXXXXX with a unique name and removes the folder, with everything
    // in it, when the fixture goes.
    QTemporaryDir dir{QStringLiteral("/dev/shm/sync-state-XXXXXX")};
};

// The state lists every synced path: it and its journals are the owner's alone, also when an
// earlier version left them readable by others.
TEST_F(SyncStateStoreTest, TheStateAndItsJournalsAreOwnerOnly) {
    const struct {
        const char* name;
        std::function<sqlite3*(const QString& path)> before;  // may keep a connection open
    } cases[] = {
        {"new", [](const QString&) { return nullptr; }},
        {"leftWider", [](const QString& path) {
             sqlite3* db = nullptr;
             // With umask 022 the files come out 0644, which the loop below checks before the
             // store opens them.
             const mode_t old = ::umask(022);
             EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
             // WAL mode makes SQLite create the -wal and -shm files; keeping this connection open
             // keeps them on disk for the store to find.
             EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr,
                                    nullptr, nullptr),
                       SQLITE_OK);
             ::umask(old);
             for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(path + suffix), 0644u) << suffix;
             return db;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        sqlite3* other = c.before(path());
        {
            SyncStateStore store(path());
            store.setValue(QStringLiteral("k"), QStringLiteral("v"));
            store.commit();
            // Checked while the store still exists, so its journals are still there.
            for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(path() + suffix), 0600u) << suffix;
        }
        // Closed only after the store is gone; in the case without a connection, sqlite3_close on
        // a null pointer does nothing.
        sqlite3_close(other);
    }
}

TEST_F(SyncStateStoreTest, AnExistingEmptyStateIsReportedAsRebuilt) {
    const struct {
        const char* name;
        std::function<void(const QString& path)> before;
        bool warned;
    } cases[] = {
        {"noFileYet", [](const QString&) {}, false},
        {"emptyFile", [](const QString& path) { ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); }, true},
        {"storedState", [](const QString& path) { SyncStateStore(path).setValue(QStringLiteral("k"), QStringLiteral("v")); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path() + suffix);
        c.before(path());
        // Made before the store, so the warning from its constructor reaches the sink.
        CapturingSink sink;
        SyncStateStore store(path());
        // Flushed so that every entry logged so far is in the sink before it is read.
        Logger::flush();
        QStringList warnings;
        for (const LogEntry& entry : sink.entries())
            if (entry.channel == Log::Sync::persistence().name() && entry.level == LogLevel::warning) warnings << entry.message;
        EXPECT_EQ(warnings, c.warned ? QStringList{QStringLiteral("The sync state \"%1\" is empty; it is rebuilt by comparing both sides")
                                                       .arg(path())}
                                     : QStringList{});
    }
}

// Record writes are carried out behind the caller's back: whatever reads or ends the transaction
// next must find all of them, in the order they were made.
TEST_F(SyncStateStoreTest, RecordWritesLandInTheOrderTheyWereMade) {
    const auto record = [](std::int64_t size) { return SyncRecord{FsEntry(FsEntry::Type::file, size), FsEntry(FsEntry::Type::file, size)}; };
    using Writes = std::function<void(SyncStateStore&)>;
    const struct {
        const char* name;
        Writes writes;
        std::map<QString, std::int64_t> sizes;  // what the records hold after them
    } cases[] = {
        {"replaced", [&](SyncStateStore& s) { s.putRecord("a", record(1)); s.putRecord("a", record(2)); }, {{"a", 2}}},
        {"removedThenPutAgain",
         [&](SyncStateStore& s) { s.putRecord("a", record(1)); s.removeRecord("a"); s.putRecord("a", record(3)); },
         {{"a", 3}}},
        {"belowRemoved",
         [&](SyncStateStore& s) {
             // "a0" and "ab" begin with "a" but are not below it, so they must stay: removal goes
             // by whole path segments, and "a" itself goes too.
             for (const char* path : {"a", "a/b", "a/b/c", "a0", "ab"}) s.putRecord(path, record(1));
             s.removeRecordsBelow("a");
         },
         {{"a0", 1}, {"ab", 1}}},
        {"allRemovedThenOne",
         [&](SyncStateStore& s) {
             for (int i = 0; i < 5000; ++i) s.putRecord(QString::number(i), record(i));
             s.removeAllRecords();
             s.putRecord("z", record(9));
         },
         {{"z", 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path() + suffix);
        const auto sizesOf = [](const SyncRecords& records) {
            std::map<QString, std::int64_t> sizes;
            for (const auto& [path, record] : records) sizes[path] = record.local.size;
            return sizes;
        };
        {
            SyncStateStore store(path());
            c.writes(store);
            // Read from the store that made the writes, before it is destroyed.
            EXPECT_EQ(sizesOf(store.loadRecords()), c.sizes) << "read back at once";
        }
        EXPECT_EQ(sizesOf(SyncStateStore(path()).loadRecords()), c.sizes) << "after a new start";
    }
}

// A record write that fails is not taken for done: the next call throws it.
TEST_F(SyncStateStoreTest, AFailedRecordWriteIsThrownByTheNextCall) {
    SyncStateStore store(path());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    // A second connection drops the table behind the store's back, so the next record write fails.
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE records", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Does not throw here: the failure shows up at the following commit.
    store.putRecord(QStringLiteral("a"), SyncRecord{});
    EXPECT_THROW(store.commit(), SqliteError);
    EXPECT_NO_THROW(store.commit()) << "thrown once";
}

}  // namespace
