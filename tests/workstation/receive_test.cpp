// The workstation gathers an answer frame that TCP delivers in pieces: a
// stand-in server on 127.0.0.1 sends each answer in two parts with a pause.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/sleep.h"
#include "tools/workstation/workstation_client.h"

namespace {

// The encoder's result is ignored; the texts used here are short.
std::string EncodedFrame(const char* text) {
  unsigned char frame[WorkstationFrameSize];
  EncodeMessageFrame(text, frame);
  return std::string(reinterpret_cast<const char*>(frame), WorkstationFrameSize);
}

// Loops because send may take only part of the bytes; an error or a zero return stops it with
// false.
bool SendAll(SOCKET socket, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int sent = send(socket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (sent <= 0) return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveRequest(SOCKET socket) {
  char buffer[WorkstationFrameSize];
  int gathered = 0;
  while (gathered < WorkstationFrameSize) {
    int got = recv(socket, buffer + gathered, WorkstationFrameSize - gathered, 0);
    if (got <= 0) return false;
    gathered += got;
  }
  return true;
}

// Answers each request with the next of answers, cut after `cut` bytes.
void SplitAnswers(SOCKET listener, const std::string* answers, int count, size_t cut) {
  SOCKET connection = accept(listener, nullptr, nullptr);
  if (connection == INVALID_SOCKET) return;
  for (int i = 0; i < count && ReceiveRequest(connection); ++i) {
    if (!SendAll(connection, answers[i].substr(0, cut))) break;
    // The pause makes the client's receive likely to see only the first piece, so the test
    // exercises gathering the rest.
    Sleep(300);
    if (!SendAll(connection, answers[i].substr(cut))) break;
  }
  closesocket(connection);
}

TEST(ReceiveAnswer, GathersAFrameSentInTwoPieces) {
  ASSERT_TRUE(StartWorkstationSockets());
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Port 0 lets the system pick a free port; getsockname below writes the chosen port back into
  // address for the client.
  sockaddr_in address = Ipv4Endpoint(INADDR_LOOPBACK, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
#ifdef _WIN32
  int length = sizeof address;
#else
  socklen_t length = sizeof address;
#endif
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  // The join answer is cut inside "ADDED", the keep-alive answer after its "_".
  const std::string answers[] = {EncodedFrame("ADDED~T~7"), std::string("_") + std::string(WorkstationFrameSize - 1, '\0')};
  std::thread standIn(SplitAnswers, listener, answers, 2, static_cast<size_t>(3));

  ConnectResult connection = ConnectToServer(address, 5000);
  ASSERT_TRUE(connection.connected);
  // The request tag T matches the tag echoed in the prepared join answer.
  Exchange joined = ExchangeMessage(connection.socket, "ADDUSER~V2.00~PC1~T", 5000);
  EXPECT_EQ(joined.outcome, ReceiveOutcome::Frame);
  EXPECT_EQ(joined.answer.kind, AnswerKind::Added) << joined.answer.text;
  EXPECT_EQ(joined.answer.tag, "T");
  EXPECT_EQ(joined.answer.sessionNumber, "7");
  Exchange kept = ExchangeMessage(connection.socket, KeepAliveMessage, 5000);
  EXPECT_EQ(kept.outcome, ReceiveOutcome::Frame);
  EXPECT_EQ(kept.answer.kind, AnswerKind::KeepAlive) << kept.answer.text;

  closesocket(connection.socket);
  standIn.join();
  closesocket(listener);
  StopWorkstationSockets();
}

}  // namespace
