// The accept thread after accept fails: which failures concern one pending
// connection, which may persist, and that the listener goes on after each.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>

#include "platform/sleep.h"
#include "workstation.h"

namespace {

// What each code means for the listener, in the platform's own numbering.
struct ClassifyCase {
  const char* name;
  int code;
  AcceptFailure meaning;
};

void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class AcceptErrorClassification : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(AcceptErrorClassification, ClassifiesWhatTheCodeIs) {
  EXPECT_EQ(ClassifyAcceptError(GetParam().code), GetParam().meaning) << GetParam().name;
}

const AcceptFailure Pending = AcceptFailure::PendingConnection;
const AcceptFailure Resources = AcceptFailure::OutOfResources;
const AcceptFailure Busy = AcceptFailure::SocketLayerBusy;
const AcceptFailure Broken = AcceptFailure::ListenerBroken;

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Winsock, AcceptErrorClassification,
    ::testing::Values(ClassifyCase{"WSAECONNRESET", WSAECONNRESET, Pending},
                      ClassifyCase{"WSAECONNABORTED", WSAECONNABORTED, Pending},
                      ClassifyCase{"WSAEINTR", WSAEINTR, Pending},
                      ClassifyCase{"WSAEWOULDBLOCK", WSAEWOULDBLOCK, Pending},
                      ClassifyCase{"WSAENOTCONN", WSAENOTCONN, Pending},
                      ClassifyCase{"WSAEMFILE", WSAEMFILE, Resources},
                      ClassifyCase{"WSAENOBUFS", WSAENOBUFS, Resources},
                      ClassifyCase{"WSAENETDOWN", WSAENETDOWN, Busy},
                      ClassifyCase{"WSAEINPROGRESS", WSAEINPROGRESS, Busy},
                      ClassifyCase{"WSAENOTSOCK", WSAENOTSOCK, Broken},
                      ClassifyCase{"WSAEINVAL", WSAEINVAL, Broken},
                      ClassifyCase{"WSANOTINITIALISED", WSANOTINITIALISED, Broken},
                      ClassifyCase{"WSAEFAULT", WSAEFAULT, Broken}),
    [](const ::testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(
    Posix, AcceptErrorClassification,
    ::testing::Values(ClassifyCase{"ECONNABORTED", ECONNABORTED, Pending}, ClassifyCase{"ECONNRESET", ECONNRESET, Pending},
                      ClassifyCase{"EINTR", EINTR, Pending}, ClassifyCase{"EAGAIN", EAGAIN, Pending},
                      ClassifyCase{"EPROTO", EPROTO, Pending},
                      // Linux hands a pending connection's network error to accept.
                      ClassifyCase{"ENETDOWN", ENETDOWN, Pending}, ClassifyCase{"EHOSTUNREACH", EHOSTUNREACH, Pending},
                      ClassifyCase{"ENETUNREACH", ENETUNREACH, Pending}, ClassifyCase{"EPERM", EPERM, Pending},
                      ClassifyCase{"ENOPROTOOPT", ENOPROTOOPT, Pending}, ClassifyCase{"EHOSTDOWN", EHOSTDOWN, Pending},
                      ClassifyCase{"ENONET", ENONET, Pending}, ClassifyCase{"EOPNOTSUPP", EOPNOTSUPP, Pending},
                      ClassifyCase{"EMFILE", EMFILE, Resources}, ClassifyCase{"ENFILE", ENFILE, Resources},
                      ClassifyCase{"ENOBUFS", ENOBUFS, Resources}, ClassifyCase{"ENOMEM", ENOMEM, Resources},
                      ClassifyCase{"EBADF", EBADF, Broken}, ClassifyCase{"ENOTSOCK", ENOTSOCK, Broken},
                      ClassifyCase{"EINVAL", EINVAL, Broken}, ClassifyCase{"EFAULT", EFAULT, Broken}),
    [](const ::testing::TestParamInfo<ClassifyCase>& info) { return std::string(info.param.name); });
#endif

// The seam: SessionAccept fails with an injected code until a deadline, then
// accepts for real. Calls are counted to tell a pause from a spin.
std::atomic<int> InjectedCode{0};
std::atomic<long long> InjectUntilMs{0};
std::atomic<int> InjectedFailures{0};

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetLastSocketError(int code) {
#ifdef _WIN32
  WSASetLastError(code);
#else
  errno = code;
#endif
}

SOCKET InjectingAccept(SOCKET listener, sockaddr_in* peer) {
  if (NowMs() < InjectUntilMs.load()) {
    ++InjectedFailures;
    SetLastSocketError(InjectedCode.load());
    return INVALID_SOCKET;
  }
  return AcceptIpv4(listener, peer);
}

#ifndef _WIN32
// The POSIX layer names no code of the busy class (Linux hands the network
// errors of a pending connection to accept); this one stands in for such a
// code, so that the accept thread's pause for the class is tried here too.
const int StandInBusyCode = 1 << 20;

AcceptFailure ClassifyWithBusyStandIn(int code) {
  return code == StandInBusyCode ? AcceptFailure::SocketLayerBusy : ClassifyAcceptError(code);
}
#endif

unsigned short Port() {
  // Both once, before the accept thread starts.
  static const unsigned short port = [] {
    SessionAccept = InjectingAccept;
#ifndef _WIN32
    ClassifySessionAcceptError = ClassifyWithBusyStandIn;
#endif
    return TestListenerPort();
  }();
  return port;
}

// Joins, is admitted and leaves; fails instead of waiting when nobody accepts.
void ExpectJoinServed(unsigned short port, const std::string& name) {
  Workstation w(port);
  ASSERT_TRUE(w.Connected());
  SetReceiveTimeout(w.Socket(), 10000);
  ASSERT_TRUE(w.Send(Encoded(JoinText(name, "T"))));
  std::string answer = w.ReadFrame();
  ASSERT_EQ(answer.size(), static_cast<size_t>(Frame)) << name << ": not served after the failures";
  EXPECT_EQ(Hex(answer).substr(0, 24), Hex(Encoded("ADDED~T~")).substr(0, 24));
  ASSERT_TRUE(w.Send(Encoded("EXIT")));
  EXPECT_TRUE(w.ServerClosed());
}

struct InjectionCase {
  const char* name;
  int code;
  int maxFailures;  // how often the loop may call accept while the failure lasts 1 s
};

void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }

class AcceptFailureInjection : public ::testing::TestWithParam<InjectionCase> {};

// The failure starts with the next accept: a first workstation's connection
// wakes the accept thread, the failure then lasts a second, and a second
// workstation that joins after it is served.
TEST_P(AcceptFailureInjection, ListenerGoesOnWithoutSpinning) {
  const InjectionCase& c = GetParam();
  const unsigned short port = Port();
  ASSERT_NE(port, 0);
  InjectedCode = c.code;
  InjectedFailures = 0;
  InjectUntilMs = NowMs() + 1000;
  ExpectJoinServed(port, std::string(c.name) + "-before");
  while (NowMs() < InjectUntilMs.load()) Sleep(20);
  ExpectJoinServed(port, std::string(c.name) + "-after");
  EXPECT_GE(InjectedFailures.load(), 1) << "the failure was never injected";
  EXPECT_LE(InjectedFailures.load(), c.maxFailures) << "accept was retried without a pause";
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Codes, AcceptFailureInjection,
    // A pending connection's error is retried at once but happens once per
    // connection; failures that may persist are retried every 100 ms.
    ::testing::Values(InjectionCase{"ConnectionAborted", WSAECONNABORTED, 1000000000},
                      InjectionCase{"OutOfDescriptors", WSAEMFILE, 15}, InjectionCase{"NetworkDown", WSAENETDOWN, 15},
                      InjectionCase{"CallInProgress", WSAEINPROGRESS, 15}),
    [](const ::testing::TestParamInfo<InjectionCase>& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(
    Codes, AcceptFailureInjection,
    ::testing::Values(InjectionCase{"ConnectionAborted", ECONNABORTED, 1000000000},
                      InjectionCase{"OutOfDescriptors", EMFILE, 15}, InjectionCase{"OutOfMemory", ENOMEM, 15},
                      InjectionCase{"SocketLayerBusy", StandInBusyCode, 15}),
    [](const ::testing::TestParamInfo<InjectionCase>& info) { return std::string(info.param.name); });
#endif

TEST(AcceptErrors, ResetBurstLeavesTheListenerAccepting) {
  const unsigned short port = Port();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();
  for (int i = 0; i < 300; ++i) {
    Workstation w(port);
    ASSERT_TRUE(w.Connected()) << "connection " << i;
    w.Reset();
  }
  ExpectJoinServed(port, "after-burst");
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

}  // namespace

namespace {
// A pending connection's failure that comes back at once for every accept
// (a security module that refuses them all) must not spin the thread either.
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(RepeatingPendingFailure, AcceptFailureInjection,
                         ::testing::Values(InjectionCase{"ConnectionReset", WSAECONNRESET, 2000}),
                         [](const ::testing::TestParamInfo<InjectionCase>& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(RepeatingPendingFailure, AcceptFailureInjection,
                         ::testing::Values(InjectionCase{"PermissionDenied", EPERM, 2000},
                                           InjectionCase{"ConnectionAborted", ECONNABORTED, 2000}),
                         [](const ::testing::TestParamInfo<InjectionCase>& info) { return std::string(info.param.name); });
#endif
}  // namespace
