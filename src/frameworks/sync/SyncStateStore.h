#pragma once

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frameworks/sync/SelectiveSyncItem.h"
#include "frameworks/sync/SqliteDatabase.h"
#include "frameworks/sync/SyncDecision.h"

// The engine's memory across runs, in one SQLite file: what was last in step for every path, the
// subscriptions, and a few facts about the two roots. Changes are collected in a transaction
// that `commit()` ends; a crash loses at most the uncommitted ones, which the next start then
// finds again by comparing both sides. Used from one thread at a time.
//
// Record writes are carried out in order on a thread of the store's own, so that a pass does not
// wait on SQLite for each item; every other call first waits for them, and a write that failed
// throws from the next call (a record write or any other).
class SyncStateStore {
public:
    // Opens or creates the file; throws SqliteError when that fails, one that `isDamage()` when
    // the file does not pass SQLite's integrity check.
    explicit SyncStateStore(const QString& path);
    // Renames a damaged state file and its journal files aside (beside it, with the time in the
    // name), so that a new one can take its place; returns the new name, throws when it cannot.
    static QString setAside(const QString& path);
    ~SyncStateStore();
    SyncStateStore(const SyncStateStore&) = delete;
    SyncStateStore& operator=(const SyncStateStore&) = delete;

    SyncRecords loadRecords(std::pmr::memory_resource* nodes = std::pmr::get_default_resource());
    void putRecord(const QString& path, const SyncRecord& record);
    void removeRecord(const QString& path);
    // The record of `path` and those of everything below it.
    void removeRecordsBelow(const QString& path);
    void removeAllRecords();

    std::optional<std::vector<SelectiveSyncItem>> loadSubscriptions();
    void saveSubscriptions(const std::vector<SelectiveSyncItem>& items);

    std::optional<QString> value(const QString& key);
    void setValue(const QString& key, const QString& value);

    void commit();
    // The page cache a busy pass filled goes back; the next query reads what it needs again.
    void releaseMemory();

private:
    struct Write {
        enum class Kind { put, remove, removeBelow, removeAll } kind;
        QString path;
        SyncRecord record;
    };

    void begin();
    void carryOut(const Write& write);
    void hand(Write write);
    // Waits until the handed writes are done; throws the failure of one.
    void flush();
    void writeLoop();

    std::unique_ptr<SqliteDatabase> db_;
    std::optional<SqliteStatement> put_;
    std::optional<SqliteStatement> remove_;
    std::optional<SqliteStatement> removeBelow_;
    bool inTransaction_ = false;

    std::mutex writesMutex_;
    std::condition_variable writesChanged_;
    std::vector<Write> writes_;
    bool writing_ = false;
    int flushing_ = 0;  // callers waiting for the writes to be done
    bool stopWriter_ = false;
    std::exception_ptr writeFailure_;
    std::thread writer_;
};
