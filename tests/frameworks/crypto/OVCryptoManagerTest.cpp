#include <gtest/gtest.h>

#include <set>

#include "frameworks/crypto/OVCryptoManager.h"

namespace {

// Random material is drawn for the whole count at once: every byte must still be drawn (not left
// over from the buffer, nor copied from another), for counts that are and are not whole words.
TEST(RandomBytes, EveryByteOfTheCountIsDrawnAnew) {
    const OVCryptoManager crypto;
    EXPECT_TRUE(crypto.randomBytes(0).isEmpty());
    EXPECT_TRUE(crypto.randomBytes(-3).isEmpty());
    for (const int count : {1, 3, 4, 5, 16, 33}) {
        SCOPED_TRACE(count);
        std::vector<std::set<char>> seen(static_cast<std::size_t>(count));
        for (int draw = 0; draw < 64; ++draw) {
            const QByteArray bytes = crypto.randomBytes(count);
            ASSERT_EQ(bytes.size(), count);
            for (int i = 0; i < count; ++i) seen[std::size_t(i)].insert(bytes[i]);
        }
        // 64 draws of one byte all alike: a chance of 2^-504 for a random byte.
        for (int i = 0; i < count; ++i) EXPECT_GT(seen[std::size_t(i)].size(), 1u) << "byte " << i;
    }
}

}  // namespace
