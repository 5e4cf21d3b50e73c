// Out of memory in a session thread ends that session only: the server, the
// gate and every other session go on. The failures are injected through the
// program's replaceable allocation function.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "platform/sleep.h"
#include "workstation.h"

namespace {
// Which allocations fail: those of exactly FailSize bytes, or (FailSize 0)
// those of at least FailFromBytes; only outside the test's own thread.
std::atomic<size_t> FailSize{0};
std::atomic<size_t> FailFromBytes{0};
std::atomic<int> FailuresLeft{0};
thread_local bool TestThread = false;

bool ShouldFail(size_t size) {
  if (TestThread || FailuresLeft.load() <= 0) return false;
  const size_t exact = FailSize.load();
  if (exact != 0 ? size != exact : size < FailFromBytes.load()) return false;
  return FailuresLeft.fetch_sub(1) > 0;
}
}  // namespace

// Blocks come from malloc and go back to free: this file replaces both sides.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
  if (ShouldFail(size)) throw std::bad_alloc();
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
// The nothrow forms too, so that no block crosses from another allocator.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

enum class Before { Connected, Admitted };

struct MemoryCase {
  const char* name;
  Before state;      // where the session is when the allocation fails
  size_t failSize;   // exact size, or 0 for "from failFrom bytes on"
  size_t failFrom;
  std::string send;  // what the workstation sends after arming ("" = nothing)
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {
 protected:
  void SetUp() override { TestThread = true; }
  void TearDown() override { FailuresLeft = 0; }
};

// A session thread's own block is far larger than a connection record; the
// fields of a message are clsString objects of their own.
const size_t SessionBlock = 2048;

TEST_P(OutOfMemory, EndsThatSessionOnly) {
  const MemoryCase& c = GetParam();
  const unsigned short port = TestListenerPort();
  ASSERT_NE(port, 0);
  const ServerState before = ReadServerState();

  Workstation bystander(port);  // admitted before, and still served after
  ASSERT_TRUE(bystander.Connected());
  ASSERT_TRUE(bystander.Send(Encoded(JoinText("bystander", "B"))));
  ASSERT_EQ(bystander.ReadFrame().size(), static_cast<size_t>(Frame));

  std::unique_ptr<Workstation> w;
  auto arm = [&] {
    FailSize = c.failSize;
    FailFromBytes = c.failFrom;
    FailuresLeft = 1;
  };
  if (c.state == Before::Connected && c.send.empty()) arm();  // fails while the session starts
  w.reset(new Workstation(port));
  ASSERT_TRUE(w->Connected());
  if (c.state == Before::Admitted) {
    ASSERT_TRUE(w->Send(Encoded(JoinText("victim", "V"))));
    ASSERT_EQ(w->ReadFrame().size(), static_cast<size_t>(Frame));
    EXPECT_EQ(ReadServerState().admitted, before.admitted + 2);
  } else if (!c.send.empty()) {
    // A waiting session answers nothing to show that it runs: give its
    // thread time to start, so that the failure meets the message.
    Sleep(300);
  }
  if (!c.send.empty()) {
    arm();
    ASSERT_TRUE(w->Send(Encoded(c.send)));
  }
  EXPECT_TRUE(w->ServerClosed()) << "the session did not end";
  EXPECT_EQ(FailuresLeft.load(), 0) << "the allocation was never made";
  FailuresLeft = 0;

  // Only that session ended: its entry and count are gone, the bystander's stay.
  ServerState after = ReadServerState();
  EXPECT_EQ(after.admitted, before.admitted + 1);
  ASSERT_EQ(after.table.size(), before.table.size() + 1);
  EXPECT_EQ(after.table.back().name, "bystander");

  // The gate was released: the bystander is answered, and a new join is admitted.
  SetReceiveTimeout(bystander.Socket(), 10000);
  ASSERT_TRUE(bystander.Send(Encoded("alive")));
  EXPECT_EQ(bystander.ReadFrame().size(), static_cast<size_t>(Frame));
  Workstation next(port);
  SetReceiveTimeout(next.Socket(), 10000);
  ASSERT_TRUE(next.Send(Encoded(JoinText("next", "N"))));
  EXPECT_EQ(next.ReadFrame().size(), static_cast<size_t>(Frame));
  ASSERT_TRUE(next.Send(Encoded("EXIT")));
  EXPECT_TRUE(next.ServerClosed());
  ASSERT_TRUE(bystander.Send(Encoded("EXIT")));
  EXPECT_TRUE(bystander.ServerClosed());
  EXPECT_EQ(ReadServerState().admitted, before.admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfMemory,
    ::testing::Values(MemoryCase{"SessionThreadStart", Before::Connected, 0, SessionBlock, ""},
                      MemoryCase{"JoinWhileWaiting", Before::Connected, sizeof(clsString), 0, JoinText("victim", "V")},
                      MemoryCase{"KeepAliveWhileAdmitted", Before::Admitted, sizeof(clsString), 0, "alive"}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
