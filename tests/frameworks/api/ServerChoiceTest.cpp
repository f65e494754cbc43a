#include <gtest/gtest.h>

#include "frameworks/api/ServerChoice.h"

namespace {

TEST(ServerChoice, OnlyABaseURLThatKeepsThePasswordSafeIsTaken) {
    const struct {
        const char* text;
        const char* url;  // empty: none
        bool problem;
    } cases[] = {
        {"", "", false},
        {"   ", "", false},
        {"cloud.example.org", "https://cloud.example.org", false},
        {"https://cloud.example.org:8443/", "https://cloud.example.org:8443", false},
        {"HTTPS://Cloud.example.org", "https://cloud.example.org", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false},
        {"http://localhost:8080", "http://localhost:8080", false},
        {"http://[::1]:8080", "http://[::1]:8080", false},
        {"http://cloud.example.org", "", true},
        {"http://10.0.0.5:8080", "", true},
        {"ftp://cloud.example.org", "", true},
        {"https://cloud.example.org/2.1", "", true},
        {"https://alice:secret@cloud.example.org", "", true},
        {"https://cloud.example.org/?x=1", "", true},
        {"https://", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ServerChoice::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.url ? parsed.url->toString() : QString(), QString::fromUtf8(c.url));
        EXPECT_EQ(!parsed.problem.isEmpty(), c.problem);
    }
}

TEST(ServerChoice, TheEnvironmentWinsOverTheStoredChoice) {
    qunsetenv(ServerChoice::environmentVariable);
    ServerChoice::store(QUrl(QStringLiteral("https://stored.example.org")));
    EXPECT_EQ(ServerChoice::chosen(), QUrl(QStringLiteral("https://stored.example.org")));
    qputenv(ServerChoice::environmentVariable, "https://env.example.org:9443");
    EXPECT_EQ(ServerChoice::chosen(), QUrl(QStringLiteral("https://env.example.org:9443")));
    EXPECT_TRUE(ServerChoice::isFromEnvironment());
    qunsetenv(ServerChoice::environmentVariable);
    ServerChoice::store(std::nullopt);
    EXPECT_EQ(ServerChoice::chosen(), std::nullopt);
}

}  // namespace
