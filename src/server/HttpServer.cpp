/*
 * Serves HTTP/1.1 with Boost.Asio and Beast, over plain TCP or over TLS when a certificate is
 * configured. `listen` binds the socket, and `run` starts the accept coroutine and drives the
 * io_context on `ioThreads` threads until `stop`. Each accepted socket gets its own strand and a
 * `connection` coroutine, which loops in `serve`: read a header, ask the handler on the worker
 * pool, read the body whole or stream it to a file descriptor, then `write` a string, a file range
 * or a chunked stream. A response may instead park as a long-poll in `Waiters` until
 * `notifyChanges` wakes it or its deadline passes. Handler calls run on `workers` through
 * `onWorker` and never on the io threads.
 */
#include "server/HttpServer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QDateTime>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include "service/ServiceWire.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// Size of every body chunk, file chunk and stream read, and the least room the read buffer is
// given before a body.
constexpr std::size_t ioChunk = 64 * 1024;

// One line per request: never a header, a query or a body, so no token or password reaches the log.
void logLine(const QString& text) {
    // Static, so lines from connections on different io threads come out whole rather than
    // interleaved; the line is formatted before the lock is taken.
    static std::mutex mutex;
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' + text.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Loops until every byte is written, moving past partial writes and retrying on EINTR. On failure
// it stores errno in `error` and returns false; bytes written before the failure stay written.
bool writeAll(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// A long-poll parked on its connection's strand. `woken` and the timer are touched on that strand
// only, so a change told between a check and the wait is never lost.
struct Waiter {
    // `strand` is the executor of the coroutine that parks, which is its connection's strand, so
    // the posted wake-up runs in turn with that coroutine.
    explicit Waiter(const net::any_io_executor& executor) : strand(executor), timer(executor) {}
    net::any_io_executor strand;
    net::steady_timer timer;
    bool woken = false;
};

// The long-polls of each user. The journal tells of a change on its own thread: this only posts
// a wake-up to each waiter's strand.
class Waiters {
public:
    // Keyed by the waiter's pointer, so adding the same waiter twice keeps one entry.
    void add(const QString& user, const std::shared_ptr<Waiter>& waiter) {
        std::lock_guard lock(mutex_);
        byUser_[user].insert(waiter);
    }
    // Drops a user's entry once its set is empty, so the map holds only users with a parked
    // long-poll.
    void remove(const QString& user, const std::shared_ptr<Waiter>& waiter) {
        std::lock_guard lock(mutex_);
        auto it = byUser_.find(user);
        if (it == byUser_.end()) return;
        it->second.erase(waiter);
        if (it->second.empty()) byUser_.erase(it);
    }
    // Runs on the notifier's thread and holds the lock only while posting. Each posted lambda owns
    // a reference to its waiter, so the waiter outlives a `remove` that happens first. `woken` is
    // set before the cancel: a coroutine that has not parked yet sees the flag and re-checks, and
    // one that has parked is woken by the cancel. A user with no waiters is ignored.
    void notify(const QString& user) {
        std::lock_guard lock(mutex_);
        auto it = byUser_.find(user);
        if (it == byUser_.end()) return;
        for (const auto& waiter : it->second)
            net::post(waiter->strand, [waiter] {
                waiter->woken = true;
                waiter->timer.cancel();
            });
    }

private:
    std::mutex mutex_;
    std::map<QString, std::set<std::shared_ptr<Waiter>>> byUser_;
};

// A plain cast: any integer goes through as a status, known or not.
http::status statusOf(int code) { return static_cast<http::status>(code); }

// Always closes the connection after the error, so whatever is left of the request is never read
// as a new one.
HttpResponse plainError(int status, ServiceError error, const QString& message) {
    HttpResponse r;
    r.status = status;
    r.addHeader("content-type", "application/json");
    r.body = ServiceWire::encodeError(ServiceWire::Error{{error, message}, {}, {}});
    r.close = true;
    return r;
}

// The `tcp_stream` itself, or the one under an `ssl_stream`: deadlines and socket options are set
// there in both cases.
template <typename Stream>
auto& lowest(Stream& stream) {
    return beast::get_lowest_layer(stream);
}

// Clients whose library leaves Nagle's algorithm on (Qt's among them) send a request's head and
// then its body, and hold the body's last segment until the head is acknowledged: with the
// kernel's delayed acknowledgement that is some 40 ms a request. The kernel leaves quick
// acknowledgement on its own after a while, so it is asked for again before every read.
template <typename Stream>
void acknowledgeAtOnce(Stream& stream) {
    // A failure is ignored: it only loses the speed-up.
    beast::error_code ignored;
    lowest(stream).socket().set_option(net::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>(true), ignored);
}

}  // namespace

// `connections` is atomic because accepts and connection ends happen on different io threads.
struct HttpServer::Impl {
    Impl(Config c, HttpHandler& h) : config(std::move(c)), handler(h), io(config.ioThreads), workers(std::size_t(config.workerThreads)) {}

    Config config;
    HttpHandler& handler;
    net::io_context io;
    net::thread_pool workers;
    std::unique_ptr<ssl::context> tls;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::uint16_t boundPort = 0;
    std::atomic<int> connections{0};
    Waiters waiters;

    // Runs `f` on the worker pool and resumes the caller on its own executor (its strand) with the
    // result. The caller is suspended until then, so `f` may capture its locals by reference.
    template <typename F>
    net::awaitable<std::invoke_result_t<F>> onWorker(F f) {
        using R = std::invoke_result_t<F>;
        co_return co_await net::co_spawn(
            workers.get_executor(), [f = std::move(f)]() mutable -> net::awaitable<R> { co_return f(); }, net::use_awaitable);
    }

    net::awaitable<void> accept();
    net::awaitable<void> connection(tcp::socket socket);
    template <typename Stream>
    net::awaitable<void> serve(Stream& stream, const QString& peer);
    template <typename Stream>
    net::awaitable<bool> write(Stream& stream, HttpResponse& response, unsigned version, bool keepAlive);
    template <typename Stream, typename Parser>
    net::awaitable<HttpResponse> readBody(Stream& stream, beast::flat_buffer& buffer, Parser& parser, HttpHandling& handling,
                                          const HttpRequestHead& head, bool& consumed);
    net::awaitable<HttpResponse> wait(HttpChangeWait& wait);
};

HttpServer::HttpServer(Config config, HttpHandler& handler) : d_(std::make_unique<Impl>(std::move(config), handler)) {}

// `stop` comes first, then the join waits out every handler call already running, so none outlives
// `Impl`.
HttpServer::~HttpServer() {
    stop();
    d_->workers.join();
}

// Returns an error message, or nothing on success. TLS is set up only when a certificate file is
// given, and the key is then read as PEM.
std::optional<QString> HttpServer::listen() {
    beast::error_code ec;
    const auto address = net::ip::make_address(d_->config.address.toStdString(), ec);
    if (ec) return QStringLiteral("\"%1\" is not an IP address.").arg(d_->config.address);
    if (!d_->config.certificateFile.isEmpty()) {
        d_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        // Turns off SSLv2, SSLv3, TLS 1.0 and 1.1, so only TLS 1.2 and later are offered, and uses
        // a fresh DH key for each handshake.
        d_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        d_->tls->use_certificate_chain_file(d_->config.certificateFile.toStdString(), ec);
        if (ec) return QStringLiteral("Cannot load the certificate %1: %2").arg(d_->config.certificateFile, QString::fromStdString(ec.message()));
        d_->tls->use_private_key_file(d_->config.keyFile.toStdString(), ssl::context::pem, ec);
        if (ec) return QStringLiteral("Cannot load the key %1: %2").arg(d_->config.keyFile, QString::fromStdString(ec.message()));
    }
    const tcp::endpoint endpoint(address, d_->config.port);
    auto acceptor = std::make_unique<tcp::acceptor>(d_->io);
    acceptor->open(endpoint.protocol(), ec);
    // A restart on the same port must not wait for the last run's connections to time out.
    if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) return QStringLiteral("Cannot listen on %1:%2: %3").arg(d_->config.address).arg(d_->config.port).arg(QString::fromStdString(ec.message()));
    // Read back from the socket, so a configured port of 0 reports the port the kernel picked.
    d_->boundPort = acceptor->local_endpoint().port();
    d_->acceptor = std::move(acceptor);
    return std::nullopt;
}

// False for a string that is not an IP address.
bool HttpServer::isLoopback(const QString& address) {
    beast::error_code ec;
    const auto parsed = net::ip::make_address(address.toStdString(), ec);
    return !ec && parsed.is_loopback();
}

QString HttpServer::url() const {
    const auto address = net::ip::make_address(d_->config.address.toStdString());
    const QString host = address.is_v6() ? u'[' + d_->config.address + u']' : d_->config.address;
    return (d_->tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host + u':' + QString::number(d_->boundPort);
}

// Blocks until `stop`, which SIGINT and SIGTERM also trigger. The calling thread runs the
// io_context as one of the `ioThreads`, so a value of 1 or less adds no thread.
void HttpServer::run() {
    net::signal_set stopSignals(d_->io, SIGINT, SIGTERM);
    stopSignals.async_wait([this](const beast::error_code& ec, int) {
        if (!ec) stop();
    });
    net::co_spawn(d_->io, d_->accept(), net::detached);
    std::vector<std::thread> threads;
    for (int i = 1; i < d_->config.ioThreads; ++i) threads.emplace_back([this] { d_->io.run(); });
    d_->io.run();
    for (auto& thread : threads) thread.join();
}

// Posted, so the acceptor is closed on an io thread and any thread may call this. `io.stop` ends
// `run` on every thread without waiting for open connections.
void HttpServer::stop() {
    net::post(d_->io, [this] {
        beast::error_code ignored;
        if (d_->acceptor) d_->acceptor->close(ignored);
        d_->io.stop();
    });
}

// Callable from any thread; the wake-ups are posted to each waiter's strand.
void HttpServer::notifyChanges(const QString& userName) { d_->waiters.notify(userName); }

// Each socket gets a new strand, so one connection's handlers never run at once even with several
// io threads. Closing the acceptor ends the loop, other accept errors are skipped, and a socket
// over `maximumConnections` is closed without an answer.
net::awaitable<void> HttpServer::Impl::accept() {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket = co_await acceptor->async_accept(net::make_strand(io), net::redirect_error(net::use_awaitable, ec));
        if (ec == net::error::operation_aborted || !acceptor->is_open()) co_return;
        if (ec) continue;
        if (connections.load() >= config.maximumConnections) {
            socket.close(ec);
            continue;
        }
        // An answer goes out as its head and then its body: with Nagle's delay the body would wait
        // for the client's delayed acknowledgement of the head, some 40 ms an answer.
        socket.set_option(tcp::no_delay(true), ec);
        auto executor = socket.get_executor();
        net::co_spawn(executor, connection(std::move(socket)), net::detached);
    }
}

// `Count` undoes the increment on every way out of the coroutine. `peer` is "?" when the address
// cannot be read.
net::awaitable<void> HttpServer::Impl::connection(tcp::socket socket) {
    ++connections;
    struct Count {
        std::atomic<int>& count;
        ~Count() { --count; }
    } count{connections};
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const QString peer = ec ? QStringLiteral("?") : QString::fromStdString(remote.address().to_string());
    if (!tls) {
        beast::tcp_stream stream(std::move(socket));
        co_await serve(stream, peer);
        // Sends the FIN after the last answer; the socket closes when `stream` goes out of scope.
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        co_return;
    }
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
    // The handshake shares the header deadline, so a client that stalls it is cut off like one
    // that stalls its header. A failed handshake ends the connection with no answer.
    lowest(stream).expires_after(config.headerDeadline);
    co_await stream.async_handshake(ssl::stream_base::server, net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return;
    co_await serve(stream, peer);
    // Bounds the close_notify exchange, so a client that never replies does not hold the
    // connection.
    lowest(stream).expires_after(std::chrono::seconds(2));
    co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
}

template <typename Stream>
net::awaitable<void> HttpServer::Impl::serve(Stream& stream, const QString& peer) {
    // Lives across requests: bytes of a pipelined next request read along with a header stay for
    // the next turn of the loop.
    beast::flat_buffer buffer;
    for (;;) {
        // A new parser each request reads the header only. The body limit is unbounded here
        // because the handler chooses it later, in `readBody`.
        http::request_parser<http::empty_body> parser;
        parser.header_limit(std::uint32_t(config.headerLimit));
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        // One deadline for the whole header: a client trickling it a byte at a time is cut off.
        lowest(stream).expires_after(config.headerDeadline);
        acknowledgeAtOnce(stream);
        beast::error_code ec;
        co_await http::async_read_header(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
        if (ec == http::error::header_limit) {
            HttpResponse refused = plainError(431, ServiceError::tooLarge, QStringLiteral("The request's header is too large."));
            co_await write(stream, refused, 11, false);
            co_return;
        }
        // The client went, timed out, or the connection broke: nobody to answer.
        if (ec && (ec == http::error::end_of_stream || ec.category() != http::make_error_code(http::error::end_of_stream).category()))
            co_return;
        // Only Beast's parse errors reach here, such as a malformed request line: they get a 400
        // and the connection closes.
        if (ec) {
            HttpResponse refused = plainError(400, ServiceError::invalidRequest, QStringLiteral("The request cannot be read."));
            co_await write(stream, refused, 11, false);
            co_return;
        }
        // The target is split at its first '?': "/files/a?x=1" gives path "/files/a" and query
        // "x=1", and without a '?' the query stays empty. Header names are lowercased and repeats
        // are kept in order.
        auto& message = parser.get();
        HttpRequestHead head;
        head.method = QByteArray::fromStdString(std::string(message.method_string()));
        const std::string target(message.target());
        const auto question = target.find('?');
        head.path = QByteArray::fromStdString(target.substr(0, question));
        if (question != std::string::npos) head.query = QByteArray::fromStdString(target.substr(question + 1));
        for (const auto& field : message)
            head.headers.append({QByteArray::fromStdString(std::string(field.name_string())).toLower(),
                                 QByteArray::fromStdString(std::string(field.value()))});
        head.peer = peer;
        // Left unset for a chunked body. `hasBody` is false when the parser has finished with the
        // header alone.
        if (const auto length = parser.content_length()) head.contentLength = *length;
        head.hasBody = !parser.is_done();
        const unsigned version = message.version();
        const bool keepAlive = message.keep_alive();

        HttpHandling handling = co_await onWorker([this, &head] { return handler.handle(head); });
        // True only for a request with no body. If the handler answers from the head alone, a body
        // stays unread and the connection closes after the answer.
        bool consumed = parser.is_done();
        HttpResponse response;
        if (handling.response) {
            response = std::move(*handling.response);
        } else {
            response = co_await readBody(stream, buffer, parser, handling, head, consumed);
            // An idle connection does not keep the room its body was read with.
            buffer.shrink_to_fit();
            // A broken read leaves the body unconsumed with a status below 400, and nothing is
            // sent. An error such as 413 still goes out, and the connection then closes.
            if (!consumed && response.status < 400) co_return;  // cut off: nobody to answer
        }
        if (response.wait) response = co_await wait(*response.wait);
        // A body left unread cannot be told from the next request: the connection ends.
        if (!consumed) response.close = true;
        logLine(QStringLiteral("%1 %2 %3 %4").arg(peer, QString::fromLatin1(head.method), QString::fromLatin1(head.path)).arg(response.status));
        const bool keep = keepAlive && !response.close;
        // A failed write or a closing answer ends the connection; otherwise the loop reads the
        // next request from the same buffer.
        if (!co_await write(stream, response, version, keep) || !keep) co_return;
    }
}

template <typename Stream, typename Parser>
net::awaitable<HttpResponse> HttpServer::Impl::readBody(Stream& stream, beast::flat_buffer& buffer, Parser& headerParser,
                                                        HttpHandling& handling, const HttpRequestHead& head, bool& consumed) {
    beast::error_code ec;
    // Checked before reading or sending 100-continue, so an oversized announced body gets 413 at
    // once, stays unconsumed, and the connection closes after the answer.
    if (head.contentLength && *head.contentLength > handling.limit)
        co_return plainError(413, ServiceError::tooLarge, QStringLiteral("The request's body is too large."));
    if (beast::iequals(headerParser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> proceed{http::status::continue_, 11};
        lowest(stream).expires_after(config.writeDeadline);
        co_await http::async_write(stream, proceed, net::redirect_error(net::use_awaitable, ec));
        if (ec) co_return plainError(400, ServiceError::invalidRequest, QStringLiteral("The connection broke."));
    }
    // A read takes no more than the buffer has room for, and the header left it a few hundred
    // bytes: a body of half a megabyte came in more than a thousand reads.
    if (buffer.capacity() < ioChunk) buffer.reserve(ioChunk);
    // A body must keep up a minimum rate: after the grace, each read is due by the time the bytes
    // so far would have taken at that rate, so a trickling client is cut off whatever length it
    // announced.
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t received = 0;
    // Worked through: with a grace of 10 s and a rate of 1,000 bytes/s, after 50,000 bytes the
    // next read is due 60 s after `started`. The rate is floored at 1 so the division never uses
    // zero, and quick acknowledgement is asked for again before each read.
    const auto due = [&] {
        acknowledgeAtOnce(stream);
        lowest(stream).expires_at(started + config.bodyGrace +
                                  std::chrono::milliseconds(std::int64_t(double(received) * 1000.0 / double(std::max<std::int64_t>(1, config.minimumBodyRate)))));
    };
    if (handling.whole) {
        // Takes over the header parser's state. `body_limit` also catches a chunked body that runs
        // past the limit, which no Content-Length could announce.
        http::request_parser<http::string_body> parser(std::move(headerParser));
        parser.body_limit(handling.limit);
        while (!ec && !parser.is_done()) {
            due();
            received += co_await http::async_read_some(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
        }
        if (ec == http::error::body_limit) co_return plainError(413, ServiceError::tooLarge, QStringLiteral("The request's body is too large."));
        // A broken connection returns with `consumed` false, and `serve` then ends without an
        // answer.
        if (ec) co_return HttpResponse{};
        consumed = true;
        const QByteArray body = QByteArray::fromStdString(parser.get().body());
        co_return co_await onWorker([&handling, &body] { return handling.whole(body); });
    }
    // Each read fills `chunk` and shrinks `body().size` by what it stored. `need_buffer` only
    // means the chunk is full, so it is cleared and the loop goes on.
    http::request_parser<http::buffer_body> parser(std::move(headerParser));
    parser.body_limit(handling.limit);
    std::vector<char> chunk(ioChunk);
    HttpBodyEnd end;
    while (!parser.is_done()) {
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        due();
        received += co_await http::async_read_some(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
        if (ec == http::error::need_buffer) ec = {};
        // For example, with 1,000 bytes of room left, 64,536 bytes arrived in this read.
        const std::size_t got = chunk.size() - parser.get().body().size;
        // After the first failed write, later bytes are still read from the client but dropped, so
        // the body is still consumed.
        if (got && !end.writeError && writeAll(handling.sink->get(), chunk.data(), got, end.writeError)) end.written += std::int64_t(got);
        if (ec) break;
    }
    // A sink error still leaves the body consumed, so the connection may be kept, but it is
    // reported as incomplete. `finished` runs in every case, even past the limit, and its answer
    // is then replaced by the 413.
    end.complete = !ec && parser.is_done() && !end.writeError;
    consumed = !ec && parser.is_done();
    HttpResponse response = co_await onWorker([&handling, &end] { return handling.finished(end); });
    if (ec == http::error::body_limit) co_return plainError(413, ServiceError::tooLarge, QStringLiteral("The request's body is too large."));
    co_return response;
}

// The waiter is registered before the first check, so a change told during the check sets `woken`
// and the loop checks again instead of sleeping. `leave` unregisters it on every way out.
net::awaitable<HttpResponse> HttpServer::Impl::wait(HttpChangeWait& wait) {
    auto waiter = std::make_shared<Waiter>(co_await net::this_coro::executor);
    waiters.add(wait.userName, waiter);
    struct Leave {
        Waiters& all;
        const QString& user;
        std::shared_ptr<Waiter> waiter;
        ~Leave() { all.remove(user, waiter); }
    } leave{waiters, wait.userName, waiter};
    const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    for (;;) {
        waiter->woken = false;
        // `woken` is cleared first, so only a notification that lands during this check skips the
        // sleep.
        if (auto ready = co_await onWorker([&wait] { return wait.check(false); })) co_return std::move(*ready);
        if (!waiter->woken) {
            waiter->timer.expires_at(deadline);
            beast::error_code ec;
            // Ends on the deadline, or early when a notification cancels the timer; in both cases
            // the loop decides from the clock.
            co_await waiter->timer.async_wait(net::redirect_error(net::use_awaitable, ec));
        }
        // Past the deadline the check runs once more with `true`, and its result is the answer.
        if (std::chrono::steady_clock::now() >= deadline) co_return *co_await onWorker([&wait] { return wait.check(true); });
    }
}

// Sends a string body with its computed length, a file range with a stated length, or a chunked
// stream. The deadline is renewed for each chunk, so it bounds each write, not a whole download.
// False on any failure, which makes `serve` close.
template <typename Stream>
net::awaitable<bool> HttpServer::Impl::write(Stream& stream, HttpResponse& r, unsigned version, bool keepAlive) {
    beast::error_code ec;
    // `set` replaces a field of the same name, so a repeated handler header keeps its last value
    // and the server field always wins.
    const auto fill = [&](auto& message) {
        for (const auto& [name, value] : r.headers) message.set(name.toStdString(), value.toStdString());
        message.set(http::field::server, "Orvella_Service");
        message.keep_alive(keepAlive);
    };
    lowest(stream).expires_after(config.writeDeadline);
    if (!r.file && !r.stream) {
        http::response<http::string_body> message{statusOf(r.status), version};
        fill(message);
        message.body() = r.body.toStdString();
        message.prepare_payload();
        co_await http::async_write(stream, message, net::redirect_error(net::use_awaitable, ec));
        co_return !ec;
    }
    http::response<http::empty_body> message{statusOf(r.status), version};
    fill(message);
    if (r.file) message.content_length(std::uint64_t(r.fileLength));
    else message.chunked(true);
    http::response_serializer<http::empty_body> serializer{message};
    co_await http::async_write_header(stream, serializer, net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return false;
    if (r.file) {
        // The file is read a chunk at a time as the client takes it: never whole in memory.
        std::vector<char> chunk(ioChunk);
        std::int64_t at = r.fileOffset;
        std::int64_t left = r.fileLength;
        while (left > 0) {
            // `pread` reads at an offset without moving the descriptor's position. An offset of
            // 100 and a length of 150,000 go out as reads of 65,536, 65,536 and 18,928 bytes.
            const ssize_t n = ::pread(r.file->get(), chunk.data(), std::size_t(std::min<std::int64_t>(left, std::int64_t(chunk.size()))), off_t(at));
            if (n <= 0) co_return false;  // the file shrank under us: the client sees a short body
            lowest(stream).expires_after(config.writeDeadline);
            co_await net::async_write(stream, net::buffer(chunk.data(), std::size_t(n)), net::redirect_error(net::use_awaitable, ec));
            if (ec) co_return false;
            at += n;
            left -= n;
        }
        co_return true;
    }
    for (;;) {
        // Each part is produced on a worker. An empty result ends the stream, and the terminating
        // chunk follows.
        const auto part = co_await onWorker([&r] { return r.stream(); });
        if (!part) break;
        lowest(stream).expires_after(config.writeDeadline);
        co_await net::async_write(stream, http::make_chunk(net::buffer(part->constData(), std::size_t(part->size()))),
                                  net::redirect_error(net::use_awaitable, ec));
        if (ec) co_return false;
    }
    co_await net::async_write(stream, http::make_chunk_last(), net::redirect_error(net::use_awaitable, ec));
    co_return !ec;
}
