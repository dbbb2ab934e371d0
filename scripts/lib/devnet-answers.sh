# Sourced by scripts/run (and its test): devnet_answers [port] is true when a zarn_devnet
# answers its status on 127.0.0.1:<port> (default 8549), with bash's own TCP (no curl).
# The Host names the port as well: the devnet refuses any other.
devnet_answers() {
  local port="${1:-8549}"
  timeout 2 bash -c '
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf "GET /devnet/v1/status HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n" "$1" >&3
    grep -q "\"ok\":true" <&3' devnet_answers "$port" 2>/dev/null
}
