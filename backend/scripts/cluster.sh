# shellcheck shell=bash
# The server cluster on one machine, sourced by ./tarvela and the cluster suite: one etcd, three
# PostgreSQL nodes run by Patroni in synchronous mode, two tarvela-servers reaching whichever node
# is the primary, and HAProxy in front of the servers. Everything listens on 127.0.0.1 and lives
# in one folder DIR:
#
#   ports  secrets.json  pgpass  etc/  data/{etcd,pg,run}  web1/ web2/  logs/  pids/
#
# Every process runs under a keeper (a small loop in this script) that starts it again when it
# ends; both ids are recorded in DIR/pids (NAME.pid, NAME.keeper), and stopping signals exactly
# those, the keeper first. As root, Patroni and PostgreSQL run as the postgres user (PostgreSQL
# refuses root), so DIR and every folder above it must let that user pass; every process is
# started from / so that none depends on being able to read the caller's folder.

# shellcheck source=backend/scripts/server.sh
source "$(dirname "${BASH_SOURCE[0]}")/server.sh"
CLUSTER_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

CLUSTER_SCOPE=tarvela
# The leader's time-out: a primary that stops renewing its key is replaced after at most this
# long. Patroni needs ttl >= loop_wait + 2 × retry_timeout.
CLUSTER_TTL="${CLUSTER_TTL:-15}"
CLUSTER_LOOP_WAIT=3
CLUSTER_RETRY_TIMEOUT=5
# A primary's Patroni whose leader key has at most this many seconds left has missed its loops
# (stuck on a hung database, or frozen): its watchdog kills it before the key can expire, so that
# it never wakes up after another node took over and writes the key back to itself.
CLUSTER_WATCHDOG_MARGIN=5
CLUSTER_NODES=(1 2 3)
CLUSTER_WEBS=(1 2)

# The ports of a cluster, from its base (all on 127.0.0.1).
cluster_set_ports() {
  local base="$1"
  ETCD_PORT=$((base + 1))
  ETCD_PEER_PORT=$((base + 2))
  PG_PORTS=($((base + 11)) $((base + 12)) $((base + 13)))
  REST_PORTS=($((base + 21)) $((base + 22)) $((base + 23)))
  PROXY_PORT=$((base + 31))
  STATS_PORT=$((base + 32))
  WEB_PORTS=($((base + 41)) $((base + 42)))
}

# cluster_free_base: a base whose ports are all free now (the suites' clusters).
cluster_free_base() {
  python3 - <<'PY'
import random, socket
offsets = [1, 2, 11, 12, 13, 21, 22, 23, 31, 32, 41, 42]
# Below Linux's range for outgoing connections' own ports (32768-60999), which any client may hold.
for _ in range(200):
    base = random.randrange(20000, 30000, 100)
    try:
        held = []
        for o in offsets:
            s = socket.socket()
            s.bind(("127.0.0.1", base + o))
            held.append(s)
        print(base)
        break
    except OSError:
        pass
    finally:
        for s in held:
            s.close()
PY
}

# cluster_ports_taken NAME:PORT...: each port that cannot be bound now, as "NAME PORT (why)".
cluster_ports_taken() {
  /usr/bin/python3 - "$@" <<'PY'
import socket, sys
for item in sys.argv[1:]:
    name, port = item.rsplit(":", 1)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", int(port)))
    except OSError as e:
        print(f"{name} {port} ({e.strerror})")
    finally:
        s.close()
PY
}

# cluster_base_safe BASE: no port of a cluster at BASE lies in the range the kernel takes the
# local ports of outgoing connections from, where any client may hold one at any time.
cluster_base_safe() {
  local base="$1" low high
  read -r low high </proc/sys/net/ipv4/ip_local_port_range
  if [ $((base + 42)) -ge "$low" ] && [ $((base + 1)) -le "$high" ]; then
    echo "ports $((base + 1)) to $((base + 42)) overlap $low-$high, where outgoing connections take their own ports;" \
      "choose a base below $((low - 42)) with TARVELA_CLUSTER_PORT_BASE" >&2
    return 1
  fi
}

# cluster_check_ports DIR: every port of a part not running yet is free; else it says which
# port is taken, and by what part.
cluster_check_ports() {
  local dir="$1" wanted=() i
  cluster_base_safe "$((ETCD_PORT - 1))" ||
    { echo "(a cluster keeps its base in $dir/ports)" >&2; return 1; }
  cluster_pid "$dir" etcd >/dev/null || wanted+=("etcd:$ETCD_PORT" "etcd-peer:$ETCD_PEER_PORT")
  for i in 0 1 2; do
    cluster_pid "$dir" "patroni-pg$((i + 1))" >/dev/null ||
      wanted+=("postgresql-pg$((i + 1)):${PG_PORTS[$i]}" "patroni-pg$((i + 1)):${REST_PORTS[$i]}")
  done
  for i in 0 1; do
    cluster_pid "$dir" "web$((i + 1))" >/dev/null || wanted+=("server-web$((i + 1)):${WEB_PORTS[$i]}")
  done
  cluster_pid "$dir" haproxy >/dev/null || wanted+=("haproxy:$PROXY_PORT" "haproxy-stats:$STATS_PORT")
  [ "${#wanted[@]}" -gt 0 ] || return 0
  local taken name port why
  taken=$(cluster_ports_taken "${wanted[@]}") || return 1
  [ -z "$taken" ] && return 0
  while read -r name port why; do
    echo "port $port for $name is taken $why" >&2
  done <<<"$taken"
  echo "choose other ports with TARVELA_CLUSTER_PORT_BASE (the cluster uses base+1 to base+42)" >&2
  return 1
}

cluster_load_ports() {
  local dir="$1"
  [ -f "$dir/ports" ] || { echo "no cluster in $dir" >&2; return 1; }
  cluster_set_ports "$(cat "$dir/ports")"
}

random_text() { head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c "$1"; }

cluster_owner() { pg_owner; }

# Becomes a command run as the database's user: called in the background, the process it leaves
# is the command itself (so $! is its own id), since env and setpriv each exec the next. It runs
# from /, which that user can read whatever the caller's folder.
exec_as_db_user() {
  cd / || exit 1
  if [ "$(id -u)" -eq 0 ]; then
    exec env HOME=/var/lib/postgresql USER=postgres LOGNAME=postgres \
      setpriv --reuid=postgres --regid=postgres --init-groups "$@"
  else
    exec "$@"
  fi
}

# The libpq connection to the primary, for tools and checks (password from DIR/pgpass).
cluster_conninfo() {
  local dir="$1" role="${2:-postgres}"
  cluster_load_ports "$dir" || return 1
  echo "host=127.0.0.1,127.0.0.1,127.0.0.1 port=${PG_PORTS[0]},${PG_PORTS[1]},${PG_PORTS[2]} dbname=postgres user=$role target_session_attrs=primary connect_timeout=2 passfile=$dir/pgpass"
}

# Writes, once, what the nodes and servers share: ports, passwords, the servers' secrets.
cluster_prepare() {
  local dir="$1" base="$2" owner
  owner=$(cluster_owner)
  mkdir -p "$dir"/{etc,data/pg,data/run,data/etcd,logs,pids,web1,web2}
  chmod 711 "$dir" "$dir/data"
  chmod 700 "$dir"/{data/etcd,logs,pids,web1,web2}
  # The node configs inside are the database user's own (mode 600); the rest are root's.
  chmod 711 "$dir/etc"
  chown "$owner" "$dir/data/pg" "$dir/data/run"
  chmod 700 "$dir/data/pg" "$dir/data/run"
  [ -f "$dir/ports" ] || echo "$base" >"$dir/ports"
  cluster_load_ports "$dir"
  (
    umask 077
    if [ ! -f "$dir/etc/passwords" ]; then
      local role
      for role in superuser replication rewind restapi authenticator supabase_auth_admin; do
        echo "$role=$(random_text 32)"
      done >"$dir/etc/passwords"
    fi
    if [ ! -f "$dir/secrets.json" ]; then
      printf '{"publishable_key": "sb_publishable_%s", "jwt_secret": "%s"}\n' \
        "$(random_text 31)" "$(random_text 64)" >"$dir/secrets.json"
    fi
  )
  local n
  for n in "${CLUSTER_NODES[@]}"; do cluster_write_node_config "$dir" "$n"; done
  cluster_write_pgpass "$dir"
  cluster_write_proxy_config "$dir"
}

cluster_password() { sed -n "s/^$2=//p" "$1/etc/passwords"; }

# pgpass for the servers and the tools: the roles they log in as, on every node.
cluster_write_pgpass() {
  local dir="$1"
  (
    umask 077
    {
      echo "*:*:*:postgres:$(cluster_password "$dir" superuser)"
      echo "*:*:*:authenticator:$(cluster_password "$dir" authenticator)"
      echo "*:*:*:supabase_auth_admin:$(cluster_password "$dir" supabase_auth_admin)"
    } >"$dir/pgpass"
  )
}

cluster_write_node_config() {
  local dir="$1" n="$2" file="$1/etc/pg$2.yml" owner
  owner=$(cluster_owner)
  local i=$((n - 1))
  (
    umask 077
    cat >"$file" <<EOF
scope: $CLUSTER_SCOPE
namespace: /service/
name: pg$n
restapi:
  listen: 127.0.0.1:${REST_PORTS[$i]}
  connect_address: 127.0.0.1:${REST_PORTS[$i]}
  authentication: {username: patroni, password: $(cluster_password "$dir" restapi)}
ctl:
  auth: "patroni:$(cluster_password "$dir" restapi)"
etcd3:
  hosts: 127.0.0.1:$ETCD_PORT
bootstrap:
  dcs:
    ttl: $CLUSTER_TTL
    loop_wait: $CLUSTER_LOOP_WAIT
    retry_timeout: $CLUSTER_RETRY_TIMEOUT
    maximum_lag_on_failover: 1048576
    # A commit is acknowledged only once a standby has it, and a primary left alone stops
    # acknowledging rather than go on without one.
    synchronous_mode: true
    synchronous_mode_strict: true
    postgresql:
      use_pg_rewind: true
      use_slots: true
      parameters:
        max_connections: 60
        max_wal_senders: 10
        max_replication_slots: 10
        wal_level: replica
        wal_log_hints: "on"
        wal_keep_size: 64MB
        hot_standby: "on"
  initdb:
  - encoding: UTF8
  - locale: C.UTF-8
  - data-checksums
postgresql:
  listen: 127.0.0.1:${PG_PORTS[$i]}
  connect_address: 127.0.0.1:${PG_PORTS[$i]}
  data_dir: $dir/data/pg/pg$n
  bin_dir: $PG_BIN
  pgpass: $dir/data/pg/pgpass$n
  authentication:
    superuser: {username: postgres, password: $(cluster_password "$dir" superuser)}
    replication: {username: replicator, password: $(cluster_password "$dir" replication)}
    rewind: {username: rewinder, password: $(cluster_password "$dir" rewind)}
  parameters:
    shared_buffers: 32MB
    timezone: UTC
    lc_messages: C
    unix_socket_directories: $dir/data/run
    logging_collector: "on"
    log_directory: log
    log_filename: postgresql.log
  pg_hba:
  - local all all trust
  - host replication replicator 127.0.0.1/32 scram-sha-256
  - host all all 127.0.0.1/32 scram-sha-256
EOF
  )
  chown "$owner" "$file"
}

cluster_write_proxy_config() {
  local dir="$1"
  (umask 077 && : >"$dir/etc/haproxy.cfg")
  cat >"$dir/etc/haproxy.cfg" <<EOF
global
    log stdout format raw local0 info
    stats socket $dir/data/run/haproxy.sock mode 600 level admin

defaults
    mode http
    option httplog
    log global
    timeout connect 2s
    timeout client 30s
    timeout server 30s
    timeout http-request 10s
    # A live-channel socket, once upgraded, is governed by this instead.
    timeout tunnel 1h

frontend api
    bind 127.0.0.1:$PROXY_PORT
    default_backend servers

# Any server answers any request: they share the database and the secrets. A request that could
# not reach a server is sent to another; a dead server is taken out within about two seconds.
backend servers
    balance roundrobin
    retries 2
    option redispatch 1
    default-server inter 1s fall 2 rise 2
    server web1 127.0.0.1:${WEB_PORTS[0]} check
    server web2 127.0.0.1:${WEB_PORTS[1]} check

frontend stats
    bind 127.0.0.1:$STATS_PORT
    stats enable
    stats uri /stats
EOF
}

cluster_pid() {
  local pid
  pid=$(cat "$1/pids/$2.pid" 2>/dev/null) || return 1
  kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# cluster_keep DIR NAME COMMAND...: runs COMMAND (from /, its output to logs/NAME.log) under a
# keeper that starts it again whenever it ends, until the keeper itself is sent SIGTERM. A keeper
# of a Patroni (NAME patroni-pgN) is also that node's watchdog. Returns at once.
cluster_keep() {
  local dir="$1" name="$2"
  shift 2
  cluster_kept "$dir" "$name" && return 0
  (
    trap 'exit 0' TERM
    pause=1
    while :; do
      if [[ $name == patroni-pg* ]]; then
        /usr/bin/python3 "$CLUSTER_SCRIPTS/cluster_watchdog.py" "http://127.0.0.1:$ETCD_PORT" "$CLUSTER_SCOPE" \
          "${name#patroni-}" released &
        wait $!
      fi
      started=$SECONDS
      (
        cd / || exit 1
        if declare -F "$1" >/dev/null; then "$@"; else exec "$@"; fi
      ) >>"$dir/logs/$name.log" 2>&1 </dev/null &
      child=$!
      echo "$child" >"$dir/pids/$name.pid"
      if [[ $name == patroni-pg* ]]; then
        # The node's watchdog (a hardware one, which Patroni can use, is not there in a container).
        /usr/bin/python3 "$CLUSTER_SCRIPTS/cluster_watchdog.py" "http://127.0.0.1:$ETCD_PORT" "$CLUSTER_SCOPE" \
          "${name#patroni-}" "$child" "$CLUSTER_WATCHDOG_MARGIN" &
      fi
      wait "$child"
      status=$?
      # Something that dies at once again and again is started less often.
      if [ $((SECONDS - started)) -lt 10 ]; then pause=$((pause < 4 ? pause * 2 : 8)); else pause=1; fi
      echo "$(date -u +%FT%TZ) $name (pid $child) ended with status $status; starting it again in $pause s" \
        >>"$dir/logs/keeper.log"
      sleep "$pause" &
      wait $!
    done
  ) </dev/null >>"$dir/logs/keeper.log" 2>&1 &
  echo $! >"$dir/pids/$name.keeper"
  disown
}

cluster_start_etcd() {
  local dir="$1"
  cluster_pid "$dir" etcd >/dev/null && return 0
  cluster_keep "$dir" etcd etcd --name e1 --data-dir "$dir/data/etcd" \
    --listen-client-urls "http://127.0.0.1:$ETCD_PORT" --advertise-client-urls "http://127.0.0.1:$ETCD_PORT" \
    --listen-peer-urls "http://127.0.0.1:$ETCD_PEER_PORT" \
    --initial-advertise-peer-urls "http://127.0.0.1:$ETCD_PEER_PORT" \
    --initial-cluster "e1=http://127.0.0.1:$ETCD_PEER_PORT" --initial-cluster-state new \
    --initial-cluster-token "$CLUSTER_SCOPE" --quota-backend-bytes 104857600
  wait_for 30 "etcd" etcdctl --endpoints="http://127.0.0.1:$ETCD_PORT" endpoint health
}

# cluster_start_node DIR N: Patroni for node N (it starts and stops that node's PostgreSQL).
cluster_start_node() {
  local dir="$1" n="$2"
  cluster_pid "$dir" "patroni-pg$n" >/dev/null && return 0
  cluster_keep "$dir" "patroni-pg$n" exec_as_db_user /usr/bin/patroni "$dir/etc/pg$n.yml"
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds, at most SECONDS; more and more
# seldom, up to once a second (some checks start a Python program, which a busy machine feels).
wait_for() {
  local seconds="$1" what="$2" until step=0.1
  shift 2
  until=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$until" ]; then
      echo "$what: not ready after $seconds s" >&2
      return 1
    fi
    case $step in 0.1) step=0.2 ;; 0.2) step=0.5 ;; *) step=1 ;; esac
    sleep "$step"
  done
}

# The members as Patroni sees them: "name role state timeline" per line.
cluster_members() {
  patronictl -c "$1/etc/pg1.yml" list -f json 2>/dev/null |
    /usr/bin/python3 -c 'import json, sys
for m in json.load(sys.stdin):
    print(m["Member"], m["Role"].replace(" ", "_"), m["State"], m.get("TL", "-"))'
}

# Healthy: every node given (default all three) running, one leader and a sync standby.
cluster_healthy() {
  local dir="$1" expected="${2:-3}" members
  members=$(cluster_members "$dir") || return 1
  [ "$(grep -c ' running ' <<<"$members")" -ge "$expected" ] &&
    grep -q ' Leader running ' <<<"$members" && grep -q ' Sync_Standby running ' <<<"$members"
}

# The node number that answers as primary / sync standby on Patroni's REST API.
cluster_node_with() {
  local dir="$1" what="$2" n
  cluster_load_ports "$dir" || return 1
  for n in "${CLUSTER_NODES[@]}"; do
    if [ "$(curl -s -o /dev/null -m 2 -w '%{http_code}' "http://127.0.0.1:${REST_PORTS[$((n - 1))]}/$what")" = 200 ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}
cluster_leader() { cluster_node_with "$1" primary; }
cluster_sync_standby() { cluster_node_with "$1" sync; }

# The roles the servers log in as get their passwords once the schema has made them.
cluster_prepare_database() {
  local dir="$1"
  PGPASSFILE="$dir/pgpass" "$SERVER_BIN" migrate --data-dir "$dir/web1" --secrets-file "$dir/secrets.json" \
    --db-hosts 127.0.0.1,127.0.0.1,127.0.0.1 --db-ports "$(IFS=,; echo "${PG_PORTS[*]}")" >>"$dir/logs/migrate.log" 2>&1 ||
    { cat "$dir/logs/migrate.log" >&2; return 1; }
  psql "$(cluster_conninfo "$dir")" -q -v ON_ERROR_STOP=1 \
    -v auth="$(cluster_password "$dir" authenticator)" -v admin="$(cluster_password "$dir" supabase_auth_admin)" \
    >/dev/null <<'SQL'
alter role authenticator password :'auth';
alter role supabase_auth_admin password :'admin';
SQL
}

# Each server also answers to the proxy's address, which the Host header of a request through
# the proxy carries.
cluster_start_web() {
  local dir="$1" w="$2"
  shift 2
  cluster_pid "$dir" "web$w" >/dev/null && return 0
  cluster_keep "$dir" "web$w" env PGPASSFILE="$dir/pgpass" "$SERVER_BIN" serve --data-dir "$dir/web$w" \
    --secrets-file "$dir/secrets.json" \
    --db-hosts 127.0.0.1,127.0.0.1,127.0.0.1 --db-ports "$(IFS=,; echo "${PG_PORTS[*]}")" \
    --port "${WEB_PORTS[$((w - 1))]}" --allow-host "127.0.0.1:$PROXY_PORT" --allow-host "localhost:$PROXY_PORT" \
    "$@"
  wait_for 30 "server web$w" curl -s -o /dev/null "http://127.0.0.1:${WEB_PORTS[$((w - 1))]}/"
}

cluster_start_proxy() {
  local dir="$1"
  cluster_pid "$dir" haproxy >/dev/null && return 0
  cluster_keep "$dir" haproxy haproxy -db -f "$dir/etc/haproxy.cfg"
  wait_for 10 "haproxy" curl -sf -o /dev/null "http://127.0.0.1:$STATS_PORT/stats"
}

# cluster_start DIR BASE [server options...]: everything, in order, each waited for.
cluster_start() {
  local dir="$1" base="$2"
  shift 2
  cluster_prepare "$dir" "$base" && cluster_check_ports "$dir" &&
    cluster_start_etcd "$dir" || return 1
  local n
  for n in "${CLUSTER_NODES[@]}"; do cluster_start_node "$dir" "$n"; done
  # A first start makes three nodes from nothing: on a busy machine that takes minutes.
  wait_for 300 "the database nodes" cluster_healthy "$dir" &&
    cluster_prepare_database "$dir" || return 1
  local w
  for w in "${CLUSTER_WEBS[@]}"; do cluster_start_web "$dir" "$w" "$@" || return 1; done
  cluster_start_proxy "$dir"
}

cluster_url() { cluster_load_ports "$1" && echo "http://127.0.0.1:$PROXY_PORT"; }
cluster_key() { sed -n 's/.*"publishable_key": "\([^"]*\)".*/\1/p' "$1/secrets.json"; }

cluster_kept() {
  local keeper
  keeper=$(cat "$1/pids/$2.keeper" 2>/dev/null) && kill -0 "$keeper" 2>/dev/null
}

# cluster_unkeep DIR NAME: its keeper ends (the process it keeps is left running).
cluster_unkeep() {
  local dir="$1" name="$2" keeper
  keeper=$(cat "$dir/pids/$name.keeper" 2>/dev/null) || return 0
  kill -TERM "$keeper" 2>/dev/null
  while kill -0 "$keeper" 2>/dev/null; do sleep 0.1; done
  rm -f "$dir/pids/$name.keeper"
}

# cluster_signal DIR NAME [SIGNAL]: ends its keeper, then signals the recorded process and waits
# until it is gone.
cluster_signal() {
  local dir="$1" name="$2" signal="${3:-TERM}" pid
  cluster_unkeep "$dir" "$name"
  pid=$(cluster_pid "$dir" "$name") || { rm -f "$dir/pids/$name.pid"; return 0; }
  kill -"$signal" "$pid" 2>/dev/null
  local until=$((SECONDS + 60))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$until" ]; do sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$name (pid $pid) did not stop; killing it" >&2
    kill -KILL "$pid" 2>/dev/null
  fi
  rm -f "$dir/pids/$name.pid"
}

# The postmaster of node N, from its own pid file.
cluster_postmaster() {
  local pid
  pid=$(head -n 1 "$1/data/pg/pg$2/postmaster.pid" 2>/dev/null) || return 1
  kill -0 "$pid" 2>/dev/null && echo "$pid"
}

# cluster_kill_node DIR N: the node dies at once, as a machine would: Patroni, PostgreSQL and
# the keeper that would start Patroni again.
cluster_kill_node() {
  local dir="$1" n="$2" patroni postmaster
  cluster_unkeep "$dir" "patroni-pg$n"
  patroni=$(cluster_pid "$dir" "patroni-pg$n") || true
  postmaster=$(cluster_postmaster "$dir" "$n") || true
  kill -KILL ${patroni:+"$patroni"} ${postmaster:+"$postmaster"} 2>/dev/null
  rm -f "$dir/pids/patroni-pg$n.pid"
  wait_for 30 "node pg$n going down" port_closed "${PG_PORTS[$((n - 1))]}" || true
}

port_closed() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# cluster_stop DIR: the proxy and servers, the replicas, the leader last (no needless
# failover), then etcd. Only the recorded processes are signalled.
cluster_stop() {
  local dir="$1" leader n
  [ -d "$dir/pids" ] || return 0
  # Nothing is started again while the rest stops.
  local name
  for name in haproxy web1 web2 patroni-pg1 patroni-pg2 patroni-pg3 etcd; do cluster_unkeep "$dir" "$name"; done
  cluster_signal "$dir" haproxy
  for n in "${CLUSTER_WEBS[@]}"; do cluster_signal "$dir" "web$n"; done
  leader=$(cluster_leader "$dir" 2>/dev/null || true)
  for n in "${CLUSTER_NODES[@]}"; do
    [ "$n" = "$leader" ] || cluster_signal "$dir" "patroni-pg$n"
  done
  [ -z "$leader" ] || cluster_signal "$dir" "patroni-pg$leader"
  cluster_signal "$dir" etcd
}

cluster_status() {
  local dir="$1" name pid
  cluster_load_ports "$dir" || return 3
  local running=0
  for name in etcd patroni-pg1 patroni-pg2 patroni-pg3 web1 web2 haproxy; do
    if pid=$(cluster_pid "$dir" "$name"); then
      printf '%-12s running (pid %s, kept by %s)\n' "$name" "$pid" "$(cat "$dir/pids/$name.keeper" 2>/dev/null || echo none)"
      running=$((running + 1))
    else
      printf '%-12s stopped\n' "$name"
    fi
  done
  [ "$running" -gt 0 ] || return 3
  cluster_members "$dir" | sed 's/^/database: /'
  curl -s "http://127.0.0.1:$STATS_PORT/stats;csv" | awk -F, '$1 == "servers" && $2 ~ /^web/ { print "proxy:    " $2 " " $18 }'
}
