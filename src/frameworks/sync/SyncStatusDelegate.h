#pragma once

#include <QString>

#include <vector>

#include "frameworks/sync/SyncTypes.h"

// What the engine tells and asks its owner. Called on the engine's own threads; the ignore
// questions may come from several of them at once.
class SyncStatusDelegate {
public:
    virtual ~SyncStatusDelegate() = default;
    virtual void itemStatusChanged(const QString& path, OVItemSyncStatus status) = 0;
    // Many items of the same new status at once, each named below `root`, in the order they
    // changed: an owner that hands statuses on elsewhere can name them in full there, off the
    // engine's thread. Each is told on its own otherwise.
    virtual void itemStatusesChanged(const QString& root, std::vector<QString> paths, OVItemSyncStatus status);
    virtual void syncStatusChanged(const SyncStatus& status) = 0;
    virtual bool shouldIgnoreItem(const QString& path) = 0;
    // The same question about an item the engine has just found to be a plain file or folder (not
    // a link): an owner that looks at the disk need not look at what it is again.
    virtual bool shouldIgnoreFileOrFolder(const QString& path) { return shouldIgnoreItem(path); }
    // The same question about an item the engine knows is not on the local side (only the remote
    // one has it): an owner that looks at the disk would find nothing there.
    virtual bool shouldIgnoreAbsentItem(const QString& path) { return shouldIgnoreItem(path); }
    virtual bool isRegularItem(const QString& name, const QString& parentName) = 0;
    virtual bool isSystemFolder(const QString& name, const QString& path) = 0;
    virtual void handle(const SyncEvent& event) = 0;
};
