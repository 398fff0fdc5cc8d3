#!/usr/bin/python3
"""A software watchdog for one Patroni: cluster_watchdog.py ETCD_URL SCOPE NODE PID MARGIN
(or, before a Patroni is started: cluster_watchdog.py ETCD_URL SCOPE NODE released)

While NODE holds the leader key, its Patroni renews the key's lease on every loop. A lease left
with MARGIN seconds or less means that Patroni is stuck (on a hung database, or frozen itself):
it is killed while the key is still its own, so that it can never wake up after another node
took over and write the key back to itself. Ends when PID does.

A Patroni started while the key still names its node under a dead Patroni's lease would take it
as its own, and could be caught by a hang the same way before its watchdog first looks; so a
Patroni is started only once the key has been released (`released` waits for that).
"""

import base64
import json
import os
import signal
import sys
import time
import urllib.request


def post(url, body):
    request = urllib.request.Request(url, json.dumps(body).encode(), method="POST")
    with urllib.request.urlopen(request, timeout=1) as answer:
        return json.load(answer)


def leader_lease(etcd, scope):
    """The leader key's holder and the seconds its lease has left, or None."""
    key = base64.b64encode(f"/service/{scope}/leader".encode()).decode()
    kvs = post(f"{etcd}/v3/kv/range", {"key": key}).get("kvs") or []
    if not kvs or not kvs[0].get("lease"):
        return None
    left = int(post(f"{etcd}/v3/lease/timetolive", {"ID": kvs[0]["lease"]}).get("TTL", "-1"))
    return base64.b64decode(kvs[0]["value"]).decode(), left


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def wait_released(etcd, scope, node):
    while True:
        try:
            lease = leader_lease(etcd, scope)
        except (OSError, ValueError):
            return  # etcd does not answer: Patroni will wait for it, and read the key afresh
        if not lease or lease[0] != node:
            return
        time.sleep(0.5)


def main():
    etcd, scope, node = sys.argv[1], sys.argv[2], sys.argv[3]
    if sys.argv[4] == "released":
        wait_released(etcd, scope, node)
        return
    pid, margin = int(sys.argv[4]), int(sys.argv[5])
    while alive(pid):
        time.sleep(1)
        try:
            lease = leader_lease(etcd, scope)
        except (OSError, ValueError):
            continue  # etcd does not answer: no key can be renewed, nor taken over
        if lease and lease[0] == node and 0 <= lease[1] <= margin:
            stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
            print(f"{stamp} watchdog: {node} holds the leader key with {lease[1]} s left: killing its Patroni (pid {pid})",
                  flush=True)
            os.kill(pid, signal.SIGKILL)
            return


if __name__ == "__main__":
    main()
