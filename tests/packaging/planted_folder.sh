# Sourced by the installer and MSI tests. A service folder that a user made
# before the service mode: page settings of their own (reaching the LAN, with
# the user's token, a day of history), a half-written settings file, a forged
# day of history and a token.
PLANTED='web-listen = 0.0.0.0:55581;web-token-file = C:\ProgramData\Torvane License Manager\token.txt;history-days = 1'

# plant_service_folder DATA
plant_service_folder() {
  mkdir -p "$1/history"
  tr ';' '\n' <<<"$PLANTED" | sed 's/$/\r/' >"$1/trvlicman.conf"
  printf 'web-listen = 0.0.0.0:55582\r\n' >"$1/trvlicman.conf.new"
  printf 'forged\n' >"$1/history/2026-01-01"
  printf 'fedcba9876543210fedc\r\n' >"$1/token.txt"
}
