/*
 * Runs each HTTP exchange on a dedicated Qt thread while the calling thread blocks in exchange.
 * exchange queues start onto that thread; start builds the request and wires the reply's signals,
 * and pump moves body bytes from the reply into a shared Flow under its mutex, waking the caller
 * through its condition variable. The caller drains the chunks outside the lock into the sink or
 * the body. An abort the caller decides is recorded in the Flow at once and then queued to the
 * network thread, which alone touches the reply and its stall timer. When the reply finishes, one
 * outcome is chosen for the Answer.
 */
#include "frameworks/net/HttpTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>

#include <condition_variable>
#include <algorithm>
#include <deque>
#include <mutex>

#include "frameworks/net/FdRangeDevice.h"
#include "service/ServiceWire.h"

namespace {

// How often the waiting caller looks at the cancel flag, which wakes no one when it is set.
constexpr auto pollInterval = std::chrono::milliseconds(50);
// Eighteen connections to a host: the engine's eleven transfers, its long poll and a few more.
constexpr int networkCount = 3;
constexpr qint64 readPiece = 64 * 1024;

// Errors of the connection itself, as opposed to those Qt derives from an HTTP status.
bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers connection errors from 1 to 99 and proxy errors from 101 to 199; content and
    // server errors lie above 200 and come with an HTTP status.
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

// A successful answer to a request for a range that does not start where it was asked to.
bool misplaced(const HttpTransport::Request& request, int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
    // Example with rangeFrom 1000: a 200 gives true, because the whole body would be written from
    // byte 1000; a 4xx gives false, because such a body never reaches the sink.
    if (request.rangeFrom <= 0 || status / 100 != 2) return false;
    if (status != 206) return true;
    for (const auto& [name, value] : headers)
        if (name.compare("content-range", Qt::CaseInsensitive) == 0) {
            const auto range = ServiceWire::parseContentRange(value);
            // A 206 whose Content-Range starts at 1000 is the one case that passes; one that
            // cannot be parsed counts as misplaced.
            return !range || range->first != request.rangeFrom;
        }
    // A 206 without a Content-Range cannot show where its bytes belong.
    return true;
}

}  // namespace

struct HttpTransport::Flow {
    // Guards every field up to the reply, which both threads read and write.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> chunks;
    std::size_t buffered = 0;
    bool paused = false;  // the network side stopped reading until the caller takes the chunks
    bool finished = false;
    bool stopWanted = false;
    Outcome abortReason = Outcome::answered;  // why it was aborted, if it was
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    QStringList certificateProblems;
    // Touched on the network thread only.
    QPointer<QNetworkReply> reply;
    QPointer<QTimer> stall;

    void takeHead(QNetworkReply* r) {
        // The status is taken once; while Qt reports 0 (no HTTP head yet), later calls try again.
        if (status) return;
        status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status) headers = r->rawHeaderPairs();
    }
    void abortFor(Outcome why) {
        {
            std::lock_guard lock(mutex);
            // The first reason wins, so a later stall or cancel cannot rename an abort already
            // under way.
            if (abortReason == Outcome::answered) abortReason = why;
        }
        // The abort makes Qt emit finished, which is what ends the caller's loop.
        if (reply) reply->abort();
    }
};

QByteArray HttpTransport::Answer::header(const QByteArrayView name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

HttpTransport::HttpTransport(QSslConfiguration tls, std::size_t bufferBytes) : tls_(std::move(tls)), bufferBytes_(bufferBytes) {
    thread_.setObjectName(QStringLiteral("HttpTransport"));
    anchor_ = new QObject;
    anchor_->moveToThread(&thread_);
    thread_.start();
    // Blocking, so the managers exist before any exchange is queued; created inside the lambda,
    // they belong to thread_.
    QMetaObject::invokeMethod(anchor_, [this] {
        for (int i = 0; i < networkCount; ++i) networks_.push_back({new QNetworkAccessManager, 0});
    }, Qt::BlockingQueuedConnection);
}

HttpTransport::~HttpTransport() {
    // Managers are deleted on the thread they belong to, before that thread's event loop is quit.
    QMetaObject::invokeMethod(anchor_, [this] {
        for (Network& network : networks_) delete network.manager;
        networks_.clear();
    }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete anchor_;
}

void HttpTransport::start(const std::shared_ptr<Flow>& flow, const Request& request) {
    QNetworkRequest r(request.url);
    r.setSslConfiguration(tls_);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
    // An open-ended range, for example "bytes=1000-"; misplaced later checks that the server
    // honoured it.
    if (request.rangeFrom > 0) r.setRawHeader("Range", "bytes=" + QByteArray::number(qint64(request.rangeFrom)) + '-');
    // The first of the least busy: a lone exchange reuses the connections the first one keeps.
    const auto network = std::min_element(networks_.begin(), networks_.end(),
                                          [](const Network& a, const Network& b) { return a.underWay < b.underWay; });
    QNetworkAccessManager* manager = network->manager;
    QNetworkReply* reply = nullptr;
    if (request.fd >= 0) {
        r.setHeader(QNetworkRequest::ContentLengthHeader, qint64(request.fdLength));
        auto* device = new FdRangeDevice(request.fd, request.fdOffset, request.fdLength);
        reply = manager->sendCustomRequest(r, request.method, device);
        // Parented to the reply, so the device is deleted together with it.
        device->setParent(reply);
    } else {
        reply = manager->sendCustomRequest(r, request.method, request.body);
    }
    // Bounds Qt's own buffer, so that when pump stops reading, Qt stops reading the socket too.
    reply->setReadBufferSize(qint64(bufferBytes_));
    flow->reply = reply;
    ++network->underWay;
    // The index is captured rather than the iterator; the size check skips the count once the
    // destructor has cleared networks_.
    QObject::connect(reply, &QObject::destroyed, anchor_, [this, index = network - networks_.begin()] {
        if (std::size_t(index) < networks_.size()) --networks_[std::size_t(index)].underWay;
    });
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(request.stallTimeout);
    flow->stall = stall;
    QObject::connect(stall, &QTimer::timeout, reply, [flow] { flow->abortFor(Outcome::stalled); });
    // Progress either way keeps the exchange alive; while the caller holds the buffer full the
    // stall clock does not run (see pump).
    auto progressed = [stall] {
        // Only a running timer is restarted, so progress cannot restart the clock that pump
        // stopped while the buffer is full.
        if (stall->isActive()) stall->start();
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, stall, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, stall, progressed);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [flow, reply] {
        std::lock_guard lock(flow->mutex);
        flow->takeHead(reply);
        flow->changed.notify_all();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, flow] { pump(flow, false); });
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [flow](const QList<QSslError>& errors) {
        std::lock_guard lock(flow->mutex);
        for (const QSslError& error : errors) flow->certificateProblems << error.errorString();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, flow, reply] {
        // Drains whatever remains, ignoring the bound, before the exchange is marked finished.
        pump(flow, true);
        std::lock_guard lock(flow->mutex);
        flow->takeHead(reply);
        flow->error = reply->error();
        flow->errorText = flow->certificateProblems.isEmpty()
                              ? reply->errorString()
                              : QString::fromLatin1(ServiceWire::untrustedCertificate) + flow->certificateProblems.join(QStringLiteral("; "));
        flow->finished = true;
        // Cleared so that a pump queued from the caller afterwards finds no reply and returns.
        flow->reply = nullptr;
        reply->deleteLater();
        flow->changed.notify_all();
    });
    stall->start();
}

void HttpTransport::pump(const std::shared_ptr<Flow>& flow, bool all) {
    QNetworkReply* reply = flow->reply;
    if (!reply) return;
    std::lock_guard lock(flow->mutex);
    flow->takeHead(reply);
    // The bound can be overshot by up to one piece: at 1,000,000 of 1,048,576 bytes, one more 64
    // KiB read brings it to 1,065,536.
    while (reply->bytesAvailable() > 0 && (all || flow->buffered < bufferBytes_)) {
        QByteArray piece = reply->read(std::min(reply->bytesAvailable(), readPiece));
        if (piece.isEmpty()) break;
        flow->buffered += std::size_t(piece.size());
        flow->chunks.push_back(std::move(piece));
    }
    flow->paused = !all && flow->buffered >= bufferBytes_;
    if (flow->stall) {
        // A caller slow to take the chunks must not be reported as a stall.
        if (flow->paused) flow->stall->stop();
        else flow->stall->start();
    }
    flow->changed.notify_all();
}

HttpTransport::Answer HttpTransport::exchange(const Request& request, const Sink& sink, std::size_t bodyLimit,
                                              const std::atomic<bool>* cancel, std::stop_token stop) {
    // Called on thread_, the exchange could never start: the queued start would wait behind the
    // caller's own loop.
    Q_ASSERT(QThread::currentThread() != &thread_);
    auto flow = std::make_shared<Flow>();
    // Sets only a flag; the loop below turns it into an abort on the caller's thread.
    std::stop_callback onStop(stop, [flow] {
        std::lock_guard lock(flow->mutex);
        flow->stopWanted = true;
        flow->changed.notify_all();
    });
    QMetaObject::invokeMethod(anchor_, [this, flow, request] { start(flow, request); }, Qt::QueuedConnection);

    Answer answer;
    bool aborting = false;
    auto abort = [&](Outcome why) {
        if (aborting) return;
        aborting = true;
        {
            std::lock_guard lock(flow->mutex);
            // Recorded here at once, so that a finish racing in before the queued abortFor runs
            // still ends with this reason.
            if (flow->abortReason == Outcome::answered) flow->abortReason = why;
        }
        QMetaObject::invokeMethod(anchor_, [flow, why] { flow->abortFor(why); }, Qt::QueuedConnection);
    };

    std::unique_lock lock(flow->mutex);
    for (;;) {
        // Once aborting, a stop request no longer satisfies the wait, which would otherwise return
        // at once and spin.
        flow->changed.wait_for(lock, pollInterval, [&] { return !flow->chunks.empty() || flow->finished || (flow->stopWanted && !aborting); });
        if (!aborting && (flow->stopWanted || (cancel && cancel->load()))) {
            lock.unlock();
            abort(Outcome::cancelled);
            lock.lock();
        }
        if (!flow->chunks.empty()) {
            std::deque<QByteArray> chunks;
            // Swapped out under the lock and handled without it, so the network thread can keep
            // filling the buffer meanwhile.
            chunks.swap(flow->chunks);
            flow->buffered = 0;
            const bool sinking = sink && flow->status / 100 == 2;
            const bool wrongPlace = sinking && misplaced(request, flow->status, flow->headers);
            if (flow->paused) {
                flow->paused = false;
                // The network side stopped reading at the bound; now that the buffer is empty, it
                // is asked to read again.
                QMetaObject::invokeMethod(anchor_, [this, flow] { pump(flow, false); }, Qt::QueuedConnection);
            }
            lock.unlock();
            if (wrongPlace) abort(Outcome::misplaced);
            for (const QByteArray& chunk : chunks) {
                // After an abort, the remaining chunks are dropped, but the loop keeps draining
                // until finished.
                if (aborting) break;
                if (sinking) {
                    if (!sink(chunk.constData(), std::size_t(chunk.size()))) abort(Outcome::sinkRefused);
                    else answer.delivered += chunk.size();
                } else if (std::size_t(answer.body.size() + chunk.size()) > bodyLimit) {
                    abort(Outcome::tooLarge);
                } else {
                    answer.body += chunk;
                }
            }
            lock.lock();
            continue;
        }
        // Leaves only after the buffer is empty, so no bytes that arrived are lost.
        if (flow->finished) break;
    }
    answer.status = flow->status;
    answer.headers = flow->headers;
    answer.error = flow->error;
    answer.errorText = flow->errorText;
    // An abort's reason comes first; misplaced is checked again here for answers that delivered no
    // chunk; any HTTP status without a connection error counts as answered.
    if (flow->abortReason != Outcome::answered) answer.outcome = flow->abortReason;
    else if (sink && misplaced(request, answer.status, answer.headers)) answer.outcome = Outcome::misplaced;
    else if (answer.status > 0 && !isTransportError(flow->error)) answer.outcome = Outcome::answered;
    else answer.outcome = Outcome::failed;
    return answer;
}
