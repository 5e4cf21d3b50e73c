// Many workstation connections driven by one thread through epoll, so the
// load generator costs little next to the server it measures.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <netinet/in.h>

using BenchClock = std::chrono::steady_clock;

enum class ConnectionState { Connecting, AwaitingJoin, Idle, AwaitingAnswer, Failed };

struct LoadConnection {
  int fd = -1;
  ConnectionState state = ConnectionState::Connecting;
  BenchClock::time_point started;       // connect began, or the pending message was sent
  BenchClock::time_point lastAnswer;    // the last complete answer
  bool measured = false;                // the pending message counts in the results
  int received = 0;                     // bytes of the answer gathered so far
  unsigned char answer[1024];
  const unsigned char* pending = nullptr;  // frame being sent
  int sent = 0;
};

// Told about each completed exchange: the connection, the answer frame, and
// whether the answer is the one expected (join accepted, keep-alive answered).
using AnswerHandler = std::function<void(LoadConnection&, bool expected, double seconds)>;

class LoadPool {
 public:
  LoadPool(const sockaddr_in& server, bool echoMode);
  ~LoadPool();

  // Starts count non-blocking connects at once; each sends the join frame as
  // soon as it is connected.
  void ConnectAll(int count);
  // Sends the keep-alive frame on an idle connection.
  bool SendKeepAlive(LoadConnection& connection, bool measured);
  // Waits up to timeoutMs for events and handles them.
  void Poll(int timeoutMs, const AnswerHandler& onAnswer);
  // Closes every connection with a reset, so no side keeps TIME-WAIT entries.
  void ResetAll();

  std::vector<LoadConnection>& Connections() { return connections; }
  int Unresolved() const { return unresolved; }
  int ConnectFailures() const { return connectFailures; }

 private:
  void Fail(LoadConnection& connection);
  void StartSend(LoadConnection& connection, const unsigned char* frame);
  void ContinueSend(LoadConnection& connection);
  void Receive(LoadConnection& connection, const AnswerHandler& onAnswer);
  void Watch(LoadConnection& connection, bool writable);

  sockaddr_in server;
  bool echoMode;
  int epoll = -1;
  std::vector<LoadConnection> connections;
  std::vector<std::vector<unsigned char>> joinFrames;
  unsigned char keepAliveFrame[1024];
  int unresolved = 0;  // connections still waiting for their join answer
  int connectFailures = 0;
};
