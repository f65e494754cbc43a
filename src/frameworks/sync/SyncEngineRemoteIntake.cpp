// Remote changes: the journal followed on a thread of its own, and the paths it names looked at again.
#include "frameworks/sync/SyncEngineCore.h"

using namespace SyncEngineDetail;

// The remote changes, asked for on a thread of its own so that a question waiting for the next
// change never holds up a pass.
void OrvellaSyncEngine::Core::watchRemote(std::stop_token stop) {
    std::mutex pause;
    while (!stop.stop_requested()) {
        const auto news = fetchRemoteChanges(longPoll_, stop);
        std::unique_lock lock(pause);
        // In a burst (a folder copied in, this engine's own uploads) a moment's wait lets the rest
        // come in one answer instead of one question each; a change alone is asked for at once.
        if (news && *news >= burstPaths) remoteWait_.wait_for(lock, stop, remoteGather, [] { return false; });
        if (!news) remoteWait_.wait_for(lock, stop, pollInterval_, [] { return false; });
    }
}

// Takes the changes after the cursor into the pending ones; false when the journal could not be
// asked, else how many paths it named. Two callers may ask at once: the later answer to the same
// cursor is dropped.
std::optional<qsizetype> OrvellaSyncEngine::Core::fetchRemoteChanges(std::chrono::milliseconds timeout, std::stop_token stop) {
    QString cursor;
    {
        std::lock_guard lock(mutex_);
        cursor = remoteCursor_;
    }
    // The passes ended by now have made all their changes: an answer with nothing new reports
    // every echo they noted.
    const std::uint64_t reportedBefore = passesEnded_.load() + 1;
    const auto answer = remote_->changes(cursor, timeout, std::move(stop));
    if (!answer) {
        // Away, the engine finds out by itself; without a journal it has to poll the remote tree.
        if (answer.error() != ServiceError::noConnection && answer.error() != ServiceError::timeout &&
            journalWorks_.exchange(false))
            OVLOG_WARNING(Log::Sync::remoteChangesListener(),
                          QStringLiteral("Remote changes cannot be followed (%1); the remote tree is polled")
                              .arg(answer.failure().message));
        return std::nullopt;
    }
    const ServiceChanges& changes = answer.value();
    bool news = changes.reset || !changes.paths.isEmpty();
    {
        std::lock_guard lock(mutex_);
        if (remoteCursor_ != cursor) return 0;
        remoteCursor_ = changes.cursor;
        if (!journalWorks_.exchange(true)) {
            // The tree is known from this cursor on only after a scan that starts after it, or
            // from the records when it was in step at this cursor.
            if (cursor != knownAt_) pending_.remoteFullScan = true;
            news = true;
        }
        if (changes.reset) pending_.remoteFullScan = true;
        // Nothing since the cursor: every change made before the question was reported.
        if (!changes.reset && changes.paths.isEmpty() && reportedBefore > pending_.echoesReportedBefore) {
            pending_.echoesReportedBefore = reportedBefore;
            // Echoes never reported (their items reported with a folder made or walked) are let
            // go by a pass, soon: while any is kept the remote tree is not known to be in step.
            std::lock_guard echoLock(echoMutex_);
            news = news || !echoes_.isEmpty();
        }
        const bool told = changes.states.size() == std::size_t(changes.paths.size());
        // Echoes noted by now go here; the pass drops any whose transfer it took in later.
        const std::vector<bool> echo = told ? echoesIn(changes.paths, changes.states) : std::vector<bool>();
        for (qsizetype i = 0; i < changes.paths.size(); ++i) {
            const QString& path = changes.paths[i];
            if (!echo.empty() && echo[std::size_t(i)]) continue;
            if (path.isEmpty()) pending_.remoteFullScan = true;
            else pending_.remotePaths.insert(path, told ? std::optional(changes.states[std::size_t(i)]) : std::nullopt);
        }
        if (news) news = eventsArrive(false);
    }
    if (news) wakeUp_.notify_all();
    return changes.paths.size();
}

// Looks at the remote paths the journal named again; whether anything differs from before.
bool OrvellaSyncEngine::Core::applyRemoteDirty(QSet<QString>& paths) {
    if (paths.isEmpty()) return false;
    // The topmost paths' subtrees hold every path's and do not overlap: walked in the same order
    // before and after, they compare item by item. The engine's own uploads come back this way,
    // 100,000 at a time after a first sync.
    const QStringList tops = topmostOf(paths);
    std::size_t count = 0;
    for (const QString& path : tops) forEachInSubtree(remoteTree_, path, [&](const QString&, const FsEntry&) { ++count; });
    // Sized first: a change over the whole tree must not grow the copy by doubling.
    std::vector<std::pair<QString, FsEntry>> before;
    before.reserve(count);
    for (const QString& path : tops)
        forEachInSubtree(remoteTree_, path, [&](const QString& item, const FsEntry& entry) { before.emplace_back(item, entry); });
    const std::size_t size = remoteTree_.size();
    QSet<QString> widened;
    applyDirty(remoteSide(), tops, widened);
    if (!widened.isEmpty()) {
        paths.unite(widened);
        return true;
    }
    if (remoteTree_.size() != size) return true;
    std::size_t at = 0;
    bool changed = false;
    for (const QString& path : tops)
        forEachInSubtree(remoteTree_, path, [&](const QString& item, const FsEntry& entry) {
            changed = changed || at >= before.size() || before[at].first != item || !(before[at].second == entry);
            ++at;
        });
    return changed || at != before.size();
}

void OrvellaSyncEngine::Core::noteEcho(const QString& path, const std::optional<FsEntry>& written) {
    if (!remote_->hasJournal()) return;
    std::lock_guard lock(echoMutex_);
    echoes_.insert(path, Echo{written, passes_.load()});
}

// An echo: the item is as this engine left it, or gone below a folder it removed. Each path is
// reported once, and its echo marked so as it is looked up.
bool OrvellaSyncEngine::Core::matchEcho(const QString& path, const std::optional<ServicePathState>& state,
                                        std::size_t& matched) {
    using Kind = ServicePathState::Kind;
    // Gone below a folder this engine removed; what it made in between says nothing of that.
    const auto removedAbove = [&] {
        for (QString p = fs::parentOf(path); !p.isEmpty(); p = fs::parentOf(p))
            if (const auto above = echoes_.constFind(p); above != echoes_.cend() && !above->written) return true;
        return false;
    };
    if (const auto own = echoes_.find(path); own != echoes_.end()) {
        own->reported = true;
        ++matched;
        if (!state) return false;
        if (!own->written) return state->kind == Kind::gone;
        if (state->kind == Kind::gone) return removedAbove();
        const FsEntry& written = *own->written;
        const bool sameInode = state->inode == (written.inode & ServicePathState::inodeMask);
        // A folder's time follows what it holds, and what it holds is reported item by item:
        // the same folder is the one this engine made.
        if (written.isDirectory()) return state->kind == Kind::folder && sameInode;
        return state->kind == Kind::file && written.isFile() && state->size == written.size &&
               state->mtimeNs == written.mtimeNs && sameInode;
    }
    return state && state->kind == Kind::gone && removedAbove();
}

void OrvellaSyncEngine::Core::forgetMatchedEchoes(std::size_t matched) {
    // A folder's report comes with those of what it held: it goes after all of them.
    if (matched == std::size_t(echoes_.size())) echoes_.clear();
    else if (matched) echoes_.removeIf([](const auto& item) { return item.value().reported; });
}

std::vector<bool> OrvellaSyncEngine::Core::echoesIn(const QStringList& paths,
                                                    const std::vector<ServicePathState>& states) {
    std::lock_guard lock(echoMutex_);
    if (echoes_.isEmpty()) return {};
    std::vector<bool> echo(std::size_t(paths.size()));
    std::size_t matched = 0;
    for (qsizetype i = 0; i < paths.size(); ++i)
        echo[std::size_t(i)] = matchEcho(paths[i], states[std::size_t(i)], matched);
    forgetMatchedEchoes(matched);
    return echo;
}

void OrvellaSyncEngine::Core::dropEchoes(RemotePaths& paths, std::uint64_t reportedBefore) {
    std::lock_guard lock(echoMutex_);
    if (!echoes_.isEmpty()) {
        // After a first sync nearly every path is an echo: what is kept is copied rather than the
        // rest erased one by one.
        std::vector<bool> drop;
        drop.reserve(std::size_t(paths.size()));
        std::size_t dropped = 0;
        std::size_t matched = 0;
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            drop.push_back(matchEcho(it.key(), it.value(), matched));
            dropped += drop.back();
        }
        if (dropped) {
            RemotePaths kept;
            kept.reserve(paths.size() - qsizetype(dropped));
            std::size_t at = 0;
            for (auto it = paths.cbegin(); it != paths.cend(); ++it, ++at)
                if (!drop[at]) kept.insert(it.key(), it.value());
            paths = std::move(kept);
            OVLOG_DEBUG(Log::Sync::remoteChangesListener(), QStringLiteral("%1 remote changes were this engine's own").arg(dropped));
        }
        forgetMatchedEchoes(matched);
    }
    if (reportedBefore) echoes_.removeIf([&](const auto& item) { return item.value().pass < reportedBefore; });
}
