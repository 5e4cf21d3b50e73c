/*
 * Drives many non-blocking connections from one epoll loop, each moving Connecting, AwaitingJoin,
 * Idle and AwaitingAnswer, or ending Failed. ConnectAll opens every socket; Poll turns a finished
 * connect into a join send, passes writable sockets to ContinueSend and readable ones to Receive,
 * which hands each full 1024-byte answer to the caller's handler. Each epoll entry carries its
 * connection's index in the connections vector, so those indices hold only while the vector is not
 * resized. unresolved counts joins neither answered nor failed.
 */
#include "bench/load_connections.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/workstation/answer.h"
#include "tools/workstation/workstation_client.h"

// The keep-alive frame is encoded once; every SendKeepAlive sends this same buffer.
LoadPool::LoadPool(const sockaddr_in& server, bool echoMode) : server(server), echoMode(echoMode) {
  epoll = epoll_create1(0);
  EncodeMessageFrame(KeepAliveMessage, keepAliveFrame);
}

LoadPool::~LoadPool() {
  ResetAll();
  if (epoll >= 0) close(epoll);
}

void LoadPool::ConnectAll(int count) {
  connections.resize(static_cast<size_t>(count));
  joinFrames.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Connection i gets its own join frame naming WS<i>, kept so Poll can send it once the connect
    // completes.
    const std::string text = JoinRequestText("WS" + std::to_string(i), std::to_string(i));
    joinFrames[i].resize(1024);
    EncodeMessageFrame(text.c_str(), joinFrames[i].data());
  }
  // Set before any connect, so a socket or connect error below can already take one off through
  // Fail, which also counts it in connectFailures while the state is still Connecting.
  unresolved = count;
  for (int i = 0; i < count; ++i) {
    LoadConnection& connection = connections[static_cast<size_t>(i)];
    connection.started = BenchClock::now();
    connection.measured = true;
    connection.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connection.fd < 0) {
      Fail(connection);
      continue;
    }
    int result = connect(connection.fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    // A non-blocking connect normally answers EINPROGRESS; its outcome comes later as EPOLLOUT and
    // is checked through SO_ERROR in Poll.
    if (result != 0 && errno != EINPROGRESS) {
      Fail(connection);
      continue;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(epoll, EPOLL_CTL_ADD, connection.fd, &event);
  }
}

void LoadPool::Fail(LoadConnection& connection) {
  // Only a connection still waiting on its join lowers unresolved, so failing an Idle or already
  // Failed connection leaves the count alone.
  if (connection.state == ConnectionState::Connecting || connection.state == ConnectionState::AwaitingJoin) {
    --unresolved;
    if (connection.state == ConnectionState::Connecting) ++connectFailures;
  }
  connection.state = ConnectionState::Failed;
  if (connection.fd >= 0) {
    close(connection.fd);
    connection.fd = -1;
  }
}

void LoadPool::Watch(LoadConnection& connection, bool writable) {
  epoll_event event{};
  // EPOLLOUT is asked for only while a send is stuck; with level-triggered epoll, watching it on
  // an idle socket would wake Poll at every call.
  event.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
  event.data.u32 = static_cast<uint32_t>(&connection - connections.data());
  epoll_ctl(epoll, EPOLL_CTL_MOD, connection.fd, &event);
}

void LoadPool::StartSend(LoadConnection& connection, const unsigned char* frame) {
  connection.pending = frame;
  connection.sent = 0;
  connection.received = 0;
  connection.started = BenchClock::now();
  ContinueSend(connection);
}

// On EAGAIN it returns with EPOLLOUT watched and Poll resumes it when writable; once all 1024
// bytes are out, pending is cleared and EPOLLOUT dropped.
void LoadPool::ContinueSend(LoadConnection& connection) {
  while (connection.pending && connection.sent < 1024) {
    ssize_t done = send(connection.fd, connection.pending + connection.sent, 1024 - connection.sent, MSG_NOSIGNAL);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Watch(connection, true);
      return;
    }
    if (done <= 0) {
      Fail(connection);
      return;
    }
    connection.sent += static_cast<int>(done);
  }
  connection.pending = nullptr;
  Watch(connection, false);
}

bool LoadPool::SendKeepAlive(LoadConnection& connection, bool measured) {
  if (connection.state != ConnectionState::Idle) return false;
  connection.state = ConnectionState::AwaitingAnswer;
  connection.measured = measured;
  StartSend(connection, keepAliveFrame);
  return connection.state != ConnectionState::Failed;
}

// A close or error fails the connection; only a join in progress reports it to the handler, with
// expected false.
void LoadPool::Receive(LoadConnection& connection, const AnswerHandler& onAnswer) {
  for (;;) {
    ssize_t got = recv(connection.fd, connection.answer + connection.received, 1024 - connection.received, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      const bool wasJoining = connection.state == ConnectionState::AwaitingJoin;
      Fail(connection);
      if (wasJoining) onAnswer(connection, false, 0);
      return;
    }
    connection.received += static_cast<int>(got);
    if (connection.received < 1024) continue;

    // A whole answer: the frame is complete even if TCP split it.
    const BenchClock::time_point now = BenchClock::now();
    const double seconds = std::chrono::duration<double>(now - connection.started).count();
    bool expected = true;
    // In echo mode the server returns the request itself, so any full frame counts as expected.
    if (!echoMode) {
      ServerAnswer answer = ParseAnswerFrame(connection.answer);
      expected = connection.state == ConnectionState::AwaitingJoin ? answer.kind == AnswerKind::Added
                                                                    : answer.kind == AnswerKind::KeepAlive;
    }
    if (connection.state == ConnectionState::AwaitingJoin) --unresolved;
    connection.received = 0;
    connection.lastAnswer = now;
    connection.state = ConnectionState::Idle;
    // The handler sees the connection before an unexpected answer closes it.
    onAnswer(connection, expected, seconds);
    if (!expected) Fail(connection);
    return;
  }
}

void LoadPool::Poll(int timeoutMs, const AnswerHandler& onAnswer) {
  epoll_event events[512];
  int ready = epoll_wait(epoll, events, 512, timeoutMs);
  for (int i = 0; i < ready; ++i) {
    LoadConnection& connection = connections[events[i].data.u32];
    if (connection.state == ConnectionState::Failed) continue;
    if (connection.state == ConnectionState::Connecting) {
      // A connection still Connecting is handled only once writable or in error.
      if (!(events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) continue;
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(connection.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        Fail(connection);
        continue;
      }
      connection.state = ConnectionState::AwaitingJoin;
      // Join latency runs from the start of the connect, so keep started.
      const BenchClock::time_point began = connection.started;
      StartSend(connection, joinFrames[&connection - connections.data()].data());
      connection.started = began;
      continue;
    }
    // The pending send goes first; it may fail the connection, hence the check before reading.
    if ((events[i].events & EPOLLOUT) && connection.pending) ContinueSend(connection);
    if (connection.state == ConnectionState::Failed) continue;
    if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) Receive(connection, onAnswer);
  }
}

void LoadPool::ResetAll() {
  for (LoadConnection& connection : connections) {
    if (connection.fd < 0) continue;
    // A zero linger makes close send a reset instead of a normal close.
    linger reset{1, 0};
    setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(connection.fd);
    connection.fd = -1;
    connection.state = ConnectionState::Failed;
  }
}
