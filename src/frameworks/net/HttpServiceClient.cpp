/*
 * Turns each service operation into a Call (method, path, query, body bytes or a file range,
 * headers, flags), which perform() sends through HttpTransport. perform() sends a call again when
 * the connection was refused or, for repeatable calls, cut, and after busy answers, with a capped
 * doubling back-off; it also renews the access token once when a 401 says the session is invalid.
 * documentAnswer, objectAnswer, arrayAnswer and doneAnswer turn the Reply into a ServiceResult.
 * Tokens and their callbacks are shared under tokensMutex_, and renewals run one at a time under
 * refreshMutex_. Chunk sizes are cached, and batch calls fall back to smaller parts or to one
 * request per item when the server refuses them.
 */
#include "frameworks/net/HttpServiceClient.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <algorithm>
#include <iterator>
#include <thread>

#include "frameworks/logger/FrameworkChannels.h"
#include "frameworks/net/HttpTransport.h"
#include "service/ContentHash.h"

namespace {

using Query = QList<QPair<QString, QString>>;

// What a body that is not streamed may hold; every listing but the tree is one JSON document.
constexpr std::size_t answerLimit = 64 << 20;
// pause() sleeps in slices of this length, so a cancel flag or stop request is noticed within
// about this long instead of after the whole back-off.
constexpr auto pauseSlice = std::chrono::milliseconds(20);

// The failure for an answer that does not parse, does not decode, or does not match what was asked
// for; it is reported under storageFailure.
ServiceFailure unreadable() { return {ServiceError::storageFailure, QStringLiteral("The service's answer cannot be read.")}; }
// A cancel from the caller's flag ends up here; a stop request is told apart in perform() and
// reported as a timeout instead.
ServiceFailure cancelled() { return {ServiceError::storageFailure, QStringLiteral("cancelled")}; }

// Network errors that count as a connection cut after the request may already have been carried.
// In perform() only repeatable calls without a file body are sent again after these; a refused
// connection is handled apart from them.
bool isCut(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::UnknownNetworkError: return true;
    default: return false;
    }
}

// When caFile is empty, the path comes from an environment variable. The certificates read from
// the file are added to the default CA list, not put in its place, so servers trusted by default
// stay trusted.
QSslConfiguration trustOf(QString caFile) {
    if (caFile.isEmpty()) caFile = qEnvironmentVariable("ORVELLA_CA_FILE");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        // If nothing could be read, the warning is logged and the empty list is appended, which
        // leaves the default trust unchanged.
        if (extra.isEmpty())
            OVLOG_WARNING(Log::API::calls(), QStringLiteral("No certificate could be read from %1.").arg(caFile));
        tls.setCaCertificates(tls.caCertificates() + extra);
    }
    return tls;
}

// Percent-encodes an identifier so it can be placed into a URL path by uploadPath and backupPath.
QByteArray segment(const QString& identifier) { return ServiceWire::percentEncode(identifier); }

}  // namespace

// Everything perform() needs for one request. The body is either `body` or, when fd >= 0, fdLength
// bytes read from fd at fdOffset.
struct HttpServiceClient::Call {
    QByteArray method;
    QString path;  // below the base URL; all that logs show of a request
    Query query;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    // -1 means no file body. perform() never sends a call with fd >= 0 again after a cut, only
    // after a refused connection.
    int fd = -1;
    std::int64_t fdOffset = 0;
    std::int64_t fdLength = 0;
    // When true, perform() adds a bearer token and fails with invalidSession before sending
    // anything if no tokens are held. It is false for the token forms, account creation, the probe
    // and the chunk-size query.
    bool authorized = true;
    bool repeatable = false;  // safe to send again after a cut or a busy answer
    // When set, the answer body goes to this sink instead of Reply::body. It is a pointer, so the
    // sink must outlive the perform() call.
    const HttpTransport::Sink* sink = nullptr;
    // Both are polled by pause() between retries and handed to the transport. A cancel becomes
    // cancelled(), and a stop becomes a timeout failure.
    const std::atomic<bool>* cancel = nullptr;
    std::stop_token stop;
    // Replaces options_.stallTimeout for this call only, for example the 5 s probe or a long poll
    // of the changes.
    std::optional<std::chrono::milliseconds> stallTimeout;
    std::int64_t rangeFrom = 0;  // the body from this byte on (see HttpTransport::Request)

    // The base of every Call. It is authorized and not repeatable until safe() is chained.
    static Call to(const QByteArray& method, const QString& path, Query query = {}) {
        Call call;
        call.method = method;
        call.path = path;
        call.query = std::move(query);
        return call;
    }
    // A GET changes nothing on the server, so it is always marked repeatable.
    static Call get(const QString& path, Query query = {}) { return to("GET", path, std::move(query)).safe(); }
    // Not repeatable by itself; callers chain safe() only where sending the change twice does no
    // harm.
    static Call json(const QByteArray& method, const QString& path, const QJsonObject& json, Query query = {}) {
        Call call = to(method, path, std::move(query));
        call.body = ServiceWire::toBytes(json);
        call.contentType = "application/json";
        return call;
    }
    // A form POST that carries its own credentials in the form fields, so no bearer token is
    // added.
    static Call form(const QString& path, const Query& items) {
        Call call = to("POST", path);
        call.body = ServiceWire::encodeForm(items);
        call.contentType = ServiceWire::formType;
        call.authorized = false;
        return call;
    }
    // Rvalue-qualified so it chains on a temporary, as in Call::to(...).safe().
    Call safe() && {
        repeatable = true;
        return std::move(*this);
    }
};

// What an answered exchange brought back, whatever its status; a transport failure never becomes a
// Reply.
struct HttpServiceClient::Reply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // doneAnswer relies on this to count a 404 after a repeated removal as done.
    bool repeated = false;  // sent more than once: an earlier one may have been carried out

    // Any 2xx; for example 204 / 100 == 2, while 304 / 100 == 3.
    bool ok() const { return status / 100 == 2; }
    // The match ignores case and the first header found wins. A missing header gives an empty
    // array, the same as a header with an empty value.
    QByteArray header(QByteArrayView name) const {
        for (const auto& [n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        return {};
    }
    // Decodes the error body together with the status and Retry-After into a ServiceFailure; an
    // error that was not sent at all is the caller's to rule out first.
    ServiceFailure failure() const { return ServiceWire::decodeError(status, body, header("retry-after")).failure; }
};

namespace {

using Reply = HttpServiceClient::Reply;

// The value a successful answer's document holds, or why there is none.
template <typename T, typename Document, typename Decode>
ServiceResult<T> documentAnswer(const ServiceResult<Reply>& reply, std::optional<Document> (*parse)(const QByteArray&), Decode decode) {
    // Checks run in order: a transport failure first, then a non-2xx status (decoded from its
    // error body), then parse and decode. A 2xx body that fails either step is unreadable().
    if (!reply) return reply.failure();
    if (!reply.value().ok()) return reply.value().failure();
    const auto document = parse(reply.value().body);
    if (!document) return unreadable();
    std::optional<T> value = decode(*document);
    if (!value) return unreadable();
    return std::move(*value);
}
template <typename T, typename Decode>
ServiceResult<T> objectAnswer(const ServiceResult<Reply>& reply, Decode decode) {
    // The JSON-object case of documentAnswer; arrayAnswer below is the same for answers that are
    // an array at the top level.
    return documentAnswer<T>(reply, &ServiceWire::objectOf, decode);
}
template <typename T, typename Decode>
ServiceResult<T> arrayAnswer(const ServiceResult<Reply>& reply, Decode decode) {
    return documentAnswer<T>(reply, &ServiceWire::arrayOf, decode);
}

// A change that failed so may still have been made: cut off after it was sent, or refused as
// `refusals` refuse the same change sent again once it was made.
bool mayHaveBeenDone(ServiceError error, std::initializer_list<ServiceError> refusals) {
    // noConnection and timeout always count, because the request may have reached the server
    // before the cut. Each caller adds the refusals that a second sending of its own change would
    // meet, for example move() adds notFound and exists.
    return error == ServiceError::noConnection || error == ServiceError::timeout ||
           std::find(refusals.begin(), refusals.end(), error) != refusals.end();
}

// The answer for changes whose success carries nothing to decode: a transport failure or a non-2xx
// status becomes a failure, and any other answer is ServiceDone.
ServiceResult<ServiceDone> doneAnswer(const ServiceResult<Reply>& reply) {
    if (!reply) return reply.failure();
    // A removal sent again finds nothing when the first one arrived.
    if (reply.value().repeated && reply.value().status == 404) return ServiceDone{};
    if (!reply.value().ok()) return reply.value().failure();
    return ServiceDone{};
}

}  // namespace

// The initializer reads options_.caFile after options_ was moved into, so options_ must be
// declared before transport_ in the class.
HttpServiceClient::HttpServiceClient(Options options)
    : options_(std::move(options)), transport_(std::make_unique<HttpTransport>(trustOf(options_.caFile))) {}

HttpServiceClient::~HttpServiceClient() = default;

// Drops any user info from the base URL, so credentials placed in it do not appear in what is
// shown.
QString HttpServiceClient::describe() const { return options_.baseUrl.toString(QUrl::RemoveUserInfo); }
// Set by every exchange in perform(), so it tells only how the latest request went.
bool HttpServiceClient::isReachable() const { return reachable_.load(); }
// Counts only "localhost" in any case, or a loopback IP literal. Another host name is not resolved
// here: QHostAddress of a name is null and not loopback.
bool HttpServiceClient::isNearby() const {
    const QString host = options_.baseUrl.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// Sends an unauthenticated GET of the chunk-size path with a 5 s stall limit and discards its
// result; the answer matters only through reachable_. Built with Call::to, so a cut is not
// retried, but a refused connection still goes again with back-off until maximumAttempts.
bool HttpServiceClient::probe() {
    Call call = Call::to("GET", QString::fromLatin1(ServiceWire::chunkSizePath));
    call.authorized = false;
    call.stallTimeout = std::chrono::seconds(5);
    (void)perform(call);
    return isReachable();
}

// ---- the requests

bool HttpServiceClient::pause(std::chrono::milliseconds wait, const Call& call) const {
    // Returns false as soon as the cancel flag is set or a stop is requested, and true once the
    // whole wait has passed. For example, a 50 ms wait sleeps 20, 20 and then 10 ms.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if ((call.cancel && call.cancel->load()) || call.stop.stop_requested()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pauseSlice, until - std::chrono::steady_clock::now()));
    }
    return true;
}

ServiceResult<Reply> HttpServiceClient::perform(const Call& call) {
    QByteArray target = options_.baseUrl.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash) + call.path.toUtf8();
    if (!call.query.isEmpty()) target += '?' + ServiceWire::encodeQuery(call.query);
    HttpTransport::Request request;
    request.method = call.method;
    request.url = QUrl::fromEncoded(target, QUrl::StrictMode);
    request.body = call.body;
    request.fd = call.fd;
    request.fdOffset = call.fdOffset;
    request.fdLength = call.fdLength;
    request.stallTimeout = call.stallTimeout.value_or(options_.stallTimeout);
    request.rangeFrom = call.rangeFrom;
    // The wait doubles with each attempt, the shift is capped at 20, and the result is capped at
    // maximumBackoff. With a first back-off of 500 ms, attempts 1, 2 and 3 wait 500, 1000 and 2000
    // ms.
    const auto backoff = [this](int attempt) {
        return std::min(options_.maximumBackoff, std::chrono::milliseconds(options_.firstBackoff.count() << std::min(attempt - 1, 20)));
    };

    // The token is renewed at most once for each perform() call, so a server that keeps answering
    // 401 cannot loop here.
    bool refreshed = false;
    for (int attempt = 1;; ++attempt) {
        // Headers are rebuilt on each attempt from call.headers: the Authorization value may have
        // changed after a refresh, and appending to the previous list would repeat headers.
        request.headers = call.headers;
        if (!call.contentType.isEmpty()) request.headers.append({"Content-Type", call.contentType});
        QString used;
        // The token is copied under the lock into `used`, so that refresh() can tell whether
        // another call has already renewed it.
        if (call.authorized) {
            {
                std::lock_guard lock(tokensMutex_);
                if (!tokens_) return ServiceFailure{ServiceError::invalidSession, QStringLiteral("Not signed in.")};
                used = tokens_->accessToken;
            }
            request.headers.append({"Authorization", "Bearer " + used.toLatin1()});
        }
        OVLOG_DEBUG(Log::API::calls(), QString::fromLatin1(call.method) + u' ' + call.path);
        // When there is no sink, an empty Sink is passed and the body is collected up to
        // answerLimit; past that the outcome is tooLarge.
        HttpTransport::Answer answer = transport_->exchange(request, call.sink ? *call.sink : HttpTransport::Sink(), answerLimit,
                                                            call.cancel, call.stop);
        // Any HTTP status, even an error, counts as reachable; only an exchange with no status at
        // all counts as unreachable.
        reachable_ = answer.status > 0;
        switch (answer.outcome) {
        case HttpTransport::Outcome::cancelled:
            // A stop request is reported as a timeout; a cancel through the flag is reported as
            // cancelled().
            if (call.stop.stop_requested()) return ServiceFailure{ServiceError::timeout, QStringLiteral("Stopped.")};
            return cancelled();
        case HttpTransport::Outcome::stalled:
            return ServiceFailure{ServiceError::timeout, QStringLiteral("The service stopped answering.")};
        case HttpTransport::Outcome::sinkRefused:
            return ServiceFailure{ServiceError::storageFailure, QStringLiteral("The bytes received could not be kept.")};
        case HttpTransport::Outcome::tooLarge:
            return ServiceFailure{ServiceError::tooLarge, QStringLiteral("The service's answer is too large.")};
        case HttpTransport::Outcome::misplaced: return unreadable();
        case HttpTransport::Outcome::failed: {
            const ServiceFailure failure{ServiceError::noConnection, answer.errorText};
            // A refused connection carried nothing; a cut one may have, so only what is safe goes
            // again. A server that refuses a streamed body answers before reading it and closes,
            // which looks like a cut here: sent again, it would be refused again unseen. Such a
            // body goes again only after a refusal; its caller asks where the upload stands.
            const bool again = answer.error == QNetworkReply::ConnectionRefusedError ||
                               (call.repeatable && isCut(answer.error) && call.fd < 0);
            OVLOG_INFO(Log::API::calls(), QString::fromLatin1(call.method) + u' ' + call.path + QStringLiteral(": ") + answer.errorText);
            // Sent again only while answer.delivered is 0, attempts remain, and the back-off was
            // not cut short by a cancel or stop. Otherwise the noConnection failure is returned.
            if (again && answer.delivered == 0 && attempt < options_.maximumAttempts && pause(backoff(attempt), call)) continue;
            return failure;
        }
        case HttpTransport::Outcome::answered: break;
        }
        // repeated is true from the second attempt on: an earlier sending may have been carried
        // out even though its answer was lost.
        Reply reply{answer.status, std::move(answer.body), std::move(answer.headers), attempt > 1};
        // Only a 401 that decodes to invalidSession leads to a refresh. The token that was sent is
        // passed along, so calls that fail together lead to a single renewal.
        if (reply.status == 401 && call.authorized && !refreshed && reply.failure().error == ServiceError::invalidSession) {
            refreshed = true;
            auto renewed = refresh(used);
            if (!renewed) return renewed.failure();
            // After the --attempt, the loop's ++attempt brings it back to the same value, so the
            // resend neither uses up the attempt budget nor sets repeated.
            --attempt;  // the refused one was not carried out: no repetition
            continue;
        }
        // For a busy answer on a repeatable call, the wait is Retry-After in seconds when given,
        // otherwise the back-off. For example, with a 30 s maximumBackoff, Retry-After 2 waits
        // 2000 ms and sends again, while Retry-After 120 hands the answer back to the caller.
        if ((reply.status == 429 || reply.status == 503) && call.repeatable && attempt < options_.maximumAttempts) {
            const auto after = ServiceWire::decodeError(reply.status, reply.body, reply.header("retry-after")).retryAfterSeconds;
            const auto wait = after ? std::chrono::milliseconds(std::chrono::seconds(*after)) : backoff(attempt);
            // Longer than a back-off may take is the caller's to wait for.
            if (wait <= options_.maximumBackoff && pause(wait, call)) continue;
        }
        if (!reply.ok())
            OVLOG_DEBUG(Log::API::calls(), QString::fromLatin1(call.method) + u' ' + call.path + QStringLiteral(": %1").arg(reply.status));
        // A non-2xx answer comes back as a Reply, not as a failure; callers decide, mostly through
        // Reply::failure().
        return reply;
    }
}

// ---- tokens

void HttpServiceClient::setTokens(std::optional<Tokens> tokens) {
    // New tokens clear sessionEndedTold_, so that a later end of the session is reported once
    // more.
    std::lock_guard lock(tokensMutex_);
    tokens_ = std::move(tokens);
    if (tokens_) sessionEndedTold_ = false;
}

// Returns a copy taken under the lock, so callers never share state with a refresh running at the
// same time.
std::optional<ServiceClient::Tokens> HttpServiceClient::tokens() const {
    std::lock_guard lock(tokensMutex_);
    return tokens_;
}

// Stored under the lock; refresh() copies the callback out and calls it only after releasing the
// lock, so the callback may itself call tokens() or setTokens().
void HttpServiceClient::setTokensChanged(std::function<void(const Tokens&)> changed) {
    std::lock_guard lock(tokensMutex_);
    tokensChanged_ = std::move(changed);
}

// Called by refresh() at most once after each set of tokens, when the service refuses to renew the
// session.
void HttpServiceClient::setSessionEnded(std::function<void()> ended) {
    std::lock_guard lock(tokensMutex_);
    sessionEnded_ = std::move(ended);
}

// Stores a freshly issued pair and re-arms the session-ended notice. It does not call
// tokensChanged_; only refresh() does that.
void HttpServiceClient::keepTokens(const ServiceWire::TokenResponse& tokens) {
    std::lock_guard lock(tokensMutex_);
    tokens_ = Tokens{tokens.accessToken, tokens.refreshToken};
    sessionEndedTold_ = false;
}

// Renewals run one at a time under refreshMutex_. A caller that waited finds a different access
// token and returns done, and its perform() then sends again with the new token.
ServiceResult<ServiceDone> HttpServiceClient::refresh(const QString& refusedAccessToken) {
    std::lock_guard serial(refreshMutex_);
    QString refreshToken;
    {
        std::lock_guard lock(tokensMutex_);
        if (!tokens_) return ServiceFailure{ServiceError::invalidSession, QStringLiteral("The session has ended; sign in again.")};
        if (tokens_->accessToken != refusedAccessToken) return ServiceDone{};  // another call refreshed it meanwhile
        refreshToken = tokens_->refreshToken;
    }
    // The form is unauthorized, so this perform() can never call refresh() itself. It is marked
    // safe, so a cut renewal is tried again.
    auto reply = perform(Call::form(QString::fromLatin1(ServiceWire::tokenPath),
                                    {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                     {QStringLiteral("refresh_token"), refreshToken}})
                             .safe());
    if (!reply) return reply.failure();
    // A 400 or 401 from the token endpoint ends the session: the tokens are dropped, and
    // sessionEnded_ is called once until new tokens arrive. Other failures leave the tokens as
    // they were.
    if (reply.value().status == 400 || reply.value().status == 401) {
        std::function<void()> ended;
        {
            std::lock_guard lock(tokensMutex_);
            tokens_.reset();
            if (!sessionEndedTold_) ended = sessionEnded_;
            sessionEndedTold_ = true;
        }
        OVLOG_INFO(Log::API::accessToken(), QStringLiteral("The service refused to renew the session; it has ended."));
        if (ended) ended();
        return ServiceFailure{ServiceError::invalidSession, QStringLiteral("The session has ended; sign in again.")};
    }
    // A 2xx answer whose body does not decode is unreadable and leaves the old tokens in place.
    auto renewed = objectAnswer<ServiceWire::TokenResponse>(reply, &ServiceWire::decodeTokenResponse);
    if (!renewed) return renewed.failure();
    keepTokens(renewed.value());
    std::function<void(const Tokens&)> changed;
    {
        std::lock_guard lock(tokensMutex_);
        changed = tokensChanged_;
    }
    OVLOG_DEBUG(Log::API::accessToken(), QStringLiteral("The access token was renewed."));
    // Only a renewal is reported through tokensChanged_; signIn and createAccount return the
    // tokens to their callers instead.
    if (changed) changed(Tokens{renewed.value().accessToken, renewed.value().refreshToken});
    return ServiceDone{};
}

// A password grant. It is not marked safe, so it is not sent again after a cut, only after a
// refused connection.
ServiceResult<ServiceClient::Tokens> HttpServiceClient::signIn(const QString& userName, const QString& password) {
    auto tokens = objectAnswer<ServiceWire::TokenResponse>(
        perform(Call::form(QString::fromLatin1(ServiceWire::tokenPath), {{QStringLiteral("grant_type"), QStringLiteral("password")},
                                                                         {QStringLiteral("username"), userName},
                                                                         {QStringLiteral("password"), password},
                                                                         {QStringLiteral("client_id"), QStringLiteral("orvella")}})),
        &ServiceWire::decodeTokenResponse);
    if (!tokens) return tokens.failure();
    keepTokens(tokens.value());
    return Tokens{tokens.value().accessToken, tokens.value().refreshToken};
}

// The tokens are dropped locally before the request goes out, so the client is signed out even
// when the revocation fails. With no tokens held, nothing is sent.
ServiceResult<ServiceDone> HttpServiceClient::revoke() {
    QString token;
    {
        std::lock_guard lock(tokensMutex_);
        if (!tokens_) return ServiceDone{};
        token = tokens_->refreshToken;
        tokens_.reset();
    }
    auto reply = perform(Call::form(QString::fromLatin1(ServiceWire::revokePath), {{QStringLiteral("token"), token}}).safe());
    if (!reply) return reply.failure();
    if (!reply.value().ok()) return reply.value().failure();
    return ServiceDone{};
}

ServiceResult<ServiceWire::TokenInfo> HttpServiceClient::tokenInfo() {
    // An authorized GET, so a stale access token is renewed once through perform() before the
    // answer is decoded.
    return objectAnswer<ServiceWire::TokenInfo>(perform(Call::get(QString::fromLatin1(ServiceWire::tokenInfoPath))), &ServiceWire::decodeTokenInfo);
}

// ---- account

namespace {
// Prefixes the service's API base to a path within it.
QString api(const char* path) { return QString::fromLatin1(ServiceWire::apiBase) + QLatin1String(path); }
}  // namespace

// Unauthorized and not repeatable, so an account request that was cut is never sent twice. Its
// answer is a token pair, which is kept and then used for the account() request.
ServiceResult<ServiceWire::AccountInfo> HttpServiceClient::createAccount(const ServiceWire::NewAccount& account) {
    Call call = Call::json("POST", api("/accounts"), ServiceWire::encode(account));
    call.authorized = false;
    // The new account comes signed in.
    auto tokens = objectAnswer<ServiceWire::TokenResponse>(perform(call), &ServiceWire::decodeTokenResponse);
    if (!tokens) return tokens.failure();
    keepTokens(tokens.value());
    return this->account();
}

ServiceResult<ServiceWire::AccountInfo> HttpServiceClient::account() {
    return objectAnswer<ServiceWire::AccountInfo>(perform(Call::get(api("/account"))), &ServiceWire::decodeAccount);
}

ServiceResult<ServiceQuota> HttpServiceClient::quota() {
    return objectAnswer<ServiceQuota>(perform(Call::get(api("/quota"))), &ServiceWire::decodeQuota);
}

ServiceResult<ServiceDone> HttpServiceClient::importCryptoKey(const QString& key, const QString& password) {
    // Not marked safe, so a cut import is not sent again; doneAnswer accepts any 2xx.
    return doneAnswer(perform(Call::json("POST", api("/account/cryptokey"), ServiceWire::encodeCryptoKey(key, password))));
}

ServiceResult<QString> HttpServiceClient::cryptoKey() {
    return objectAnswer<QString>(perform(Call::get(api("/account/cryptokey"))), &ServiceWire::decodeStoredCryptoKey);
}

// Cached after the first success for the lifetime of the client; a failure is not cached. Two
// first calls at the same time may both fetch, and the later result replaces the earlier.
ServiceResult<ServiceWire::ChunkSizes> HttpServiceClient::chunkSizes() {
    {
        std::lock_guard lock(chunkSizesMutex_);
        if (chunkSizes_) return *chunkSizes_;
    }
    Call call = Call::get(QString::fromLatin1(ServiceWire::chunkSizePath));
    call.authorized = false;
    auto sizes = objectAnswer<ServiceWire::ChunkSizes>(perform(call), &ServiceWire::decodeChunkSizes);
    if (sizes) {
        std::lock_guard lock(chunkSizesMutex_);
        chunkSizes_ = sizes.value();
    }
    return sizes;
}

// ---- files

ServiceResult<ServiceEntry> HttpServiceClient::entry(const QString& path) {
    // Reads the metadata of one path. move(), download() after a 416, placedBefore() and upload()
    // use it to check what actually happened on the server.
    return objectAnswer<ServiceEntry>(perform(Call::get(api("/entry"), {{QStringLiteral("path"), path}})), &ServiceWire::decodeEntry);
}

// Streams newline-separated entry lines to `each`. When `each` returns false, the listing stops
// early and counts as done. The listing must close with its end line; anything else is unreadable.
ServiceResult<ServiceDone> HttpServiceClient::tree(const QString& path, const std::function<bool(const ServiceEntry&)>& each, int depth,
                                                   const std::atomic<bool>* cancel) {
    Query query{{QStringLiteral("path"), path}};
    // A negative depth sends no depth parameter and leaves the depth to the server.
    if (depth >= 0) query.append({QStringLiteral("depth"), QString::number(depth)});
    Call call = Call::get(api("/tree"), query);
    call.cancel = cancel;
    // Lines are handed over as they complete; a piece may end inside one.
    QByteArray pending;
    bool stopped = false;
    bool broken = false;
    bool ended = false;
    // Blank lines are skipped. A non-blank line after the end line breaks the listing, and so does
    // a line that does not decode. The return value goes to the sink, and false cancels the
    // transfer.
    const auto takeLine = [&](QByteArrayView line) {
        if (line.trimmed().isEmpty()) return true;
        if (ended) broken = true;  // nothing follows the end
        else if (ServiceWire::isTreeEndLine(line)) ended = true;
        if (ended || broken) return !broken;
        const auto entry = ServiceWire::decodeEntryLine(line);
        if (!entry) broken = true;
        else if (!each(*entry)) stopped = true;
        return !broken && !stopped;
    };
    // Appends each piece and hands on every complete line, keeping the unfinished rest in
    // `pending`. For example, the pieces "a\nb" and "c\n" hand on "a" and then "bc".
    const HttpTransport::Sink sink = [&](const char* data, std::size_t size) {
        pending.append(data, qsizetype(size));
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1)
            if (!takeLine(QByteArrayView(pending).sliced(start, end - start))) return false;
        pending.remove(0, start);
        // An unfinished line longer than four times the largest path is taken as broken, which
        // bounds how much `pending` can hold.
        if (pending.size() > qsizetype(ServiceWire::maximumPathBytes) * 4) broken = true;
        return !broken;
    };
    call.sink = &sink;
    auto reply = perform(call);
    // stopped is checked first: the sink's false cancels the transfer, so `reply` is then a
    // failure that is not the listing's fault.
    if (stopped) return ServiceDone{};
    if (broken) return unreadable();
    if (!reply) return reply.failure();
    if (!reply.value().ok()) return reply.value().failure();
    // A last line that has no newline is taken once the body has ended.
    if (!takeLine(pending) && broken) return unreadable();
    if (!ended) return unreadable();
    return ServiceDone{};
}

ServiceResult<ServiceEntry> HttpServiceClient::download(const QString& path, const std::optional<QString>& revision, std::int64_t offset,
                                                        const Sink& sink, const std::atomic<bool>* cancel) {
    // Counts only the bytes the caller's sink accepted, so the next range starts right after the
    // last byte that was kept.
    std::int64_t received = 0;
    const HttpTransport::Sink counted = [&](const char* data, std::size_t size) {
        if (!sink(data, size)) return false;
        received += std::int64_t(size);
        return true;
    };
    const auto cut = [](const ServiceResult<Reply>& reply) {
        return !reply && (reply.error() == ServiceError::noConnection || reply.error() == ServiceError::timeout);
    };
    // After a cut, the loop asks again from offset plus the bytes received so far, but only when a
    // revision is named and this pass made progress. For example, a cut after 1000 bytes from
    // offset 0 sends a new request for byte 1000 on with If-Match.
    std::int64_t from = offset;
    ServiceResult<Reply> reply = ServiceFailure{ServiceError::noConnection, QString()};
    // Cut off after some of the bytes: the rest comes from where they stopped, of the same version
    // only (a file without one named could change in between).
    do {
        from = offset + received;
        Call call = Call::get(api("/content"), {{QStringLiteral("path"), path}});
        if (revision) call.headers.append({"If-Match", ServiceWire::ifMatch(*revision)});
        call.rangeFrom = from;
        call.cancel = cancel;
        call.sink = &counted;
        reply = perform(call);
    } while (cut(reply) && revision && offset + received > from);
    if (!reply) return reply.failure();
    // 416 means that nothing lies past `from`. The entry is looked up: a file of exactly `from`
    // bytes, at the named revision if one was named, means the caller already has every byte.
    if (reply.value().status == 416 && from > 0) {
        // Nothing is left from there: the caller has it all when the file still ends at the offset.
        auto now = entry(path);
        if (now && now.value().type == ServiceEntry::Type::file && now.value().size == from &&
            (!revision || now.value().revision() == *revision))
            return now;
        if (now && revision && now.value().revision() != *revision)
            return ServiceFailure{ServiceError::revisionMismatch, QStringLiteral("The file has changed since it was last seen.")};
        return reply.value().failure();
    }
    if (!reply.value().ok()) return reply.value().failure();
    // The revision served comes from the ETag and gives the entry returned. Its size must equal
    // offset plus the bytes received, or the body stopped short.
    const auto served = ServiceWire::revisionOfIfMatch(reply.value().header("etag"));
    const auto entry = served ? ServiceWire::fileEntryOfRevision(path, *served) : std::nullopt;
    // A body that ended without its length said can stop short of the file it names.
    if (!entry || entry->size != offset + received) return unreadable();
    return *entry;
}

ServiceResult<ServiceEntry> HttpServiceClient::makeFolder(const QString& path) {
    // Making a folder that is there already answers it: safe to send again.
    return objectAnswer<ServiceEntry>(perform(Call::json("POST", api("/folders"), ServiceWire::encodePathBody(path)).safe()),
                                      &ServiceWire::decodeEntry);
}

ServiceResult<ServiceDone> HttpServiceClient::remove(const QString& path, const QString& revision) {
    // If-Match limits the removal to that revision. The call is repeatable, and doneAnswer counts
    // a 404 on a repeated sending as done.
    Call call = Call::to("DELETE", api("/entry"), {{QStringLiteral("path"), path}}).safe();
    call.headers.append({"If-Match", ServiceWire::ifMatch(revision)});
    return doneAnswer(perform(call));
}

ServiceResult<ServiceEntry> HttpServiceClient::move(const ServiceWire::MoveRequest& move) {
    // Not marked safe, so perform() does not send the move again after a cut; the checks below
    // cover the move that may already have been made.
    auto moved = objectAnswer<ServiceEntry>(perform(Call::json("POST", api("/move"), ServiceWire::encode(move))), &ServiceWire::decodeEntry);
    // Cut off after it was sent, the move may have been made. Qt's network layer also sends a
    // request again by itself when the connection closes before any answer, and the move made the
    // first time then finds nothing at `from` (or its item at `to`). A renamed item keeps its
    // identity, so the revision at `to` tells.
    if (moved) return moved;
    // Only a cut, notFound or exists can hide a move that was made; any other failure is returned
    // as it is.
    if (!mayHaveBeenDone(moved.error(), {ServiceError::notFound, ServiceError::exists})) return moved;
    auto there = entry(move.to);
    // An entry at `to` that has the revision the move asked for is the moved item, so the move
    // counts as made.
    if (there && there.value().revision() == move.revision) return there;
    return moved;
}

ServiceResult<ServiceChanges> HttpServiceClient::changes(const QString& cursor, std::chrono::milliseconds timeout, std::stop_token stop) {
    // The server's wait is clamped to 0 to maximumChangesTimeoutMs. For example, a request for 10
    // minutes asks for at most that maximum.
    const auto wait = std::clamp<std::chrono::milliseconds>(timeout, std::chrono::milliseconds(0),
                                                            std::chrono::milliseconds(ServiceWire::maximumChangesTimeoutMs));
    Call call = Call::get(api("/changes"), {{QStringLiteral("cursor"), cursor}, {QStringLiteral("timeout"), QString::number(wait.count())}});
    // A stop ends the long poll early and comes back as a timeout failure from perform().
    call.stop = stop;
    // The server is silent for as long as it waits.
    call.stallTimeout = options_.stallTimeout + wait;
    return objectAnswer<ServiceChanges>(perform(call), &ServiceWire::decodeChanges);
}

// ---- uploads

namespace {
// Batches: one request, one outcome per item in its answer.
HttpServiceClient::Call batchCall(const char* path, QByteArray body, const std::atomic<bool>* cancel) {
    // Every batch is a repeatable octet-stream POST. Each batch caller explains why sending its
    // items twice does no harm.
    HttpServiceClient::Call call = HttpServiceClient::Call::to("POST", api(path)).safe();
    call.body = std::move(body);
    call.contentType = "application/octet-stream";
    call.cancel = cancel;
    return call;
}
// The reason a whole batch failed: the transport failure, or the decoded error of its non-2xx
// answer.
ServiceFailure failureOf(const ServiceResult<Reply>& reply) { return reply ? reply.value().failure() : reply.failure(); }
// None when the batch failed as a whole (failureOf says why); an answer that does not match the
// request is unreadable for every item.
template <typename T, typename Decode>
std::optional<std::vector<ServiceResult<T>>> batchOutcomes(const ServiceResult<Reply>& reply, std::size_t count, Decode decode) {
    if (!reply || !reply.value().ok()) return std::nullopt;
    auto decoded = decode(reply.value().body);
    // A list that does not decode, or whose length differs from the request, cannot be matched
    // item by item, so every item becomes unreadable.
    if (!decoded || decoded->size() != count) return std::vector<ServiceResult<T>>(count, unreadable());
    return decoded;
}

QString uploadPath(const QString& id, const char* rest = "") {
    // The upload id becomes one percent-encoded path segment; `rest` follows it, for example
    // "/commit".
    return api("/uploads/") + QString::fromLatin1(segment(id)) + QLatin1String(rest);
}
}  // namespace

ServiceResult<ServiceWire::UploadState> HttpServiceClient::createUpload(const ServiceWire::UploadRequest& request) {
    // Not marked safe, so a cut creation is not sent again; upload() then keeps the failure and
    // makes no upload from it.
    return objectAnswer<ServiceWire::UploadState>(perform(Call::json("POST", api("/uploads"), ServiceWire::encode(request))),
                                                  &ServiceWire::decodeUploadState);
}

ServiceResult<ServiceWire::UploadState> HttpServiceClient::uploadStatus(const QString& id) {
    // A repeatable GET. upload() calls it after a refusal or a cut to learn where the server has
    // the upload.
    return objectAnswer<ServiceWire::UploadState>(perform(Call::get(uploadPath(id))), &ServiceWire::decodeUploadState);
}

ServiceResult<ServiceWire::UploadState> HttpServiceClient::putChunk(const QString& id, int fd, std::int64_t offset, std::int64_t length,
                                                                    std::int64_t size, const std::atomic<bool>* cancel) {
    // A zero or negative length is refused before anything is sent, because the Content-Range end
    // would come before its start.
    if (length <= 0) return ServiceFailure{ServiceError::invalidRequest, QStringLiteral("A chunk holds at least one byte.")};
    // The server takes a chunk only at its own offset, so one sent again is never appended twice.
    Call call = Call::to("PUT", uploadPath(id)).safe();
    call.contentType = "application/octet-stream";
    // The range end is inclusive. For example, offset 0 and length 100 of a 250-byte file send
    // bytes 0 to 99 of 250.
    call.headers.append({"Content-Range", ServiceWire::contentRange(offset, offset + length - 1, size)});
    // With fd set, perform() does not send the chunk again after a cut; upload() asks
    // uploadStatus() instead.
    call.fd = fd;
    call.fdOffset = offset;
    call.fdLength = length;
    call.cancel = cancel;
    return objectAnswer<ServiceWire::UploadState>(perform(call), &ServiceWire::decodeUploadState);
}

ServiceResult<ServiceEntry> HttpServiceClient::commitUpload(const QString& id) {
    // Marked safe: a commit sent again after the upload was gone comes back as notFound, which
    // upload() checks against the file at the path.
    return objectAnswer<ServiceEntry>(perform(Call::to("POST", uploadPath(id, "/commit")).safe()), &ServiceWire::decodeEntry);
}

ServiceResult<ServiceDone> HttpServiceClient::removeUpload(const QString& id) {
    // Marked safe; a 404 after a repeated sending counts as done through doneAnswer.
    return doneAnswer(perform(Call::to("DELETE", uploadPath(id)).safe()));
}

ServiceResult<ServiceEntry> HttpServiceClient::putContent(const ServiceWire::UploadRequest& request, int fd,
                                                          const std::atomic<bool>* cancel) {
    // Sent twice, the second one finds the file placed by the first and is refused (exists or
    // revisionMismatch): never placed twice.
    Call call = Call::to("PUT", api("/content"), ServiceWire::encodeUploadQuery(request)).safe();
    call.contentType = "application/octet-stream";
    // An empty file sends no fd and an explicit Content-Length of 0, so the PUT still says that
    // its body is empty.
    if (request.size > 0) {
        call.fd = fd;
        call.fdLength = request.size;
    } else {
        call.headers.append({QByteArray("Content-Length"), QByteArray("0")});
    }
    call.cancel = cancel;
    // A failure is checked by placedBefore(), which may find the file already placed by this same
    // request.
    return placedBefore(request, objectAnswer<ServiceEntry>(perform(call), &ServiceWire::decodeEntry), cancel);
}

ServiceResult<ServiceEntry> HttpServiceClient::placedBefore(const ServiceWire::UploadRequest& request,
                                                            ServiceResult<ServiceEntry> placed, const std::atomic<bool>* cancel) {
    // Looks at what was placed only after a failure that may hide success. It counts the file as
    // placed only when its bytes hash to the request's sha256.
    if (placed) return placed;
    // Cut off after it was sent, it may have been placed; refused, it may have been placed by an
    // earlier sending of the same request. The file at the path tells, by its bytes.
    if (!mayHaveBeenDone(placed.error(), {ServiceError::exists, ServiceError::revisionMismatch})) return placed;
    auto there = entry(request.path);
    // The file must be a file with the requested size and mtime, and its revision must differ from
    // the request's base revision; a match on the base revision is the old file, not this upload.
    if (!there || there.value().type != ServiceEntry::Type::file || there.value().size != request.size ||
        there.value().mtimeNs != request.mtimeNs || (request.revision && there.value().revision() == *request.revision))
        return placed;
    ContentHash hash;
    // Downloads the whole file at the revision just seen and hashes it; the download's own entry
    // is returned when the hash matches.
    const auto served = download(request.path, there.value().revision(), 0, [&](const char* data, std::size_t size) {
        hash.add(QByteArrayView(data, qsizetype(size)));
        return true;
    }, cancel);
    if (served && hash.hex() == request.sha256) return served;
    return placed;
}

// A 404 or 405 on a batch path marks batches refused for the rest of the client's life. exchange()
// logs the change only the first time.
bool HttpServiceClient::refusesBatches(const ServiceResult<Reply>& reply) {
    if (!reply || (reply.value().status != 404 && reply.value().status != 405)) return false;
    if (!batchesRefused_.exchange(true))
        OVLOG_INFO(Log::API::calls(), QStringLiteral("The server takes no batches; files go one request each."));
    return true;
}

namespace {
// What every server that takes batches takes in one.
constexpr std::size_t earliestBatchItems = 256;
}  // namespace

bool HttpServiceClient::refusesBatchSize(const ServiceResult<Reply>& reply, std::size_t items) {
    // A 400 for more than 256 items lowers the batch size to 256, and the caller sends again in
    // parts. A 400 for 256 items or fewer is a real failure.
    if (!reply || reply.value().status != 400 || items <= earliestBatchItems) return false;
    if (batchItems_.exchange(earliestBatchItems) != earliestBatchItems)
        OVLOG_INFO(Log::API::calls(), QStringLiteral("The server takes at most %1 items in a batch.").arg(earliestBatchItems));
    return true;
}

// None when the items fit into one batch; else the outcomes of `send` for each part, in order.
template <typename Outcome, typename Item, typename Send>
std::optional<std::vector<Outcome>> HttpServiceClient::inParts(const std::vector<Item>& items, Send send) const {
    // For example, with 256 items at most, 600 items go as parts of 256, 256 and 88. The outcomes
    // keep the order of the items.
    const std::size_t most = batchItems_.load();
    if (items.size() <= most) return std::nullopt;
    std::vector<Outcome> outcomes;
    outcomes.reserve(items.size());
    for (std::size_t first = 0; first < items.size(); first += most) {
        auto part = send(std::vector<Item>(items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(std::min(items.size(), first + most))));
        std::move(part.begin(), part.end(), std::back_inserter(outcomes));
    }
    return outcomes;
}

std::vector<ServiceResult<ServiceEntry>> HttpServiceClient::uploadBatch(const std::vector<ServiceWire::BatchFile>& files,
                                                                        const std::atomic<bool>* cancel) {
    // An empty list sends nothing. Once batches are refused, each file goes through uploadEachOf.
    if (files.empty()) return {};
    if (batchesRefused_) return uploadEachOf(files, cancel);
    const auto again = [&](const std::vector<ServiceWire::BatchFile>& part) { return uploadBatch(part, cancel); };
    // Too many items for one batch: every part goes through uploadBatch again, which keeps the
    // fallbacks for each part.
    if (auto parts = inParts<ServiceResult<ServiceEntry>>(files, again)) return std::move(*parts);
    // Sent twice, each item the first one placed is refused the second time, and looked at below.
    const auto reply = perform(batchCall(ServiceWire::batchUploadPath, ServiceWire::encodeBatchUpload(files), cancel));
    if (refusesBatches(reply)) return uploadEachOf(files, cancel);
    // again(files) now finds more items than the lowered batchItems_ allows and splits them
    // through inParts.
    if (refusesBatchSize(reply, files.size())) return again(files);
    auto outcomes = batchOutcomes<ServiceEntry>(reply, files.size(), &ServiceWire::decodeBatchEntries);
    // The whole batch failed: no item is looked at one by one, which against a silent service
    // would wait out one stall after another.
    if (!outcomes) return std::vector<ServiceResult<ServiceEntry>>(files.size(), failureOf(reply));
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!(*outcomes)[i]) (*outcomes)[i] = placedBefore(files[i].request, std::move((*outcomes)[i]), cancel);
    return std::move(*outcomes);
}

std::vector<ServiceResult<ServiceWire::ServedFile>> HttpServiceClient::downloadBatch(const std::vector<ServiceWire::WantedFile>& files,
                                                                                    const std::atomic<bool>* cancel) {
    if (files.empty()) return {};
    // Once batches are refused, each file goes through downloadEachOf.
    if (batchesRefused_) return downloadEachOf(files, cancel);
    const auto again = [&](const std::vector<ServiceWire::WantedFile>& part) { return downloadBatch(part, cancel); };
    if (auto parts = inParts<ServiceResult<ServiceWire::ServedFile>>(files, again)) return std::move(*parts);
    const auto reply = perform(batchCall(ServiceWire::batchDownloadPath, ServiceWire::encodeWantedFiles(files), cancel));
    if (refusesBatches(reply)) return downloadEachOf(files, cancel);
    if (refusesBatchSize(reply, files.size())) return again(files);
    auto outcomes = batchOutcomes<ServiceWire::ServedFile>(reply, files.size(), &ServiceWire::decodeBatchDownload);
    if (!outcomes) return std::vector<ServiceResult<ServiceWire::ServedFile>>(files.size(), failureOf(reply));
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Only the file asked for, as it was asked for, is taken.
        auto& outcome = (*outcomes)[i];
        // An outcome for another path or revision than was asked for is turned into unreadable, so
        // bytes of the wrong file are never taken.
        if (outcome && (outcome.value().entry.path != files[i].path || outcome.value().entry.revision() != files[i].revision))
            outcome = unreadable();
    }
    return std::move(*outcomes);
}

std::vector<ServiceResult<ServiceDone>> HttpServiceClient::removeBatch(const std::vector<ServiceWire::Removal>& items) {
    // No cancel flag is passed for removals; the fallbacks match uploadBatch.
    if (items.empty()) return {};
    if (batchesRefused_) return removeEachOf(items);
    const auto again = [&](const std::vector<ServiceWire::Removal>& part) { return removeBatch(part); };
    if (auto parts = inParts<ServiceResult<ServiceDone>>(items, again)) return std::move(*parts);
    // Sent twice, what the first one removed is not found the second time, which counts as done.
    const auto reply = perform(batchCall(ServiceWire::batchRemovePath, ServiceWire::encodeRemovals(items), nullptr));
    if (refusesBatches(reply)) return removeEachOf(items);
    if (refusesBatchSize(reply, items.size())) return again(items);
    // A failed item is not looked into further here; a repeated sending's not-found counts as done
    // on the server's side, as the comment above says.
    auto outcomes = batchOutcomes<ServiceDone>(reply, items.size(), &ServiceWire::decodeBatchDone);
    if (!outcomes) return std::vector<ServiceResult<ServiceDone>>(items.size(), failureOf(reply));
    return std::move(*outcomes);
}

std::vector<ServiceResult<ServiceEntry>> HttpServiceClient::makeFolders(const std::vector<QString>& paths) {
    if (paths.empty()) return {};
    // Once batches are refused, the base class's makeFolders makes one folder per request.
    if (batchesRefused_) return ServiceClient::makeFolders(paths);
    const auto again = [&](const std::vector<QString>& part) { return makeFolders(part); };
    if (auto parts = inParts<ServiceResult<ServiceEntry>>(paths, again)) return std::move(*parts);
    // Sent twice, a folder made the first time is found made the second time.
    const auto reply = perform(batchCall(ServiceWire::batchFoldersPath, ServiceWire::encodeFolderPaths(paths), nullptr));
    if (refusesBatches(reply)) return ServiceClient::makeFolders(paths);
    if (refusesBatchSize(reply, paths.size())) return again(paths);
    auto outcomes = batchOutcomes<ServiceEntry>(reply, paths.size(), &ServiceWire::decodeBatchEntries);
    if (!outcomes) return std::vector<ServiceResult<ServiceEntry>>(paths.size(), failureOf(reply));
    return std::move(*outcomes);
}

ServiceResult<ServiceEntry> HttpServiceClient::upload(const ServiceWire::UploadRequest& request, int fd, const std::atomic<bool>* cancel,
                                                      QString* resumeId) {
    // Only these two failures leave a transfer open to being resumed; every other failure is
    // final.
    const auto isCutOff = [](ServiceError error) { return error == ServiceError::noConnection || error == ServiceError::timeout; };
    QString id;
    std::int64_t offset = 0;
    std::int64_t chunkSize = 0;
    // A file that fits into one chunk goes in one request, unless an upload of it is under way.
    // Cut off without being placed, it goes in chunks instead: a line that cuts bodies short keeps
    // what arrived of those.
    if (!resumeId || resumeId->isEmpty()) {
        // A new transfer with a file no larger than one chunk is sent in one PUT. Only a cut falls
        // through to chunks; other failures are returned as they are.
        auto sizes = chunkSizes();
        if (!sizes) return sizes.failure();
        if (request.size <= sizes.value().chunkSize) {
            auto placed = putContent(request, fd, cancel);
            if (placed || !isCutOff(placed.error())) return placed;
        }
    }
    // An upload kept from an earlier call goes on where the server has it, when it is still this one.
    if (resumeId && !resumeId->isEmpty()) {
        // A cut while asking about a kept upload gives up and keeps resumeId. Another failure, or
        // an upload of a different size, starts a new upload.
        auto status = uploadStatus(*resumeId);
        if (!status && isCutOff(status.error())) return status.failure();
        if (status && status.value().size == request.size) {
            id = *resumeId;
            offset = status.value().offset;
        }
    }
    if (id.isEmpty()) {
        auto made = createUpload(request);
        if (!made) return made.failure();
        id = made.value().id;
        offset = made.value().offset;
        chunkSize = made.value().chunkSize;
    }
    // The id is handed out before any chunk is sent, so a caller can resume after a cut.
    if (resumeId) *resumeId = id;
    // When resuming, the chunk size is unknown (0) and is taken from chunkSizes().
    if (chunkSize <= 0) {
        auto sizes = chunkSizes();
        if (!sizes) return sizes.failure();
        chunkSize = sizes.value().chunkSize;
    }
    // A failure that is not a cut removes the server-side upload and clears resumeId; a cut keeps
    // both for a later call.
    const auto fail = [&](const ServiceFailure& failure) -> ServiceResult<ServiceEntry> {
        if (!isCutOff(failure.error)) {
            (void)removeUpload(id);
            if (resumeId) resumeId->clear();
        }
        return failure;
    };
    // Cuts in a row without a byte of progress before giving up; each look at the offset has
    // its own retries.
    int cutsLeft = std::max(1, options_.maximumAttempts);
    while (offset < request.size) {
        if (cancel && cancel->load()) return fail(cancelled());
        // For example, a 250-byte file with 100-byte chunks sends 100, 100 and 50 bytes.
        const std::int64_t length = std::min(chunkSize, request.size - offset);
        auto put = putChunk(id, fd, offset, length, request.size, cancel);
        if (put) {
            cutsLeft = std::max(1, options_.maximumAttempts);
            // The next offset is the one the server reports, not offset plus length.
            offset = put.value().offset;
            continue;
        }
        // Refused where it was sent (or cut off): go on from where the server has it, part of a
        // cut chunk included.
        if (put.error() != ServiceError::uploadOffset && !(isCutOff(put.error()) && cutsLeft-- > 0)) return fail(put.failure());
        auto status = uploadStatus(id);
        if (!status) return fail(status.failure());
        // Part of the cut chunk arrived: that is progress, and the cuts count anew.
        if (status.value().offset > offset) cutsLeft = std::max(1, options_.maximumAttempts);
        offset = status.value().offset;
    }
    auto placed = commitUpload(id);
    // Only notFound is checked against the file at the path; it must match in size and mtime to
    // count as placed.
    if (!placed && placed.error() == ServiceError::notFound) {
        // A commit sent again after its answer was lost finds the upload gone: look at the file.
        auto there = entry(request.path);
        if (there && there.value().size == request.size && there.value().mtimeNs == request.mtimeNs) placed = there;
    }
    if (!placed) return fail(placed.failure());
    // Once committed, resumeId is cleared so that no later call resumes a finished upload.
    if (resumeId) resumeId->clear();
    return placed;
}

// ---- shares

ServiceResult<std::vector<ServiceShare>> HttpServiceClient::shares() {
    // Decodes the array of shares in the answer.
    return arrayAnswer<std::vector<ServiceShare>>(perform(Call::get(api("/shares"))), &ServiceWire::decodeShares);
}

ServiceResult<std::optional<ServiceShare>> HttpServiceClient::share(const QString& path) {
    auto reply = perform(Call::get(api("/shares/item"), {{QStringLiteral("path"), path}}));
    // A 404 means the path has no share; it comes back as an empty optional, not as a failure.
    if (reply && reply.value().status == 404) return std::optional<ServiceShare>();
    auto found = objectAnswer<ServiceShare>(reply, &ServiceWire::decodeShare);
    if (!found) return found.failure();
    return std::optional<ServiceShare>(found.value());
}

ServiceResult<ServiceShare> HttpServiceClient::createShare(const QString& path) {
    // Not marked safe, so a cut creation is not sent again.
    return objectAnswer<ServiceShare>(perform(Call::json("POST", api("/shares"), ServiceWire::encodePathBody(path))), &ServiceWire::decodeShare);
}

ServiceResult<ServiceShare> HttpServiceClient::updateShare(const QString& path, const ServiceShareChanges& changes) {
    // A PATCH with the changes as JSON and the path in the query; not marked safe, so it is not
    // sent again after a cut.
    return objectAnswer<ServiceShare>(perform(Call::json("PATCH", api("/shares/item"), ServiceWire::encode(changes), {{QStringLiteral("path"), path}})),
                                      &ServiceWire::decodeShare);
}

ServiceResult<ServiceDone> HttpServiceClient::removeShare(const QString& path) {
    // Marked safe; a 404 after a repeated sending counts as done.
    return doneAnswer(perform(Call::to("DELETE", api("/shares/item"), {{QStringLiteral("path"), path}}).safe()));
}

ServiceResult<ServiceShare> HttpServiceClient::addRecipients(const QString& path, const QStringList& addresses) {
    // Not marked safe, so a cut addition of recipients is not sent again.
    return objectAnswer<ServiceShare>(
        perform(Call::json("POST", api("/shares/recipients"), ServiceWire::encodeRecipients(addresses), {{QStringLiteral("path"), path}})),
        &ServiceWire::decodeShare);
}

// ---- backups

namespace {
QString backupPath(const QString& identifier, const char* rest = "") {
    // The backup identifier becomes one percent-encoded path segment, followed by `rest`, for
    // example "/items".
    return api("/backups/") + QString::fromLatin1(segment(identifier)) + QLatin1String(rest);
}
Query itemQuery(ServiceBackupCategory category, const QString& path) {
    // Every item request names its item by category name and path in the query.
    return {{QStringLiteral("category"), BackupStore::categoryName(category)}, {QStringLiteral("path"), path}};
}
}  // namespace

ServiceResult<std::vector<ServiceBackupRecord>> HttpServiceClient::backups() {
    // Decodes the array of backup records in the answer.
    return arrayAnswer<std::vector<ServiceBackupRecord>>(perform(Call::get(api("/backups"))), &ServiceWire::decodeBackupRecords);
}

ServiceResult<ServiceBackupRecord> HttpServiceClient::backup(const QString& identifier) {
    // A repeatable GET of one backup's record.
    return objectAnswer<ServiceBackupRecord>(perform(Call::get(backupPath(identifier))), &ServiceWire::decodeBackupRecord);
}

ServiceResult<ServiceBackupRecord> HttpServiceClient::beginBackup(const ServiceWire::BackupStart& start) {
    // Not marked safe, so a cut start of a backup is not sent again.
    return objectAnswer<ServiceBackupRecord>(perform(Call::json("POST", api("/backups"), ServiceWire::encode(start))),
                                             &ServiceWire::decodeBackupRecord);
}

ServiceResult<std::vector<ServiceBackupItem>> HttpServiceClient::backupItems(const QString& identifier) {
    // Lists the items stored in one backup.
    return arrayAnswer<std::vector<ServiceBackupItem>>(perform(Call::get(backupPath(identifier, "/items"))), &ServiceWire::decodeBackupItems);
}

ServiceResult<ServiceBackupItem> HttpServiceClient::storeBackupItem(const QString& identifier, ServiceBackupCategory category,
                                                                    const QString& path, const QDateTime& modified, int fd,
                                                                    std::int64_t size, const std::atomic<bool>* cancel) {
    // The modified time travels in the query, next to the category and path.
    Query query = itemQuery(category, path);
    query.append({QStringLiteral("modified"), ServiceWire::encodeDate(modified)});
    // Storing an item replaces it as a whole: safe to send again.
    Call call = Call::to("PUT", backupPath(identifier, "/items"), query).safe();
    call.contentType = "application/octet-stream";
    // An empty item sends no fd, so the body is empty.
    if (size > 0) {
        call.fd = fd;
        call.fdLength = size;
    }
    call.cancel = cancel;
    return objectAnswer<ServiceBackupItem>(perform(call), &ServiceWire::decodeBackupItem);
}

ServiceResult<ServiceDone> HttpServiceClient::backupItemContent(const QString& identifier, ServiceBackupCategory category,
                                                                const QString& path, const Sink& sink, const std::atomic<bool>* cancel) {
    // A repeatable GET that streams into the caller's sink; perform() sends it again only while
    // answer.delivered is 0.
    Call call = Call::get(backupPath(identifier, "/items/content"), itemQuery(category, path));
    call.sink = &sink;
    call.cancel = cancel;
    auto reply = perform(call);
    if (!reply) return reply.failure();
    if (!reply.value().ok()) return reply.value().failure();
    return ServiceDone{};
}

ServiceResult<ServiceDone> HttpServiceClient::removeBackupItem(const QString& identifier, ServiceBackupCategory category,
                                                               const QString& path) {
    // Marked safe; a 404 after a repeated sending counts as done.
    return doneAnswer(perform(Call::to("DELETE", backupPath(identifier, "/items"), itemQuery(category, path)).safe()));
}

ServiceResult<ServiceBackupRecord> HttpServiceClient::finishBackup(const QString& identifier, const ServiceWire::BackupFinish& finish) {
    // Not marked safe, so a cut finish is not sent again; the decoded record is returned.
    return objectAnswer<ServiceBackupRecord>(perform(Call::json("POST", backupPath(identifier, "/finish"), ServiceWire::encode(finish))),
                                             &ServiceWire::decodeBackupRecord);
}
