/*
 * Checks in two tables how ParseAnswerFrame sorts a frame into an answer kind with its tag and
 * session number, and which names and tags JoinRequestText accepts. Each answer case builds a
 * zeroed frame that is either encoded from its text or holds the raw text bytes. Feeding both
 * forms lets the tests tell the plain keep-alive from an encoded look-alike.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/workstation/answer.h"

namespace {

struct AnswerCase {
  const char* name;
  const char* text;  // encoded into a frame; "_" with plain set goes on the wire as is
  bool plain;
  AnswerKind kind;
  const char* tag;
  const char* number;
};

class ParseAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ParseAnswer, ClassifiesTheFrame) {
  const AnswerCase& c = GetParam();
  unsigned char frame[WorkstationFrameSize] = {0};
  // Plain cases copy the text unencoded, and the zeroed rest of the frame then terminates it,
  // which the plain keep-alive check relies on.
  if (c.plain) {
    std::memcpy(frame, c.text, std::strlen(c.text));
  } else {
    ASSERT_TRUE(EncodeMessageFrame(c.text, frame));
  }
  ServerAnswer answer = ParseAnswerFrame(frame);
  EXPECT_EQ(c.kind, answer.kind);
  // An answer that is not Added must leave tag and number empty, so every such case expects "" for
  // both.
  EXPECT_EQ(c.tag, answer.tag);
  EXPECT_EQ(c.number, answer.sessionNumber);
}

// AddedTrailingSeparator and AddedExtraField cover extra fields that the split drops or keeps.
// Only the exact three-field form with a decimal number, which may be negative, counts as Added,
// and only the exact text "WrongVersion~" counts as WrongVersion.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParseAnswer,
    ::testing::Values(
        AnswerCase{"Added", "ADDED~T7~0", false, AnswerKind::Added, "T7", "0"},
        AnswerCase{"AddedLargeNumber", "ADDED~abc~2147483647", false, AnswerKind::Added, "abc", "2147483647"},
        AnswerCase{"AddedNegativeNumber", "ADDED~x~-5", false, AnswerKind::Added, "x", "-5"},
        AnswerCase{"AddedEmptyTag", "ADDED~~3", false, AnswerKind::Added, "", "3"},
        AnswerCase{"AddedWithoutNumber", "ADDED~T7~", false, AnswerKind::Unknown, "", ""},
        AnswerCase{"AddedNumberNotDecimal", "ADDED~T7~1a", false, AnswerKind::Unknown, "", ""},
        AnswerCase{"AddedExtraField", "ADDED~T7~1~2", false, AnswerKind::Unknown, "", ""},
        AnswerCase{"AddedTrailingSeparator", "ADDED~T7~1~", false, AnswerKind::Unknown, "", ""},
        AnswerCase{"AddedLowerCase", "added~T7~1", false, AnswerKind::Unknown, "", ""},
        AnswerCase{"WrongVersion", "WrongVersion~", false, AnswerKind::WrongVersion, "", ""},
        AnswerCase{"WrongVersionWithoutSeparator", "WrongVersion", false, AnswerKind::Unknown, "", ""},
        AnswerCase{"PlainKeepAlive", "_", true, AnswerKind::KeepAlive, "", ""},
        AnswerCase{"EncodedUnderscoreIsNotTheKeepAlive", "_", false, AnswerKind::Unknown, "", ""},
        AnswerCase{"EmptyFrame", "", false, AnswerKind::Unknown, "", ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

struct JoinCase {
  const char* name;
  std::string workstation;
  std::string tag;
  std::string expected;  // empty: refused
};

class JoinRequest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinRequest, BuildsFourFieldsOrRefuses) {
  const JoinCase& c = GetParam();
  // An empty expected string means refusal, because JoinRequestText signals a refusal by returning
  // an empty string.
  EXPECT_EQ(c.expected, JoinRequestText(c.workstation, c.tag));
}

// In LongestThatFits, the 14-byte prefix "ADDUSER~V2.00~", 1007 name bytes and "~7" make 1023
// bytes, the longest text the encode limit test accepts; one more name byte is refused. An empty
// name is accepted, but an empty tag is refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, JoinRequest,
    ::testing::Values(
        JoinCase{"Plain", "PC1", "7", "ADDUSER~V2.00~PC1~7"},
        JoinCase{"EmptyName", "", "7", "ADDUSER~V2.00~~7"},
        JoinCase{"NameWithSeparator", "PC~1", "7", ""},
        JoinCase{"TagWithSeparator", "PC1", "7~", ""},
        JoinCase{"EmptyTag", "PC1", "", ""},
        JoinCase{"LongestThatFits", std::string(1007, 'n'), "7", "ADDUSER~V2.00~" + std::string(1007, 'n') + "~7"},
        JoinCase{"OneTooLong", std::string(1008, 'n'), "7", ""}),
    [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

}  // namespace
