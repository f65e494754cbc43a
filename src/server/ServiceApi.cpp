/*
 * Serves the storage service's HTTP API: `handle` matches a request head against a static route
 * table, decodes the query, checks the bearer token where the route asks for one, and then calls
 * the route's member handler. Each handler returns an `HttpHandling` that does one of three
 * things. It can carry a finished response, read the whole body and decode it before answering, or
 * pour the body into a file descriptor sink and answer from a `finished` callback. Handlers copy
 * what they need out of the per-request `Call`, because the deferred callbacks run after `handle`
 * has returned. Shared state across requests is the access tokens, the sign-in limiter, the upload
 * store and the set of upload ids currently claimed under `busyMutex_`.
 */
#include "server/ServiceApi.h"

#include <QFile>
#include <QJsonArray>

#include <fcntl.h>
#include <unistd.h>

#include "service/BackupStore.h"
#include "service/ShareStore.h"

namespace {

// Default cap on bodies read whole: 1 << 20 is 1,048,576 bytes. The batch upload cap adds it on
// top of the batch payload.
constexpr std::size_t jsonLimit = 1 << 20;
// Byte budget handed to each `Walk::next` call, so a tree listing streams out in pieces of roughly
// 64 KiB rather than as one body.
constexpr std::size_t treeBatchBytes = 64 * 1024;

using Handler = HttpHandling (ServiceApi::*)(ServiceApi::Call&);

// Wraps a ready response in a handling that leaves every body-related member at its default.
HttpHandling answer(HttpResponse response) {
    HttpHandling handling;
    handling.response = std::move(response);
    return handling;
}

// Every JSON answer gets this content type; the two overloads below only serialise the JSON value
// first.
HttpResponse jsonResponse(int status, const QByteArray& body) {
    HttpResponse r;
    r.status = status;
    r.addHeader("content-type", "application/json");
    r.body = body;
    return r;
}
HttpResponse jsonResponse(int status, const QJsonObject& json) { return jsonResponse(status, ServiceWire::toBytes(json)); }
HttpResponse jsonResponse(int status, const QJsonArray& json) { return jsonResponse(status, ServiceWire::toBytes(json)); }

// 204 with an empty body, used for removals and other actions that return nothing.
HttpResponse noContent() {
    HttpResponse r;
    r.status = 204;
    return r;
}

// A status of 0 means the status follows from the error kind through `ServiceWire::httpStatus`.
// Callers pass 405, 416 or 428 where the kind alone would not give the right code.
HttpResponse errorResponse(const ServiceWire::Error& error, int status = 0) {
    HttpResponse r = jsonResponse(status ? status : ServiceWire::httpStatus(error.failure.error), ServiceWire::encodeError(error));
    switch (error.failure.error) {
    // Tells bearer-token clients that the token itself is what failed, so they know to refresh.
    case ServiceError::invalidSession: r.addHeader("www-authenticate", "Bearer error=\"invalid_token\""); break;
    case ServiceError::rateLimited:
    case ServiceError::unavailable:
    case ServiceError::timeout:
    case ServiceError::noConnection:
        // Transient failures advertise a retry delay: a limiter wait of 30 gives "retry-after:
        // 30", and no known delay gives "retry-after: 1".
        r.addHeader("retry-after", QByteArray::number(error.retryAfterSeconds.value_or(1)));
        break;
    default: break;
    }
    return r;
}
// The shorter forms carry no upload offset and no retry hint.
HttpResponse errorResponse(const ServiceFailure& failure) { return errorResponse(ServiceWire::Error{failure, {}, {}}); }
HttpResponse errorResponse(ServiceError error, const QString& message) { return errorResponse(ServiceFailure{error, message}); }
HttpResponse badRequest(const QString& message) { return errorResponse(ServiceError::invalidRequest, message); }

// A body read whole and decoded as the route needs it (a JSON object, a form).
template <typename T>
HttpHandling withBody(std::function<std::optional<T>(const QByteArray&)> decode, const QString& refusal,
                      std::function<HttpResponse(const T&)> use, std::size_t limit = jsonLimit) {
    // Only the byte cap and the `whole` callback are set. The server reads up to `limit` bytes and
    // hands them over in one piece. A body that `decode` rejects becomes a 400 carrying `refusal`;
    // otherwise `use` builds the answer from the decoded value.
    HttpHandling handling;
    handling.limit = limit;
    handling.whole = [decode = std::move(decode), refusal, use = std::move(use)](const QByteArray& body) {
        const auto decoded = decode(body);
        if (!decoded) return badRequest(refusal);
        return use(*decoded);
    };
    return handling;
}

// JSON bodies must decode to an object; arrays or scalars at the top level are refused.
HttpHandling withJson(std::function<HttpResponse(const QJsonObject&)> use) {
    return withBody<QJsonObject>(&ServiceWire::objectOf, QStringLiteral("The body is not a JSON object."), std::move(use));
}

// Form-encoded bodies, as the OAuth token and revoke end points receive them.
HttpHandling withForm(std::function<HttpResponse(const QMap<QString, QString>&)> use) {
    return withBody<QMap<QString, QString>>([](const QByteArray& body) { return ServiceWire::decodeForm(body); },
                                            QStringLiteral("The body is not a form."), std::move(use));
}

// Failure maps straight to `errorResponse`, so the status and any retry header come from the
// failure's kind; success goes to the caller's builder.
template <typename T>
HttpResponse resultResponse(const ServiceResult<T>& result, const std::function<HttpResponse(const T&)>& success) {
    if (!result) return errorResponse(result.failure());
    return success(result.value());
}

// Byte ranges as asked for by "Range: bytes=a-b", "a-" or "-n"; none for anything else, which
// gets the whole file.
struct ByteRange {
    // Offset of the first byte served.
    std::int64_t first = 0;
    // Number of bytes served from `first` onwards.
    std::int64_t length = 0;
    // False means the request is answered with 416 rather than falling back to the whole file.
    bool satisfiable = true;
};
// Worked cases for a 1000-byte file: "bytes=0-499" gives first 0 and length 500. "bytes=900-"
// gives 900 and 100. "bytes=-200" gives 800 and 200. "bytes=-5000" gives 0 and 1000. "bytes=1000-"
// is unsatisfiable. Other units, several ranges, or unparsable numbers give no range at all, so
// the whole file is served with 200.
std::optional<ByteRange> rangeOf(const QByteArray& header, std::int64_t size) {
    if (!header.startsWith("bytes=") || header.contains(',')) return std::nullopt;
    const QByteArray spec = header.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0) return std::nullopt;
    bool okFirst = false, okLast = false;
    const qint64 first = spec.left(dash).toLongLong(&okFirst);
    const qint64 last = spec.mid(dash + 1).toLongLong(&okLast);
    ByteRange range;
    // Suffix form "-n": n must parse and be positive; the start is clamped to 0 when n exceeds the
    // size.
    if (dash == 0) {  // the last n bytes
        if (!okLast || last <= 0) return std::nullopt;
        range.first = std::max<std::int64_t>(0, size - last);
    } else {
        // The start must parse and be non-negative. When a last byte is written it must parse and
        // not precede the start, so "bytes=500-100" yields no range.
        if (!okFirst || first < 0 || (dash + 1 < spec.size() && (!okLast || last < first))) return std::nullopt;
        range.first = first;
        // A start at or past the end cannot be served, even for an empty file.
        if (first >= size) return ByteRange{0, 0, false};
        // An open end or a last byte past the file both stop at size - 1.
        const std::int64_t end = dash + 1 < spec.size() ? std::min<std::int64_t>(last, size - 1) : size - 1;
        range.length = end - first + 1;
        return range;
    }
    range.length = size - range.first;
    // Only the suffix path reaches here. For an empty file, "-5" gives first 0 and length 0, which
    // is unsatisfiable.
    if (range.length <= 0) return ByteRange{0, 0, false};
    return range;
}

// A new staging file of the user's, opened for a request's body to be written into as it arrives.
struct Staging {
    // Path of the staging file; failure paths remove it by this name.
    QString path;
    // Shared because the handling's sink takes a shared descriptor.
    std::shared_ptr<UniqueFd> fd;
};
// `open` has no O_CREAT, so it succeeds only on a file that already exists at the returned path.
// O_NOFOLLOW refuses a symbolic link in the last component. On failure the staged path is removed
// and the caller sees `storageFailure`.
ServiceResult<Staging> openStaging(const UploadStore& uploads, const QString& userName) {
    auto staging = uploads.newStagingFile(userName);
    if (!staging) return staging.failure();
    auto fd = std::make_shared<UniqueFd>(::open(QFile::encodeName(staging.value()).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!*fd) {
        QFile::remove(staging.value());
        return ServiceFailure{ServiceError::storageFailure, QStringLiteral("Cannot stage the body.")};
    }
    return Staging{staging.value(), std::move(fd)};
}

// A full disk (ENOSPC) or exhausted quota (EDQUOT) becomes `insufficientStorage`. Any other
// outcome, including a body that ended early with no write error, is `storageFailure`.
ServiceError storingFailed(const HttpBodyEnd& end) {
    return end.writeError == ENOSPC || end.writeError == EDQUOT ? ServiceError::insufficientStorage : ServiceError::storageFailure;
}

// Expects ISO 8601 with optional milliseconds; text Qt cannot parse, including a missing
// parameter, yields none.
std::optional<QDateTime> dateOfQuery(const QString& text) {
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

}  // namespace

// Per-request state built by `handle`. `head` is a reference into the caller's request, so
// deferred callbacks must copy fields out rather than keep the `Call`.
struct ServiceApi::Call {
    const HttpRequestHead& head;
    // Query parameters after percent-decoding by `ServiceWire::decodeQuery`.
    QMap<QString, QString> query;
    // One entry per "*" segment of the matched pattern, in path order; handlers read the upload or
    // backup id from index 0.
    QStringList captures;
    // Session token behind the access token. It stays empty for routes that need no token, as do
    // the three fields below.
    QString session;
    QString userName;
    QString accountId;
    // Seconds until the access token expires, never negative.
    std::int64_t expiresIn = 0;

    // The user path of the query's `path`; none (and `problem` set) when it is not one.
    std::optional<QString> path(HttpResponse& problem, const QString& name = QStringLiteral("path"), bool required = true) const {
        // An absent optional parameter yields an empty string. An absent required one fails with
        // 400. A present value that `checkUserPath` objects to fails with `invalidPath` and that
        // check's reason.
        if (!query.contains(name)) {
            if (!required) return QString();
            problem = badRequest(QStringLiteral("The query needs \"%1\".").arg(name));
            return std::nullopt;
        }
        const QString value = query.value(name);
        if (auto why = ServiceWire::checkUserPath(value)) {
            problem = errorResponse(ServiceError::invalidPath, *why);
            return std::nullopt;
        }
        return value;
    }
    // The user's home folder as the service reports it; every file operation below builds a
    // `UserTree` on it.
    QString home(const StorageService& service) const { return service.homeFolder(userName); }
};

// One row of the routing table: HTTP method, slash-separated path pattern, handler, and whether a
// bearer token is checked first.
struct ServiceApi::Route {
    const char* method;
    const char* pattern;  // "*" matches one segment
    Handler handler;
    bool needsToken;
};

namespace {

// Linear scan in table order. "/2.1/uploads/abc" splits into "", "2.1", "uploads" and "abc", so a
// pattern must have the same number of segments to be considered. `pathKnown` is set once the path
// matches any row, whatever its method, so the caller can tell 405 from 404. The first row
// matching both path and method wins.
const ServiceApi::Route* findRoute(const std::vector<ServiceApi::Route>& routes, const QByteArray& method, const QByteArray& path,
                                   QStringList& captures, bool& pathKnown) {
    const QList<QByteArray> segments = path.split('/');
    for (const auto& route : routes) {
        const QList<QByteArray> pattern = QByteArray(route.pattern).split('/');
        if (pattern.size() != segments.size()) continue;
        QStringList found;
        bool matches = true;
        for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
            if (pattern[i] == "*") {
                const QByteArray& segment = segments[i];
                // Identifiers are letters, digits and dashes; nothing encoded.
                matches = !segment.isEmpty() && std::all_of(segment.begin(), segment.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
                });
                // Collected even on a failing row; only a full match copies them into `captures`.
                found << QString::fromLatin1(segment);
            } else {
                matches = pattern[i] == segments[i];
            }
        }
        if (!matches) continue;
        pathKnown = true;
        // The scan continues: DELETE "/2.1/uploads/x" passes the PUT and GET rows for that pattern
        // before finding its own.
        if (method != route.method) continue;
        captures = found;
        return &route;
    }
    return nullptr;
}

}  // namespace

// `uploads_` is built on the service that `service_` holds; the token lifetime and sign-in limits
// come from the options.
ServiceApi::ServiceApi(std::shared_ptr<StorageService> service, Options options)
    : service_(std::move(service)),
      options_(options),
      tokens_(options.accessTokenLifetime),
      limiter_(options.signInLimits),
      uploads_(*service_) {}

// Order per request: route lookup, query decoding, token check when the route asks for it, then
// the handler. Each early refusal is a finished response, so no body is read.
HttpHandling ServiceApi::handle(const HttpRequestHead& head) {
    QStringList captures;
    bool pathKnown = false;
    const Route* route = findRoute(routes(), head.method, head.path, captures, pathKnown);
    if (!route) {
        // Known path but wrong method: 405, with an `invalidRequest` error body.
        if (pathKnown) return answer(errorResponse(ServiceWire::Error{{ServiceError::invalidRequest, QStringLiteral("Method not allowed.")}, {}, {}}, 405));
        return answer(errorResponse(ServiceError::notFound, QStringLiteral("No such end point.")));
    }
    const auto query = ServiceWire::decodeQuery(head.query);
    // A query that cannot be decoded is reported as a path problem, since most queries carry
    // paths.
    if (!query) return answer(errorResponse(ServiceError::invalidPath, QStringLiteral("The query cannot be decoded.")));
    // Identity fields stay empty here; `authenticate` fills them in.
    Call call{head, *query, captures, {}, {}, {}, 0};
    if (route->needsToken)
        if (auto refused = authenticate(call)) return answer(std::move(*refused));
    // The handler may answer now or return a handling that reads the body first.
    return (this->*(route->handler))(call);
}

// The scheme must be exactly "Bearer " with that case and a single space. The rest, trimmed, is
// looked up among the issued access tokens. The grant's session is then validated with the
// service, and its account fills the `Call`.
std::optional<HttpResponse> ServiceApi::authenticate(Call& call) {
    const QByteArray authorization = call.head.header("authorization");
    const ServiceFailure invalid{ServiceError::invalidSession, QStringLiteral("A valid access token is needed.")};
    if (!authorization.startsWith("Bearer ")) return errorResponse(invalid);
    const QString token = QString::fromLatin1(authorization.mid(7).trimmed());
    const auto grant = tokens_.find(token);
    if (!grant) return errorResponse(invalid);
    auto account = service_->validateSession(grant->session);
    if (!account) {
        // A session the service no longer knows gets all its access tokens dropped, so later
        // requests with them fail at the lookup above.
        if (account.error() == ServiceError::invalidSession) tokens_.dropSession(grant->session);
        // Other failures, such as an unavailable service, pass through with their own status and
        // retry hint instead of looking like a bad token.
        return errorResponse(account.error() == ServiceError::invalidSession ? invalid : account.failure());
    }
    call.session = grant->session;
    call.userName = account.value().userName;
    call.accountId = account.value().accountId;
    // Whole seconds left: a grant expiring in 1500.4 s reports 1500, and one already past reports
    // 0.
    call.expiresIn = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(grant->expires - AccessTokens::Clock::now()).count());
    return std::nullopt;
}

// ---- accounts and tokens

HttpResponse ServiceApi::tokenAnswer(const ServiceSession& session, int status) {
    ServiceWire::TokenResponse token;
    token.accessToken = tokens_.issue(session.token, session.userName, session.accountId);
    token.expiresIn = tokens_.lifetimeSeconds();
    token.refreshToken = session.token;
    HttpResponse r = jsonResponse(status, ServiceWire::encode(token));
    r.addHeader("cache-control", "no-store");
    return r;
}

// The peer address is copied now because the form arrives after `handle` has returned. Only the
// "password" and "refresh_token" grant types are served; any other gets a 400.
HttpHandling ServiceApi::token(Call& call) {
    const QString peer = call.head.peer;
    return withForm([this, peer](const QMap<QString, QString>& form) {
        const QString grant = form.value(QStringLiteral("grant_type"));
        if (grant == QStringLiteral("password")) {
            const QString user = form.value(QStringLiteral("username"));
            // The limiter is asked before the password is checked, so a throttled user or address
            // is refused without touching the service.
            if (const auto wait = limiter_.admit(user, peer))
                return errorResponse(ServiceWire::Error{{ServiceError::rateLimited, QStringLiteral("Too many sign-in attempts; try again later.")}, {}, *wait});
            auto session = service_->signIn(user, form.value(QStringLiteral("password")));
            if (!session) {
                // Only wrong credentials count against the user; an unavailable service does not.
                if (session.error() == ServiceError::wrongCredentials) limiter_.failed(user);
                return errorResponse(session.failure());
            }
            // A successful sign-in clears the user's failure count.
            limiter_.succeeded(user);
            return tokenAnswer(session.value(), 200);
        }
        if (grant == QStringLiteral("refresh_token")) {
            const QString refresh = form.value(QStringLiteral("refresh_token"));
            auto account = service_->validateSession(refresh);
            if (!account) {
                // An unknown refresh token is reported as wrong credentials, the way the password
                // grant reports a bad password; other failures pass through unchanged.
                if (account.error() != ServiceError::invalidSession) return errorResponse(account.failure());
                return errorResponse(ServiceError::wrongCredentials, QStringLiteral("The refresh token is not valid (any more)."));
            }
            // Reusing the refresh token as the session token binds the new access token to the
            // same session.
            return tokenAnswer(ServiceSession{refresh, account.value().userName, account.value().accountId, {}}, 200);
        }
        return badRequest(QStringLiteral("Unsupported grant type."));
    });
}

// Accepts either kind of token: an access token resolves to its session, and anything else is
// taken as a session token itself. Local access tokens are dropped before the service revokes the
// session. The answer is 200 with an empty body.
HttpHandling ServiceApi::revoke(Call&) {
    return withForm([this](const QMap<QString, QString>& form) {
        const QString token = form.value(QStringLiteral("token"));
        const auto grant = tokens_.find(token);
        const QString session = grant ? grant->session : token;
        tokens_.dropSession(session);
        auto revoked = service_->revokeSession(session);
        // An unknown token is no error: whatever it was, it is of no use now.
        if (!revoked && revoked.error() != ServiceError::invalidSession) return errorResponse(revoked.failure());
        HttpResponse r;
        r.status = 200;
        return r;
    });
}

// Answered entirely from what `authenticate` put into the `Call`; the scope is a fixed string.
HttpHandling ServiceApi::tokenInfo(Call& call) {
    return answer(jsonResponse(200, ServiceWire::encode(ServiceWire::TokenInfo{call.userName, call.accountId, call.expiresIn,
                                                                               QString::fromLatin1(ServiceWire::scope)})));
}

// The body is decoded before the limiter is consulted, so malformed requests are not counted. The
// limiter is asked with an empty user name, so only the peer address applies. After creation the
// new account is signed in with the same password and answered with 201 and tokens.
HttpHandling ServiceApi::createAccount(Call& call) {
    const QString peer = call.head.peer;
    return withJson([this, peer](const QJsonObject& json) {
        const auto request = ServiceWire::decodeNewAccount(json);
        if (!request) return badRequest(QStringLiteral("An account needs userName, mailAddress and password."));
        if (const auto wait = limiter_.admit(QString(), peer))
            return errorResponse(ServiceWire::Error{{ServiceError::rateLimited, QStringLiteral("Too many attempts; try again later.")}, {}, *wait});
        auto made = service_->createAccount(request->userName, request->mailAddress, request->password);
        if (!made) return errorResponse(made.failure());
        auto session = service_->signIn(made.value().userName, request->password);
        if (!session) return errorResponse(session.failure());
        return tokenAnswer(session.value(), 201);
    });
}

// Account details for the token's user; this route and the next are plain lookups with no body.
HttpHandling ServiceApi::account(Call& call) {
    return answer(resultResponse<ServiceAccount>(service_->account(call.userName), [](const ServiceAccount& a) {
        return jsonResponse(200, ServiceWire::encode(a));
    }));
}

HttpHandling ServiceApi::quota(Call& call) {
    return answer(resultResponse<ServiceQuota>(service_->quotaOfUser(call.userName), [](const ServiceQuota& q) {
        return jsonResponse(200, ServiceWire::encode(q));
    }));
}

// Both fields must be JSON strings; the key is imported under the caller's session and success is
// a bare 204.
HttpHandling ServiceApi::cryptoKey(Call& call) {
    const QString session = call.session;
    return withJson([this, session](const QJsonObject& json) {
        const QJsonValue key = json.value(QStringLiteral("key"));
        const QJsonValue password = json.value(QStringLiteral("password"));
        if (!key.isString() || !password.isString()) return badRequest(QStringLiteral("A key needs key and password."));
        auto imported = service_->importCryptoKey(session, key.toString(), password.toString());
        if (!imported) return errorResponse(imported.failure());
        return noContent();
    });
}

// `ServiceWire::storedCryptoKey` turns the account lookup into the stored key or a failure.
HttpHandling ServiceApi::storedCryptoKey(Call& call) {
    return answer(resultResponse<QString>(ServiceWire::storedCryptoKey(service_->account(call.userName)), [](const QString& key) {
        return jsonResponse(200, ServiceWire::encodeStoredCryptoKey(key));
    }));
}

// Served without a token, from the chunk sizes in the options.
HttpHandling ServiceApi::chunkSize(Call&) { return answer(jsonResponse(200, ServiceWire::encode(options_.chunkSizes))); }

// ---- files

HttpHandling ServiceApi::tree(Call& call) {
    // `path` is optional here, and `depth` is -1 when absent. A depth that is not an integer is
    // refused with 400.
    HttpResponse problem;
    const auto path = call.path(problem, QStringLiteral("path"), false);
    if (!path) return answer(problem);
    int depth = -1;
    if (call.query.contains(QStringLiteral("depth"))) {
        bool numeric = false;
        depth = call.query.value(QStringLiteral("depth")).toInt(&numeric);
        if (!numeric) return answer(badRequest(QStringLiteral("The depth is a number of levels.")));
    }
    // Walk failures, such as a missing folder, are answered as ordinary errors before any
    // streaming begins.
    auto walk = UserTree(call.home(*service_)).walk(*path, depth);
    if (!walk) return answer(errorResponse(walk.failure()));
    HttpResponse r;
    r.addHeader("content-type", ServiceWire::ndjsonType);
    // The walk moves into shared ownership because the stream callback is copied and outlives this
    // function.
    std::shared_ptr<UserTree::Walk> shared = std::move(walk.value());
    auto ended = std::make_shared<bool>(false);
    // Each call yields the next batch of at most about `treeBatchBytes`. When the walk is
    // exhausted the callback emits the end line once and flags `ended`, and every later call
    // returns none. The sequence is batch, batch, end line, end of stream.
    r.stream = [shared, ended]() -> std::optional<QByteArray> {
        if (*ended) return std::nullopt;
        if (auto batch = shared->next(treeBatchBytes)) return batch;
        *ended = true;
        return ServiceWire::treeEndLine();
    };
    return answer(std::move(r));
}

HttpHandling ServiceApi::entry(Call& call) {
    HttpResponse problem;
    const auto path = call.path(problem);
    if (!path) return answer(problem);
    // The entry's revision is echoed as an ETag, the same value `removeEntry` later expects in
    // If-Match.
    return answer(resultResponse<ServiceEntry>(UserTree(call.home(*service_)).entry(*path), [](const ServiceEntry& e) {
        HttpResponse r = jsonResponse(200, ServiceWire::encode(e));
        r.addHeader("etag", ServiceWire::ifMatch(e.revision()));
        return r;
    }));
}

HttpHandling ServiceApi::content(Call& call) {
    HttpResponse problem;
    const auto path = call.path(problem);
    if (!path) return answer(problem);
    // The file is opened together with its entry, so the size and revision below describe the
    // descriptor that gets served.
    auto opened = UserTree(call.home(*service_)).openFile(*path);
    if (!opened) return answer(errorResponse(opened.failure()));
    const ServiceEntry entry = opened.value().entry;
    // If-Match is optional. When present and readable, a different revision refuses the download
    // instead of serving newer bytes.
    if (const auto expected = ServiceWire::revisionOfIfMatch(call.head.header("if-match")); expected && *expected != entry.revision())
        return answer(errorResponse(ServiceError::revisionMismatch, QStringLiteral("The file has changed since it was last seen.")));
    HttpResponse r;
    r.addHeader("content-type", "application/octet-stream");
    r.addHeader("etag", ServiceWire::ifMatch(entry.revision()));
    r.addHeader("accept-ranges", "bytes");
    r.file = std::make_shared<UniqueFd>(std::move(opened.value().fd));
    // The whole file by default; a usable Range narrows it below.
    r.fileLength = entry.size;
    if (const auto range = rangeOf(call.head.header("range"), entry.size)) {
        if (!range->satisfiable) {
            HttpResponse refused = errorResponse(ServiceWire::Error{{ServiceError::invalidRequest, QStringLiteral("The range lies beyond the file.")}, {}, {}}, 416);
            refused.addHeader("content-range", "bytes */" + QByteArray::number(qint64(entry.size)));
            return answer(std::move(refused));
        }
        // For a 1000-byte file and "bytes=-200": status 206, offset 800, length 200, and a content
        // range covering bytes 800 to 999 of 1000.
        r.status = 206;
        r.fileOffset = range->first;
        r.fileLength = range->length;
        r.addHeader("content-range", ServiceWire::contentRange(range->first, range->first + range->length - 1, entry.size));
    }
    return answer(std::move(r));
}

HttpHandling ServiceApi::removeEntry(Call& call) {
    HttpResponse problem;
    const auto path = call.path(problem);
    if (!path) return answer(problem);
    // Removal demands the revision the client saw. A missing or unreadable If-Match is answered
    // with 428, a precondition-required status.
    const auto revision = ServiceWire::revisionOfIfMatch(call.head.header("if-match"));
    if (!revision)
        return answer(errorResponse(ServiceWire::Error{{ServiceError::invalidRequest, QStringLiteral("A removal names the revision it saw in If-Match.")}, {}, {}}, 428));
    auto removed = UserTree(call.home(*service_)).remove(*path, *revision);
    if (!removed) return answer(errorResponse(removed.failure()));
    return answer(noContent());
}

HttpHandling ServiceApi::makeFolder(Call& call) {
    // The home folder is read now, while the `Call` still exists; the body arrives later.
    const QString home = call.home(*service_);
    return withJson([home](const QJsonObject& json) {
        const QJsonValue path = json.value(QStringLiteral("path"));
        if (!path.isString()) return badRequest(QStringLiteral("A folder needs a path."));
        bool created = false;
        // `created` is set by `makeFolder` before the builder runs, so a new folder answers 201
        // and an existing one 200. The by-reference capture is used only during this call.
        return resultResponse<ServiceEntry>(UserTree(home).makeFolder(path.toString(), &created), [&](const ServiceEntry& e) {
            return jsonResponse(created ? 201 : 200, ServiceWire::encode(e));
        });
    });
}

HttpHandling ServiceApi::move(Call& call) {
    const QString home = call.home(*service_);
    return withJson([home](const QJsonObject& json) {
        // The move carries its expected revision in the body, passed on to `UserTree::move`.
        const auto request = ServiceWire::decodeMoveRequest(json);
        if (!request) return badRequest(QStringLiteral("A move needs from, to and rev."));
        return resultResponse<ServiceEntry>(UserTree(home).move(request->from, request->to, request->revision), [](const ServiceEntry& e) {
            return jsonResponse(200, ServiceWire::encode(e));
        });
    });
}

HttpHandling ServiceApi::changes(Call& call) {
    // A missing cursor is passed on as an empty string.
    const QString cursor = call.query.value(QStringLiteral("cursor"));
    bool numeric = false;
    // Milliseconds; missing or non-numeric means 0, and the value is clamped to 0 through
    // `ServiceWire::maximumChangesTimeoutMs`.
    int timeout = call.query.value(QStringLiteral("timeout")).toInt(&numeric);
    if (!numeric) timeout = 0;
    timeout = std::clamp(timeout, 0, ServiceWire::maximumChangesTimeoutMs);
    const QString user = call.userName;
    const auto service = service_;
    // Polls without waiting. With nothing changed and no reset, it returns none unless `last` is
    // set, meaning an empty result must still be answered. It captures a copy of the service
    // pointer and no `Call` state.
    auto check = [service, user, cursor](bool last) -> std::optional<HttpResponse> {
        auto found = service->changesOfUser(user, cursor, std::chrono::milliseconds(0));
        if (!found) return errorResponse(found.failure());
        if (!last && !found.value().reset && found.value().paths.isEmpty()) return std::nullopt;
        return jsonResponse(200, ServiceWire::encodeChangesLine(found.value()));
    };
    // A zero timeout answers at once even when nothing changed. Otherwise changes that are already
    // present answer at once.
    if (auto now = check(timeout == 0)) return answer(std::move(*now));
    HttpResponse r;
    // Nothing new yet: the server holds the request for up to `timeout` with this user and check,
    // and produces the answer from `check` later.
    r.wait = std::make_shared<HttpChangeWait>(HttpChangeWait{user, std::chrono::milliseconds(timeout), check});
    return answer(std::move(r));
}

// ---- uploads

std::shared_ptr<void> ServiceApi::claimUpload(const QString& id) {
    // Releases the id when the last copy of the returned pointer goes away. It keeps a raw pointer
    // to the API, so claims must not outlive it.
    struct Claim {
        ServiceApi* api;
        QString id;
        ~Claim() {
            std::lock_guard lock(api->busyMutex_);
            api->busyUploads_.erase(id);
        }
    };
    {
        std::lock_guard lock(busyMutex_);
        // Only one request at a time may hold an id; a second claimer gets null and must refuse or
        // report the offset.
        if (!busyUploads_.insert(id).second) return nullptr;
    }
    // Passing it through `shared_ptr<void>` still runs `Claim`'s destructor, because the deleter
    // is fixed when this pointer is created.
    return std::shared_ptr<Claim>(new Claim{this, id});
}

// For offset conflicts the stored upload's current offset is added so the client can resume from
// it. If the upload cannot be found, the error goes out without one.
HttpResponse ServiceApi::uploadFailure(const ServiceFailure& failure, const QString& userName, const QString& id) {
    ServiceWire::Error error{failure, {}, {}};
    if (failure.error == ServiceError::uploadOffset)
        if (auto upload = uploads_.find(userName, id)) error.offset = upload.value().offset;
    return errorResponse(error);
}

HttpHandling ServiceApi::createUpload(Call& call) {
    const QString user = call.userName;
    const QString home = call.home(*service_);
    return withJson([this, user, home](const QJsonObject& json) {
        const auto request = ServiceWire::decodeUploadRequest(json);
        if (!request) return badRequest(QStringLiteral("An upload needs path, size, sha256 and mtime."));
        auto made = uploads_.begin(user, UserTree(home), *request);
        if (!made) return errorResponse(made.failure());
        // A new upload starts at offset 0; the client learns the chunk size it should use.
        ServiceWire::UploadState state{made.value().id, 0, request->size, options_.chunkSizes.chunkSize};
        return jsonResponse(201, ServiceWire::encodeCreatedUpload(state));
    });
}

// Order matters: look up the upload, then validate the Content-Range and Content-Length, then
// claim the id, then open the file for appending. A refusal at any step answers before a byte of
// the chunk is read.
HttpHandling ServiceApi::putChunk(Call& call) {
    const QString user = call.userName;
    const QString id = call.captures.value(0);
    auto upload = uploads_.find(user, id);
    if (!upload) return answer(errorResponse(upload.failure()));
    const auto range = ServiceWire::parseContentRange(call.head.header("content-range"));
    // The Content-Range total must be the size declared when the upload was created.
    if (!range || range->size != upload.value().request.size)
        return answer(badRequest(QStringLiteral("A chunk needs a Content-Range within the upload's size.")));
    // Inclusive bounds: "bytes 0-1048575/5000000" is 1,048,576 bytes.
    const std::int64_t length = range->last - range->first + 1;
    if (length > options_.chunkSizes.maximumChunkSize)
        return answer(errorResponse(ServiceError::tooLarge, QStringLiteral("A chunk has at most %1 bytes.").arg(options_.chunkSizes.maximumChunkSize)));
    // A missing Content-Length, or one differing from the range, is refused, so the body cap below
    // matches the range exactly.
    if (!call.head.contentLength || std::int64_t(*call.head.contentLength) != length)
        return answer(badRequest(QStringLiteral("The chunk's length is not the one of its Content-Range.")));
    auto claim = claimUpload(id);
    // Re-read under the claim: the offset is the one no other request is moving.
    if (claim) upload = uploads_.find(user, id);
    // The upload may have been removed or committed between the two reads.
    if (!upload) return answer(errorResponse(upload.failure()));
    // When the claim failed, the offset reported is from the unclaimed read and may already be
    // moving.
    if (!claim || range->first != upload.value().offset)
        return answer(errorResponse(ServiceWire::Error{{ServiceError::uploadOffset, QStringLiteral("The upload stands elsewhere.")}, upload.value().offset, {}}));
    auto fd = uploads_.openForAppend(user, id);
    if (!fd) return answer(errorResponse(fd.failure()));
    HttpHandling handling;
    handling.sink = std::make_shared<UniqueFd>(std::move(fd.value()));
    // The server stops reading after exactly the chunk's length.
    handling.limit = std::size_t(length);
    const std::int64_t before = upload.value().offset;
    // Let go once the body has ended, before the answer goes out: a client that sends its next
    // chunk as soon as it hears of this one must not find the upload still claimed.
    auto held = std::make_shared<std::shared_ptr<void>>(std::move(claim));
    // The new offset is the one read under the claim plus the bytes actually written: 1,048,576 +
    // 1,048,576 reports 2,097,152.
    handling.finished = [held, before](const HttpBodyEnd& end) {
        // Released first, so the claim is gone before the answer goes out.
        held->reset();
        if (end.writeError) return errorResponse(storingFailed(end), QStringLiteral("The chunk could not be stored."));
        return jsonResponse(200, ServiceWire::encodeUploadOffset(ServiceWire::UploadState{{}, before + end.written, 0, 0}));
    };
    return handling;
}

HttpHandling ServiceApi::uploadStatus(Call& call) {
    // Reports the current offset and the declared size; a client resumes from the offset.
    return answer(resultResponse<UploadStore::Upload>(uploads_.find(call.userName, call.captures.value(0)), [](const UploadStore::Upload& u) {
        return jsonResponse(200, ServiceWire::encodeUploadStatus(ServiceWire::UploadState{{}, u.offset, u.request.size, 0}));
    }));
}

// Any body is read, up to `jsonLimit`, and then ignored. The commit runs only once the body has
// ended, under a claim, so it cannot overlap a chunk still being written. Offset failures carry
// the stored offset.
HttpHandling ServiceApi::commitUpload(Call& call) {
    const QString user = call.userName;
    const QString id = call.captures.value(0);
    const QString home = call.home(*service_);
    HttpHandling handling;
    handling.limit = jsonLimit;
    handling.whole = [this, user, id, home](const QByteArray&) {
        auto claim = claimUpload(id);
        if (!claim) return uploadFailure({ServiceError::uploadOffset, QStringLiteral("A chunk of the upload is still being written.")}, user, id);
        UserTree tree(home);
        bool created = false;
        auto placed = uploads_.commit(user, id, tree, &created);
        if (!placed) return uploadFailure(placed.failure(), user, id);
        // 201 when the commit created the file, 200 when it replaced one.
        return jsonResponse(created ? 201 : 200, ServiceWire::encode(placed.value()));
    };
    return handling;
}

// Single-request upload for files up to the maximum chunk size. The query describes the file, and
// the Content-Length must equal its declared size. The service admits it before reading, then the
// body goes to a staging file and is committed from there.
HttpHandling ServiceApi::putContent(Call& call) {
    const auto request = ServiceWire::decodeUploadQuery(call.query);
    if (!request) return answer(badRequest(QStringLiteral("An upload needs path, size, sha256 and mtime.")));
    if (request->size > options_.chunkSizes.maximumChunkSize)
        return answer(errorResponse(ServiceError::tooLarge, QStringLiteral("A file of more than %1 bytes is uploaded in chunks.").arg(options_.chunkSizes.maximumChunkSize)));
    if (!call.head.contentLength || std::int64_t(*call.head.contentLength) != request->size)
        return answer(badRequest(QStringLiteral("The body's length is not the upload's size.")));
    const QString user = call.userName;
    const QString home = call.home(*service_);
    // Refused before a byte is read, as the creation of an upload is.
    if (auto admitted = uploads_.admit(user, UserTree(home), *request); !admitted) return answer(errorResponse(admitted.failure()));
    // Staging happens only after admission, so refused uploads leave no file behind.
    auto staging = openStaging(uploads_, user);
    if (!staging) return answer(errorResponse(staging.failure()));
    HttpHandling handling;
    handling.sink = staging.value().fd;
    handling.limit = std::size_t(request->size);
    const QString stagedPath = staging.value().path;
    handling.finished = [this, user, home, upload = *request, stagedPath](const HttpBodyEnd& end) {
        // A body cut short or a failed write removes the staging file, so nothing partial is
        // committed.
        if (!end.complete || end.writeError) {
            QFile::remove(stagedPath);
            return errorResponse(storingFailed(end), QStringLiteral("The upload could not be stored."));
        }
        UserTree tree(home);
        bool created = false;
        // Moves the staged bytes into place; `created` tells new files (201) from replacements
        // (200).
        auto placed = uploads_.commitStaged(user, stagedPath, upload, tree, &created);
        if (!placed) return errorResponse(placed.failure());
        return jsonResponse(created ? 201 : 200, ServiceWire::encode(placed.value()));
    };
    return handling;
}

namespace {
// Batch answers are a binary encoding of per-item outcomes, so the content type is octet-stream.
HttpResponse batchResponse(QByteArray body) {
    HttpResponse r;
    r.addHeader("content-type", "application/octet-stream");
    r.body = std::move(body);
    return r;
}
}  // namespace

HttpHandling ServiceApi::batchUpload(Call& call) {
    const QString user = call.userName;
    const QString home = call.home(*service_);
    using Files = std::vector<ServiceWire::BatchFile>;
    // The cap covers the full batch payload plus `jsonLimit`, leaving room for the leading line
    // that describes the files before their bytes.
    return withBody<Files>(
        &ServiceWire::decodeBatchUpload, QStringLiteral("A batch is one line of at most %1 uploads, then their bytes.").arg(ServiceWire::maximumBatchItems),
        [this, user, home](const Files& files) {
            UserTree tree(home);
            // `placeWhole` yields one outcome per file, so one refused file does not fail the
            // whole batch.
            return batchResponse(ServiceWire::encodeBatchEntries(uploads_.placeWhole(user, tree, files)));
        },
        std::size_t(ServiceWire::maximumBatchBytes) + jsonLimit);
}

namespace {
// One file of a download batch, while the answer has room for it (`total`: the bytes it holds).
ServiceResult<ServiceWire::ServedFile> serveBatchFile(const UserTree& tree, const ServiceWire::WantedFile& file, std::int64_t& total) {
    auto opened = tree.openFile(file.path);
    if (!opened) return opened.failure();
    const ServiceEntry& entry = opened.value().entry;
    if (entry.revision() != file.revision)
        return ServiceFailure{ServiceError::revisionMismatch, QStringLiteral("The file has changed since it was last seen.")};
    // A file that would push the answer past `maximumBatchBytes` is refused on its own, and the
    // client fetches it through the content route.
    if (total + entry.size > ServiceWire::maximumBatchBytes)
        return ServiceFailure{ServiceError::tooLarge, QStringLiteral("The file is more than a batch carries: it is fetched alone.")};
    QByteArray bytes(qsizetype(entry.size), Qt::Uninitialized);
    qsizetype read = 0;
    // Reads at explicit offsets, retrying when interrupted. End of file or any other error stops
    // the loop, and a short total, such as from a file shrinking under the read, fails this file
    // with `storageFailure`.
    while (read < bytes.size()) {
        const ssize_t n = ::pread(opened.value().fd.get(), bytes.data() + read, std::size_t(bytes.size() - read), read);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        read += n;
    }
    if (read != bytes.size()) return ServiceFailure{ServiceError::storageFailure, QStringLiteral("The file cannot be read.")};
    total += entry.size;
    return ServiceWire::ServedFile{entry, std::move(bytes)};
}
}  // namespace

HttpHandling ServiceApi::batchDownload(Call& call) {
    const QString home = call.home(*service_);
    using Wanted = std::vector<ServiceWire::WantedFile>;
    return withBody<Wanted>(&ServiceWire::decodeWantedFiles, QStringLiteral("A batch is one line of at most %1 files.").arg(ServiceWire::maximumBatchItems),
                            [home](const Wanted& wanted) {
                                const UserTree tree(home);
                                // One outcome per wanted file, in request order, sharing one
                                // running byte total.
                                std::vector<ServiceResult<ServiceWire::ServedFile>> outcomes;
                                outcomes.reserve(wanted.size());
                                std::int64_t total = 0;
                                for (const ServiceWire::WantedFile& file : wanted) outcomes.push_back(serveBatchFile(tree, file, total));
                                return batchResponse(ServiceWire::encodeBatchDownload(outcomes));
                            });
}

HttpHandling ServiceApi::batchRemove(Call& call) {
    const QString home = call.home(*service_);
    using Removals = std::vector<ServiceWire::Removal>;
    return withBody<Removals>(&ServiceWire::decodeRemovals, QStringLiteral("A batch is one line of at most %1 removals.").arg(ServiceWire::maximumBatchItems),
                              [home](const Removals& items) {
                                  // `removeAll` reports an outcome per removal.
                                  return batchResponse(ServiceWire::encodeBatchDone(UserTree(home).removeAll(items)));
                              });
}

HttpHandling ServiceApi::batchFolders(Call& call) {
    const QString home = call.home(*service_);
    using Paths = std::vector<QString>;
    return withBody<Paths>(&ServiceWire::decodeFolderPaths, QStringLiteral("A batch is one line of at most %1 folders.").arg(ServiceWire::maximumBatchItems),
                           [home](const Paths& paths) {
                               UserTree tree(home);
                               std::vector<ServiceResult<ServiceEntry>> outcomes;
                               outcomes.reserve(paths.size());
                               // Each folder gets its own outcome; a failure does not stop the
                               // rest.
                               for (const QString& path : paths) outcomes.push_back(tree.makeFolder(path));
                               return batchResponse(ServiceWire::encodeBatchEntries(outcomes));
                           });
}

// Removal is refused while a chunk holds the claim, and the answer carries the upload's current
// offset.
HttpHandling ServiceApi::removeUpload(Call& call) {
    const QString id = call.captures.value(0);
    auto claim = claimUpload(id);
    if (!claim) return answer(uploadFailure({ServiceError::uploadOffset, QStringLiteral("A chunk of the upload is being written.")}, call.userName, id));
    auto removed = uploads_.remove(call.userName, id);
    if (!removed) return answer(errorResponse(removed.failure()));
    return answer(noContent());
}

// ---- shares

namespace {
// Converts a user path into the item key that `ShareStore` works with.
QString shareItem(const QString& path) { return ShareStore::itemOfUserPath(path); }
HttpResponse shareResponse(const ServiceResult<ServiceShare>& result) {
    return resultResponse<ServiceShare>(result, [](const ServiceShare& s) { return jsonResponse(200, ServiceWire::encode(s)); });
}
}  // namespace

// Shares are listed and changed through the caller's session, not the user name.
HttpHandling ServiceApi::shares(Call& call) {
    return answer(resultResponse<std::vector<ServiceShare>>(ShareStore(service_).shares(call.session), [](const auto& list) {
        return jsonResponse(200, ServiceWire::encodeShares(list));
    }));
}

HttpHandling ServiceApi::share(Call& call) {
    HttpResponse problem;
    const auto path = call.path(problem);
    if (!path) return answer(problem);
    auto found = ShareStore(service_).share(call.session, shareItem(*path));
    if (!found) return answer(errorResponse(found.failure()));
    // The lookup can succeed with no share: that case becomes `notFound` rather than an empty
    // body.
    if (!found.value()) return answer(errorResponse(ServiceError::notFound, QStringLiteral("This item has no share link.")));
    return answer(jsonResponse(200, ServiceWire::encode(*found.value())));
}

HttpHandling ServiceApi::createShare(Call& call) {
    const QString session = call.session;
    return withJson([this, session](const QJsonObject& json) {
        const QJsonValue path = json.value(QStringLiteral("path"));
        // The path arrives in the body, so it is checked here with the same `checkUserPath` rule
        // that `Call::path` applies to queries.
        if (!path.isString()) return badRequest(QStringLiteral("A share needs a path."));
        if (auto why = ServiceWire::checkUserPath(path.toString())) return errorResponse(ServiceError::invalidPath, *why);
        return shareResponse(ShareStore(service_).createShare(session, shareItem(path.toString())));
    });
}

HttpHandling ServiceApi::updateShare(Call& call) {
    HttpResponse problem;
    // The query path is validated before the body is read, so a bad path costs no body transfer.
    const auto path = call.path(problem);
    if (!path) return answer(problem);
    const QString session = call.session;
    const QString item = shareItem(*path);
    return withJson([this, session, item](const QJsonObject& json) {
        const auto changes = ServiceWire::decodeShareChanges(json);
        if (!changes) return badRequest(QStringLiteral("The changes of a share are not readable."));
        return shareResponse(ShareStore(service_).updateShare(session, item, *changes));
    });
}

HttpHandling ServiceApi::removeShare(Call& call) {
    HttpResponse problem;
    const auto path = call.path(problem);
    if (!path) return answer(problem);
    auto removed = ShareStore(service_).removeShare(call.session, shareItem(*path));
    if (!removed) return answer(errorResponse(removed.failure()));
    return answer(noContent());
}

HttpHandling ServiceApi::addRecipients(Call& call) {
    HttpResponse problem;
    const auto path = call.path(problem);
    if (!path) return answer(problem);
    const QString session = call.session;
    const QString item = shareItem(*path);
    return withJson([this, session, item](const QJsonObject& json) {
        const QJsonValue list = json.value(QStringLiteral("recipients"));
        if (!list.isArray()) return badRequest(QStringLiteral("Recipients come as a list."));
        QStringList addresses;
        // `QJsonValue::toString` turns non-string array members into empty strings, and they are
        // passed on as such.
        for (const QJsonValue& address : list.toArray()) addresses << address.toString();
        return shareResponse(ShareStore(service_).addRecipients(session, item, addresses));
    });
}

// ---- backups

namespace {
// Every backup route that returns a single record answers 200 with it.
HttpResponse recordResponse(const ServiceResult<ServiceBackupRecord>& result) {
    return resultResponse<ServiceBackupRecord>(result, [](const ServiceBackupRecord& r) { return jsonResponse(200, ServiceWire::encode(r)); });
}
struct ItemName {
    ServiceBackupCategory category;
    QString path;
};
// The category is checked first, so an unknown category wins over a bad path. The path must be
// non-empty and pass `checkUserPath`.
std::optional<ItemName> itemNameOf(const QMap<QString, QString>& query, HttpResponse& problem) {
    const auto category = BackupStore::categoryFromName(query.value(QStringLiteral("category")));
    const QString path = query.value(QStringLiteral("path"));
    if (!category) {
        problem = badRequest(QStringLiteral("Unknown category."));
        return std::nullopt;
    }
    if (auto why = ServiceWire::checkUserPath(path); why || path.isEmpty()) {
        problem = errorResponse(ServiceError::invalidPath, why.value_or(QStringLiteral("An item needs a path.")));
        return std::nullopt;
    }
    return ItemName{*category, path};
}
}  // namespace

HttpHandling ServiceApi::backups(Call& call) {
    // Backup runs are looked up by user name; the id comes from the path's "*" segment in the
    // single-backup routes.
    return answer(resultResponse<std::vector<ServiceBackupRecord>>(BackupStore(*service_).backups(call.userName), [](const auto& list) {
        return jsonResponse(200, ServiceWire::encodeBackupRecords(list));
    }));
}

HttpHandling ServiceApi::backup(Call& call) {
    return answer(recordResponse(BackupStore(*service_).backup(call.userName, call.captures.value(0))));
}

HttpHandling ServiceApi::beginBackup(Call& call) {
    const QString user = call.userName;
    return withJson([this, user](const QJsonObject& json) {
        const auto start = ServiceWire::decodeBackupStart(json);
        // `deviceName` and `operatingSystem` are passed on, but the refusal text names only `name`
        // and `deviceId` as needed.
        if (!start) return badRequest(QStringLiteral("A backup needs name and deviceId."));
        return recordResponse(BackupStore(*service_).beginBackup(user, start->name, start->deviceId, start->deviceName, start->operatingSystem));
    });
}

HttpHandling ServiceApi::backupItems(Call& call) {
    return answer(resultResponse<std::vector<ServiceBackupItem>>(BackupStore(*service_).items(call.userName, call.captures.value(0)),
                                                                 [](const auto& list) { return jsonResponse(200, ServiceWire::encodeBackupItems(list)); }));
}

// Checks run in order: item name, modification time, existence of the backup, then free room, all
// before any byte is read. A declared length larger than the room is refused at once. Without a
// declared length, the body cap still stops at the room.
HttpHandling ServiceApi::storeBackupItem(Call& call) {
    HttpResponse problem;
    const auto name = itemNameOf(call.query, problem);
    if (!name) return answer(problem);
    const auto modified = dateOfQuery(call.query.value(QStringLiteral("modified")));
    if (!modified) return answer(badRequest(QStringLiteral("An item needs its modification time (ISO 8601).")));
    const QString user = call.userName;
    const QString id = call.captures.value(0);
    if (auto record = BackupStore(*service_).backup(user, id); !record) return answer(errorResponse(record.failure()));
    auto free = uploads_.room(user);
    if (!free) return answer(errorResponse(free.failure()));
    const std::int64_t room = free.value();
    if (call.head.contentLength && std::int64_t(*call.head.contentLength) > room)
        return answer(errorResponse(ServiceError::insufficientStorage, QStringLiteral("The item does not fit into the account's storage.")));
    auto staging = openStaging(uploads_, user);
    if (!staging) return answer(errorResponse(staging.failure()));
    const QString stagedPath = staging.value().path;
    HttpHandling handling;
    handling.sink = staging.value().fd;
    // A negative room is clamped to a zero-byte cap.
    handling.limit = std::size_t(std::max<std::int64_t>(0, room));
    const ItemName item = *name;
    const QDateTime when = *modified;
    handling.finished = [this, user, id, item, when, stagedPath](const HttpBodyEnd& end) {
        // An incomplete body or a failed write removes the staging file, as in `putContent`.
        if (!end.complete || end.writeError) {
            QFile::remove(stagedPath);
            return errorResponse(storingFailed(end), QStringLiteral("The item could not be stored."));
        }
        auto stored = BackupStore(*service_).adoptItem(user, id, item.category, item.path, stagedPath, when);
        // When the store does not adopt the staged file, it is removed here.
        if (!stored) QFile::remove(stagedPath);
        return resultResponse<ServiceBackupItem>(stored, [](const ServiceBackupItem& i) { return jsonResponse(200, ServiceWire::encode(i)); });
    };
    return handling;
}

HttpHandling ServiceApi::backupItemContent(Call& call) {
    HttpResponse problem;
    const auto name = itemNameOf(call.query, problem);
    if (!name) return answer(problem);
    auto file = BackupStore(*service_).itemFile(call.userName, call.captures.value(0), name->category, name->path);
    if (!file) return answer(errorResponse(file.failure()));
    // Read-only with O_NOFOLLOW, so a symbolic link at the item's path is answered as a missing
    // item.
    UniqueFd fd(::open(QFile::encodeName(file.value()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return answer(errorResponse(ServiceError::notFound, QStringLiteral("No such item.")));
    // The length is found by seeking to the end; a failed seek returns -1, which is clamped to 0.
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    HttpResponse r;
    r.addHeader("content-type", "application/octet-stream");
    r.file = std::make_shared<UniqueFd>(std::move(fd));
    r.fileLength = std::max<off_t>(0, size);
    return answer(std::move(r));
}

HttpHandling ServiceApi::removeBackupItem(Call& call) {
    HttpResponse problem;
    const auto name = itemNameOf(call.query, problem);
    if (!name) return answer(problem);
    const QString id = call.captures.value(0);
    // Looking up the backup first means an unknown backup id is reported as such before the item
    // removal is tried.
    if (auto record = BackupStore(*service_).backup(call.userName, id); !record) return answer(errorResponse(record.failure()));
    auto removed = BackupStore(*service_).removeItem(call.userName, id, name->category, name->path);
    if (!removed) return answer(errorResponse(removed.failure()));
    return answer(noContent());
}

HttpHandling ServiceApi::finishBackup(Call& call) {
    const QString user = call.userName;
    const QString id = call.captures.value(0);
    return withJson([this, user, id](const QJsonObject& json) {
        const auto finish = ServiceWire::decodeBackupFinish(json);
        // `completed` and `chosen` come from the body and are passed straight to the store.
        if (!finish) return badRequest(QStringLiteral("A finish says whether the run completed."));
        return recordResponse(BackupStore(*service_).finishBackup(user, id, finish->completed, finish->chosen));
    });
}

// Built once on first use. Rows are tried in order, and the first with a matching path and method
// wins. Only the token, revoke, chunk size and account creation rows skip the bearer token check.
const std::vector<ServiceApi::Route>& ServiceApi::routes() {
    using A = ServiceApi;
    static const std::vector<ServiceApi::Route> routes{
        {"POST", "/oauth2/token", &A::token, false},
        {"POST", "/oauth2/revoke", &A::revoke, false},
        {"GET", "/oauth2/tokeninfo", &A::tokenInfo, true},
        {"GET", "/macos/chunksize.json", &A::chunkSize, false},
        {"POST", "/2.1/accounts", &A::createAccount, false},
        {"GET", "/2.1/account", &A::account, true},
        {"GET", "/2.1/quota", &A::quota, true},
        {"POST", "/2.1/account/cryptokey", &A::cryptoKey, true},
        {"GET", "/2.1/account/cryptokey", &A::storedCryptoKey, true},
        {"GET", "/2.1/tree", &A::tree, true},
        {"GET", "/2.1/entry", &A::entry, true},
        {"DELETE", "/2.1/entry", &A::removeEntry, true},
        {"GET", "/2.1/content", &A::content, true},
        {"PUT", "/2.1/content", &A::putContent, true},
        {"POST", "/2.1/batch/upload", &A::batchUpload, true},
        {"POST", "/2.1/batch/download", &A::batchDownload, true},
        {"POST", "/2.1/batch/remove", &A::batchRemove, true},
        {"POST", "/2.1/batch/folders", &A::batchFolders, true},
        {"POST", "/2.1/folders", &A::makeFolder, true},
        {"POST", "/2.1/move", &A::move, true},
        {"GET", "/2.1/changes", &A::changes, true},
        {"POST", "/2.1/uploads", &A::createUpload, true},
        {"PUT", "/2.1/uploads/*", &A::putChunk, true},
        {"GET", "/2.1/uploads/*", &A::uploadStatus, true},
        {"DELETE", "/2.1/uploads/*", &A::removeUpload, true},
        {"POST", "/2.1/uploads/*/commit", &A::commitUpload, true},
        {"GET", "/2.1/shares", &A::shares, true},
        {"POST", "/2.1/shares", &A::createShare, true},
        {"GET", "/2.1/shares/item", &A::share, true},
        {"PATCH", "/2.1/shares/item", &A::updateShare, true},
        {"DELETE", "/2.1/shares/item", &A::removeShare, true},
        {"POST", "/2.1/shares/recipients", &A::addRecipients, true},
        {"GET", "/2.1/backups", &A::backups, true},
        {"POST", "/2.1/backups", &A::beginBackup, true},
        {"GET", "/2.1/backups/*", &A::backup, true},
        {"GET", "/2.1/backups/*/items", &A::backupItems, true},
        {"PUT", "/2.1/backups/*/items", &A::storeBackupItem, true},
        {"DELETE", "/2.1/backups/*/items", &A::removeBackupItem, true},
        {"GET", "/2.1/backups/*/items/content", &A::backupItemContent, true},
        {"POST", "/2.1/backups/*/finish", &A::finishBackup, true},
    };
    return routes;
}
