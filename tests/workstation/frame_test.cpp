/*
 * Checks the frame codec: encoding gives the listed leading wire bytes, zero padding to the frame
 * end and a decode back to the same text. The encoder refuses text that leaves no room for a
 * terminator. Decoding stops at the frame end when no zero byte exists. Only an unencoded "_"
 * followed by zeros counts as the plain keep-alive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/workstation/frame.h"

namespace {

struct WireCase {
  const char* text;
  std::vector<unsigned char> wireStart;  // the encoded frame begins with these bytes
};

class EncodeFrame : public ::testing::TestWithParam<WireCase> {};

TEST_P(EncodeFrame, MatchesWireBytesPadsWithZerosAndDecodesBack) {
  const WireCase& c = GetParam();
  unsigned char frame[WorkstationFrameSize];
  // Prefilling with 0xCC makes the padding check prove that the encoder writes the zeros itself
  // rather than finding a cleared buffer.
  std::memset(frame, 0xCC, sizeof frame);
  ASSERT_TRUE(EncodeMessageFrame(c.text, frame));
  for (size_t i = 0; i < c.wireStart.size(); ++i) EXPECT_EQ(c.wireStart[i], frame[i]) << "byte " << i;
  // The loop starts at the text's length, so it covers the terminator byte as well as the padding.
  for (int i = static_cast<int>(std::strlen(c.text)); i < WorkstationFrameSize; ++i) ASSERT_EQ(0, frame[i]) << i;
  EXPECT_STREQ(c.text, DecodeFrameText(frame).Text());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EncodeFrame,
    ::testing::Values(
        WireCase{"EXIT", {0xA2, 0x1A, 0x92, 0x2A}},
        WireCase{"WrongVersion~", {0xEA, 0x4E, 0xF6, 0x76, 0xE6, 0x6A, 0xA6, 0x4E, 0xCE, 0x96, 0xF6, 0x76, 0x7E}},
        WireCase{"ADDUSER~V2.00~PC1~7", {0x82, 0x22, 0x22, 0xAA, 0xCA, 0xA2, 0x4A, 0x7E, 0x6A, 0x4C, 0x74, 0x0C,
                                         0x0C, 0x7E, 0x0A, 0xC2, 0x8C, 0x7E}},
        WireCase{"", {0x00}}));

TEST(EncodeFrameLimits, TextMustLeaveRoomForItsTerminator) {
  unsigned char frame[WorkstationFrameSize];
  // 1023 characters plus the terminator fill the frame exactly; 1024 would leave no byte for it.
  EXPECT_TRUE(EncodeMessageFrame(std::string(1023, 'a').c_str(), frame));
  EXPECT_FALSE(EncodeMessageFrame(std::string(1024, 'a').c_str(), frame));
}

TEST(DecodeFrame, FrameWithoutZeroByteStopsAtTheFrameEnd) {
  unsigned char frame[WorkstationFrameSize];
  std::memset(frame, 0x82, sizeof frame);  // 'A' encoded, no terminator anywhere
  // Every byte is non-zero, so the decoded length equals the whole frame.
  EXPECT_EQ(WorkstationFrameSize, DecodeFrameText(frame).Length());
}

struct PlainCase {
  const char* name;
  unsigned char first;
  int extraIndex;  // a non-zero byte elsewhere, or -1
  bool keepAlive;
};

class PlainKeepAlive : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainKeepAlive, OnlyUnderscoreFollowedByZeros) {
  const PlainCase& c = GetParam();
  unsigned char frame[WorkstationFrameSize] = {0};
  frame[0] = c.first;
  if (c.extraIndex >= 0) frame[c.extraIndex] = 1;
  EXPECT_EQ(c.keepAlive, IsPlainKeepAliveFrame(frame));
}

// 0x5F is the ASCII underscore. The encoded form, a non-zero byte at the last index 1023 and an
// empty frame are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Frames, PlainKeepAlive,
    ::testing::Values(PlainCase{"Plain", 0x5F, -1, true},
                      PlainCase{"EncodedUnderscore", 0xFA, -1, false},
                      PlainCase{"TrailingByte", 0x5F, 1023, false},
                      PlainCase{"Empty", 0x00, -1, false}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

}  // namespace
