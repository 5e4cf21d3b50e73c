# Shared by ./test, ./run and bench/run: installs what is missing, and sets up
# the network namespaces, X displays and Wine prefixes the programs run in.
# Source it; functions only.

TRV_ROOT=${TRV_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}

# project_version: the version set in CMakeLists.txt's project() call.
project_version() { sed -nE 's/^project\(trvlicman VERSION ([0-9.]+).*/\1/p' "$TRV_ROOT/CMakeLists.txt"; }

say() { printf '\033[1m== %s\033[0m\n' "$*"; }

wine_loader() { dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n1; }
wine_server() { dpkg -L wine64 2>/dev/null | grep -E '/wineserver64$' | head -n1; }

# install_dependencies [windows]: the native tool chain always; mingw-w64,
# Wine and Xvfb when "windows" is given.
install_dependencies() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ccache >/dev/null || missing+=(ccache)  # rebuilds of a clean clone come from its cache
  command -v g++ >/dev/null || missing+=(g++)
  command -v ip >/dev/null || missing+=(iproute2)
  [ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || missing+=(libgtest-dev)
  [ -d /usr/src/googletest ] || missing+=(googletest)
  [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  command -v python3 >/dev/null || missing+=(python3)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  [ -f /usr/include/microhttpd.h ] || missing+=(libmicrohttpd-dev)  # the status page's HTTP server
  command -v chromium >/dev/null || missing+=(chromium)              # opens the status page in the tests
  command -v promtool >/dev/null || missing+=(prometheus)            # checks the metrics in the tests
  [ -f /usr/include/gnutls/gnutls.h ] || missing+=(libgnutls28-dev)  # the page's HTTPS and its made certificate
  command -v testssl >/dev/null || missing+=(testssl.sh)             # rates the page's TLS in the tests
  command -v certutil >/dev/null || missing+=(libnss3-tools)         # the browser's trust in the tests
  if [ "${1:-}" = windows ]; then
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
    command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
    [ -n "$(wine_loader)" ] || missing+=(wine wine64)
    command -v Xvfb >/dev/null || missing+=(xvfb xauth)
    command -v chmcmd >/dev/null || missing+=(fp-utils)
    command -v import >/dev/null || missing+=(imagemagick)  # import takes the screenshots
    command -v xwd >/dev/null || missing+=(x11-apps)
    # tools/build-microhttpd: Debian's source package, cross-built
    command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
    command -v make >/dev/null || missing+=(make)
    command -v xz >/dev/null || missing+=(xz-utils)
    command -v m4 >/dev/null || missing+=(m4)  # tools/build-gnutls: nettle's assembler sources
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing: ${missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
      || { echo "could not install ${missing[*]}" >&2; return 1; }
  fi
}

# netns_up A B: two hosts on one private link, A 10.77.0.1 and B 10.77.0.2,
# each with a default route over the link so that a broadcast to
# 255.255.255.255 reaches the other host and loops back to its own sockets.
# Nothing connects them to this machine's own network.
netns_up() {
  local a=$1 b=$2
  ip netns add "$a" && ip netns add "$b" || return 1
  ip -n "$a" link set lo up
  ip -n "$b" link set lo up
  ip -n "$a" link add lan0 type veth peer name lan0 netns "$b" || return 1
  ip -n "$a" addr add 10.77.0.1/24 dev lan0
  ip -n "$b" addr add 10.77.0.2/24 dev lan0
  ip -n "$a" link set lan0 up
  ip -n "$b" link set lan0 up
  ip -n "$a" route add default dev lan0
  ip -n "$b" route add default dev lan0
  # The kernel activates a new link a moment later; datagrams sent before
  # then are dropped, which would look like a lost probe.
  local i
  for i in $(seq 1 50); do
    # (Naming the peer's namespace may fail while others come and go: only the state counts.)
    ip -n "$a" -o link show lan0 2>/dev/null | grep -q 'state UP' &&
      ip -n "$b" -o link show lan0 2>/dev/null | grep -q 'state UP' && return 0
    sleep 0.1
  done
  echo "the test link did not come up" >&2
  return 1
}

netns_down() {
  local ns pid
  for ns in "$@"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  return 0
}

# free_display: prints an X display number that nobody uses.
free_display() {
  local n=${1:-90}
  while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
  echo $n
}

# start_xvfb NS DISPLAYNUMBER: an X server for the programs of one host.
start_xvfb() {
  ip netns exec "$1" Xvfb ":$2" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  disown $!  # ended with its namespace; no job report then
  local i
  for i in $(seq 1 100); do [ -e /tmp/.X11-unix/X$2 ] && return 0; sleep 0.1; done
  echo "Xvfb :$2 did not start" >&2
  return 1
}

# make_wine_prefix NS PREFIX: a fresh prefix, initialised by a wineserver in NS.
make_wine_prefix() {
  local ns=$1 prefix=$2
  mkdir -p "$prefix"
  # No Mono or Gecko: their install prompts would wait for a click.
  ip netns exec "$ns" env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    DISPLAY= "$(wine_loader)" wineboot.exe -i >/dev/null 2>&1
  ip netns exec "$ns" env WINEPREFIX="$prefix" "$(wine_server)" -w
}

# start_wineserver NS PREFIX: a persistent wineserver, so that every test
# program skips the cold start. Its sockets live in NS.
start_wineserver() {
  ip netns exec "$1" env WINEPREFIX="$2" "$(wine_server)" -p </dev/null >/dev/null 2>&1
}

stop_wineserver() { WINEPREFIX="$1" "$(wine_server)" -k 2>/dev/null; return 0; }
