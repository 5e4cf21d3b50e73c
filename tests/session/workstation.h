// The workstation side of the session tests: a plain TCP socket that speaks
// the frames, and an in-process listener on 127.0.0.1 (ephemeral port) that
// runs the real accept thread.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "net/session_listener.h"
#include "net/session_protocol.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "table/connected_systems.h"

#ifndef _WIN32
#include <csignal>
#endif

const int Frame = 1024;

// Written independently of ReverseBits: the frames the tests expect must not
// come from the code under test.
inline unsigned char Mirror(unsigned char byte) {
  unsigned char out = 0;
  for (int bit = 0; bit < 8; ++bit) out = static_cast<unsigned char>(out | (((byte >> bit) & 1) << (7 - bit)));
  return out;
}

inline std::string Encoded(const std::string& text) {
  std::string frame(Frame, '\0');
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(Frame); ++i) {
    frame[i] = static_cast<char>(Mirror(static_cast<unsigned char>(text[i])));
  }
  return frame;
}

inline std::string Plain(const std::string& text) {
  std::string frame(Frame, '\0');
  frame.replace(0, text.size(), text);
  return frame;
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  size_t last = bytes.size();
  while (last > 0 && bytes[last - 1] == '\0') --last;
  for (size_t i = 0; i < last; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out + "+ " + std::to_string(bytes.size() - last) + " zeros";
}

inline void SetBuffers(SOCKET socket, int bytes) {
  setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
  setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// Started once per process: the accept thread never ends.
// bufferBytes > 0 shrinks the socket buffers of every accepted connection.
inline unsigned short TestListenerPort(int bufferBytes = 0) {
  static unsigned short port = [bufferBytes] {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (bufferBytes > 0) SetBuffers(listener, bufferBytes);  // accepted sockets take them over
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return static_cast<unsigned short>(0);
    if (listen(listener, SessionBacklog) != 0) return static_cast<unsigned short>(0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ListenSocket = listener;
    StartThread(SessionAcceptThread, nullptr);
    return ntohs(address.sin_port);
  }();
  return port;
}

class Workstation {
 public:
  // Waits for the server far longer than its 30 s silence limit; a test that
  // runs into this has failed, it is not a measurement.
  static const unsigned long SafetyWaitMs = 100000;

  explicit Workstation(unsigned short port, int bufferBytes = 0) {
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (bufferBytes > 0) SetBuffers(socket_, bufferBytes);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    SetReceiveTimeout(socket_, SafetyWaitMs);
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    socklen_t length = sizeof local;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
    localPort_ = local.sin_port;  // network order, as the server's record holds it
  }
  ~Workstation() { Close(); }
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  bool Connected() const { return connected_; }
  unsigned short LocalPort() const { return localPort_; }
  SOCKET Socket() const { return socket_; }

  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      int sent = send(socket_, bytes.data() + done, static_cast<int>(bytes.size() - done), SendFlags());
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
    return true;
  }

  // One whole answer frame; fewer bytes when the server closed or failed first.
  std::string ReadFrame() {
    std::string frame;
    char buffer[Frame];
    while (frame.size() < static_cast<size_t>(Frame)) {
      int got = recv(socket_, buffer, Frame - static_cast<int>(frame.size()), 0);
      if (got <= 0) break;
      frame.append(buffer, static_cast<size_t>(got));
    }
    return frame;
  }

  // True when the server has closed the connection (an orderly end or a
  // reset); answers still in flight are read and dropped.
  bool ServerClosed() {
    char buffer[Frame];
    for (;;) {
      int got = recv(socket_, buffer, sizeof buffer, 0);
      if (got == 0) return true;
      if (got < 0) {
        int code = LastSocketError();
#ifdef _WIN32
        return code == WSAECONNRESET || code == WSAECONNABORTED;
#else
        return code == ECONNRESET;
#endif
      }
    }
  }

  void Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

  // Ends the connection with a reset instead of an orderly close.
  void Reset() {
    linger hard;
    hard.l_onoff = 1;
    hard.l_linger = 0;
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    Close();
  }

 private:
  static int SendFlags() {
#ifdef MSG_NOSIGNAL
    return MSG_NOSIGNAL;
#else
    return 0;
#endif
  }

  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
  unsigned short localPort_ = 0;
};

struct TableEntry {
  std::string name;
  std::string address;
  int32_t id;
  unsigned short port;  // the workstation's port, network order
};

struct ServerState {
  std::vector<TableEntry> table;
  int32_t admitted;
  int32_t nextId;
};

// Read under the gate, as the sessions change it.
inline ServerState ReadServerState() {
  TakeMessageGate();
  ServerState state;
  for (int32_t i = 0; i < ConnectedSystemsTable.count; ++i) {
    const SessionRecord& r = ConnectedSystemsTable.records[i];
    state.table.push_back({r.name, r.addressText, r.sessionId, r.peerAddress.sin_port});
  }
  state.admitted = AdmittedCount.load();
  state.nextId = NextSessionId;
  ReleaseMessageGate();
  return state;
}

inline std::string JoinText(const std::string& name, const std::string& tag) {
  return "ADDUSER~V2.00~" + name + "~" + tag;
}
