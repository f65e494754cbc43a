/*
 * Tests for ServiceWire, the layer that turns service requests, answers, errors, paths and headers
 * into bytes and back. Most tests encode a value, read it back and compare it with the original.
 * The hand-written line and batch formats are checked against Qt's own JSON reader and writer: for
 * each sample, what Qt's QJsonDocument makes of the bytes is the expected result, and ServiceWire
 * must accept or refuse exactly when Qt does. The remaining tests list inputs that must be
 * refused: malformed upload requests, Content-Range headers, If-Match values and user paths that
 * leave the tree.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <variant>

#include "service/ServiceWire.h"

namespace {

// checkUserPath returns an error for a refused path and nothing for an accepted one, so acceptance
// is the absence of a value. The empty path is accepted, and so are names that only contain dots
// next to other characters. Whole "." or ".." components, empty components and absolute paths are
// refused.
TEST(ServiceWireTest, UserPathsThatLeaveTheTreeOrCannotBeNamedAreRefused) {
    // One byte over the per-component limit; fullName below sits exactly at it and is accepted,
    // both alone and in the middle of a path.
    const QString longName(256, u'n');
    const QString fullName(255, u'n');
    // Every component here is short, so only the total length can refuse this path. The loop
    // appends eight bytes at a time and stops at the first length above maximumPathBytes, which
    // guarantees the limit is passed.
    QString longPath;
    while (longPath.size() <= ServiceWire::maximumPathBytes) longPath += QStringLiteral("abcdefg/");
    longPath += QStringLiteral("x");
    const struct {
        QString path;
        bool accepted;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("a"), true},
        {QStringLiteral("Docs/report 1.pdf"), true},
        {QStringLiteral("..hidden/..x"), true},
        {QStringLiteral("a%20b"), true},
        {fullName, true},
        {QStringLiteral("x/") + fullName + QStringLiteral("/y"), true},
        {QStringLiteral(".a/a./..."), true},
        {QStringLiteral("Grüße/😀"), true},
        {QStringLiteral("a/.."), false},
        {QStringLiteral("x/") + longName + QStringLiteral("/y"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/../b"), false},
        {QStringLiteral("./a"), false},
        {QStringLiteral("a/."), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("a//b"), false},
        {QStringLiteral("a/"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QStringLiteral("a%2Fb"), false},
        {QStringLiteral("a%2f..%2fb"), false},
        {QStringLiteral("a%5Cb"), false},
        {longName, false},
        {QString(128, QChar(0x00e9)), false},  // 128 characters, 256 bytes of UTF-8
        {longPath, false},
    };
    // The failure message shows at most the first 40 characters, so the long cases stay readable.
    for (const auto& c : cases)
        EXPECT_EQ(!ServiceWire::checkUserPath(c.path).has_value(), c.accepted) << c.path.left(40).toStdString();
}

// Values that need escaping (plus, space, ampersand, equals, slash, percent, non-ASCII, empty,
// "..") must survive both query and form encoding unchanged.
TEST(ServiceWireTest, QueriesAndFormsDecodeToWhatWasEncoded) {
    const QString values[] = {QStringLiteral("a+b c&d=e/f%g"), QStringLiteral("Grüße/😀"), QString(), QStringLiteral("..")};
    for (const QString& value : values) {
        const QByteArray query = ServiceWire::encodeQuery({{QStringLiteral("path"), value}, {QStringLiteral("x"), QStringLiteral("1")}});
        // mid(5) skips the leading "path=" key, so a raw '/' anywhere after it would show that the
        // value's slash was left unescaped.
        EXPECT_FALSE(query.mid(5).contains('/')) << query.toStdString();
        const auto decoded = ServiceWire::decodeQuery(query);
        ASSERT_TRUE(decoded) << query.toStdString();
        EXPECT_EQ(decoded->value(QStringLiteral("path")), value);
        // Form bodies go through the same check, under the key a login form would use for a
        // password.
        const auto form = ServiceWire::decodeForm(ServiceWire::encodeForm({{QStringLiteral("password"), value}}));
        ASSERT_TRUE(form);
        EXPECT_EQ(form->value(QStringLiteral("password")), value);
    }
    // percentDecode turns '+' into a space only when plusIsSpace is set. It passes decoded
    // slashes, dots and NUL through unchanged, because refusing them is checkUserPath's job. It
    // returns nothing for a truncated or non-hex escape, or for bytes that do not form valid
    // UTF-8.
    const struct {
        QByteArray encoded;
        bool plusIsSpace;
        std::optional<QString> decoded;
    } cases[] = {
        {"a+b", true, QStringLiteral("a b")},
        {"a+b", false, QStringLiteral("a+b")},
        {"%2e%2e", false, QStringLiteral("..")},
        {"a%2Fb", false, QStringLiteral("a/b")},
        {"a%00b", false, QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {"%", false, std::nullopt},
        {"%4", false, std::nullopt},
        {"%zz", false, std::nullopt},
        {"%ff%fe", false, std::nullopt},  // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(ServiceWire::percentDecode(c.encoded, c.plusIsSpace), c.decoded) << c.encoded.toStdString();
}

// Each error must map to its wire code and HTTP status and decode back to itself. timeout and
// noConnection are sent as "unavailable" with 503, so they come back as unavailable; that mapping
// goes one way only.
TEST(ServiceWireTest, EveryErrorCodeMapsToItsStatusAndBack) {
    const struct {
        ServiceError error;
        const char* code;
        int status;
        ServiceError decoded;
    } cases[] = {
        {ServiceError::invalidRequest, "invalid_request", 400, ServiceError::invalidRequest},
        {ServiceError::wrongCredentials, "invalid_grant", 400, ServiceError::wrongCredentials},
        {ServiceError::invalidClient, "invalid_client", 401, ServiceError::invalidClient},
        {ServiceError::invalidSession, "invalid_token", 401, ServiceError::invalidSession},
        {ServiceError::invalidUserName, "invalidUserName", 422, ServiceError::invalidUserName},
        {ServiceError::invalidMailAddress, "invalidMailAddress", 422, ServiceError::invalidMailAddress},
        {ServiceError::invalidPassword, "invalidPassword", 422, ServiceError::invalidPassword},
        {ServiceError::userExists, "userExists", 409, ServiceError::userExists},
        {ServiceError::notFound, "notFound", 404, ServiceError::notFound},
        {ServiceError::invalidPath, "invalidPath", 400, ServiceError::invalidPath},
        {ServiceError::revisionMismatch, "revisionMismatch", 412, ServiceError::revisionMismatch},
        {ServiceError::exists, "exists", 409, ServiceError::exists},
        {ServiceError::notEmpty, "notEmpty", 409, ServiceError::notEmpty},
        {ServiceError::notAFolder, "notAFolder", 409, ServiceError::notAFolder},
        {ServiceError::readOnly, "readOnly", 403, ServiceError::readOnly},
        {ServiceError::insufficientStorage, "insufficientStorage", 507, ServiceError::insufficientStorage},
        {ServiceError::tooLarge, "tooLarge", 413, ServiceError::tooLarge},
        {ServiceError::hashMismatch, "hashMismatch", 422, ServiceError::hashMismatch},
        {ServiceError::uploadOffset, "uploadOffset", 409, ServiceError::uploadOffset},
        {ServiceError::rateLimited, "rateLimited", 429, ServiceError::rateLimited},
        {ServiceError::unavailable, "unavailable", 503, ServiceError::unavailable},
        {ServiceError::storageFailure, "storageFailure", 500, ServiceError::storageFailure},
        {ServiceError::timeout, "unavailable", 503, ServiceError::unavailable},
        {ServiceError::noConnection, "unavailable", 503, ServiceError::unavailable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceWire::errorCode(c.error), QLatin1String(c.code));
        EXPECT_EQ(ServiceWire::httpStatus(c.error), c.status) << c.code;
        // The upload offset 17 is sent in the body. The retry delay is not, so the "12" passed to
        // decodeError, a Retry-After value, is the only source of retryAfterSeconds.
        const ServiceWire::Error sent{{c.error, QStringLiteral("why")}, 17, std::nullopt};
        const auto received = ServiceWire::decodeError(c.status, ServiceWire::encodeError(sent), "12");
        EXPECT_EQ(received.failure, (ServiceFailure{c.decoded, QStringLiteral("why")})) << c.code;
        EXPECT_EQ(received.offset, 17);
        EXPECT_EQ(received.retryAfterSeconds, 12);
    }
    // A body from something else in between (a proxy's page) still gives an error by its status.
    const struct {
        int status;
        ServiceError error;
    } bare[] = {{401, ServiceError::invalidSession}, {404, ServiceError::notFound}, {412, ServiceError::revisionMismatch},
                {429, ServiceError::rateLimited}, {431, ServiceError::tooLarge}, {502, ServiceError::storageFailure},
                {507, ServiceError::insufficientStorage}, {418, ServiceError::invalidRequest}};
    // A non-JSON body falls back to the status alone. 431 reads as tooLarge, 502 as
    // storageFailure, and 418, which no error above maps to, as invalidRequest.
    for (const auto& c : bare) EXPECT_EQ(ServiceWire::decodeError(c.status, "<html>").failure.error, c.error) << c.status;
}

// The value goes all the way to bytes and back through objectOf, not just to a QJsonObject. This
// way any loss in the text form, such as a 64-bit integer rounded through a double, fails the
// comparison.
template <typename T, typename Decode>
void expectRoundTrip(const T& value, Decode decode) {
    const auto json = ServiceWire::objectOf(ServiceWire::toBytes(ServiceWire::encode(value)));
    ASSERT_TRUE(json);
    const auto back = decode(*json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

TEST(ServiceWireTest, EveryTypeComesBackAsItWasSent) {
    // The date has millisecond precision in UTC, so it compares equal after a round trip in
    // milliseconds.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    // Nanoseconds and inodes beyond 2^53 must stay exact: a revision made of them is compared as text.
    const ServiceEntry entries[] = {
        {QStringLiteral("Docs/ä b.txt"), ServiceEntry::Type::file, 12345, 1700000000123456789, (1ULL << 60) + 3, 0644},
        {QString(), ServiceEntry::Type::folder, 0, 1, 2, 0700},
        {QStringLiteral("link"), ServiceEntry::Type::other, 0, 5, 6, 0777},
    };
    // Each entry must survive both the JSON object form and the single-line form used for tree
    // listings.
    for (const auto& entry : entries) {
        expectRoundTrip(entry, ServiceWire::decodeEntry);
        EXPECT_EQ(ServiceWire::decodeEntryLine(ServiceWire::encodeEntryLine(entry)), entry);
    }
    // A file's revision is inode, size and mtime in nanoseconds, joined by hyphens. (1 << 60) + 3
    // is 1152921504606846979, which is why the text starts with it.
    EXPECT_EQ(entries[0].revision(), QStringLiteral("1152921504606846979-12345-1700000000123456789"));
    // The folder's revision is its inode alone: 2.
    EXPECT_EQ(entries[1].revision(), QStringLiteral("2"));
    // The revision is checked against the entry's own fields. A "rev" that disagrees with them,
    // here "1-2-3", makes decodeEntry refuse the whole entry.
    QJsonObject forged = ServiceWire::encode(entries[0]);
    forged[QStringLiteral("rev")] = QStringLiteral("1-2-3");
    EXPECT_FALSE(ServiceWire::decodeEntry(forged));

    expectRoundTrip(ServiceWire::TokenResponse{QStringLiteral("a"), QStringLiteral("Bearer"), 60, QStringLiteral("r"), QStringLiteral("admin,rw")},
                    ServiceWire::decodeTokenResponse);
    expectRoundTrip(ServiceWire::TokenInfo{QStringLiteral("anna"), QStringLiteral("id"), 59, QStringLiteral("admin,rw")},
                    ServiceWire::decodeTokenInfo);
    expectRoundTrip(ServiceQuota{100, 40, 60}, ServiceWire::decodeQuota);
    expectRoundTrip(ServiceWire::ChunkSizes{}, ServiceWire::decodeChunkSizes);
    // A changes answer with paths but no per-path states; the next call adds states, one for each
    // path, in the same order.
    expectRoundTrip(ServiceChanges{QStringLiteral("g:4"), true, {QStringLiteral("a"), QStringLiteral("b/c")}, {}}, ServiceWire::decodeChanges);
    // What each path was: an mtime in nanoseconds needs all 64 bits of the number.
    expectRoundTrip(ServiceChanges{QStringLiteral("g:5"), false, {QStringLiteral("a"), QStringLiteral("b/c")},
                                   {ServicePathState{}, ServicePathState{ServicePathState::Kind::file, 7, 1'700'000'000'123'456'789, 42}}},
                    ServiceWire::decodeChanges);
    expectRoundTrip(ServiceWire::MoveRequest{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1-2-3")}, ServiceWire::decodeMoveRequest);
    const QString hash(64, u'a');
    // An upload request holds path, size, SHA-256 as 64 hex characters, mtime and an optional
    // revision. The second request, with size 0 and no revision, checks that both edge cases
    // survive.
    expectRoundTrip(ServiceWire::UploadRequest{QStringLiteral("a"), 5, hash, 7, QStringLiteral("1-2-3")}, ServiceWire::decodeUploadRequest);
    expectRoundTrip(ServiceWire::UploadRequest{QStringLiteral("a"), 0, hash, 7, std::nullopt}, ServiceWire::decodeUploadRequest);
    expectRoundTrip(ServiceWire::BackupStart{QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("dn"), QStringLiteral("os")},
                    ServiceWire::decodeBackupStart);
    expectRoundTrip(ServiceWire::BackupFinish{true, {ServiceBackupCategory::images, ServiceBackupCategory::contacts}},
                    ServiceWire::decodeBackupFinish);
    // The round trip is tried with empty, default and mixed feature sets, including mixed sharing
    // flags.
    for (const auto& features : {ServiceFeatures{}, ServiceFeatures::defaults(),
                                 ServiceFeatures{false, true, ServiceFeatures::Sharing{false, true, false}}}) {
        // The quota of 5 << 40 does not fit in 32 bits. The account carries no key, so
        // hasCryptoKey must be false.
        ServiceAccount account{QStringLiteral("anna"), QStringLiteral("id"), QStringLiteral("a@b.c"), date, 5LL << 40, features, {}};
        const auto back = ServiceWire::decodeAccount(ServiceWire::encode(account));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->account, account);
        EXPECT_FALSE(back->hasCryptoKey);
    }
    // The key itself never travels.
    const ServiceAccount keyed{QStringLiteral("anna"), QStringLiteral("id"), QString(), date, 1, {}, QStringLiteral("secret")};
    EXPECT_FALSE(ServiceWire::toBytes(ServiceWire::encode(keyed)).contains("secret"));
    EXPECT_TRUE(ServiceWire::decodeAccount(ServiceWire::encode(keyed))->hasCryptoKey);

    // The item path is stored with a leading slash. It is sent without one (checked below), and
    // decoding restores it, because the round trip still compares equal.
    ServiceShare share{QStringLiteral("t"), QStringLiteral("/Docs/a"), false, date, date.addDays(1), 3, 1, false, true, {QStringLiteral("x@y.z")}};
    expectRoundTrip(share, ServiceWire::decodeShare);
    EXPECT_EQ(ServiceWire::encode(share).value(QStringLiteral("itemPath")).toString(), QStringLiteral("Docs/a"));
    // With the optional expiry and download limit cleared, a list of two identical shares must
    // still come back as two.
    share.validUntil.reset();
    share.maxDownloads.reset();
    EXPECT_EQ(ServiceWire::decodeShares(ServiceWire::encodeShares({share, share})), (std::vector<ServiceShare>{share, share}));
    // The empty password and the negative time to live must come back as given, not be dropped or
    // clamped.
    const auto changes = ServiceWire::decodeShareChanges(ServiceWire::encode(ServiceShareChanges{5, QString(), true, -1.0}));
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->maxDownloads, 5);
    EXPECT_EQ(changes->password, QString());
    EXPECT_EQ(changes->writable, true);
    EXPECT_EQ(changes->timeToLive, -1.0);

    ServiceBackupRecord record;
    record.identifier = QStringLiteral("id");
    record.name = QStringLiteral("n");
    record.startDate = record.modificationDate = date;
    record.endDate = date.addSecs(5);
    // 2^40 bytes of images checks that record sizes keep more than 32 bits.
    record.sizes.images = 1ULL << 40;
    record.itemCounts.contacts = 4;
    expectRoundTrip(record, ServiceWire::decodeBackupRecord);
    // The last field, "/server/only", must never be encoded. Since it cannot come back, only the
    // path and date are compared, not the whole item.
    ServiceBackupItem item{ServiceBackupCategory::videos, QStringLiteral("a/b.mov"), 9, date, QStringLiteral("/server/only")};
    const QByteArray itemBytes = ServiceWire::toBytes(ServiceWire::encode(item));
    EXPECT_FALSE(itemBytes.contains("server/only"));
    const auto itemBack = ServiceWire::decodeBackupItem(*ServiceWire::objectOf(itemBytes));
    ASSERT_TRUE(itemBack);
    EXPECT_EQ(itemBack->relativePath, item.relativePath);
    EXPECT_EQ(itemBack->modified, date);
}

// Each document parses as a JSON object, so the dereference is valid. Each is refused by
// decodeUploadRequest for one reason: negative size, short hash, non-hex hash, fractional size,
// numeric revision, or missing path.
TEST(ServiceWireTest, MalformedDocumentsAndHeadersAreRefused) {
    const char* uploads[] = {
        R"({"path":"a","size":-1,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","mtime":1})",
        R"({"path":"a","size":1,"sha256":"abc","mtime":1})",
        R"({"path":"a","size":1,"sha256":"gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg","mtime":1})",
        R"({"path":"a","size":1.5,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","mtime":1})",
        R"({"path":"a","size":1,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","mtime":1,"rev":5})",
        R"({"size":1,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","mtime":1})",
    };
    for (const char* text : uploads) EXPECT_FALSE(ServiceWire::decodeUploadRequest(*ServiceWire::objectOf(text))) << text;
    // objectOf refuses a top-level array as well as text that does not parse.
    EXPECT_FALSE(ServiceWire::objectOf("[1]"));
    EXPECT_FALSE(ServiceWire::objectOf("{"));

    // The form is "bytes first-last/total". The unit must be "bytes", first must not exceed last,
    // last must be below total, no negative values are allowed, and the total must be a known
    // number, not "*".
    const struct {
        QByteArray header;
        bool valid;
    } ranges[] = {{"bytes 0-9/10", true}, {"bytes 5-5/6", true}, {"bytes 9-0/10", false}, {"bytes 0-10/10", false},
                  {"bytes -1-2/3", false}, {"bytes 0-1/*", false}, {"items 0-1/2", false}, {"bytes 0-/2", false}};
    for (const auto& c : ranges) EXPECT_EQ(ServiceWire::parseContentRange(c.header).has_value(), c.valid) << c.header.toStdString();
    // ifMatch quotes a revision and revisionOfIfMatch removes the quotes. A weak "W/" tag is
    // unwrapped the same way, while "*" and an empty header give no revision.
    EXPECT_EQ(ServiceWire::revisionOfIfMatch(ServiceWire::ifMatch(QStringLiteral("1-2-3"))), QStringLiteral("1-2-3"));
    EXPECT_EQ(ServiceWire::revisionOfIfMatch("W/\"7\""), QStringLiteral("7"));
    EXPECT_FALSE(ServiceWire::revisionOfIfMatch("*"));
    EXPECT_FALSE(ServiceWire::revisionOfIfMatch(""));
}

// Entry lines are read in place when they are plain; every line must read as Qt's document
// reader reads it, whether that takes it or refuses it.
TEST(ServiceWireTest, EntryLinesReadAsTheirDocumentsRead) {
    // The keys are in the alphabetical order Qt writes object keys in. 420 is the mode 0644 in
    // decimal.
    const QByteArray plain = R"({"inode":7,"mode":420,"mtime":9,"path":"a/b.txt","rev":"7-3-9","size":3,"type":"file"})";
    // The samples cover whitespace around tokens, escapes, extra keys, missing revision or mode,
    // int64 extremes, fractional and exponent numbers, wrong types, a revision that disagrees with
    // the fields, out-of-range and leading-zero numbers, duplicate keys, trailing commas or text,
    // truncation, raw control characters and raw byte sequences, non-objects and empty input.
    const QByteArray lines[] = {
        plain,
        " \t" + plain + "\r\n",
        R"({ "path" : "é/ü 1" , "type" : "folder" , "size" : 0 , "mtime" : -5 , "inode" : -1 , "rev" : "-1" })",
        R"({"path":"a","type":"other","size":0,"mtime":0,"inode":0,"extra":"x","more":12})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3})",  // no revision, no mode
        R"({"path":"","type":"folder","size":0,"mtime":0,"inode":9223372036854775807,"rev":"9223372036854775807"})",
        R"({"path":"q\"uote\\back\u00e9\ud83d\ude00","type":"file","size":1,"mtime":2,"inode":3,"rev":"3-1-2"})",
        R"({"path":"a","type":"file","size":1.0,"mtime":2,"inode":3})",
        R"({"path":"a","type":"file","size":1e2,"mtime":2,"inode":3})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3,"mode":"x"})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3,"rev":5})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3,"rev":"3-1-3"})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":99999999999999999999})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":03})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":-})",
        R"({"path":"a","path":"b","type":"file","size":1,"mtime":2,"inode":3})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3,"size":4})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3,"x":null,"y":true,"z":[1],"w":{}})",
        R"({"path":7,"type":"file","size":1,"mtime":2,"inode":3})",
        R"({"path":null,"type":"file","size":1,"mtime":2,"inode":3})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3,"rev":null})",
        R"({"path":"a","type":"file","size":1,"mtime":2})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3,})",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3} x)",
        R"({"path":"a","type":"file","size":1,"mtime":2,"inode":3)",
        R"({"path":"a)",
        "{\"path\":\"a\tb\",\"type\":\"file\",\"size\":1,\"mtime\":2,\"inode\":3}",
        "{\"path\":\"\xc3\x28\",\"type\":\"file\",\"size\":1,\"mtime\":2,\"inode\":3}",
        "{\"path\":\"\xed\xa0\x80\",\"type\":\"file\",\"size\":1,\"mtime\":2,\"inode\":3}",
        "{\"path\":\"\xc0\xaf\",\"type\":\"file\",\"size\":1,\"mtime\":2,\"inode\":3}",
        "{}",
        "[]",
        "",
    };
    // Qt's reader is the oracle here. A line that parses to an object gets whatever decodeEntry
    // makes of it, and anything else must give nothing. decodeEntryLine has to match that exactly,
    // whether the result is an entry or a refusal.
    for (const QByteArray& line : lines) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        const auto expected = error.error == QJsonParseError::NoError && document.isObject()
                                  ? ServiceWire::decodeEntry(document.object())
                                  : std::nullopt;
        EXPECT_EQ(ServiceWire::decodeEntryLine(line), expected) << line.toStdString();
    }
    // Besides agreeing with the oracle, a plain line must really produce an entry, with the path
    // unescaped and the mode read as a number.
    const auto entry = ServiceWire::decodeEntryLine(plain);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->path, QStringLiteral("a/b.txt"));
    EXPECT_EQ(entry->mode, 420u);
}

}  // namespace

// The same for the heads of batches of uploads, which the service reads for every batch.
TEST(ServiceWireTest, UploadHeadsReadAsTheirDocumentsRead) {
    // A batch head is a JSON array of upload requests on one line, followed by the file bytes.
    // This one has a size of 3, a null revision and a lowercase hash.
    const QByteArray plain = R"({"mtime":5,"path":"a/b.txt","rev":null,"sha256":")" + QByteArray(64, 'a') + R"(","size":3})";
    // Returns a copy of plain with every occurrence of from replaced.
    const auto with = [&](const char* from, const QByteArray& to) { return QByteArray(plain).replace(from, to); };
    // The variants change the path, revision, hash case, number forms, out-of-range mtime,
    // escapes, raw bytes, duplicate or extra keys and the hash key's name. Each is then wrapped as
    // a valid or broken array.
    const QByteArray heads[] = {
        "[" + plain + "]",
        " [ " + plain + " ,\t" + plain + " ] ",
        "[" + with("\"a/b.txt\"", "\"é/ü 1\"").replace("null", "\"5-0-7\"").replace("aaaa", "AAAA") + "]",
        "[" + with("null", "5") + "]",
        "[" + with("null", "true") + "]",
        "[" + with("\"size\":3", "\"size\":3.0") + "]",
        "[" + with("\"size\":3", "\"size\":\"3\"") + "]",
        "[" + with("\"size\":3", "\"size\":03") + "]",
        "[" + with("\"mtime\":5", "\"mtime\":99999999999999999999") + "]",
        "[" + with("\"mtime\":5", "\"mtime\":-9223372036854775808") + "]",
        "[" + with("\"mtime\":5", "\"mtime\":9223372036854775807") + "]",
        "[" + with("\"a/b.txt\"", "null") + "]",
        "[" + with("a/b.txt", "a\\\"b") + "]",
        "[" + with("a/b.txt", "\xc3\x28") + "]",
        "[" + with("a/b.txt", "\xed\xa0\x80") + "]",
        "[" + with("\"size\":3", "\"size\":3,\"path\":\"c\"") + "]",
        "[" + with("\"size\":3", "\"size\":3,\"x\":1") + "]",
        "[" + with("\"size\":3", "\"size\":3,\"x\":{}") + "]",
        "[" + with("\"sha256\"", "\"sha\"") + "]",
        "[" + plain + ",]",
        "[" + plain + "] x",
        plain,
        "[]",
        "",
    };
    // Read as the service read every head before.
    const auto byDocument = [](const QByteArray& body) -> std::optional<std::vector<ServiceWire::BatchFile>> {
        // Every body built below contains a newline, so end is never -1.
        const qsizetype end = body.indexOf('\n');
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body.first(end), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
        QByteArrayView rest = QByteArrayView(body).sliced(end + 1);
        std::vector<ServiceWire::BatchFile> files;
        for (const QJsonValue& value : document.array()) {
            const auto request = value.isObject() ? ServiceWire::decodeUploadRequest(value.toObject()) : std::nullopt;
            // Each file's bytes are taken from what follows the head, in order, by the declared
            // size. If a request is refused or its size runs past the end, the whole batch is
            // refused.
            if (!request || request->size > rest.size()) return std::nullopt;
            files.push_back({*request, rest.first(request->size).toByteArray()});
            rest = rest.sliced(request->size);
        }
        // Bytes left over after the last file also make the batch invalid.
        if (!rest.isEmpty()) return std::nullopt;
        return files;
    };
    for (const QByteArray& head : heads) {
        // "abc" appears once for each object in the head, counted by its "mtime" key, and matches
        // the size 3 of each valid request. Two requests, for example, get "abcabc", 6 bytes in
        // all.
        const QByteArray body = head + '\n' + QByteArray("abc").repeated(head.count("mtime"));
        EXPECT_EQ(ServiceWire::decodeBatchUpload(body), byDocument(body)) << head.toStdString();
    }
    // heads[1] holds two copies of plain, so six payload bytes split into two files. The second
    // file's null revision reads as no revision.
    const auto read = ServiceWire::decodeBatchUpload(heads[1] + "\nabcabc");
    ASSERT_TRUE(read && read->size() == 2);
    EXPECT_EQ(read->back().request.path, QStringLiteral("a/b.txt"));
    EXPECT_FALSE(read->back().request.revision);
}

// The answers to batches are read in place when plain, else through QJsonDocument: either way
// each must read as its document reads.
TEST(ServiceWireTest, BatchAnswersReadAsTheirDocumentsRead) {
    ServiceEntry entry;
    entry.path = QStringLiteral("a/b.txt");
    entry.size = 3;
    entry.mtimeNs = -5;
    entry.inode = 7;
    entry.mode = 0644;
    // trimmed drops the line's trailing newline so that edits can append text after the closing
    // bracket; the newline is added back at decode time.
    const QByteArray plain = ServiceWire::encodeBatchEntries({entry, ServiceFailure{ServiceError::notFound, QStringLiteral("gone")}}).trimmed();
    const auto with = [&](const char* from, const QByteArray& to) { return QByteArray(plain).replace(from, to); };
    // Variants add whitespace, non-ASCII and raw bytes, an escaped quote in the message, and a
    // revision that no longer fits the entry. They also add an extra key, an item with both error
    // and entry, an unknown code, a missing or non-string message, a non-object entry, trailing
    // text, a trailing comma, and empty input.
    const QByteArray heads[] = {
        plain,
        with(",", " ,\t").replace(":", " : "),
        with("a/b.txt", "\xc3\xa9/\xf0\x9f\x98\x80 1"),
        with("a/b.txt", "\xc3\x28"),
        with("gone", "a \\\"quoted\\\" name"),
        with("\"rev\":\"", "\"rev\":\"1"),
        with("\"size\":3", "\"size\":3,\"x\":{}"),
        with("{\"entry\":", "{\"error\":\"exists\",\"entry\":"),
        with("{\"entry\":", "{\"x\":1,\"entry\":"),
        with("notFound", "noSuchCode"),
        with(",\"message\":\"gone\"", ""),
        with("\"message\":\"gone\"", "\"message\":5"),
        "[{\"entry\":5}]",
        "[{\"entry\":null}]",
        "[{}]",
        plain + " x",
        plain.chopped(1) + ",]",
        "[]",
        "",
    };
    using Read = std::optional<std::vector<std::variant<ServiceEntry, ServiceFailure>>>;
    // Converts decodeBatchEntries' outcomes, each an entry or a failure, into plain variants so
    // they can be compared with byDocument's result.
    const auto comparable = [](const auto& outcomes) -> Read {
        if (!outcomes) return std::nullopt;
        std::vector<std::variant<ServiceEntry, ServiceFailure>> items;
        for (const auto& outcome : *outcomes)
            items.push_back(outcome ? std::variant<ServiceEntry, ServiceFailure>(outcome.value()) : outcome.failure());
        return items;
    };
    // Read as the client read every answer before.
    const auto byDocument = [](const QByteArray& head) -> Read {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(head, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
        std::vector<std::variant<ServiceEntry, ServiceFailure>> items;
        for (const QJsonValue& value : document.array()) {
            const QJsonObject item = value.toObject();
            if (item.value(QLatin1StringView("entry")).isObject()) {
                const auto read = ServiceWire::decodeEntry(item.value(QLatin1StringView("entry")).toObject());
                if (!read) return std::nullopt;
                items.emplace_back(*read);
            } else if (item.value(QLatin1StringView("error")).isString()) {
                const QString code = item.value(QLatin1StringView("error")).toString();
                items.emplace_back(ServiceFailure{ServiceWire::errorOfCode(code).value_or(ServiceError::storageFailure),
                                                  item.value(QLatin1StringView("message")).toString()});
            } else {
                return std::nullopt;
            }
        }
        return items;
    };
    for (const QByteArray& head : heads)
        EXPECT_EQ(comparable(ServiceWire::decodeBatchEntries(head + '\n')), byDocument(head)) << head.toStdString();
    // Anything after the head's newline makes the answer invalid.
    EXPECT_FALSE(ServiceWire::decodeBatchEntries(plain + "\nx"));
}

// The journal's answer is written by hand too: read back, it must be the document Qt's own writer
// would have made of it, for every name and every number a state can hold.
TEST(ServiceWireTest, ChangesLinesReadAsTheirDocuments) {
    // The names hold quotes, a backslash, a tab, line endings, control and DEL characters, a
    // non-BMP emoji, a line separator, an unpaired surrogate and an empty name. Each must be
    // escaped exactly as Qt's writer would escape it.
    const QStringList names{QStringLiteral("a/b.txt"), QStringLiteral("quote\" back\\slash/"), QStringLiteral("tab\tline\n\r"),
                            QString(QChar(1)) + QChar(0x7f), QStringLiteral("ä € 😀 \u2028"), QString(QChar(0xd800)) + u'x', QString()};
    using Kind = ServicePathState::Kind;
    // Seven states for the seven names: a default state, int64 extremes, a negative mtime and an
    // inode at inodeMask. Each must come out as the same JSON number Qt would write.
    const std::vector<ServicePathState> states{
        {}, {Kind::file, 7, 1'700'000'000'123'456'789, 42}, {Kind::folder, 0, -1, ServicePathState::inodeMask},
        {Kind::gone, 0, 0, 0}, {Kind::other, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), 1},
        {Kind::file, 1, 2, 3}, {Kind::file, 4, 5, 6}};
    const ServiceChanges cases[] = {
        {QStringLiteral("g:1"), true, {}, {}},
        {QStringLiteral("g:2 \"é\""), false, names, {}},
        {QStringLiteral("g:3"), false, names, states},
    };
    // The hand-written line must parse without error into exactly the object that encode builds
    // through Qt.
    for (const ServiceChanges& changes : cases) {
        const QByteArray line = ServiceWire::encodeChangesLine(changes);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(document.object(), ServiceWire::encode(changes)) << line.toStdString();
    }
}

// A batch's head is written by hand: every name a file system can hold must come back as it was,
// and read as the same document Qt's own writer would have made of it.
TEST(ServiceWireTest, BatchHeadsCarryEveryNameExactly) {
    // Besides the names used for change lines, this list also has backspace and form feed, and an
    // unpaired low surrogate on its own.
    const QString hash(64, u'f');
    const QString names[] = {
        QStringLiteral("plain/a.txt"), QStringLiteral("quote\" back\\slash/"), QStringLiteral("tab\tline\nret\r\b\f"),
        QString(QChar(1)) + QChar(0x1f) + QChar(0x7f), QStringLiteral("ä € 😀 \u2028"), QString(QChar(0xd800)) + u'x',
        QString(QChar(0xdc00)), QString(),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toUtf8().toHex().toStdString());
        // Wanted files, removals and folder paths each need to round-trip the name, both with and
        // without a revision. The folder name is also tried with a trailing slash.
        const std::vector<ServiceWire::WantedFile> wanted{{name, QStringLiteral("1-2-3")}, {name, QString()}};
        EXPECT_EQ(ServiceWire::decodeWantedFiles(ServiceWire::encodeWantedFiles(wanted)), wanted);
        const std::vector<ServiceWire::Removal> removals{{name, QStringLiteral("9")}, {name, std::nullopt}};
        EXPECT_EQ(ServiceWire::decodeRemovals(ServiceWire::encodeRemovals(removals)), removals);
        const std::vector<QString> folders{name, name + u'/'};
        EXPECT_EQ(ServiceWire::decodeFolderPaths(ServiceWire::encodeFolderPaths(folders)), folders);
        // The first file's mtime, (1 << 62) + 1, cannot be held exactly in a double. The second
        // file is empty and carries a revision, so a zero-length payload must still split
        // correctly.
        const std::vector<ServiceWire::BatchFile> files{
            {{name, 3, hash, (1LL << 62) + 1, std::nullopt}, "abc"}, {{name, 0, hash, -1, QStringLiteral("5-0-7")}, {}}};
        const QByteArray body = ServiceWire::encodeBatchUpload(files);
        EXPECT_EQ(ServiceWire::decodeBatchUpload(body), files);

        // The head line alone must parse into the same array Qt would build from the encoded
        // requests.
        QJsonArray expected;
        for (const auto& file : files) expected.append(ServiceWire::encode(file.request));
        EXPECT_EQ(QJsonDocument::fromJson(body.first(body.indexOf('\n'))).array(), expected);

        // The answers: entries (an inode beyond 63 bits too) and failures whose message holds it.
        ServiceEntry entry;
        entry.path = name;
        entry.size = 3;
        entry.mtimeNs = -5;
        // This inode is above the int64 range, so it has to be written as an unsigned integer, not
        // a signed one or a double.
        entry.inode = ~std::uint64_t(0) - 1;
        entry.mode = 0644;
        const ServiceFailure failure{ServiceError::revisionMismatch, name};
        // The three answer encoders share one head format: an entry or done marker per success,
        // and an error code plus message per failure. The download answer also carries "xyz" after
        // its head.
        const QByteArray served = ServiceWire::encodeBatchDownload({ServiceWire::ServedFile{entry, "xyz"}, failure});
        const QByteArray placed = ServiceWire::encodeBatchEntries({entry, failure});
        const QByteArray done = ServiceWire::encodeBatchDone({ServiceDone{}, failure});
        const QJsonObject failed{{QStringLiteral("error"), ServiceWire::errorCode(failure.error)}, {QStringLiteral("message"), name}};
        const QJsonArray outcomes{QJsonObject{{QStringLiteral("entry"), ServiceWire::encode(entry)}}, failed};
        EXPECT_EQ(QJsonDocument::fromJson(served.first(served.indexOf('\n'))).array(), outcomes);
        EXPECT_EQ(QJsonDocument::fromJson(placed.first(placed.indexOf('\n'))).array(), outcomes);
        EXPECT_EQ(QJsonDocument::fromJson(done.first(done.indexOf('\n'))).array(),
                  (QJsonArray{QJsonObject{{QStringLiteral("done"), true}}, failed}));
        // Reading the download answer back must give the unsigned inode, the name and the payload
        // bytes for the first item, and the name as the failure's message.
        const auto back = ServiceWire::decodeBatchDownload(served);
        ASSERT_TRUE(back && back->size() == 2 && back->front());
        EXPECT_EQ(back->front().value().entry.inode, entry.inode);
        EXPECT_EQ(back->front().value().entry.path, name);
        EXPECT_EQ(back->front().value().bytes, "xyz");
        EXPECT_EQ(back->back().failure().message, name);
        // A tree listing's line: one object, then the line's end.
        const QByteArray line = ServiceWire::encodeEntryLine(entry);
        EXPECT_EQ(line.indexOf('\n'), line.size() - 1);
        EXPECT_EQ(QJsonDocument::fromJson(line).object(), ServiceWire::encode(entry));
    }
}
