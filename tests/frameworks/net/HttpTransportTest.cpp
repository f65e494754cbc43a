// HttpTransport runs the exchanges its callers start side by side, beyond the six connections a
// QNetworkAccessManager keeps to one host: the engine's eleven transfers, its long poll and a request
// of the user's beside them must not queue behind each other.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "frameworks/net/HttpTransport.h"

TEST(HttpTransport, ThirteenExchangesToOneHostRunSideBySide) {
    constexpr int exchanges = 13;
    std::promise<quint16> bound;
    // Answers nothing until all thirteen requests are open at once, then "together"; after five
    // seconds, those it has "alone".
    std::thread server([&bound] {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost);
        bound.set_value(listener.serverPort());
        std::vector<std::pair<std::unique_ptr<QTcpSocket>, QByteArray>> open;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int heads = 0;
        while (heads < exchanges && std::chrono::steady_clock::now() < until) {
            listener.waitForNewConnection(5);
            while (listener.hasPendingConnections()) open.emplace_back(listener.nextPendingConnection(), QByteArray());
            heads = 0;
            for (auto& [socket, received] : open) {
                socket->waitForReadyRead(1);
                heads += (received += socket->readAll()).contains("\r\n\r\n");
            }
        }
        const QByteArray body = heads == exchanges ? "together" : "alone";
        for (auto& [socket, received] : open) {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->waitForBytesWritten(2000);
        }
    });
    const quint16 port = bound.get_future().get();
    HttpTransport transport{QSslConfiguration::defaultConfiguration()};
    std::vector<std::future<HttpTransport::Answer>> answers;
    for (int i = 0; i < exchanges; ++i)
        answers.push_back(std::async(std::launch::async, [&transport, port, i] {
            HttpTransport::Request request;
            request.method = "GET";
            request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(i));
            return transport.exchange(request, {}, 1024);
        }));
    for (auto& answer : answers) {
        const HttpTransport::Answer got = answer.get();
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.body, QByteArray("together"));
    }
    server.join();
}
