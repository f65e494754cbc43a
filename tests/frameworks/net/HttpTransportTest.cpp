// HttpTransport runs the exchanges its callers start side by side, beyond the six connections a
// QNetworkAccessManager keeps to one host: the engine's eight transfers and its long poll must not
// queue behind each other.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "frameworks/net/HttpTransport.h"

namespace {

// Answers nothing until `expected` requests are open at once, then all of them "together"; after
// `patience`, those it has "alone".
class GatheringServer {
public:
    GatheringServer(int expected, std::chrono::milliseconds patience) {
        std::promise<quint16> bound;
        auto port = bound.get_future();
        thread_ = std::thread([this, &bound, expected, patience] { run(bound, expected, patience); });
        port_ = port.get();
    }
    ~GatheringServer() { thread_.join(); }
    quint16 port() const { return port_; }

private:
    static void run(std::promise<quint16>& bound, int expected, std::chrono::milliseconds patience) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        bound.set_value(server.serverPort());
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> received;
        const auto until = std::chrono::steady_clock::now() + patience;
        int open = 0;
        while (open < expected && std::chrono::steady_clock::now() < until) {
            server.waitForNewConnection(5);
            while (server.hasPendingConnections()) {
                sockets.emplace_back(server.nextPendingConnection());
                received.emplace_back();
            }
            open = 0;
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                sockets[i]->waitForReadyRead(1);
                received[i] += sockets[i]->readAll();
                open += received[i].contains("\r\n\r\n");
            }
        }
        const QByteArray body = open >= expected ? "together" : "alone";
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (!received[i].contains("\r\n\r\n")) continue;
            sockets[i]->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
            sockets[i]->waitForBytesWritten(2000);
            sockets[i]->disconnectFromHost();
        }
    }

    std::thread thread_;
    quint16 port_ = 0;
};

TEST(HttpTransport, NineExchangesToOneHostRunSideBySide) {
    constexpr int exchanges = 9;
    GatheringServer server(exchanges, std::chrono::seconds(5));
    HttpTransport transport{QSslConfiguration::defaultConfiguration()};
    std::vector<std::future<HttpTransport::Answer>> answers;
    for (int i = 0; i < exchanges; ++i)
        answers.push_back(std::async(std::launch::async, [&transport, &server, i] {
            HttpTransport::Request request;
            request.method = "GET";
            request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(server.port()).arg(i));
            return transport.exchange(request, {}, 1024);
        }));
    for (auto& answer : answers) {
        const HttpTransport::Answer got = answer.get();
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, QByteArray("together"));
    }
}

}  // namespace
