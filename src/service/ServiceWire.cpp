/*
 * Converts the service's data types to and from their wire forms: JSON objects and arrays,
 * percent-encoded query strings, If-Match and Content-Range headers, and batch bodies. Decoders
 * read each field through small typed readers that give nothing on a missing or wrongly typed
 * field, and a required field that fails refuses the whole value. Error codes, and the statuses
 * sent for them, come from one table. Batch bodies are a JSON array on the first line followed by
 * the items' raw bytes back to back, sliced by the sizes the head gives. For large listings and
 * batches, JsonLine writes lines directly and FlatReader reads plain flat objects in place;
 * whenever FlatReader declines, decoding falls back to QJsonDocument, which decides.
 */
#include "service/ServiceWire.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringDecoder>

#include <array>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace ServiceWire {

namespace {

// Field names are ASCII literals, so the Latin-1 conversion gives the same text UTF-8 would.
QString key(const char* name) { return QString::fromLatin1(name); }

// One wire form of an error: the enum value, the code written in JSON bodies and the HTTP status
// httpStatus gives for it.
struct ErrorRow {
    ServiceError error;
    // Several errors may share one code; only the first row holding a code is used when decoding.
    const char* code;
    // The status answered for the error; errorOfStatus maps statuses back separately and does not
    // read this column.
    int status;
};

// The first row of a code is the one it decodes to.
constexpr std::array errorTable{
    ErrorRow{ServiceError::invalidRequest, "invalid_request", 400},
    ErrorRow{ServiceError::wrongCredentials, "invalid_grant", 400},
    ErrorRow{ServiceError::invalidClient, "invalid_client", 401},
    ErrorRow{ServiceError::invalidSession, "invalid_token", 401},
    ErrorRow{ServiceError::invalidUserName, "invalidUserName", 422},
    ErrorRow{ServiceError::invalidMailAddress, "invalidMailAddress", 422},
    ErrorRow{ServiceError::invalidPassword, "invalidPassword", 422},
    ErrorRow{ServiceError::userExists, "userExists", 409},
    ErrorRow{ServiceError::notFound, "notFound", 404},
    ErrorRow{ServiceError::invalidPath, "invalidPath", 400},
    ErrorRow{ServiceError::revisionMismatch, "revisionMismatch", 412},
    ErrorRow{ServiceError::exists, "exists", 409},
    ErrorRow{ServiceError::notEmpty, "notEmpty", 409},
    ErrorRow{ServiceError::notAFolder, "notAFolder", 409},
    ErrorRow{ServiceError::readOnly, "readOnly", 403},
    ErrorRow{ServiceError::insufficientStorage, "insufficientStorage", 507},
    ErrorRow{ServiceError::tooLarge, "tooLarge", 413},
    ErrorRow{ServiceError::hashMismatch, "hashMismatch", 422},
    ErrorRow{ServiceError::uploadOffset, "uploadOffset", 409},
    ErrorRow{ServiceError::rateLimited, "rateLimited", 429},
    ErrorRow{ServiceError::unavailable, "unavailable", 503},
    ErrorRow{ServiceError::storageFailure, "storageFailure", 500},
    // A service that is busy or cannot be reached says so as unavailable.
    ErrorRow{ServiceError::timeout, "unavailable", 503},
    ErrorRow{ServiceError::noConnection, "unavailable", 503},
};

// Linear scan in which the first row holding the error wins, so timeout and noConnection both
// report "unavailable" with 503.
const ErrorRow& rowOf(ServiceError error) {
    for (const ErrorRow& row : errorTable)
        if (row.error == error) return row;
    // A value that no row holds gets the last row, the noConnection one.
    return errorTable.back();
}

// The default error for a status when the body names no known code. Only the listed statuses map
// to specific errors; any other status of 500 or above becomes storageFailure, and everything
// else, including 400 and 422, becomes invalidRequest. For example 502 gives storageFailure and
// 431 gives tooLarge.
ServiceError errorOfStatus(int status) {
    switch (status) {
    case 401: return ServiceError::invalidSession;
    case 403: return ServiceError::readOnly;
    case 404: return ServiceError::notFound;
    case 409: return ServiceError::exists;
    case 412: return ServiceError::revisionMismatch;
    case 413: case 431: return ServiceError::tooLarge;
    case 429: return ServiceError::rateLimited;
    case 503: return ServiceError::unavailable;
    case 507: return ServiceError::insufficientStorage;
    default: return status >= 500 ? ServiceError::storageFailure : ServiceError::invalidRequest;
    }
}

// The RFC 3986 unreserved set; only these bytes pass through percentEncode unescaped.
bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The value of one hex digit in either case, or -1 so that percentDecode can refuse a malformed
// escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fields that must be there, of their kind.
std::optional<QString> stringField(const QJsonObject& json, const char* name) {
    // Gives nothing for an absent key and for a value of another JSON kind, so a number or null in
    // a string field counts as missing.
    const QJsonValue value = json.value(QLatin1StringView(name));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}
// Reads a JSON number as a 64-bit integer. Whole values that Qt holds as qint64 come back exactly;
// a double is taken only when it is finite, whole and within 9.0e18 of zero, so the cast below
// cannot overflow. For example 3.0 gives 3, while 2.5, 1e19 or a string give nothing.
std::optional<std::int64_t> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return std::int64_t(d);
}
// The same reading as integerOf, for the value under name; an absent key gives nothing.
std::optional<std::int64_t> integerField(const QJsonObject& json, const char* name) { return integerOf(json.value(QLatin1StringView(name))); }
// Only JSON true or false counts; 0, 1 or the string "true" give nothing.
std::optional<bool> boolField(const QJsonObject& json, const char* name) {
    const QJsonValue value = json.value(QLatin1StringView(name));
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}
// An array whose every element is a string; one element of another kind fails the whole field,
// while an empty array gives an empty list.
std::optional<QStringList> stringsField(const QJsonObject& json, const char* name) {
    const QJsonValue value = json.value(QLatin1StringView(name));
    if (!value.isArray()) return std::nullopt;
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        strings << item.toString();
    }
    return strings;
}

// Counts go out as signed 64-bit numbers, the range integerOf reads back.
QJsonObject encodeAmounts(const ServiceBackupAmounts& a) {
    return {{key("contacts"), qint64(a.contacts)},
            {key("calendars"), qint64(a.calendars)},
            {key("images"), qint64(a.images)},
            {key("videos"), qint64(a.videos)}};
}
// Missing, non-integer and negative counts all become 0, so malformed amounts never refuse the
// record that holds them.
ServiceBackupAmounts decodeAmounts(const QJsonObject& json) {
    ServiceBackupAmounts a;
    a.contacts = std::uint64_t(std::max<std::int64_t>(0, integerField(json, "contacts").value_or(0)));
    a.calendars = std::uint64_t(std::max<std::int64_t>(0, integerField(json, "calendars").value_or(0)));
    a.images = std::uint64_t(std::max<std::int64_t>(0, integerField(json, "images").value_or(0)));
    a.videos = std::uint64_t(std::max<std::int64_t>(0, integerField(json, "videos").value_or(0)));
    return a;
}

// Decodes an array of objects with decode; an element that is not an object or that decode refuses
// fails the whole list, so callers never see a partial list.
template <typename T, typename Decode>
std::optional<std::vector<T>> decodeList(const QJsonArray& json, Decode decode) {
    std::vector<T> list;
    for (const QJsonValue& value : json) {
        if (!value.isObject()) return std::nullopt;
        auto item = decode(value.toObject());
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
    }
    return list;
}

}  // namespace

// ---- user paths

namespace {
// Most paths are plain ASCII and fine, and one pass without splitting or converting them tells;
// anything else is told by the whole check, with its reason.
bool plainlyFine(const QString& path) {
    // Measured in UTF-16 units. UTF-8 never takes fewer bytes than UTF-16 takes units, so a path
    // over the limit here is over it in bytes too, and the full check refuses it as well.
    if (path.size() > maximumPathBytes) return false;
    const QChar* const text = path.constData();
    const qsizetype size = path.size();
    qsizetype start = 0;
    // Runs one step past the end, treating the end as a '/' so that the last component is measured
    // and checked like the others.
    for (qsizetype i = 0; i <= size; ++i) {
        const char16_t c = i < size ? text[i].unicode() : u'/';
        // NUL, non-ASCII and '%' hand the path to the full check, which decides whether they
        // matter; with these excluded, each character is one UTF-8 byte, so the lengths below
        // equal byte counts.
        if (c == 0 || c >= 0x80 || c == u'%') return false;
        if (c != u'/') continue;
        const qsizetype length = i - start;
        // An empty component comes from a leading, doubled or trailing slash: in "a//b" the '/' at
        // index 2 arrives with start at 2, giving length 0.
        if (length == 0 || length > maximumNameBytes) return false;
        // Refuses components that are exactly "." or ".."; names such as ".x" or "..." pass.
        if (text[start] == u'.' && (length == 1 || (length == 2 && text[start + 1] == u'.'))) return false;
        start = i + 1;
    }
    return true;
}
}  // namespace

// Gives nothing when the path is acceptable and a sentence saying why otherwise. The empty path is
// accepted and stands for the top of the tree, as childPath and parentPath use it. The fast pass
// settles most paths; what it declines is checked rule by rule, so a path declined only for
// non-ASCII characters or a '%' can still be accepted.
std::optional<QString> checkUserPath(const QString& path) {
    if (path.isEmpty() || plainlyFine(path)) return std::nullopt;
    if (path.contains(QChar(0))) return QStringLiteral("A path may not contain a NUL character.");
    if (path.startsWith(u'/')) return QStringLiteral("A path is relative to the tree: it may not start with \"/\".");
    // Measured in UTF-8 bytes, the form the path takes on the wire, not in UTF-16 units.
    if (path.toUtf8().size() > maximumPathBytes)
        return QStringLiteral("A path has at most %1 bytes.").arg(maximumPathBytes);
    // split keeps empty parts, so "a/" yields "a" and "" and fails on the empty component.
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty()) return QStringLiteral("A path may not have empty components.");
        if (part == QStringLiteral(".") || part == QStringLiteral(".."))
            return QStringLiteral("A path may not have \".\" or \"..\" components.");
        // Catches "%2F" and "%5C" in any case, which percentDecode would turn into '/' or a
        // backslash inside a single name.
        if (part.contains(QStringLiteral("%2f"), Qt::CaseInsensitive) || part.contains(QStringLiteral("%5c"), Qt::CaseInsensitive))
            return QStringLiteral("A path may not hold an encoded slash.");
        if (part.toUtf8().size() > maximumNameBytes)
            return QStringLiteral("A name has at most %1 bytes.").arg(maximumNameBytes);
    }
    return std::nullopt;
}

// An empty parent is the top of the tree: childPath("", "a") is "a" and childPath("a", "b") is
// "a/b".
QString childPath(const QString& parent, const QString& name) { return parent.isEmpty() ? name : parent + u'/' + name; }

// "a/b/c" gives "a/b"; a top-level "a" gives the empty path.
QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// With no slash, lastIndexOf gives -1, so the whole path is the name: "a/b" gives "b" and "a"
// gives "a".
QString fileName(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// ---- query strings and form bodies

QByteArray percentEncode(const QString& text) {
    // Uppercase hex digits, indexed by each half of the byte.
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // The unescaped size is a lower bound; each escaped byte adds two more.
    out.reserve(utf8.size());
    for (char c : utf8) {
        // Works on UTF-8 bytes, so a non-ASCII character becomes one escape per byte. Example: "a
        // b" becomes "a%20b"; '+' and '/' are escaped too.
        if (isUnreserved(c)) {
            out += c;
        } else {
            const auto u = static_cast<unsigned char>(c);
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 15];
        }
    }
    return out;
}

// Undoes percentEncode and, with plusIsSpace, also form encoding's '+'. Escapes are gathered as
// raw bytes and only the whole result is decoded as UTF-8, so a character spread over several
// escapes comes out whole. Example: "a+b%21" gives "a b!" with plusIsSpace and "a+b!" without it.
std::optional<QString> percentDecode(QByteArrayView encoded, bool plusIsSpace) {
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            // A '%' needs two more bytes, so "%4" at the end fails instead of reading past the
            // input.
            if (i + 2 >= encoded.size()) return std::nullopt;
            const int high = hexValue(encoded[i + 1]);
            const int low = hexValue(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes += char(high * 16 + low);
            // Skips the two digits just consumed.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            bytes += ' ';
        } else {
            bytes += c;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Bytes that are not valid UTF-8 refuse the whole value rather than being replaced.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Writes name=value pairs joined by '&' in the list's order, both sides percent-encoded; an empty
// list gives an empty body. Example: ("a","1") and ("b","x y") give "a=1&b=x%20y".
QByteArray encodeQuery(const QList<QPair<QString, QString>>& items) {
    QByteArray out;
    for (const auto& [name, value] : items) {
        if (!out.isEmpty()) out += '&';
        out += percentEncode(name) + '=' + percentEncode(value);
    }
    return out;
}

// Splits on '&' before decoding, so an encoded "%26" stays inside its value. Any malformed escape
// or invalid UTF-8 refuses the whole query.
std::optional<QMap<QString, QString>> decodeQuery(QByteArrayView query, bool plusIsSpace) {
    QMap<QString, QString> items;
    for (const QByteArray& part : query.toByteArray().split('&')) {
        // Empty parts, as in "a=1&&b=2" or after a trailing '&', are skipped.
        if (part.isEmpty()) continue;
        const qsizetype equals = part.indexOf('=');
        const auto name = percentDecode(equals < 0 ? part : part.left(equals), plusIsSpace);
        // A part without '=' is a name with an empty value: "flag" gives flag with "".
        const auto value = percentDecode(equals < 0 ? QByteArray() : part.mid(equals + 1), plusIsSpace);
        if (!name || !value) return std::nullopt;
        // On a repeated name the first value is kept: "a=1&a=2" gives a with "1".
        if (!items.contains(*name)) items.insert(*name, *value);
    }
    return items;
}

// ---- revisions in headers

QByteArray ifMatch(const QString& revision) { return '"' + revision.toUtf8() + '"'; }

// Reads a revision from an If-Match header: surrounding space is trimmed and a weak "W/" prefix
// and one pair of quotes are dropped, so W/"abc" gives abc. An empty value or "*" names no
// particular revision and gives nothing. The text is not otherwise checked.
std::optional<QString> revisionOfIfMatch(QByteArrayView header) {
    QByteArray value = header.toByteArray().trimmed();
    if (value.startsWith("W/")) value = value.mid(2);
    // size >= 2 keeps a lone '"' from counting as both the opening and the closing quote.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
    if (value.isEmpty() || value == "*") return std::nullopt;
    return QString::fromUtf8(value);
}

// Writes "bytes first-last/size" with last inclusive: the first 100 bytes of a 1000-byte file are
// "bytes 0-99/1000".
QByteArray contentRange(std::int64_t first, std::int64_t last, std::int64_t size) {
    return "bytes " + QByteArray::number(qint64(first)) + '-' + QByteArray::number(qint64(last)) + '/' +
           QByteArray::number(qint64(size));
}

std::optional<ContentRange> parseContentRange(QByteArrayView header) {
    const QByteArray value = header.toByteArray().trimmed();
    if (!value.startsWith("bytes ")) return std::nullopt;
    const QByteArray rest = value.mid(6);
    const qsizetype dash = rest.indexOf('-');
    const qsizetype slash = rest.indexOf('/');
    if (dash <= 0 || slash <= dash + 1) return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    ContentRange range;
    range.first = rest.left(dash).toLongLong(&ok1);
    range.last = rest.mid(dash + 1, slash - dash - 1).toLongLong(&ok2);
    range.size = rest.mid(slash + 1).toLongLong(&ok3);
    // The range must lie within the file: first not negative, last not before first, and size
    // beyond last. "bytes 5-4/10" and "bytes 0-10/10" fail, "bytes 0-9/10" passes.
    if (!ok1 || !ok2 || !ok3 || range.first < 0 || range.last < range.first || range.size <= range.last) return std::nullopt;
    return range;
}

// ---- errors

QString errorCode(ServiceError error) { return QString::fromLatin1(rowOf(error).code); }
// The status of the error's first row, so timeout gives 503.
int httpStatus(ServiceError error) { return rowOf(error).status; }

// Maps a wire code back by exact, case-sensitive match; "unavailable" gives
// ServiceError::unavailable, never timeout or noConnection. An unknown code gives nothing, so each
// caller picks its own default.
std::optional<ServiceError> errorOfCode(const QString& code) {
    for (const ErrorRow& row : errorTable)
        if (code == QLatin1String(row.code)) return row.error;
    return std::nullopt;
}

// Writes the error's code and message, adding "offset" only when set; decodeError reads the same
// three fields back.
QByteArray encodeError(const Error& error) {
    QJsonObject json{{key("error"), errorCode(error.failure.error)}, {key("message"), error.failure.message}};
    if (error.offset) json[key("offset")] = qint64(*error.offset);
    return toBytes(json);
}

// The status picks a default error and a generic message; a JSON body may then replace the error
// with a known code, replace the message with a non-empty one and supply an offset. Example:
// status 409 with {"error":"notEmpty"} gives notEmpty rather than the exists that 409 alone gives,
// and an unknown code keeps exists.
Error decodeError(int status, const QByteArray& body, QByteArrayView retryAfter) {
    Error error;
    error.failure.error = errorOfStatus(status);
    error.failure.message = QStringLiteral("The service answered with status %1.").arg(status);
    // A body that is not a JSON object leaves the status's defaults in place.
    if (const auto json = objectOf(body)) {
        if (const auto code = stringField(*json, "error"))
            if (const auto known = errorOfCode(*code)) error.failure.error = *known;
        if (const auto message = stringField(*json, "message"); message && !message->isEmpty()) error.failure.message = *message;
        // An offset that is absent or not an integer leaves offset empty.
        error.offset = integerField(*json, "offset");
    }
    bool ok = false;
    // Retry-After is read only as whole seconds; the HTTP-date form and negative numbers leave
    // retryAfterSeconds unset.
    const int seconds = retryAfter.toByteArray().trimmed().toInt(&ok);
    if (ok && seconds >= 0) error.retryAfterSeconds = seconds;
    return error;
}

// ---- dates

QString encodeDate(const QDateTime& date) { return date.toUTC().toString(Qt::ISODateWithMs); }

// Accepts only a string in Qt's ISO 8601 form with milliseconds allowed, converted to UTC, the
// zone encodeDate writes in.
std::optional<QDateTime> decodeDate(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date.toUTC();
}

// ---- OAuth2

QJsonObject encode(const TokenResponse& t) {
    // expires_in goes out as a 64-bit integer, as integerField reads it.
    return {{key("access_token"), t.accessToken},
            {key("token_type"), t.tokenType},
            {key("expires_in"), qint64(t.expiresIn)},
            {key("refresh_token"), t.refreshToken},
            {key("scope"), t.scope}};
}

// Needs a non-empty access_token, an integer expires_in and a refresh_token string, which may be
// empty. token_type and scope are optional and keep TokenResponse's own defaults when missing or
// not strings.
std::optional<TokenResponse> decodeTokenResponse(const QJsonObject& json) {
    const auto access = stringField(json, "access_token");
    const auto expires = integerField(json, "expires_in");
    const auto refresh = stringField(json, "refresh_token");
    if (!access || access->isEmpty() || !expires || !refresh) return std::nullopt;
    TokenResponse t;
    t.accessToken = *access;
    t.tokenType = stringField(json, "token_type").value_or(t.tokenType);
    t.expiresIn = *expires;
    t.refreshToken = *refresh;
    t.scope = stringField(json, "scope").value_or(t.scope);
    return t;
}

QJsonObject encode(const TokenInfo& i) {
    return {{key("userName"), i.userName}, {key("accountId"), i.accountId}, {key("expires_in"), qint64(i.expiresIn)}, {key("scope"), i.scope}};
}

// userName, accountId and an integer expires_in are required; a missing scope falls back to scope,
// read as Latin-1.
std::optional<TokenInfo> decodeTokenInfo(const QJsonObject& json) {
    const auto user = stringField(json, "userName");
    const auto id = stringField(json, "accountId");
    const auto expires = integerField(json, "expires_in");
    if (!user || !id || !expires) return std::nullopt;
    TokenInfo info{*user, *id, *expires, stringField(json, "scope").value_or(QString::fromLatin1(scope))};
    return info;
}

// ---- account

QJsonObject encode(const ServiceFeatures& f) {
    // Only settings that are known are written, so an unknown one is absent rather than false.
    QJsonObject json;
    if (f.backupEnabled) json[key("backupEnabled")] = *f.backupEnabled;
    if (f.encryptionEnabled) json[key("encryptionEnabled")] = *f.encryptionEnabled;
    if (f.sharing)
        json[key("sharing")] = QJsonObject{{key("directorySharing"), f.sharing->directorySharing},
                                           {key("fileSharing"), f.sharing->fileSharing},
                                           {key("shareEmailViaBackend"), f.sharing->shareEmailViaBackend}};
    return json;
}

// Missing or non-boolean flags stay unset. A sharing object yields Sharing with each absent flag
// false; a sharing value of any other kind leaves sharing unset.
ServiceFeatures decodeFeatures(const QJsonObject& json) {
    ServiceFeatures f;
    f.backupEnabled = boolField(json, "backupEnabled");
    f.encryptionEnabled = boolField(json, "encryptionEnabled");
    const QJsonValue sharing = json.value(key("sharing"));
    if (sharing.isObject()) {
        const QJsonObject s = sharing.toObject();
        f.sharing = ServiceFeatures::Sharing{boolField(s, "directorySharing").value_or(false),
                                             boolField(s, "fileSharing").value_or(false),
                                             boolField(s, "shareEmailViaBackend").value_or(false)};
    }
    return f;
}

QJsonObject encode(const ServiceAccount& a) {
    // Writes only whether the account has a crypto key, never the key itself; that travels through
    // encodeStoredCryptoKey.
    return {{key("userName"), a.userName},
            {key("accountId"), a.accountId},
            {key("mailAddress"), a.mailAddress},
            {key("created"), encodeDate(a.created)},
            {key("quotaOverall"), qint64(a.quotaOverall)},
            {key("features"), encode(a.features)},
            {key("hasCryptoKey"), !a.cryptoKey.isEmpty()}};
}

// userName, accountId, a valid created date and an integer quotaOverall are required. The key is
// not part of this object, so the result reports hasCryptoKey beside the account and
// account.cryptoKey is not set here.
std::optional<AccountInfo> decodeAccount(const QJsonObject& json) {
    const auto user = stringField(json, "userName");
    const auto id = stringField(json, "accountId");
    const auto created = decodeDate(json.value(key("created")));
    const auto quota = integerField(json, "quotaOverall");
    if (!user || !id || !created || !quota) return std::nullopt;
    AccountInfo info;
    info.account.userName = *user;
    info.account.accountId = *id;
    info.account.mailAddress = stringField(json, "mailAddress").value_or(QString());
    info.account.created = *created;
    info.account.quotaOverall = *quota;
    // A missing or non-object features value reads as an empty object, so every feature stays
    // unset.
    info.account.features = decodeFeatures(json.value(key("features")).toObject());
    info.hasCryptoKey = boolField(json, "hasCryptoKey").value_or(false);
    return info;
}

QJsonObject encode(const NewAccount& a) {
    return {{key("userName"), a.userName}, {key("mailAddress"), a.mailAddress}, {key("password"), a.password}};
}

// All three fields must be strings; their contents are not checked here.
std::optional<NewAccount> decodeNewAccount(const QJsonObject& json) {
    const auto user = stringField(json, "userName");
    const auto mail = stringField(json, "mailAddress");
    const auto password = stringField(json, "password");
    if (!user || !mail || !password) return std::nullopt;
    return NewAccount{*user, *mail, *password};
}

QJsonObject encode(const ServiceQuota& q) {
    return {{key("overall"), qint64(q.overall)}, {key("used"), qint64(q.used)}, {key("free"), qint64(q.free)}};
}

// All three are required integers; they are not checked against each other.
std::optional<ServiceQuota> decodeQuota(const QJsonObject& json) {
    const auto overall = integerField(json, "overall");
    const auto used = integerField(json, "used");
    const auto free = integerField(json, "free");
    if (!overall || !used || !free) return std::nullopt;
    return ServiceQuota{*overall, *used, *free};
}

QJsonObject encode(const ChunkSizes& s) {
    return {{key("chunkSize"), qint64(s.chunkSize)},
            {key("minimumChunkSize"), qint64(s.minimumChunkSize)},
            {key("maximumChunkSize"), qint64(s.maximumChunkSize)}};
}

// chunkSize must be a positive integer. A missing minimum becomes the type's default
// minimumChunkSize capped at chunkSize, and a missing maximum the default maximumChunkSize raised
// to at least chunkSize; values the body gives are taken as they are.
std::optional<ChunkSizes> decodeChunkSizes(const QJsonObject& json) {
    const auto size = integerField(json, "chunkSize");
    if (!size || *size <= 0) return std::nullopt;
    ChunkSizes s;
    s.chunkSize = *size;
    s.minimumChunkSize = integerField(json, "minimumChunkSize").value_or(std::min(s.chunkSize, s.minimumChunkSize));
    s.maximumChunkSize = integerField(json, "maximumChunkSize").value_or(std::max(s.chunkSize, s.maximumChunkSize));
    return s;
}

// ---- files

QString typeName(ServiceEntry::Type type) {
    switch (type) {
    case ServiceEntry::Type::file: return QStringLiteral("file");
    case ServiceEntry::Type::folder: return QStringLiteral("folder");
    case ServiceEntry::Type::other: return QStringLiteral("other");
    }
    // Reached only for a value outside the three enumerators, which is written as "other" too.
    return QStringLiteral("other");
}

namespace {

// An entry's fields as the wire names them: one list for its JSON object and for a batch's head.
template <typename Visit>
void forEachField(const ServiceEntry& e, Visit&& visit) {
    // The single list of names and order for encode(ServiceEntry), entry lines and batch outcomes,
    // so the QJsonObject form and the hand-written lines carry the same fields.
    visit("path", e.path);
    visit("type", typeName(e.type));
    // Unsigned fields go out as signed 64-bit values; decoders cast inode back to unsigned, so its
    // bits come back unchanged.
    visit("size", std::int64_t(e.size));
    visit("mtime", std::int64_t(e.mtimeNs));
    visit("inode", std::int64_t(e.inode));
    visit("mode", std::int64_t(e.mode));
    visit("rev", e.revision());
}

// A line of JSON written straight, as QJsonDocument would read it back, without a document's
// allocations per field: tree listings and batch heads carry one object per file. Fields are
// strings, integers (exact to 64 bits), booleans or null.
class JsonLine {
public:
    // reserve is an estimate of the final size to avoid regrowth; the line still grows past it if
    // needed.
    explicit JsonLine(qsizetype reserve) { line_.reserve(reserve); }
    // Writes "name":"value"; the name is written as given, unescaped, so it must be plain ASCII
    // without quotes or backslashes.
    void text(const char* name, QStringView value) {
        fieldName(name);
        appendString(value);
    }
    void number(const char* name, std::int64_t value) {
        fieldName(name);
        appendNumber(value);
    }
    // An absent optional becomes JSON null, which the batch decoders read as no revision.
    void optionalText(const char* name, const std::optional<QString>& value) {
        if (value) return text(name, *value);
        fieldName(name);
        line_ += "null";
    }
    void boolean(const char* name, bool value) {
        fieldName(name);
        line_ += value ? "true" : "false";
    }
    // A field of any kind the wire's field lists hold.
    void field(const char* name, const QString& value) { text(name, value); }
    // These overloads let one generic visitor in forEachField write each value as the matching
    // JSON kind.
    void field(const char* name, std::int64_t value) { number(name, value); }
    void field(const char* name, const std::optional<QString>& value) { optionalText(name, value); }
    // Starts an object; its first field writes no leading comma.
    void beginObject() {
        line_ += '{';
        firstField_ = true;
    }
    // Opens a nested object as the value of field name, comma included when needed.
    void beginObject(const char* name) {
        fieldName(name);
        beginObject();
    }
    // Marks the enclosing object as having content, so a field written after the nested object
    // gets its comma.
    void endObject() {
        line_ += '}';
        firstField_ = false;
    }
    // Appends the final byte ('\n', '}' or ']') and moves the buffer out; it is callable only on
    // an rvalue, so the writer cannot be used afterwards.
    QByteArray finish(char last) && {
        line_ += last;
        return std::move(line_);
    }

protected:
    // Decimal digits through to_chars, which needs no locale and allocates nothing; 24 bytes cover
    // the 20 characters of the most negative int64.
    void appendNumber(std::int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
        line_.append(digits, end - digits);
    }
    // Puts a comma before every field except the first of the current object.
    void fieldName(const char* name) {
        if (!firstField_) line_ += ',';
        firstField_ = false;
        line_ += '"';
        line_ += name;
        line_ += "\":";
    }
    // UTF-8 with JSON's escapes; a lone surrogate as \uXXXX, as QJsonDocument writes it.
    void appendString(QStringView text) {
        static constexpr char hex[] = "0123456789abcdef";
        const auto escaped = [&](char32_t c) {
            line_ += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) line_ += hex[(c >> shift) & 0xf];
        };
        line_ += '"';
        // Walks UTF-16 units, pairing surrogates as it goes.
        const char16_t* p = text.utf16();
        const char16_t* const end = p + text.size();
        while (p < end) {
            char32_t c = *p++;
            // ASCII is written as itself except the quote, the backslash and control characters
            // below 0x20; '/' and DEL are not escaped.
            if (c < 0x80) {
                switch (c) {
                case '"': line_ += "\\\""; break;
                case '\\': line_ += "\\\\"; break;
                case '\b': line_ += "\\b"; break;
                case '\f': line_ += "\\f"; break;
                case '\n': line_ += "\\n"; break;
                case '\r': line_ += "\\r"; break;
                case '\t': line_ += "\\t"; break;
                default:
                    if (c < 0x20) escaped(c);
                    else line_ += char(c);
                }
                continue;
            }
            // A high surrogate followed by a low one is one code point above 0xFFFF, which takes
            // four UTF-8 bytes.
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                c = QChar::surrogateToUcs4(char16_t(c), *p++);
            } else if (QChar::isSurrogate(c)) {
                // A surrogate without its partner has no UTF-8 form, so it is written as an escape
                // instead of as bytes.
                escaped(c);
                continue;
            }
            // Below 0x800 two bytes: é (U+00E9) gives 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
            if (c < 0x800) {
                line_ += char(0xc0 | (c >> 6));
            } else {
                // Up to 0xFFFF three bytes with lead 0xE0; above that four bytes with lead 0xF0
                // and then a byte for bits 12 to 17.
                if (c < 0x10000) {
                    line_ += char(0xe0 | (c >> 12));
                } else {
                    line_ += char(0xf0 | (c >> 18));
                    line_ += char(0x80 | ((c >> 12) & 0x3f));
                }
                line_ += char(0x80 | ((c >> 6) & 0x3f));
            }
            // The final byte always carries the low six bits.
            line_ += char(0x80 | (c & 0x3f));
        }
        line_ += '"';
    }

    // The line being built; subclasses write into it directly.
    QByteArray line_;
    // True until the current object has a field; fieldName reads it to decide on a comma.
    bool firstField_ = true;
};

}  // namespace

// The visitor inserts integers as qint64 and strings as they are; QJsonObject orders keys itself,
// so the visiting order does not matter here.
QJsonObject encode(const ServiceEntry& e) {
    QJsonObject json;
    forEachField(e, [&json](const char* name, const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::int64_t>)
            json.insert(QLatin1StringView(name), qint64(value));
        else
            json.insert(QLatin1StringView(name), value);
    });
    return json;
}

// The slow reading of an entry, used where FlatReader declines. path, type, size, mtime and inode
// are required, mode defaults to 0 and rev is optional.
std::optional<ServiceEntry> decodeEntry(const QJsonObject& json) {
    const auto path = stringField(json, "path");
    const auto type = stringField(json, "type");
    const auto size = integerField(json, "size");
    const auto mtime = integerField(json, "mtime");
    const auto inode = integerField(json, "inode");
    if (!path || !type || !size || !mtime || !inode) return std::nullopt;
    ServiceEntry e;
    e.path = *path;
    // Any type text other than "file" or "folder" reads as other rather than failing.
    if (*type == QStringLiteral("file")) e.type = ServiceEntry::Type::file;
    else if (*type == QStringLiteral("folder")) e.type = ServiceEntry::Type::folder;
    else e.type = ServiceEntry::Type::other;
    e.size = *size;
    e.mtimeNs = *mtime;
    e.inode = std::uint64_t(*inode);
    e.mode = std::uint32_t(integerField(json, "mode").value_or(0));
    // The revision is made of the other fields; one that disagrees was not made by this contract.
    if (const auto rev = stringField(json, "rev"); rev && *rev != e.revision()) return std::nullopt;
    return e;
}

// Rebuilds a file entry from a path and a revision text alone. The text must split on '-' into
// exactly three parts read as inode, size and mtime, size must not be negative, and the entry's
// own revision must reproduce the text exactly, so only the spelling revision() itself produces is
// accepted. mode keeps its default.
std::optional<ServiceEntry> fileEntryOfRevision(const QString& path, const QString& revision) {
    const QStringList parts = revision.split(u'-');
    if (parts.size() != 3) return std::nullopt;
    bool okInode = false, okSize = false, okTime = false;
    ServiceEntry entry;
    entry.path = path;
    entry.type = ServiceEntry::Type::file;
    entry.inode = parts[0].toULongLong(&okInode);
    entry.size = parts[1].toLongLong(&okSize);
    entry.mtimeNs = parts[2].toLongLong(&okTime);
    if (!okInode || !okSize || !okTime || entry.size < 0 || entry.revision() != revision) return std::nullopt;
    return entry;
}

QJsonObject encodePathBody(const QString& path) { return {{key("path"), path}}; }
QJsonObject encodeRecipients(const QStringList& addresses) { return {{key("recipients"), QJsonArray::fromStringList(addresses)}}; }
QJsonObject encodeCryptoKey(const QString& k, const QString& password) { return {{key("key"), k}, {key("password"), password}}; }

QByteArray encodeEntryLine(const ServiceEntry& entry) {
    // Three bytes per UTF-16 unit is the most UTF-8 needs for the path; 128 more cover the other
    // fields.
    JsonLine line(qsizetype(entry.path.size()) * 3 + 128);
    line.beginObject();
    forEachField(entry, [&line](const char* name, const auto& value) { line.field(name, value); });
    line.endObject();
    // Entry lines end with '\n' so that a listing is one object per line.
    return std::move(line).finish('\n');
}

namespace {

// One field of a flat JSON object, read in place: a string's bytes between its quotes, an
// integer, or null.
struct FlatField {
    // The name's bytes as they appear between its quotes.
    QByteArrayView name;
    // For a string, its bytes between the quotes, which equal its UTF-8 value because escapes are
    // refused.
    QByteArrayView text;  // or the whole of a flat object, braces included, when `nested`
    // Set only for an integer value.
    std::optional<std::int64_t> number;
    // Set only for a literal null.
    bool null = false;
    // Set when the value was a flat object, which happens only when the reader allows nesting.
    bool nested = false;
};

// JSON's four whitespace characters; anything else ends the fast path at that point.
bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads flat JSON objects in place. Every call answers false also when what it reads would be
// read differently by QJsonDocument or is not read here (escapes, control characters, fractions,
// exponents, leading zeros, numbers past 64 bits, true and false, nesting): the caller then reads
// it the slow way, which decides.
class FlatReader {
public:
    // With `nesting`, a field's value may itself be a flat object.
    explicit FlatReader(QByteArrayView bytes, bool nesting = false)
        : p_(bytes.data()), end_(bytes.data() + bytes.size()), nesting_(nesting) {}

    // Calls `each` for every field of the object that comes next, until it says no.
    template <typename Each>
    bool object(Each&& each) {
        if (!take('{')) return false;
        // "{}" is a complete object with no fields and no callback.
        if (take('}')) return true;
        do {
            FlatField field;
            skip();
            // Names follow the same string rules as values: no escapes, no control characters.
            if (!string(field.name) || !take(':')) return false;
            skip();
            // The value's kind is chosen by its first byte: a quote for a string, '{' for a nested
            // object when allowed, "null", and otherwise a number.
            if (p_ < end_ && *p_ == '"') {
                if (!string(field.text)) return false;
            } else if (nesting_ && p_ < end_ && *p_ == '{') {
                const char* const start = p_;
                // Nesting is switched off while the inner object is read, so objects nest at most
                // one level; the inner fields are only checked for form and the caller re-reads
                // them from text.
                nesting_ = false;
                const bool flat = object(AnyField{});
                nesting_ = true;
                if (!flat) return false;
                // text spans from '{' to just past '}', so it can be handed whole to another
                // reader.
                field.text = QByteArrayView(start, p_ - start);
                field.nested = true;
            } else if (end_ - p_ >= 4 && QByteArrayView(p_, 4) == "null") {
                p_ += 4;
                field.null = true;
            } else if (!number(field.number)) {
                return false;
            }
            // each can refuse a field, which fails the whole read and sends the caller to the slow
            // path.
            if (!each(field)) return false;
        } while (take(','));
        // After the last field only '}' may follow; a trailing comma fails because the loop then
        // wants another name.
        return take('}');
    }
    // Skips whitespace, then consumes c only if it is next.
    bool take(char c) {
        skip();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    // True when only whitespace is left.
    bool atEnd() {
        skip();
        return p_ == end_;
    }

private:
    // Accepts every field, for an inner object that is only checked for form.
    struct AnyField {
        bool operator()(const FlatField&) const { return true; }
    };
    void skip() {
        while (p_ < end_ && isJsonSpace(*p_)) ++p_;
    }
    // Takes a string without escapes or control characters, so its bytes are exactly its UTF-8
    // value; an unterminated string fails.
    bool string(QByteArrayView& out) {
        if (p_ == end_ || *p_ != '"') return false;
        const char* const start = ++p_;
        for (; p_ < end_ && *p_ != '"'; ++p_)
            if (*p_ == '\\' || uchar(*p_) < 0x20) return false;
        if (p_ == end_) return false;
        // The view excludes both quotes, and the position moves past the closing one.
        out = QByteArrayView(start, p_++ - start);
        return true;
    }
    // Takes a base-10 integer token; anything else makes the read fail.
    bool number(std::optional<std::int64_t>& out) {
        const char* const digits = p_ < end_ && *p_ == '-' ? p_ + 1 : p_;
        // A leading zero followed by a digit, as in 01 or -007, is not JSON and is refused; a lone
        // 0 passes.
        if (end_ - digits > 1 && digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9') return false;
        std::int64_t value = 0;
        // from_chars accepts a leading '-' but not '+', and reports overflow beyond int64, so such
        // numbers go the slow way.
        const auto [next, error] = std::from_chars(p_, end_, value);
        // A fraction or exponent after the digits means the value is not an integer token; 1.0 and
        // 1e3 are refused even though they are whole.
        if (error != std::errc() || (next < end_ && (*next == '.' || *next == 'e' || *next == 'E'))) return false;
        p_ = next;
        out = value;
        return true;
    }

    // The read position, which only moves forward.
    const char* p_;
    const char* end_;
    // Whether a field's value may be a flat object; object() clears it while reading an inner one.
    bool nesting_;
};

// The one flat object `line` holds.
template <typename Each>
bool forEachFlatField(QByteArrayView line, Each&& each) {
    FlatReader reader(line);
    // Bytes after the object other than whitespace, such as a second object, make the line fail.
    return reader.object(each) && reader.atEnd();
}

// The array of flat objects `line` holds: `begin` before each object, then `each` for its fields.
template <typename Begin, typename Each>
bool forEachFlatObject(QByteArrayView line, Begin&& begin, Each&& each, bool nesting = false) {
    FlatReader reader(line, nesting);
    if (!reader.take('[')) return false;
    // "[]" is an array of no objects and calls neither begin nor each.
    if (!reader.take(']')) {
        do {
            // begin runs before each object so the caller can open a record for the fields that
            // follow, or refuse one more object.
            if (!begin() || !reader.object(each)) return false;
        } while (reader.take(','));
        if (!reader.take(']')) return false;
    }
    return reader.atEnd();
}

// An entry line read without building a document: the one allocation is the path's, where a
// document made a dozen temporaries around each path the sync records then kept. Nothing when
// the line is not of the plain form the service writes, or is not a valid entry: the slow way
// decides.
std::optional<ServiceEntry> readEntryInPlace(QByteArrayView line) {
    // Views into line, valid only while line is; only the path is copied out.
    QByteArrayView path, type, revision;
    std::optional<std::int64_t> size, mtime, inode, mode;
    bool hasRevision = false;
    // One bit per known field: path 1, type 2, size 4, mtime 8, inode 16, mode 32, rev 64. A
    // repeated field fails the fast read, leaving QJsonDocument to settle repeats.
    unsigned seen = 0;
    const bool read = forEachFlatField(line, [&](const FlatField& field) {
        const auto once = [&](unsigned bit) {
            const bool first = !(seen & bit);
            seen |= bit;
            return first;
        };
        // A string field, refused when its value is a number or null.
        const auto text = [&](unsigned bit, QByteArrayView& out) {
            out = field.text;
            return once(bit) && !field.number && !field.null;
        };
        // An integer field, refused when its value is not an integer.
        const auto integer = [&](unsigned bit, std::optional<std::int64_t>& out) {
            out = field.number;
            return once(bit) && field.number;
        };
        if (field.name == "path") return text(1, path);
        if (field.name == "type") return text(2, type);
        if (field.name == "size") return integer(4, size);
        if (field.name == "mtime") return integer(8, mtime);
        if (field.name == "inode") return integer(16, inode);
        if (field.name == "mode") return integer(32, mode);
        // hasRevision records that rev was present at all; its value must still pass as text.
        if (field.name == "rev") return hasRevision = true, text(64, revision);
        // Unknown fields are ignored, as decodeEntry ignores them.
        return true;
    });
    // path and type must be present as strings and size, mtime and inode as integers; mode and rev
    // may be absent.
    if (!read || !(seen & 1) || !(seen & 2) || !size || !mtime || !inode) return std::nullopt;
    ServiceEntry e;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    e.path = decoder(path);
    // Invalid UTF-8 in the path makes the fast read decline, and the slow path then decides.
    if (decoder.hasError()) return std::nullopt;
    // The type matches byte for byte; any other text reads as other, as in decodeEntry.
    e.type = type == "file" ? ServiceEntry::Type::file : type == "folder" ? ServiceEntry::Type::folder : ServiceEntry::Type::other;
    e.size = *size;
    e.mtimeNs = *mtime;
    e.inode = std::uint64_t(*inode);
    e.mode = std::uint32_t(mode.value_or(0));
    // writeRevision fills expected with the revision the entry's fields give and answers the end
    // of what it wrote.
    char expected[ServiceEntry::revisionRoom];
    // A rev that differs from what the fields make refuses the entry, as in decodeEntry.
    if (hasRevision && revision != QByteArrayView(expected, e.writeRevision(expected) - expected)) return std::nullopt;
    return e;
}

// A batch's outcomes read in place: each an entry ({"entry":{...}}) or a failure ({"error":...,
// "message":...}). Through QJsonDocument, the answers to an upload of 100,000 small files took
// 0.2 s of a thread. None when any item is of another form: QJsonDocument then decides.
std::optional<std::vector<ServiceResult<ServiceEntry>>> readBatchEntriesInPlace(QByteArrayView line) {
    // Views into line for one item's entry object, error code and message, with the bits of the
    // fields seen: entry 1, error 2, message 4.
    struct Item {
        QByteArrayView entry, error, message;
        unsigned seen = 0;
    };
    std::vector<Item> items;
    const bool read = forEachFlatObject(
        line,
        [&] {
            items.emplace_back();
            // Counting the new item, a head over maximumBatchItems fails here; the slow path
            // applies the same limit through unframed.
            return items.size() <= std::size_t(maximumBatchItems);
        },
        [&](const FlatField& field) {
            Item& item = items.back();
            const auto take = [&](unsigned bit, QByteArrayView& out, bool nested) {
                // Each key once and of the right kind: entry a nested object, error and message
                // strings.
                if ((item.seen & bit) || field.nested != nested || field.number || field.null) return false;
                item.seen |= bit;
                out = field.text;
                return true;
            };
            if (field.name == "entry") return take(1, item.entry, true);
            if (field.name == "error") return take(2, item.error, false);
            if (field.name == "message") return take(4, item.message, false);
            // Any other key sends the whole head to the slow path.
            return false;
        },
        true);
    if (!read) return std::nullopt;
    std::vector<ServiceResult<ServiceEntry>> outcomes;
    outcomes.reserve(items.size());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (const Item& item : items) {
        // An item with only entry is a success; its object is read again by readEntryInPlace, and
        // a decline there sends the whole batch the slow way.
        if (item.seen == 1) {
            auto entry = readEntryInPlace(item.entry);
            if (!entry) return std::nullopt;
            outcomes.emplace_back(std::move(*entry));
        } else if (item.seen == 2 || item.seen == 6) {
            const QString code = decoder(item.error);
            QString message = decoder(item.message);
            if (decoder.hasError()) return std::nullopt;
            // An unknown code becomes storageFailure, matching decodeOutcome; an absent message
            // decodes to empty text.
            outcomes.emplace_back(ServiceFailure{errorOfCode(code).value_or(ServiceError::storageFailure), std::move(message)});
        } else {
            return std::nullopt;
        }
    }
    return outcomes;
}

}  // namespace

std::optional<ServiceEntry> decodeEntryLine(QByteArrayView line) {
    // The in-place reading comes first; when it declines, the line is parsed as a JSON object and
    // decodeEntry decides.
    if (auto entry = readEntryInPlace(line)) return entry;
    const auto json = objectOf(line.toByteArray());
    if (!json) return std::nullopt;
    return decodeEntry(*json);
}

// A path's state as [kind, size, mtime, inode].
QJsonObject encode(const ServiceChanges& c) {
    // cursor, reset and paths are always written; states only when there are any.
    QJsonObject json{{key("cursor"), c.cursor}, {key("reset"), c.reset}, {key("paths"), QJsonArray::fromStringList(c.paths)}};
    if (c.states.empty()) return json;
    QJsonArray states;
    for (const ServicePathState& state : c.states)
        states.append(QJsonArray{int(state.kind), qint64(state.size), qint64(state.mtimeNs), qint64(state.inode)});
    json.insert(key("states"), states);
    return json;
}

namespace {

// The journal's answer written straight, as encode(ServiceChanges) would be written by
// QJsonDocument: an answer can name a hundred thousand paths, which as a QJsonObject cost the
// service more than looking at them.
class ChangesLine : public JsonLine {
public:
    // About 80 bytes are reserved per path. The object is left without its closing brace, which
    // finish adds.
    explicit ChangesLine(const ServiceChanges& c) : JsonLine(64 + qsizetype(c.paths.size()) * 80) {
        beginObject();
        text("cursor", c.cursor);
        // Keys come in sorted order, cursor, paths, reset, states, as a QJsonObject holds them.
        fieldName("paths");
        line_ += '[';
        for (qsizetype i = 0; i < c.paths.size(); ++i) {
            if (i) line_ += ',';
            appendString(c.paths[i]);
        }
        line_ += ']';
        // firstField_ is already false after cursor, so reset gets its comma.
        boolean("reset", c.reset);
        // With no states the object ends after reset, as encode leaves the key out.
        if (c.states.empty()) return;
        fieldName("states");
        line_ += '[';
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            const ServicePathState& state = c.states[i];
            line_ += i ? ",[" : "[";
            appendNumber(std::int64_t(state.kind));
            // Each state is [kind,size,mtime,inode], the order encode writes and decodeChanges
            // reads.
            for (const std::int64_t value : {state.size, state.mtimeNs, std::int64_t(state.inode)}) {
                line_ += ',';
                appendNumber(value);
            }
            line_ += ']';
        }
        line_ += ']';
    }
};

}  // namespace

// finish('}') closes the object the constructor left open; the line has no trailing newline.
QByteArray encodeChangesLine(const ServiceChanges& changes) { return std::move(ChangesLine(changes)).finish('}'); }

// cursor and paths are required; reset defaults to false.
std::optional<ServiceChanges> decodeChanges(const QJsonObject& json) {
    const auto cursor = stringField(json, "cursor");
    const auto paths = stringsField(json, "paths");
    if (!cursor || !paths) return std::nullopt;
    ServiceChanges changes{*cursor, boolField(json, "reset").value_or(false), *paths, {}};
    // States that do not make sense are not told: the caller then looks at every path itself.
    const QJsonArray states = json.value(key("states")).toArray();
    // States are matched to paths by position, so they are taken only with one per path; a missing
    // or differently sized array gives changes without states.
    if (states.size() != paths->size()) return changes;
    for (const QJsonValue& item : states) {
        const QJsonArray fields = item.toArray();
        // at() on a short array gives an undefined value, which integerOf refuses, so short states
        // fail here and long ones at the size check.
        const auto kind = integerOf(fields.at(0));
        const auto size = integerOf(fields.at(1));
        const auto mtime = integerOf(fields.at(2));
        const auto inode = integerOf(fields.at(3));
        // One unusable state drops all states instead of refusing the answer; kind must lie
        // between 0 and Kind::other.
        if (fields.size() != 4 || !kind || *kind < 0 || *kind > int(ServicePathState::Kind::other) || !size || !mtime ||
            !inode || *inode < 0) {
            changes.states.clear();
            return changes;
        }
        // The inode keeps only the bits of inodeMask.
        changes.states.push_back(
            ServicePathState{ServicePathState::Kind(*kind), *size, *mtime, std::uint64_t(*inode) & ServicePathState::inodeMask});
    }
    return changes;
}

QJsonObject encode(const MoveRequest& m) { return {{key("from"), m.from}, {key("to"), m.to}, {key("rev"), m.revision}}; }

// All three fields, rev included, must be strings.
std::optional<MoveRequest> decodeMoveRequest(const QJsonObject& json) {
    const auto from = stringField(json, "from");
    const auto to = stringField(json, "to");
    const auto rev = stringField(json, "rev");
    if (!from || !to || !rev) return std::nullopt;
    return MoveRequest{*from, *to, *rev};
}

namespace {

// An upload's fields as the wire names them: one list for its JSON object and for a batch's head.
template <typename Visit>
void forEachField(const UploadRequest& u, Visit&& visit) {
    // Alphabetical, as QJsonObject keeps keys, so the head line and encode(UploadRequest) list
    // fields alike.
    visit("mtime", u.mtimeNs);
    visit("path", u.path);
    visit("rev", u.revision);
    visit("sha256", u.sha256);
    visit("size", u.size);
}

}  // namespace

QJsonObject encode(const UploadRequest& u) {
    QJsonObject json;
    forEachField(u, [&json](const char* name, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // An optional revision becomes a string or null; integers go in as qint64 and strings as
        // they are.
        if constexpr (std::is_same_v<T, std::optional<QString>>)
            json.insert(QLatin1StringView(name), value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null));
        else if constexpr (std::is_same_v<T, std::int64_t>)
            json.insert(QLatin1StringView(name), qint64(value));
        else
            json.insert(QLatin1StringView(name), value);
    });
    return json;
}

namespace {

// An upload's fields as read, before they are checked; `revision` is none for null or absent.
struct UploadFields {
    std::optional<QString> path;
    std::optional<std::int64_t> size;
    std::optional<QString> sha256;
    std::optional<std::int64_t> mtime;
    // Absent and null both leave this empty; revisionValid tells them apart from a value of the
    // wrong kind.
    std::optional<QString> revision;
    bool revisionValid = true;  // a string, null or absent
};

// The checks both ways of reading share: path, sha256 and mtime present, size present and not
// negative, and rev not of a wrong kind.
std::optional<UploadRequest> uploadRequestOf(UploadFields f) {
    if (!f.path || !f.size || *f.size < 0 || !f.sha256 || !f.mtime || !f.revisionValid) return std::nullopt;
    // Upper- and lowercase hex are both accepted and stored lowercase.
    const QString hash = f.sha256->toLower();
    // After lowering, the hash must be 64 characters, each a digit or a to f.
    if (hash.size() != 64 || !std::all_of(hash.begin(), hash.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); }))
        return std::nullopt;
    return UploadRequest{std::move(*f.path), *f.size, hash, *f.mtime, std::move(f.revision)};
}

// A head of upload requests read in place (see forEachFlatField): built through QJsonDocument, a
// head of 512 took a tenth of the service's time for the batch. None when the head is not of the
// plain form this side writes; QJsonDocument then decides.
std::optional<std::vector<UploadFields>> readUploadHeadInPlace(QByteArrayView line) {
    std::vector<UploadFields> items;
    // Bits of the fields the current object has shown: path 1, size 2, sha256 4, mtime 8, rev 16;
    // begin resets them for each object.
    unsigned seen = 0;
    bool undecodable = false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // A string field as text; a number or null gives nothing, which uploadRequestOf refuses for
    // path and sha256.
    const auto text = [&](const FlatField& field) -> std::optional<QString> {
        if (field.number || field.null) return std::nullopt;
        QString value = decoder(field.text);
        // Invalid UTF-8 in any field is remembered and refuses the whole head once reading ends.
        undecodable = undecodable || decoder.hasError();
        return value;
    };
    const bool read = forEachFlatObject(
        line,
        [&] {
            items.emplace_back();
            seen = 0;
            return items.size() <= std::size_t(maximumBatchItems);
        },
        [&](const FlatField& field) {
            UploadFields& f = items.back();
            const auto once = [&](unsigned bit) {
                const bool first = !(seen & bit);
                seen |= bit;
                return first;
            };
            // The comma expressions store the value and answer whether the key was new, so a
            // repeat fails the fast read.
            if (field.name == "path") return f.path = text(field), once(1);
            if (field.name == "size") return f.size = field.number, once(2);
            if (field.name == "sha256") return f.sha256 = text(field), once(4);
            if (field.name == "mtime") return f.mtime = field.number, once(8);
            // A number for rev marks it invalid; null leaves it valid and empty.
            if (field.name == "rev") return f.revision = text(field), f.revisionValid = !field.number, once(16);
            return false;  // unknown keys, and their repeats, are QJsonDocument's to settle
        });
    if (!read || undecodable) return std::nullopt;
    return items;
}

}  // namespace

// The slow reading of one upload request, ending in the same checks as the fast one.
std::optional<UploadRequest> decodeUploadRequest(const QJsonObject& json) {
    UploadFields f{stringField(json, "path"), integerField(json, "size"), stringField(json, "sha256"),
                   integerField(json, "mtime"), std::nullopt, true};
    const QJsonValue rev = json.value(key("rev"));
    // rev may be a string, null or absent; any other kind marks it invalid.
    if (rev.isString()) f.revision = rev.toString();
    else f.revisionValid = rev.isNull() || rev.isUndefined();
    return uploadRequestOf(std::move(f));
}

// ---- batches

namespace {

// A batch's head written straight as the line QJsonDocument would read back: built as a
// QJsonArray of objects, a head of 256 items cost more allocations than the transfer itself, on a
// heap all transfers share.
class HeadLine : public JsonLine {
public:
    // Opens the array; about 96 bytes are reserved per item.
    explicit HeadLine(std::size_t items) : JsonLine(qsizetype(items) * 96 + 2) { line_ += '['; }
    void beginItem() {
        // Anything beyond the opening '[' means an earlier item, so a comma is needed.
        if (line_.size() > 1) line_ += ',';
        beginObject();
    }
    void endItem() { endObject(); }
    // Closes the array with ']'; framed then adds the newline.
    QByteArray finish() && { return std::move(*this).JsonLine::finish(']'); }
};

QByteArray framed(QByteArray body, const std::vector<QByteArrayView>& parts) {
    // The exact total, so body is allocated once and never reallocated while the parts are
    // appended.
    qsizetype size = body.size() + 1;
    for (const QByteArrayView part : parts) size += part.size();
    // Megabytes of files: grown piece by piece they would be copied again and again.
    body.reserve(size);
    body += '\n';
    for (const QByteArrayView part : parts) body.append(part);
    return body;
}

// A head of paths, each with the revision it was seen at (null: none).
template <typename Item>
QByteArray encodePathsAndRevisions(const std::vector<Item>& items) {
    HeadLine head(items.size());
    for (const Item& item : items) {
        head.beginItem();
        head.text("path", item.path);
        // A missing revision is written as null.
        head.optionalText("rev", item.revision);
        head.endItem();
    }
    // These heads carry no bytes after the newline, as headAlone requires.
    return framed(std::move(head).finish(), {});
}

// The first line's array and what follows it.
std::optional<std::pair<QJsonArray, QByteArrayView>> unframed(const QByteArray& body) {
    // The head ends at the first newline; compact JSON escapes newlines inside strings, so no
    // earlier one can occur.
    const qsizetype end = body.indexOf('\n');
    if (end < 0) return std::nullopt;
    const auto head = arrayOf(body.first(end));
    // More items than maximumBatchItems refuse the body before any item is decoded.
    if (!head || head->size() > maximumBatchItems) return std::nullopt;
    // The rest is a view into body, which must outlive it.
    return std::pair{*head, QByteArrayView(body).sliced(end + 1)};
}

// The first line's array of a body that carries nothing after it.
std::optional<QJsonArray> headAlone(const QByteArray& body) {
    const auto frame = unframed(body);
    // Any byte after the newline refuses the body.
    if (!frame || !frame->second.isEmpty()) return std::nullopt;
    return frame->first;
}

// Exactly one of failure and entry is expected non-null; entry wins when both are given.
void writeOutcome(HeadLine& head, const ServiceFailure* failure, const ServiceEntry* entry) {
    head.beginItem();
    if (entry) {
        // A success is written as {"entry":{...}} with the entry's fields from forEachField.
        head.beginObject("entry");
        forEachField(*entry, [&head](const char* name, const auto& value) { head.field(name, value); });
        head.endObject();
    } else {
        head.field("error", errorCode(failure->error));
        head.field("message", failure->message);
    }
    head.endItem();
}

// An item's outcome, the entry on success; none when it is neither.
std::optional<ServiceResult<ServiceEntry>> decodeOutcome(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject item = value.toObject();
    // An entry object takes precedence; one that decodeEntry refuses fails the item instead of
    // falling through to error.
    if (const QJsonValue entryValue = item.value(QLatin1StringView("entry")); entryValue.isObject()) {
        auto entry = decodeEntry(entryValue.toObject());
        if (!entry) return std::nullopt;
        return ServiceResult<ServiceEntry>(std::move(*entry));
    }
    // Without an entry object, error must be a string.
    const auto code = stringField(item, "error");
    if (!code) return std::nullopt;
    // Unknown codes become storageFailure; an absent message gives empty text.
    ServiceFailure failure{errorOfCode(*code).value_or(ServiceError::storageFailure), stringField(item, "message").value_or(QString())};
    return ServiceResult<ServiceEntry>(std::move(failure));
}

}  // namespace

QByteArray encodeRemovals(const std::vector<Removal>& items) { return encodePathsAndRevisions(items); }

std::optional<std::vector<Removal>> decodeRemovals(const QByteArray& body) {
    const auto head = headAlone(body);
    if (!head) return std::nullopt;
    std::vector<Removal> items;
    for (const QJsonValue& value : *head) {
        const QJsonObject item = value.toObject();
        const auto path = stringField(item, "path");
        const QJsonValue rev = item.value(key("rev"));
        // rev must be present as a string or null; an absent rev is refused, unlike in upload
        // requests.
        if (!path || !(rev.isString() || rev.isNull())) return std::nullopt;
        items.push_back({*path, rev.isString() ? std::optional(rev.toString()) : std::nullopt});
    }
    return items;
}

// Successes are written as {"done":true}; failures go through writeOutcome.
QByteArray encodeBatchDone(const std::vector<ServiceResult<ServiceDone>>& outcomes) {
    HeadLine head(outcomes.size());
    for (const auto& outcome : outcomes) {
        if (!outcome) {
            writeOutcome(head, &outcome.failure(), nullptr);
            continue;
        }
        head.beginItem();
        head.boolean("done", true);
        head.endItem();
    }
    return framed(std::move(head).finish(), {});
}

std::optional<std::vector<ServiceResult<ServiceDone>>> decodeBatchDone(const QByteArray& body) {
    const auto head = headAlone(body);
    if (!head) return std::nullopt;
    std::vector<ServiceResult<ServiceDone>> outcomes;
    for (const QJsonValue& value : *head) {
        // done counts only as JSON true; any other item must be a failure.
        if (value.toObject().value(key("done")).toBool()) {
            outcomes.emplace_back(ServiceDone{});
            continue;
        }
        const auto outcome = decodeOutcome(value);
        // An entry in a done batch is refused, as is anything decodeOutcome refuses.
        if (!outcome || *outcome) return std::nullopt;
        outcomes.emplace_back(outcome->failure());
    }
    return outcomes;
}

// Each file's head item has its bytes after the head, in the same order; the reader slices them by
// each request's size.
QByteArray encodeBatchUpload(const std::vector<BatchFile>& files) {
    HeadLine head(files.size());
    std::vector<QByteArrayView> parts;
    parts.reserve(files.size());
    for (const BatchFile& file : files) {
        head.beginItem();
        forEachField(file.request, [&head](const char* name, const auto& value) { head.field(name, value); });
        head.endItem();
        // Views into the files' bytes, which must live until framed has copied them.
        parts.emplace_back(file.bytes);
    }
    return framed(std::move(head).finish(), parts);
}

// Each accepted request takes the next size bytes after the newline. Example: sizes 3 and 5 with 8
// bytes after the newline give the first file bytes 0 to 2 and the second 3 to 7; with 7 or 9
// bytes the body is refused.
std::optional<std::vector<BatchFile>> decodeBatchUpload(const QByteArray& body) {
    const qsizetype end = body.indexOf('\n');
    if (end < 0) return std::nullopt;
    QByteArrayView rest = QByteArrayView(body).sliced(end + 1);
    std::vector<BatchFile> files;
    const auto add = [&](std::optional<UploadRequest> request) {
        // A request that fails its checks, or a size larger than what remains, refuses the body;
        // uploadRequestOf has already refused negative sizes.
        if (!request || request->size > rest.size()) return false;
        files.push_back({std::move(*request), rest.first(request->size).toByteArray()});
        rest = rest.sliced(request->size);
        return true;
    };
    // When the fast read succeeds its items are final: a request that then fails the checks
    // refuses the body without trying QJsonDocument.
    if (auto quick = readUploadHeadInPlace(QByteArrayView(body).first(end))) {
        files.reserve(quick->size());
        for (UploadFields& fields : *quick)
            if (!add(uploadRequestOf(std::move(fields)))) return std::nullopt;
    } else {
        // unframed also enforces maximumBatchItems on this path.
        const auto frame = unframed(body);
        if (!frame) return std::nullopt;
        for (const QJsonValue& value : frame->first)
            if (!add(value.isObject() ? decodeUploadRequest(value.toObject()) : std::nullopt)) return std::nullopt;
    }
    // Bytes left over after the last file refuse the body.
    if (!rest.isEmpty()) return std::nullopt;
    return files;
}

QByteArray encodeBatchEntries(const std::vector<ServiceResult<ServiceEntry>>& outcomes) {
    HeadLine head(outcomes.size());
    // Each outcome becomes either an entry item or a failure item, in order.
    for (const auto& outcome : outcomes) writeOutcome(head, outcome ? nullptr : &outcome.failure(), outcome ? &outcome.value() : nullptr);
    return framed(std::move(head).finish(), {});
}

std::optional<std::vector<ServiceResult<ServiceEntry>>> decodeBatchEntries(const QByteArray& body) {
    // The fast read applies only when the body is exactly the head line and its newline;
    // otherwise, or when it declines, headAlone and decodeOutcome decide.
    if (const qsizetype end = body.indexOf('\n'); end >= 0 && end == body.size() - 1)
        if (auto quick = readBatchEntriesInPlace(QByteArrayView(body).first(end))) return quick;
    const auto head = headAlone(body);
    if (!head) return std::nullopt;
    std::vector<ServiceResult<ServiceEntry>> outcomes;
    for (const QJsonValue& value : *head) {
        auto outcome = decodeOutcome(value);
        if (!outcome) return std::nullopt;
        outcomes.push_back(std::move(*outcome));
    }
    return outcomes;
}

QByteArray encodeFolderPaths(const std::vector<QString>& paths) {
    HeadLine head(paths.size());
    for (const QString& path : paths) {
        head.beginItem();
        head.text("path", path);
        head.endItem();
    }
    return framed(std::move(head).finish(), {});
}

// Each item must be an object with a string path; any other item refuses the whole head.
std::optional<std::vector<QString>> decodeFolderPaths(const QByteArray& body) {
    const auto head = headAlone(body);
    if (!head) return std::nullopt;
    std::vector<QString> paths;
    paths.reserve(std::size_t(head->size()));
    for (const QJsonValue& value : *head) {
        auto path = stringField(value.toObject(), "path");
        if (!path) return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

QByteArray encodeWantedFiles(const std::vector<WantedFile>& files) { return encodePathsAndRevisions(files); }

std::optional<std::vector<WantedFile>> decodeWantedFiles(const QByteArray& body) {
    const auto head = headAlone(body);
    if (!head) return std::nullopt;
    std::vector<WantedFile> files;
    for (const QJsonValue& value : *head) {
        const QJsonObject item = value.toObject();
        const auto path = stringField(item, "path");
        const auto revision = stringField(item, "rev");
        // Unlike removals, every wanted file names its revision as a string; null is refused.
        if (!path || !revision) return std::nullopt;
        files.push_back({*path, *revision});
    }
    return files;
}

// Only successes contribute bytes, appended in outcome order; failures carry none.
QByteArray encodeBatchDownload(const std::vector<ServiceResult<ServedFile>>& outcomes) {
    HeadLine head(outcomes.size());
    std::vector<QByteArrayView> parts;
    parts.reserve(outcomes.size());
    for (const auto& outcome : outcomes) {
        if (outcome) {
            writeOutcome(head, nullptr, &outcome.value().entry);
            parts.emplace_back(outcome.value().bytes);
        } else {
            writeOutcome(head, &outcome.failure(), nullptr);
        }
    }
    return framed(std::move(head).finish(), parts);
}

// Mirrors encodeBatchDownload: each successful entry takes its size in bytes from the rest, and
// failures take none.
std::optional<std::vector<ServiceResult<ServedFile>>> decodeBatchDownload(const QByteArray& body) {
    const auto frame = unframed(body);
    if (!frame) return std::nullopt;
    // rest is a view into body, which outlives this function's use of it.
    auto [head, rest] = *frame;
    std::vector<ServiceResult<ServedFile>> outcomes;
    for (const QJsonValue& value : head) {
        auto outcome = decodeOutcome(value);
        if (!outcome) return std::nullopt;
        if (!*outcome) {
            outcomes.emplace_back(outcome->failure());
            continue;
        }
        const ServiceEntry& entry = outcome->value();
        // A negative size, or one larger than what remains, refuses the body.
        if (entry.size < 0 || entry.size > rest.size()) return std::nullopt;
        outcomes.emplace_back(ServedFile{entry, rest.first(entry.size).toByteArray()});
        rest = rest.sliced(entry.size);
    }
    // Bytes left over after the last success refuse the body.
    if (!rest.isEmpty()) return std::nullopt;
    return outcomes;
}

// Numbers go out as decimal text, and rev only when set.
QList<QPair<QString, QString>> encodeUploadQuery(const UploadRequest& u) {
    QList<QPair<QString, QString>> query{{key("path"), u.path},
                                         {key("size"), QString::number(u.size)},
                                         {key("sha256"), u.sha256},
                                         {key("mtime"), QString::number(u.mtimeNs)}};
    if (u.revision) query.append({key("rev"), *u.revision});
    return query;
}

std::optional<UploadRequest> decodeUploadQuery(const QMap<QString, QString>& query) {
    // Checked as the JSON of an upload is, so that both ways take the same requests.
    QJsonObject json;
    // Present string fields are copied; absent ones stay absent, so the JSON checks find them
    // missing.
    for (const char* name : {"path", "sha256", "rev"})
        if (query.contains(key(name))) json[key(name)] = query.value(key(name));
    // size and mtime must both be present as integer text; an absent one reads as empty text,
    // which does not convert.
    for (const char* name : {"size", "mtime"}) {
        bool numeric = false;
        const qint64 value = query.value(key(name)).toLongLong(&numeric);
        if (!numeric) return std::nullopt;
        json[key(name)] = value;
    }
    return decodeUploadRequest(json);
}

QJsonObject encodeCreatedUpload(const UploadState& s) {
    return {{key("id"), s.id}, {key("offset"), qint64(s.offset)}, {key("chunkSize"), qint64(s.chunkSize)}};
}
QJsonObject encodeUploadOffset(const UploadState& s) { return {{key("offset"), qint64(s.offset)}}; }
QJsonObject encodeUploadStatus(const UploadState& s) { return {{key("offset"), qint64(s.offset)}, {key("size"), qint64(s.size)}}; }

// Only offset is required; id, size and chunkSize default to empty and 0, so one decoder reads all
// three encoders' shapes.
std::optional<UploadState> decodeUploadState(const QJsonObject& json) {
    const auto offset = integerField(json, "offset");
    if (!offset) return std::nullopt;
    UploadState s;
    s.id = stringField(json, "id").value_or(QString());
    s.offset = *offset;
    s.size = integerField(json, "size").value_or(0);
    s.chunkSize = integerField(json, "chunkSize").value_or(0);
    return s;
}

// ---- shares

QJsonObject encode(const ServiceShare& s) {
    // itemPath is sent without its leading '/' and decodeShare puts it back: "/docs/a" travels as
    // "docs/a".
    QJsonObject json{{key("token"), s.token},
                     {key("itemPath"), s.itemPath.startsWith(u'/') ? s.itemPath.mid(1) : s.itemPath},
                     {key("isDirectory"), s.isDirectory},
                     {key("created"), encodeDate(s.created)},
                     {key("downloadCount"), qint64(s.downloadCount)},
                     {key("isWritable"), s.isWritable},
                     {key("isPasswordProtected"), s.isPasswordProtected},
                     {key("recipients"), QJsonArray::fromStringList(s.recipients)}};
    // Optional limits are written only when set.
    if (s.validUntil) json[key("validUntil")] = encodeDate(*s.validUntil);
    if (s.maxDownloads) json[key("maxDownloads")] = qint64(*s.maxDownloads);
    return json;
}

// token, itemPath and a valid created date are required; other fields fall back to empty, false or
// 0.
std::optional<ServiceShare> decodeShare(const QJsonObject& json) {
    const auto token = stringField(json, "token");
    const auto path = stringField(json, "itemPath");
    const auto created = decodeDate(json.value(key("created")));
    if (!token || !path || !created) return std::nullopt;
    ServiceShare s;
    s.token = *token;
    s.itemPath = u'/' + *path;
    s.isDirectory = boolField(json, "isDirectory").value_or(false);
    s.created = *created;
    // A validUntil that is present but not a valid date refuses the share; an absent one leaves it
    // unset.
    if (json.contains(key("validUntil"))) {
        s.validUntil = decodeDate(json.value(key("validUntil")));
        if (!s.validUntil) return std::nullopt;
    }
    // An absent or non-integer value leaves maxDownloads unset.
    s.maxDownloads = integerField(json, "maxDownloads");
    s.downloadCount = integerField(json, "downloadCount").value_or(0);
    s.isWritable = boolField(json, "isWritable").value_or(false);
    s.isPasswordProtected = boolField(json, "isPasswordProtected").value_or(false);
    s.recipients = stringsField(json, "recipients").value_or(QStringList());
    return s;
}

QJsonObject encode(const ServiceShareChanges& c) {
    QJsonObject json;
    if (c.maxDownloads) json[key("maxDownloads")] = qint64(*c.maxDownloads);
    if (c.password) json[key("password")] = *c.password;
    if (c.writable) json[key("writable")] = *c.writable;
    if (c.timeToLive) json[key("timeToLive")] = *c.timeToLive;
    return json;
}

// Each key may be absent, leaving that change unset, but a present key of the wrong kind refuses
// the whole request.
std::optional<ServiceShareChanges> decodeShareChanges(const QJsonObject& json) {
    ServiceShareChanges c;
    // The assignment inside the test stores the field and checks it in one step.
    if (json.contains(key("maxDownloads")) && !(c.maxDownloads = integerField(json, "maxDownloads"))) return std::nullopt;
    if (json.contains(key("password")) && !(c.password = stringField(json, "password"))) return std::nullopt;
    if (json.contains(key("writable")) && !(c.writable = boolField(json, "writable"))) return std::nullopt;
    if (json.contains(key("timeToLive"))) {
        const QJsonValue ttl = json.value(key("timeToLive"));
        // timeToLive may be any JSON number, fractions included.
        if (!ttl.isDouble()) return std::nullopt;
        c.timeToLive = ttl.toDouble();
    }
    return c;
}

QJsonArray encodeShares(const std::vector<ServiceShare>& shares) {
    QJsonArray json;
    for (const ServiceShare& s : shares) json.append(encode(s));
    return json;
}

// One unusable share refuses the whole list.
std::optional<std::vector<ServiceShare>> decodeShares(const QJsonArray& json) {
    return decodeList<ServiceShare>(json, [](const QJsonObject& o) { return decodeShare(o); });
}

// ---- backups

QJsonObject encode(const ServiceBackupRecord& r) {
    QJsonObject json{{key("identifier"), r.identifier},
                     {key("name"), r.name},
                     {key("deviceId"), r.deviceId},
                     {key("deviceName"), r.deviceName},
                     {key("operatingSystem"), r.operatingSystem},
                     {key("containsImages"), r.containsImages},
                     {key("containsVideos"), r.containsVideos},
                     {key("containsContacts"), r.containsContacts},
                     {key("containsCalendars"), r.containsCalendars},
                     {key("isCompleted"), r.isCompleted},
                     {key("startDate"), encodeDate(r.startDate)},
                     {key("modificationDate"), encodeDate(r.modificationDate)},
                     {key("sizes"), encodeAmounts(r.sizes)},
                     {key("itemCounts"), encodeAmounts(r.itemCounts)}};
    if (r.endDate) json[key("endDate")] = encodeDate(*r.endDate);
    return json;
}

// identifier, name and a valid startDate are required; other strings default to empty and flags to
// false.
std::optional<ServiceBackupRecord> decodeBackupRecord(const QJsonObject& json) {
    const auto id = stringField(json, "identifier");
    const auto name = stringField(json, "name");
    const auto start = decodeDate(json.value(key("startDate")));
    if (!id || !name || !start) return std::nullopt;
    ServiceBackupRecord r;
    r.identifier = *id;
    r.name = *name;
    r.deviceId = stringField(json, "deviceId").value_or(QString());
    r.deviceName = stringField(json, "deviceName").value_or(QString());
    r.operatingSystem = stringField(json, "operatingSystem").value_or(QString());
    r.containsImages = boolField(json, "containsImages").value_or(false);
    r.containsVideos = boolField(json, "containsVideos").value_or(false);
    r.containsContacts = boolField(json, "containsContacts").value_or(false);
    r.containsCalendars = boolField(json, "containsCalendars").value_or(false);
    r.isCompleted = boolField(json, "isCompleted").value_or(false);
    // An absent or unreadable endDate leaves it unset rather than refusing the record.
    r.endDate = decodeDate(json.value(key("endDate")));
    r.startDate = *start;
    // Without a readable modificationDate, the start date is used.
    r.modificationDate = decodeDate(json.value(key("modificationDate"))).value_or(*start);
    // Missing amounts read as zeros through decodeAmounts.
    r.sizes = decodeAmounts(json.value(key("sizes")).toObject());
    r.itemCounts = decodeAmounts(json.value(key("itemCounts")).toObject());
    return r;
}

QJsonArray encodeBackupRecords(const std::vector<ServiceBackupRecord>& records) {
    QJsonArray json;
    for (const auto& r : records) json.append(encode(r));
    return json;
}

std::optional<std::vector<ServiceBackupRecord>> decodeBackupRecords(const QJsonArray& json) {
    return decodeList<ServiceBackupRecord>(json, [](const QJsonObject& o) { return decodeBackupRecord(o); });
}

QJsonObject encode(const ServiceBackupItem& i) {
    return {{key("category"), BackupStore::categoryName(i.category)},
            {key("relativePath"), i.relativePath},
            {key("size"), qint64(i.size)},
            {key("modified"), encodeDate(i.modified)}};
}

// A missing category is passed to categoryFromName as empty text, and the item is refused when no
// category comes back.
std::optional<ServiceBackupItem> decodeBackupItem(const QJsonObject& json) {
    const auto category = BackupStore::categoryFromName(stringField(json, "category").value_or(QString()));
    const auto path = stringField(json, "relativePath");
    const auto size = integerField(json, "size");
    const auto modified = decodeDate(json.value(key("modified")));
    if (!category || !path || !size || !modified) return std::nullopt;
    ServiceBackupItem item;
    item.category = *category;
    item.relativePath = *path;
    item.size = *size;
    item.modified = *modified;
    return item;
}

QJsonArray encodeBackupItems(const std::vector<ServiceBackupItem>& items) {
    QJsonArray json;
    for (const auto& i : items) json.append(encode(i));
    return json;
}

std::optional<std::vector<ServiceBackupItem>> decodeBackupItems(const QJsonArray& json) {
    return decodeList<ServiceBackupItem>(json, [](const QJsonObject& o) { return decodeBackupItem(o); });
}

QJsonObject encode(const BackupStart& s) {
    return {{key("name"), s.name}, {key("deviceId"), s.deviceId}, {key("deviceName"), s.deviceName}, {key("operatingSystem"), s.operatingSystem}};
}

// name and deviceId are required; deviceName and operatingSystem default to empty.
std::optional<BackupStart> decodeBackupStart(const QJsonObject& json) {
    const auto name = stringField(json, "name");
    const auto device = stringField(json, "deviceId");
    if (!name || !device) return std::nullopt;
    return BackupStart{*name, *device, stringField(json, "deviceName").value_or(QString()),
                       stringField(json, "operatingSystem").value_or(QString())};
}

// Categories go out by name, in the order chosen holds them.
QJsonObject encode(const BackupFinish& f) {
    QJsonArray chosen;
    for (auto c : f.chosen) chosen.append(BackupStore::categoryName(c));
    return {{key("completed"), f.completed}, {key("chosen"), chosen}};
}

// completed is required; chosen may be absent, but any name categoryFromName does not know refuses
// the whole request.
std::optional<BackupFinish> decodeBackupFinish(const QJsonObject& json) {
    const auto completed = boolField(json, "completed");
    if (!completed) return std::nullopt;
    BackupFinish f;
    f.completed = *completed;
    for (const QString& name : stringsField(json, "chosen").value_or(QStringList())) {
        const auto category = BackupStore::categoryFromName(name);
        if (!category) return std::nullopt;
        f.chosen.push_back(*category);
    }
    return f;
}

// ---- documents

QByteArray toBytes(const QJsonObject& json) { return QJsonDocument(json).toJson(QJsonDocument::Compact); }
// Compact form, written without newlines.
QByteArray toBytes(const QJsonArray& json) { return QJsonDocument(json).toJson(QJsonDocument::Compact); }

// Parse errors and a top-level value of the other kind both give nothing, so callers cannot tell
// them apart.
std::optional<QJsonObject> objectOf(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

std::optional<QJsonArray> arrayOf(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    return document.array();
}

// A failed account lookup passes through unchanged; an account without a key is reported as
// notFound.
ServiceResult<QString> storedCryptoKey(const ServiceResult<ServiceAccount>& account) {
    if (!account) return account.failure();
    if (account.value().cryptoKey.isEmpty()) return ServiceFailure{ServiceError::notFound, QStringLiteral("The account has no key.")};
    return account.value().cryptoKey;
}

QJsonObject encodeStoredCryptoKey(const QString& key) { return QJsonObject{{QStringLiteral("key"), key}}; }

std::optional<QString> decodeStoredCryptoKey(const QJsonObject& json) {
    const QJsonValue key = json.value(QStringLiteral("key"));
    // An empty or non-string key counts as none.
    if (!key.isString() || key.toString().isEmpty()) return std::nullopt;
    return key.toString();
}

// A line with no path or type, so decodeEntryLine refuses it and isTreeEndLine tells it apart from
// entry lines.
QByteArray treeEndLine() { return QByteArrayLiteral("{\"end\":true}\n"); }

// Surrounding whitespace, such as the trailing newline or a \r, is ignored, but the inside must
// match byte for byte, so {"end": true} with a space does not count.
bool isTreeEndLine(QByteArrayView line) { return line.trimmed() == QByteArrayView("{\"end\":true}"); }

}  // namespace ServiceWire
