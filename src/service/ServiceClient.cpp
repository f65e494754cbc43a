/*
 * Fallback batch operations for clients that have no batch request of their own. Each item goes
 * through the single-item virtual call (upload, download, makeFolder, entry and remove) in input
 * order. The result vector has one outcome per item, in that order, and one item's failure never
 * stops the items after it.
 */
#include "service/ServiceClient.h"

#include <sys/mman.h>
#include <unistd.h>

#include "service/UserTree.h"

std::vector<ServiceResult<ServiceEntry>> ServiceClient::uploadEachOf(const std::vector<ServiceWire::BatchFile>& files,
                                                                    const std::atomic<bool>* cancel) {
    std::vector<ServiceResult<ServiceEntry>> outcomes;
    outcomes.reserve(files.size());
    for (const ServiceWire::BatchFile& file : files) {
        // upload reads from a descriptor: one in memory holds the bytes already read.
        const UniqueFd fd(::memfd_create("orvella-upload", MFD_CLOEXEC));
        qsizetype written = 0;
        // write may take fewer bytes than offered, so the loop continues from where it stopped.
        // For example, with 10 bytes and 6 written, the next write sends the last 4 from offset 6.
        // With no bytes, the loop does not run, written is 0 and the empty file is uploaded.
        while (fd && written < file.bytes.size()) {
            const ssize_t n = ::write(fd.get(), file.bytes.constData() + written, std::size_t(file.bytes.size() - written));
            if (n < 0) break;
            written += n;
        }
        // A descriptor that could not be made, or a short write after an error, gives
        // storageFailure for this item only.
        if (!fd || written != file.bytes.size())
            outcomes.emplace_back(ServiceError::storageFailure, QStringLiteral("The bytes to upload cannot be held."));
        else
            outcomes.push_back(upload(file.request, fd.get(), cancel));
    }
    return outcomes;
}

std::vector<ServiceResult<ServiceWire::ServedFile>> ServiceClient::downloadEachOf(const std::vector<ServiceWire::WantedFile>& files,
                                                                                const std::atomic<bool>* cancel) {
    std::vector<ServiceResult<ServiceWire::ServedFile>> outcomes;
    outcomes.reserve(files.size());
    for (const ServiceWire::WantedFile& file : files) {
        QByteArray bytes;
        // The sink appends every piece and always answers true, so it never stops the download.
        // Offset 0 means the whole file is gathered in memory.
        auto served = download(file.path, file.revision, 0, [&](const char* data, std::size_t size) {
            bytes.append(data, qsizetype(size));
            return true;
        }, cancel);
        if (served) outcomes.emplace_back(ServiceWire::ServedFile{served.value(), std::move(bytes)});
        else outcomes.emplace_back(served.failure());
    }
    return outcomes;
}

std::vector<ServiceResult<ServiceEntry>> ServiceClient::makeFolders(const std::vector<QString>& paths) {
    std::vector<ServiceResult<ServiceEntry>> outcomes;
    outcomes.reserve(paths.size());
    for (const QString& path : paths) outcomes.push_back(makeFolder(path));
    return outcomes;
}

std::vector<ServiceResult<ServiceDone>> ServiceClient::removeEachOf(const std::vector<ServiceWire::Removal>& items) {
    std::vector<ServiceResult<ServiceDone>> outcomes;
    outcomes.reserve(items.size());
    for (const ServiceWire::Removal& item : items) {
        // With a revision given, the item is removed only while it is still that revision.
        if (item.revision) {
            outcomes.push_back(remove(item.path, *item.revision));
            continue;
        }
        // An empty folder whatever its revision, as the service removes one in a batch.
        const auto folder = entry(item.path);
        const ServiceFailure stays{ServiceError::notEmpty, QStringLiteral("\"%1\" is not an empty folder.").arg(item.path)};
        if (!folder) outcomes.emplace_back(folder.failure());
        else if (folder.value().type != ServiceEntry::Type::folder) outcomes.emplace_back(stays);
        else if (auto removed = remove(item.path, folder.value().revision()); !removed && removed.error() == ServiceError::revisionMismatch)
            outcomes.emplace_back(stays);
        else outcomes.push_back(std::move(removed));
    }
    return outcomes;
}
