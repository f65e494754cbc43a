#include "frameworks/sync/SyncStateStore.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

#include "frameworks/logger/FrameworkChannels.h"
#include "frameworks/sync/SqliteFiles.h"

namespace {
constexpr int schemaVersion = 1;
// How many record writes may wait for the store's thread before the one handing them in waits.
constexpr std::size_t writesAhead = 1024;
// How many wait before the store's thread is woken for them, unless someone waits for them to be
// done: woken for every one, it took the lock from the thread handing them in each time.
constexpr std::size_t writesGathered = 128;

// SQLite takes a file of no bytes for an empty database, so whatever was in step is gone without
// a word from it: the comparison of both sides that follows must not pass for a first sync.
std::unique_ptr<SqliteDatabase> openDatabase(const QString& path) {
    const QFileInfo before(path);
    const bool existedEmpty = before.isFile() && before.size() == 0;
    auto db = std::make_unique<SqliteDatabase>(path);
    if (existedEmpty)
        OVLOG_WARNING(Log::Sync::persistence(),
                      QStringLiteral("The sync state \"%1\" is empty; it is rebuilt by comparing both sides").arg(path));
    return db;
}

void bindEntry(SqliteStatement& statement, int first, const FsEntry& entry) {
    statement.bind(first, std::int64_t(entry.type))
        .bind(first + 1, entry.size)
        .bind(first + 2, entry.mtimeNs)
        .bind(first + 3, std::int64_t(entry.inode))
        .bind(first + 4, std::int64_t(entry.mode));
}

FsEntry readEntry(const SqliteStatement& statement, int first) {
    FsEntry entry;
    const std::int64_t type = statement.int64(first);
    entry.type = type == 1 ? FsEntry::Type::directory : type == 0 ? FsEntry::Type::file : FsEntry::Type::other;
    entry.size = statement.int64(first + 1);
    entry.mtimeNs = statement.int64(first + 2);
    entry.inode = std::uint64_t(statement.int64(first + 3));
    entry.mode = std::uint32_t(statement.int64(first + 4));
    return entry;
}
}  // namespace

SyncStateStore::SyncStateStore(const QString& path) : db_(openDatabase(path)) {
    {
        SqliteStatement check = db_->prepare("PRAGMA quick_check");
        if (check.step() && check.text(0) != QStringLiteral("ok"))
            throw SqliteError("integrity check of " + path.toStdString() + ": " + check.text(0).toStdString(),
                              SQLITE_CORRUPT);
    }
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    db_->exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    db_->exec(
        "CREATE TABLE IF NOT EXISTS records(path TEXT PRIMARY KEY,"
        " local_type INTEGER, local_size INTEGER, local_mtime INTEGER, local_inode INTEGER, local_mode INTEGER,"
        " remote_type INTEGER, remote_size INTEGER, remote_mtime INTEGER, remote_inode INTEGER, remote_mode INTEGER)");
    db_->exec(
        "CREATE TABLE IF NOT EXISTS subscriptions(position INTEGER PRIMARY KEY, path TEXT NOT NULL,"
        " recursive INTEGER NOT NULL, remote_identifier TEXT NOT NULL)");
    const auto version = value(QStringLiteral("schemaVersion"));
    if (version && version->toInt() != schemaVersion) {
        // A file from another version is not trusted: starting over only costs a comparison.
        db_->exec("DELETE FROM records");
        db_->exec("DELETE FROM subscriptions");
    }
    setValue(QStringLiteral("schemaVersion"), QString::number(schemaVersion));
    put_.emplace(db_->prepare("INSERT OR REPLACE INTO records VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
    remove_.emplace(db_->prepare("DELETE FROM records WHERE path = ?"));
    // "a/" <= path < "a0" is what lies below "a": '0' follows '/' (and UTF-8 sorts as the paths do).
    removeBelow_.emplace(db_->prepare("DELETE FROM records WHERE path >= ? AND path < ?"));
    commit();
    writer_ = std::thread([this] { writeLoop(); });
}

SyncStateStore::~SyncStateStore() {
    try {
        flush();
        commit();
    } catch (const std::exception&) {
        // Nothing more can be done at this point; the next start compares both sides again.
    }
    {
        std::lock_guard lock(writesMutex_);
        stopWriter_ = true;
    }
    writesChanged_.notify_all();
    writer_.join();
    put_.reset();
    remove_.reset();
    removeBelow_.reset();
}

QString SyncStateStore::setAside(const QString& path) {
    const QString aside = path + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (QFile::exists(path) && !QFile::rename(path, aside))
        throw SqliteError("Cannot set the damaged sync state " + path.toStdString() + " aside");
    for (const char* companion : SqliteFiles::companionSuffixes) {
        const QString suffix = QString::fromLatin1(companion);
        // A journal left beside a new file would be played into it.
        if (QFile::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix) && !QFile::remove(path + suffix))
            throw SqliteError("Cannot set the damaged sync state's journal " + (path + suffix).toStdString() + " aside");
    }
    return aside;
}

void SyncStateStore::begin() {
    if (inTransaction_) return;
    db_->exec("BEGIN");
    inTransaction_ = true;
}

void SyncStateStore::hand(Write write) {
    std::unique_lock lock(writesMutex_);
    writesChanged_.wait(lock, [this] { return writes_.size() < writesAhead || writeFailure_; });
    if (writeFailure_) std::rethrow_exception(std::exchange(writeFailure_, nullptr));
    writes_.push_back(std::move(write));
    if (writes_.size() == writesGathered) writesChanged_.notify_all();
}

void SyncStateStore::flush() {
    std::unique_lock lock(writesMutex_);
    ++flushing_;
    writesChanged_.notify_all();
    writesChanged_.wait(lock, [this] { return writes_.empty() && !writing_; });
    --flushing_;
    if (writeFailure_) std::rethrow_exception(std::exchange(writeFailure_, nullptr));
}

void SyncStateStore::writeLoop() {
    std::unique_lock lock(writesMutex_);
    for (;;) {
        writesChanged_.wait(lock, [this] {
            return stopWriter_ || writes_.size() >= writesGathered || (flushing_ > 0 && !writes_.empty());
        });
        if (writes_.empty()) return;
        // The list handed back is a new one: an idle store keeps no room for a burst's writes.
        std::vector<Write> batch = std::exchange(writes_, {});
        writing_ = true;
        lock.unlock();
        writesChanged_.notify_all();
        std::exception_ptr failure;
        try {
            for (const Write& write : batch) carryOut(write);
        } catch (...) {
            failure = std::current_exception();
        }
        batch = {};
        lock.lock();
        writing_ = false;
        if (failure) {
            // What came after a lost write is not carried out either, as when the writes were
            // made one by one and the first failure ended the pass.
            writeFailure_ = failure;
            writes_.clear();
        }
        writesChanged_.notify_all();
    }
}

void SyncStateStore::carryOut(const Write& write) {
    begin();
    switch (write.kind) {
    case Write::Kind::put:
        put_->reset();
        put_->bind(1, write.path);
        bindEntry(*put_, 2, write.record.local);
        bindEntry(*put_, 7, write.record.remote);
        put_->step();
        return;
    case Write::Kind::removeBelow:
        removeBelow_->reset();
        removeBelow_->bind(1, write.path + QLatin1Char('/'));
        removeBelow_->bind(2, write.path + QLatin1Char('0'));
        removeBelow_->step();
        [[fallthrough]];
    case Write::Kind::remove:
        remove_->reset();
        remove_->bind(1, write.path);
        remove_->step();
        return;
    case Write::Kind::removeAll: db_->exec("DELETE FROM records"); return;
    }
}

void SyncStateStore::commit() {
    flush();
    if (!inTransaction_) return;
    inTransaction_ = false;
    db_->exec("COMMIT");
}

void SyncStateStore::releaseMemory() {
    flush();
    db_->releaseMemory();
}

SyncRecords SyncStateStore::loadRecords(std::pmr::memory_resource* nodes) {
    flush();
    SyncRecords records(nodes);
    SqliteStatement statement = db_->prepare("SELECT * FROM records");
    while (statement.step()) {
        SyncRecord record;
        record.local = readEntry(statement, 1);
        record.remote = readEntry(statement, 6);
        records.emplace(statement.text(0), record);
    }
    return records;
}

void SyncStateStore::putRecord(const QString& path, const SyncRecord& record) { hand({Write::Kind::put, path, record}); }

void SyncStateStore::removeRecord(const QString& path) { hand({Write::Kind::remove, path, {}}); }

void SyncStateStore::removeRecordsBelow(const QString& path) { hand({Write::Kind::removeBelow, path, {}}); }

void SyncStateStore::removeAllRecords() { hand({Write::Kind::removeAll, {}, {}}); }

std::optional<std::vector<SelectiveSyncItem>> SyncStateStore::loadSubscriptions() {
    flush();
    if (!value(QStringLiteral("subscriptionsSaved"))) return std::nullopt;
    std::vector<SelectiveSyncItem> items;
    SqliteStatement statement =
        db_->prepare("SELECT path, recursive, remote_identifier FROM subscriptions ORDER BY position");
    while (statement.step())
        items.push_back(SelectiveSyncItem{statement.text(0), statement.int64(1) != 0, statement.text(2)});
    return items;
}

void SyncStateStore::saveSubscriptions(const std::vector<SelectiveSyncItem>& items) {
    flush();
    begin();
    db_->exec("DELETE FROM subscriptions");
    SqliteStatement insert = db_->prepare("INSERT INTO subscriptions VALUES(?,?,?,?)");
    std::int64_t position = 0;
    for (const SelectiveSyncItem& item : items) {
        insert.reset();
        insert.bind(1, position++).bind(2, item.path).bind(3, std::int64_t(item.recursive ? 1 : 0));
        insert.bind(4, item.remoteIdentifier);
        insert.step();
    }
    setValue(QStringLiteral("subscriptionsSaved"), QStringLiteral("1"));
}

std::optional<QString> SyncStateStore::value(const QString& key) {
    flush();
    SqliteStatement statement = db_->prepare("SELECT value FROM meta WHERE key = ?");
    statement.bind(1, key);
    if (!statement.step()) return std::nullopt;
    return statement.text(0);
}

void SyncStateStore::setValue(const QString& key, const QString& value) {
    flush();
    begin();
    SqliteStatement statement = db_->prepare("INSERT OR REPLACE INTO meta VALUES(?, ?)");
    statement.bind(1, key).bind(2, value);
    statement.step();
}
