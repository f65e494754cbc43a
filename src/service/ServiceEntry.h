#pragma once

#include <QString>

#include <charconv>
#include <cstdint>

// One item of a user's tree as the service lists it. Links and special files are `other`: listed,
// never followed or served.
struct ServiceEntry {
    enum class Type : std::uint8_t { file, folder, other };

    QString path;  // relative to the user's tree, "" for its root
    Type type = Type::file;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;

    // What a client names when it changes the item, so that a change it has not seen is never
    // overwritten: a file's identity and content stamp, a folder's identity alone (its children
    // carry their own).
    QString revision() const {
        char text[revisionRoom];
        return QString::fromLatin1(text, writeRevision(text) - text);
    }
    // The revision's characters, written into `text` of revisionRoom bytes; where they end. Asked
    // for every entry a listing or a batch decodes, so it allocates nothing.
    static constexpr int revisionDigits = 21;  // the longest 64-bit number, with its sign
    static constexpr int revisionRoom = 3 * revisionDigits + 2;
    char* writeRevision(char* text) const {
        char* p = std::to_chars(text, text + revisionDigits, inode).ptr;
        if (type == Type::folder) return p;
        *p++ = '-';
        p = std::to_chars(p, p + revisionDigits, size).ptr;
        *p++ = '-';
        return std::to_chars(p, p + revisionDigits, mtimeNs).ptr;
    }
    bool operator==(const ServiceEntry&) const = default;
};
