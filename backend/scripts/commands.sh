# shellcheck shell=bash
# ./tarvela server … and ./tarvela cluster …: the local sync server (start, stop, status, confirm,
# backup, restore) and the server cluster. Sourced by ./tarvela after scripts/build.sh.

# shellcheck source=backend/scripts/server.sh
source "$ROOT/backend/scripts/server.sh"
# shellcheck source=backend/scripts/backup.sh
source "$ROOT/backend/scripts/backup.sh"
# shellcheck source=backend/scripts/cluster.sh
source "$ROOT/backend/scripts/cluster.sh"

SERVER_DATA="${TARVELA_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/tarvela/server}"
SERVER_PORT="${TARVELA_SERVER_PORT:-54321}"
# Loopback unless an operator puts a proxy that terminates TLS in front (README: "On a phone").
SERVER_LISTEN="${TARVELA_SERVER_LISTEN:-127.0.0.1}"
SERVER_PUBLIC_URL="${TARVELA_SERVER_PUBLIC_URL:-http://127.0.0.1:$SERVER_PORT}"

server_pid() {
  local pid
  pid=$(cat "$SERVER_DATA/server.pid" 2>/dev/null) || return 1
  kill -0 "$pid" 2>/dev/null && echo "$pid"
}

server_command() {
  case "${1:-}" in
    start)
      if server_pid >/dev/null; then
        log "the server is already running"
      else
        # The server alone: it serves the page built just below; the host is not needed.
        build_server
        build_web_page "$SERVER_DATA/page" "$SERVER_PUBLIC_URL" "$("$SERVER_BIN" key --data-dir "$SERVER_DATA")"
        local options=(--page "$SERVER_DATA/page" --listen "$SERVER_LISTEN")
        # The development Google sign-in lets anyone in: only for a server nobody else reaches.
        if [ -n "${TARVELA_SERVER_PUBLIC_URL:-}" ]; then options+=(--public-url "$SERVER_PUBLIC_URL")
        elif [ "$SERVER_LISTEN" = 127.0.0.1 ]; then options+=(--dev-google-sign-in); fi
        server_launch "$SERVER_DATA" "$SERVER_PORT" "${options[@]}"
      fi
      echo "address:         http://$SERVER_LISTEN:$SERVER_PORT"
      [ ! -f "$SERVER_DATA/page/index.html" ] || echo "page:            ${SERVER_PUBLIC_URL%/}/"
      echo "publishable key: $("$SERVER_BIN" key --data-dir "$SERVER_DATA")"
      echo "data folder:     $SERVER_DATA"
      ;;
    stop) server_halt "$SERVER_DATA" ;;
    status)
      if pid=$(server_pid); then echo "running (pid $pid) on http://127.0.0.1:$SERVER_PORT"; else
        echo "stopped"
        return 3
      fi
      ;;
    confirm)
      [ -n "${2:-}" ] || { echo "usage: ./tarvela server confirm EMAIL" >&2; return 2; }
      "$SERVER_BIN" confirm "$2" --data-dir "$SERVER_DATA" --db-socket "$(pg_cluster_dir "$SERVER_DATA")/run"
      ;;
    backup)
      local file="${2:-$SERVER_DATA/backups/tarvela-$(date -u +%Y-%m-%dT%H%M%SZ).tar}"
      server_backup "$SERVER_DATA" "$file"
      echo "backup: $file"
      ;;
    restore)
      [ -n "${2:-}" ] || { echo "usage: ./tarvela server restore FILE [--force]" >&2; return 2; }
      [ -z "${3:-}" ] || [ "$3" = "--force" ] || { echo "unknown option $3" >&2; return 2; }
      server_restore "$SERVER_DATA" "$2" "${3:-}"
      echo "restored $2 into $SERVER_DATA (./tarvela server start serves it)"
      ;;
    *)
      echo "usage: ./tarvela server start|stop|status|confirm EMAIL|backup [FILE]|restore FILE [--force]" >&2
      return 2
      ;;
  esac
}

# Root's home is closed to the postgres user, so as root the cluster lives under /var/lib.
if [ "$(id -u)" -eq 0 ]; then CLUSTER_DEFAULT=/var/lib/tarvela/cluster; else
  CLUSTER_DEFAULT="${XDG_DATA_HOME:-$HOME/.local/share}/tarvela/cluster"
fi
CLUSTER_DIR="${TARVELA_CLUSTER_DIR:-$CLUSTER_DEFAULT}"
# Below Linux's range for the local ports of outgoing connections (32768-60999), so that no
# client connection can hold one of the cluster's ports.
CLUSTER_PORT_BASE="${TARVELA_CLUSTER_PORT_BASE:-26000}"

cluster_command() {
  case "${1:-}" in
    start)
      build_server
      log "starting etcd, three database nodes, two servers and HAProxy in $CLUSTER_DIR"
      if ! cluster_start "$CLUSTER_DIR" "$CLUSTER_PORT_BASE"; then
        log "the cluster did not start; its logs are in $CLUSTER_DIR/logs (./tarvela cluster stop ends what did)"
        return 1
      fi
      echo "address:         $(cluster_url "$CLUSTER_DIR")"
      echo "publishable key: $(cluster_key "$CLUSTER_DIR")"
      echo "folder:          $CLUSTER_DIR"
      ;;
    stop) cluster_stop "$CLUSTER_DIR" ;;
    status) cluster_status "$CLUSTER_DIR" ;;
    *)
      echo "usage: ./tarvela cluster start|stop|status" >&2
      return 2
      ;;
  esac
}
