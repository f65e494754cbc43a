// Local changes: what the file events name, looked at again in the sync folder, moves included.
#include "frameworks/sync/SyncEngineCore.h"

using namespace SyncEngineDetail;

void OrvellaSyncEngine::Core::localChange(const QString& path) {
    const auto relative = fs::relativeTo(localRoot_, QDir::cleanPath(path));
    if (!relative) return;
    if (relative->isEmpty()) return requestFullScan();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        pending_.paths.insert(*relative);
        wake = eventsArrive();
    }
    if (wake) wakeUp_.notify_all();
}

void OrvellaSyncEngine::Core::localMove(const QString& from, const QString& to) {
    const auto source = from.isEmpty() ? std::nullopt : fs::relativeTo(localRoot_, QDir::cleanPath(from));
    const auto target = to.isEmpty() ? std::nullopt : fs::relativeTo(localRoot_, QDir::cleanPath(to));
    if ((source && source->isEmpty()) || (target && target->isEmpty())) return requestFullScan();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (source) pending_.paths.insert(*source);
        if (target) pending_.paths.insert(*target);
        if (source && target) pending_.moves.emplace_back(*source, *target);
        wake = eventsArrive();
    }
    if (wake) wakeUp_.notify_all();
}

void OrvellaSyncEngine::Core::permissionChange(const QString& path) {
    // A changed permission can turn an ignored (unreadable, read-only) item into a syncable one and
    // unblock a folder an earlier write failed in: the dirty path clears both memories.
    localChange(path);
}

void OrvellaSyncEngine::Core::requestFullScan() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        pending_.fullScan = true;
        wake = eventsArrive();
    }
    if (wake) wakeUp_.notify_all();
}

// The paths, sorted, without those inside another of them.
QStringList OrvellaSyncEngine::Core::topmostOf(const QSet<QString>& paths) {
    QStringList tops;
    tops.reserve(paths.size());
    for (const QString& path : paths)
        if (!fs::hasFolderAboveIn(path, paths)) tops.append(path);
    std::sort(tops.begin(), tops.end());
    return tops;
}

std::vector<QString> OrvellaSyncEngine::Core::applyDirty(Side side, QSet<QString>& paths) {
    QSet<QString> widened;
    auto seen = applyDirty(side, topmostOf(paths), widened);
    paths.unite(widened);
    return seen;
}

// Returns the paths it found present, the subtrees of rescanned folders included. `tops` as
// topmostOf gives them: a folder's own rescan sees what lies inside it.
std::vector<QString> OrvellaSyncEngine::Core::applyDirty(Side side, const QStringList& tops, QSet<QString>& widened) {
    FileTree& tree = side.tree;
    fs::Unreadable& unknown = side.unknown;
    std::vector<QString> seen;
    // A file that became a folder at once, or a folder a file: the changes may name only what
    // lies inside, so the item itself is looked at again from there.
    QSet<QString> retyped;
    const auto notAFolderOnTheWay = [&](const QString& path, bool look) -> std::optional<QString> {
        QStringList ancestors;
        for (QString p = fs::parentOf(path); !p.isEmpty(); p = fs::parentOf(p)) ancestors.prepend(p);
        for (const QString& ancestor : std::as_const(ancestors)) {
            const auto known = tree.find(ancestor);
            if (known != tree.end() && !known->second.isDirectory()) return ancestor;
            if (!look) continue;
            const auto now = statOn(side, ancestor, nullptr);
            if (!now) return std::nullopt;
            if (!now->isDirectory()) return ancestor;
        }
        return std::nullopt;
    };
    // The tops' folders are read side by side on the workers, each into a tree of its own that this
    // thread takes in as it ends: a large tree moved in is a thousand folders. The paths seen are
    // listed afterwards, in the tops' order.
    struct Scan {
        const QString* path;
        FileTree tree;  // the folder itself first, then what the scan found below it
        fs::Unreadable unknown;
        std::vector<QString> undecodable;
        std::vector<std::pair<QString, IgnoreAnswer>> ignore;
    };
    std::vector<Scan> scans;
    std::vector<const QString*> present;  // in the tops' order
    for (const QString& path : tops) {
        if (const auto folder = notAFolderOnTheWay(path, false)) {
            retyped.insert(*folder);
            continue;
        }
        fs::eraseSubtree(tree, path);
        fs::eraseSubtree(unknown, path);
        if (fs::isTemporaryName(fs::nameOf(path))) continue;
        int error = 0;
        const auto entry = statOn(side, path, &error);
        if (!entry) {
            if (error == ENOTDIR) {
                if (const auto folder = notAFolderOnTheWay(path, true)) retyped.insert(*folder);
            } else if (!fs::meansGone(error)) {
                unknown[path] = error;
            }
            continue;
        }
        // The folders on the way down, when the events never named them.
        QStringList ancestors;
        for (QString p = fs::parentOf(path); !p.isEmpty(); p = fs::parentOf(p)) ancestors.prepend(p);
        bool reachable = true;
        for (const QString& ancestor : std::as_const(ancestors)) {
            if (tree.count(ancestor)) continue;
            const auto folder = statOn(side, ancestor, &error);
            if (!folder || !folder->isDirectory()) {
                if (!folder && !fs::meansGone(error)) unknown[ancestor] = error;
                reachable = false;
                break;
            }
            tree[ancestor] = *folder;
        }
        if (!reachable) continue;
        tree[path] = *entry;
        present.push_back(&path);
        if (entry->isDirectory()) scans.push_back(Scan{&path, {{path, *entry}}, {}, {}, {}});
    }
    const fs::KeySource keys = recordKeys();
    // New local items are asked about the ignore rules while their folder is at hand, so that the
    // plan finds the answers (a question looks at the disk).
    const bool askIgnore = !side.remote && delegate_;
    const auto scanOne = [&](Scan& job) {
        if (side.remote) side.remote->scan(*job.path, job.tree, job.unknown, nullptr, keys);
        else fs::scan(localRoot_, *job.path, job.tree, job.unknown, nullptr, side.undecodable ? &job.undecodable : nullptr, keys);
        if (!askIgnore) return;
        for (const auto& [item, entry] : job.tree) {
            if (entry.type == FsEntry::Type::other) continue;
            // Read without the lock: only the engine's thread changes the records and the cache,
            // and it takes the answers in once every scan is done.
            const auto record = records_.find(item);
            if (record != records_.end() && entry.sameVersion(record->second.local)) continue;
            if (const auto known = ignoreCache_.find(item); known != ignoreCache_.end() && known->second.entry == entry)
                continue;
            job.ignore.emplace_back(item, IgnoreAnswer{entry, delegate_->shouldIgnoreFileOrFolder(local(item))});
        }
    };
    // Taken in as each ends, so that the folders' own trees do not all wait at once.
    const auto takeIn = [&](Scan& job) {
        const QString& path = *job.path;
        if (!job.tree.count(path)) {
            fs::eraseSubtree(tree, path);  // gone since it was looked at
        } else {
            // In order, each just before the hint: the folder's items follow one another.
            auto at = tree.find(path);
            for (auto& [item, entry] : job.tree) at = std::next(tree.insert_or_assign(at, item, entry));
        }
        job.tree.clear();
        for (const auto& [item, error] : job.unknown) unknown[item] = error;
        if (side.undecodable) {
            std::erase_if(*side.undecodable, [&](const QString& name) { return fs::isInside(name, path); });
            side.undecodable->insert(job.undecodable.begin(), job.undecodable.end());
        }
    };
    // The service is asked one folder at a time, as before.
    if (side.remote || scans.size() < 2) {
        for (Scan& job : scans) {
            scanOne(job);
            takeIn(job);
        }
    } else {
        workers_.run(scans.size(), [&](std::size_t i) { scanOne(scans[i]); },
                     [&](std::size_t i, std::exception_ptr thrown) {
                         if (thrown) std::rethrow_exception(thrown);
                         takeIn(scans[i]);
                     });
    }
    // Each job's answers are in order: each goes in right after the one before.
    for (Scan& job : scans) {
        auto at = ignoreCache_.end();
        for (auto& [item, answer] : job.ignore) at = std::next(ignoreCache_.insert_or_assign(at, item, std::move(answer)));
    }
    for (const QString* path : present)
        forEachInSubtree(tree, *path, [&](const QString& item, const FsEntry&) { seen.push_back(item); });
    if (retyped.isEmpty()) return seen;
    OVLOG_DEBUG(Log::Sync::syncDecision(), QStringLiteral("%1 items changed their kind").arg(retyped.size()));
    widened.unite(retyped);
    const auto more = applyDirty(side, topmostOf(retyped), widened);
    // What the second look took again, or found gone, is listed once, as it is now.
    std::erase_if(seen, [&](const QString& path) {
        return !tree.count(path) ||
               std::any_of(retyped.begin(), retyped.end(), [&](const QString& folder) { return fs::isInside(path, folder); });
    });
    seen.insert(seen.end(), more.begin(), more.end());
    return seen;
}

// An item that turns up under a new name while its old name still looks present was moved
// without the old name being told (a chain of quick moves can hide it, say files moved into a
// folder that is renamed at once): the old name is looked at again, and the pair tried as a move.
void OrvellaSyncEngine::Core::findMovedAway(const std::vector<QString>& seen,
                                            std::vector<std::pair<QString, QString>>& moves,
                                            const std::function<bool(const QString&)>& keepOut) {
    // Inode and new path of the items not in step under it; the first path of an inode counts.
    struct Arrived {
        std::uint64_t inode;
        const QString* path;
        FsEntry::Type type;
    };
    std::vector<Arrived> arrived;
    {
        std::lock_guard lock(stateMutex_);
        // The paths mostly come in the tree's order: each is looked for right after the one before.
        auto at = localTree_.end();
        for (const QString& path : seen) {
            if (at != localTree_.end()) ++at;
            if (at == localTree_.end() || at->first != path) at = localTree_.find(path);
            if (at == localTree_.end()) throw std::out_of_range("An item seen is not in the tree.");
            if (at->second.type != FsEntry::Type::other && !records_.count(path))
                arrived.push_back({at->second.inode, &path, at->second.type});
        }
    }
    if (arrived.empty()) return;
    std::stable_sort(arrived.begin(), arrived.end(), [](const auto& a, const auto& b) { return a.inode < b.inode; });
    arrived.erase(std::unique(arrived.begin(), arrived.end(), [](const auto& a, const auto& b) { return a.inode == b.inode; }),
                  arrived.end());
    const auto arrivedAs = [&arrived](std::uint64_t inode) -> const QString& {
        return *std::lower_bound(arrived.begin(), arrived.end(), inode, [](const auto& a, std::uint64_t b) { return a.inode < b; })->path;
    };
    std::vector<std::pair<QString, FsEntry>> candidates;  // old path, its entry when last in step
    if (!inodesIndexed_) reindexRecords();
    {
        std::lock_guard lock(stateMutex_);
        for (const auto& [inode, arrivedPath, type] : arrived) {
            for (auto [it, end] = recordsByInode_.equal_range(inode); it != end; ++it) {
                const QString& path = *it->second;
                if (!localTree_.count(path)) continue;
                const SyncRecord& record = records_.at(path);
                if (record.local.inode == inode && record.local.type == type) candidates.emplace_back(path, record.local);
            }
        }
    }
    // In the order of the paths, as a walk of the records would find them.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QSet<QString> movedAway;
    for (const auto& [from, before] : candidates) {
        if (keepOut && keepOut(from)) continue;
        const auto now = fs::stat(local(from));
        if (now && now->inode == before.inode) continue;  // still there: a second link, not a move
        movedAway.insert(from);
        moves.emplace_back(from, arrivedAs(before.inode));
    }
    if (movedAway.isEmpty()) return;
    OVLOG_DEBUG(Log::Sync::syncDecision(), QStringLiteral("%1 items were moved away unnoticed").arg(movedAway.size()));
    applyDirty(localSide(), movedAway);
}

bool OrvellaSyncEngine::Core::touchesPlan(const QString& path) const {
    if (lastPlanned_.contains(path) || lastPlanned_.contains(QString()) || fs::hasFolderAboveIn(path, lastPlanned_))
        return true;
    const QString below = path + QLatin1Char('/');
    const auto next = lastPlanned_.lower_bound(below);
    return next != lastPlanned_.end() && next->startsWith(below);
}

bool OrvellaSyncEngine::Core::readAhead() {
    if (interrupted()) return false;
    QSet<QString> paths;
    {
        std::lock_guard lock(mutex_);
        // Moves and full scans keep their order with the rest: they wait for the pass.
        // What was put back waits for the pass: only as many more are worth another look.
        if (pending_.paths.size() < readAheadKept_ + readAheadPaths || !pending_.moves.empty() || pending_.fullScan ||
            needFullScan_)
            return false;
        if (std::any_of(pending_.paths.begin(), pending_.paths.end(),
                        [](const QString& path) { return path.contains(QChar::ReplacementCharacter); }))
            return false;
        paths = std::exchange(pending_.paths, QSet<QString>());
        pending_.paths.reserve(paths.size());
    }
    QStringList tops;
    QStringList later;
    for (const QString& top : topmostOf(paths)) (touchesPlan(top) ? later : tops).append(top);
    {
        std::lock_guard lock(mutex_);
        for (const QString& top : std::as_const(later)) pending_.paths.insert(top);
        readAheadKept_ = qsizetype(later.size());
    }
    if (tops.isEmpty()) return false;
    // Each top is one of the paths told and holds the rest.
    for (const QString& top : std::as_const(tops)) clearBackoff(top);
    try {
        QSet<QString> widened;
        const auto seen = applyDirty(localSide(), tops, widened);
        findMovedAway(seen, readAhead_.moves, [this](const QString& path) { return touchesPlan(path); });
        readAhead_.scope.unite(QSet<QString>(tops.begin(), tops.end()));
        readAhead_.scope.unite(widened);
        return true;
    } catch (const std::exception& error) {
        // The transfers' ends are still to be taken in; the pass reads these itself.
        OVLOG_WARNING(Log::Sync::sync(), QStringLiteral("Reading changes ahead failed: %1").arg(QString::fromUtf8(error.what())));
        std::lock_guard lock(mutex_);
        for (const QString& top : std::as_const(tops)) pending_.paths.insert(top);
        readAheadKept_ += qsizetype(tops.size());
        return false;
    }
}

void OrvellaSyncEngine::Core::applyMoves(const std::vector<std::pair<QString, QString>>& moves) {
    for (const auto& [from, to] : moves) {
        if (from == to || fs::isSameOrBelow(to, from) || localTree_.count(from)) continue;
        const auto moved = localTree_.find(to);
        if (moved == localTree_.end() || moved->second.type == FsEntry::Type::other) continue;
        std::optional<SyncRecord> base;
        {
            std::lock_guard lock(stateMutex_);
            if (auto it = records_.find(from); it != records_.end()) base = it->second;
            if (records_.count(to)) continue;
        }
        if (!base || base->local.type != moved->second.type) continue;
        if (moved->second.isFile() && moved->second.inode != base->local.inode) continue;
        if (remoteTree_.count(to)) continue;
        const QString parent = fs::parentOf(to);
        if (!parent.isEmpty()) {
            const auto folder = remoteTree_.find(parent);
            if (folder == remoteTree_.end() || !folder->second.isDirectory()) continue;
        }
        if (isIgnored(to, moved->second)) continue;
        if (!moveRemote(from, to)) continue;
        {
            std::lock_guard lock(stateMutex_);
            if (!subscriptions_.contains(to, moved->second.isDirectory()) && moved->second.isDirectory() &&
                subscriptions_.add(to))
                subscriptionsDirty_ = true;
        }
        reportItem(to, OVItemSyncStatus::synced);
    }
}

bool OrvellaSyncEngine::Core::keepsItems(const QString& folder) const {
    const QString prefix = folder + QLatin1Char('/');
    std::lock_guard lock(stateMutex_);
    for (auto it = localTree_.lower_bound(prefix); it != localTree_.end() && it->first.startsWith(prefix); ++it) {
        const auto record = records_.find(it->first);
        if (record == records_.end() || !it->second.sameVersion(record->second.local)) return true;
    }
    return false;
}

bool OrvellaSyncEngine::Core::isIgnored(const QString& path, const std::optional<FsEntry>& localEntry) {
    if (!delegate_) return false;
    // Nothing on disk to look at, and nothing worth keeping: a first sync down asks this of every item.
    if (!localEntry) {
        if (path.isEmpty()) return delegate_->shouldIgnoreAbsentItem(localRoot_);
        // Its path built in a buffer kept for it, not allocated for each of them.
        if (absentPath_.isEmpty()) {
            absentPath_ = local(QStringLiteral("x"));  // the root and the separator join puts after it
            absentBase_ = absentPath_.size() - 1;
        }
        absentPath_.truncate(absentBase_);
        absentPath_.append(path);
        return delegate_->shouldIgnoreAbsentItem(absentPath_);
    }
    if (auto it = ignoreCache_.find(path); it != ignoreCache_.end() && it->second.entry == localEntry)
        return it->second.ignored;
    const bool knownKind = localEntry && localEntry->type != FsEntry::Type::other;
    const bool ignored = knownKind ? delegate_->shouldIgnoreFileOrFolder(local(path)) : delegate_->shouldIgnoreItem(local(path));
    ignoreCache_[path] = IgnoreAnswer{localEntry, ignored};
    return ignored;
}

void OrvellaSyncEngine::Core::markIgnored(const QString& path, bool ignored) {
    {
        std::lock_guard lock(stateMutex_);
        if (ignored == ignored_.contains(path)) return;
        if (ignored) ignored_.insert(path);
        else ignored_.remove(path);
    }
    if (ignored) {
        OVLOG_DEBUG(Log::Sync::localItem(), QStringLiteral("\"%1\" is ignored").arg(path));
        if (delegate_) delegate_->itemStatusChanged(local(path), OVItemSyncStatus::ignored);
    }
}

void OrvellaSyncEngine::Core::subscribeFolder(const QString& path) {
    std::lock_guard lock(stateMutex_);
    if (subscriptions_.add(path)) {
        subscriptionsDirty_ = true;
        OVLOG_INFO(Log::Sync::selectiveSync(), QStringLiteral("The new local folder \"%1\" is kept locally").arg(path));
    }
}
