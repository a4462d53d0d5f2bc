/*
 * Checks Sha256 against fixed digests of empty, 3-byte and 56-byte inputs, the last one needing a
 * second padded block. It also checks that feeding one byte per Update call matches a single call.
 */
#include "update/services/Sha256.h"

#include <gtest/gtest.h>

using Tallowmere::UpdateClient::Services::Sha256;

TEST(Sha256, KnownVectorsAndPiecewiseInputAgree) {
    EXPECT_EQ(Sha256::HashHex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::HashHex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string long_ = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256::HashHex(long_), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Sha256 pieces;
    for (char c : long_)
        pieces.Update(std::string_view(&c, 1));
    EXPECT_EQ(pieces.FinishHex(), Sha256::HashHex(long_));
}
