// Who closes a socket, and when: a failed start closes its socket once and
// forgets the number, and every start of the socket layer is released once.
// POSIX only: the descriptor checks and the count of starts are its seams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "net/discovery.h"
#include "net/network_start.h"
#include "platform/error_box.h"
#include "test_netns.h"

namespace {
void IgnoreBox(const char*, const char*) {}

bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

class SocketOwnership : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NETNS();
    SetErrorBoxHandler(IgnoreBox);
  }
  void TearDown() override { SetErrorBoxHandler(nullptr); }
};

TEST_F(SocketOwnership, AFailedResponderBindLeavesTheNextDescriptorAlone) {
  // Anything holding UDP 55555 (any local user can) makes the bind fail.
  const SOCKET holder = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in port = Ipv4Endpoint(INADDR_ANY, 55555);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&port), sizeof port), 0) << "UDP 55555 is taken";
  const int startsBefore = SocketLayerStarts.load();

  ASSERT_TRUE(OpenDiscoverySocket());
  const SOCKET failed = DiscoverySocket;
  EXPECT_FALSE(StartDiscoveryResponder());
  // The lowest free number: the one just closed, as a status file would get it.
  const int next = open("/dev/null", O_RDONLY);
  ASSERT_EQ(next, failed);
  StopNetworkService();

  EXPECT_TRUE(IsOpen(next)) << "the stop closed a descriptor it no longer owned";
  EXPECT_EQ(DiscoverySocket, INVALID_SOCKET);
  EXPECT_EQ(SocketLayerStarts.load(), startsBefore);
  close(next);
  closesocket(holder);
}

struct ProbeCase {
  const char* name;
  bool (*probe)();
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class EachProbe : public ::testing::TestWithParam<ProbeCase> {
 protected:
  void SetUp() override { ASSERT_NETNS(); }
};

TEST_P(EachProbe, ClosesItsSocketAndReleasesTheSocketLayer) {
  const int startsBefore = SocketLayerStarts.load();
  EXPECT_TRUE(GetParam().probe());
  EXPECT_TRUE(GetParam().probe());  // a standby server probes again and again
  EXPECT_EQ(ProbeSocket, INVALID_SOCKET);
  EXPECT_EQ(SocketLayerStarts.load(), startsBefore);
}

INSTANTIATE_TEST_SUITE_P(Probes, EachProbe,
                         ::testing::Values(ProbeCase{"ServerProbe", ServerProbe},
                                           ProbeCase{"ServerProbeSkippingStrays", ServerProbeSkippingStrays}),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });
}  // namespace
