// trv-bench-load: N workstations join at once, then keep-alives at a steady
// rate; prints key=value results. Every phase is bounded in time.
//   trv-bench-load HOST PORT SESSIONS RATE KEEPALIVE_SECONDS JOIN_TIMEOUT_SECONDS SERVER_PID server|echo
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/latency_stats.h"
#include "bench/load_connections.h"
#include "bench/process_memory.h"

namespace {

// An admitted session must hear from its workstation within 30 s.
const double MaintenanceIntervalSeconds = 10;

double SecondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Keeps sessions that are not being measured alive.
void Maintain(LoadPool& pool) {
  const BenchClock::time_point now = BenchClock::now();
  for (LoadConnection& connection : pool.Connections()) {
    if (connection.state == ConnectionState::Idle &&
        std::chrono::duration<double>(now - connection.lastAnswer).count() > MaintenanceIntervalSeconds) {
      pool.SendKeepAlive(connection, false);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s HOST PORT SESSIONS RATE KEEPALIVE_SECONDS JOIN_TIMEOUT_SECONDS SERVER_PID server|echo\n", argv[0]);
    return 2;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) return 2;
  const int sessions = std::atoi(argv[3]);
  const double rate = std::atof(argv[4]);
  const double keepAliveSeconds = std::atof(argv[5]);
  const double joinTimeoutSeconds = std::atof(argv[6]);
  const int serverPid = std::atoi(argv[7]);
  const bool echoMode = std::strcmp(argv[8], "echo") == 0;

  LoadPool pool(server, echoMode);
  const long rssBefore = ProcessStatusField(serverPid, "VmRSS");

  // Phase 1: everybody joins at once.
  std::vector<double> joinSeconds;
  int joinRefused = 0;
  double lastJoin = 0;
  const BenchClock::time_point joinStart = BenchClock::now();
  pool.ConnectAll(sessions);
  AnswerHandler onJoinPhase = [&](LoadConnection& connection, bool expected, double seconds) {
    if (!connection.measured) return;  // a maintenance keep-alive
    connection.measured = false;
    if (!expected) {
      ++joinRefused;
      return;
    }
    joinSeconds.push_back(seconds);
    lastJoin = SecondsSince(joinStart);
  };
  BenchClock::time_point lastMaintenance = joinStart;
  while (pool.Unresolved() > 0 && SecondsSince(joinStart) < joinTimeoutSeconds) {
    pool.Poll(5, onJoinPhase);
    if (SecondsSince(lastMaintenance) > 0.5) {
      Maintain(pool);
      lastMaintenance = BenchClock::now();
    }
  }
  const int admitted = static_cast<int>(joinSeconds.size());
  const long rssAfter = ProcessStatusField(serverPid, "VmRSS");
  const long threadsAfter = ProcessStatusField(serverPid, "Threads");
  // Printed at once: a later phase that overruns the caller's bound must not lose them.
  std::printf("mode=%s\n", echoMode ? "echo" : "server");
  std::printf("sessions=%d\n", sessions);
  std::printf("admitted=%d\n", admitted);
  std::printf("join_refused=%d\n", joinRefused);
  std::printf("connect_failures=%d\n", pool.ConnectFailures());
  std::printf("join_total_ms=%.1f\n", lastJoin * 1000);
  std::printf("join_p50_ms=%.2f\n", Percentile(joinSeconds, 50) * 1000);
  std::printf("join_p99_ms=%.2f\n", Percentile(joinSeconds, 99) * 1000);
  std::printf("join_max_ms=%.2f\n", Percentile(joinSeconds, 100) * 1000);
  std::printf("rss_before_kb=%ld\n", rssBefore);
  std::printf("rss_after_join_kb=%ld\n", rssAfter);
  std::printf("rss_per_session_bytes=%.0f\n",
              admitted > 0 && rssBefore >= 0 ? (rssAfter - rssBefore) * 1024.0 / admitted : 0.0);
  std::printf("threads_after_join=%ld\n", threadsAfter);
  std::fflush(stdout);

  // Phase 2: keep-alives at a steady rate, round robin over idle sessions.
  std::vector<double> roundTrips;
  int keepAliveErrors = 0;
  long keepAlivesSent = 0;
  AnswerHandler onKeepAlive = [&](LoadConnection& connection, bool expected, double seconds) {
    if (!connection.measured) return;
    connection.measured = false;
    if (!expected) {
      ++keepAliveErrors;
      return;
    }
    roundTrips.push_back(seconds);
  };
  std::vector<LoadConnection>& connections = pool.Connections();
  size_t cursor = 0;
  long skippedBusy = 0;
  const BenchClock::time_point steadyStart = BenchClock::now();
  // A server that could not admit everybody in time is saturated; its
  // keep-alive figures would say nothing, so the phase is skipped.
  if (admitted == sessions) {
    while (SecondsSince(steadyStart) < keepAliveSeconds) {
      const long due = static_cast<long>(rate * SecondsSince(steadyStart));
      while (keepAlivesSent < due) {
        size_t scanned = 0;
        while (scanned < connections.size() && connections[cursor].state != ConnectionState::Idle) {
          if (connections[cursor].state == ConnectionState::AwaitingAnswer) ++skippedBusy;
          cursor = (cursor + 1) % connections.size();
          ++scanned;
        }
        if (scanned == connections.size()) break;  // all busy: the server is behind
        pool.SendKeepAlive(connections[cursor], true);
        cursor = (cursor + 1) % connections.size();
        ++keepAlivesSent;
      }
      pool.Poll(1, onKeepAlive);
    }
    // Let the answers still on their way arrive (bounded).
    const BenchClock::time_point drainStart = BenchClock::now();
    long awaited = keepAlivesSent - static_cast<long>(roundTrips.size()) - keepAliveErrors;
    while (awaited > 0 && SecondsSince(drainStart) < 5) {
      pool.Poll(5, onKeepAlive);
      awaited = keepAlivesSent - static_cast<long>(roundTrips.size()) - keepAliveErrors;
    }
  }
  const double steadySeconds = SecondsSince(steadyStart);
  pool.ResetAll();

  std::printf("ka_rate=%.0f\n", rate);
  std::printf("ka_sent=%ld\n", keepAlivesSent);
  std::printf("ka_answered=%zu\n", roundTrips.size());
  std::printf("ka_errors=%d\n", keepAliveErrors);
  std::printf("ka_achieved_rate=%.0f\n", steadySeconds > 0 ? static_cast<double>(roundTrips.size()) / steadySeconds : 0);
  std::printf("ka_p50_us=%.0f\n", Percentile(roundTrips, 50) * 1e6);
  std::printf("ka_p99_us=%.0f\n", Percentile(roundTrips, 99) * 1e6);
  std::printf("ka_max_us=%.0f\n", Percentile(roundTrips, 100) * 1e6);
  std::printf("ka_skipped_busy=%ld\n", skippedBusy);
  return admitted == sessions ? 0 : 1;
}
