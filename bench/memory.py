#!/usr/bin/env python3
"""Resident memory of processes, from /proc/PID/smaps_rollup and smaps.

  memory.py PID...            one JSON line per process: rss, pss, uss (private pages), private
                              dirty, anon, file-backed and heap, in KiB
  memory.py --sample LABEL PID PEER [PEERCHILD] [NOTE]
                              one JSON line: both processes' figures and the load average now
  memory.py --table FILE      the samples of FILE as a table in MiB
  memory.py --detail PID [N]  the N (40) mappings that hold most of the resident memory, grouped
                              by file (anonymous ones by their kind), largest first

RSS counts shared library text that other processes share too; PSS divides each shared page by
the number of processes mapping it; USS is what only this process holds (what ending it frees); private dirty is the part of it
that was written (heap, data), which no page cache holds and dropping code pages never lowers.
"""
import json
import re
import sys


def fields(lines):
    out = {}
    for line in lines:
        m = re.match(r"^(\w+):\s+(\d+) kB", line)
        if m:
            out[m.group(1)] = out.get(m.group(1), 0) + int(m.group(2))
    return out


def rollup(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        r = fields(f)
    heap = 0
    for name, kb in mappings(pid).items():
        if name == "[heap]" or name == "[anon]":
            heap += kb["Rss"]
    return {"pid": int(pid), "rss": r.get("Rss", -1), "pss": r.get("Pss", -1),
            "uss": r.get("Private_Clean", 0) + r.get("Private_Dirty", 0), "privateDirty": r.get("Private_Dirty", -1),
            "anon": r.get("Anonymous", 0), "file": r.get("Rss", 0) - r.get("Anonymous", 0) - shmem(pid),
            "heapAndAnon": heap}


def shmem(pid):
    total = 0
    for name, kb in mappings(pid).items():
        if name.startswith("/SYSV") or name.startswith("/memfd:") or "(deleted)" in name or name.startswith("/dev/shm"):
            total += kb["Rss"] - kb.get("Anonymous", 0)
    return total


def mappings(pid):
    groups = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$", line)
            if head:
                name = head.group(1).strip() or "[anon]"
                groups.setdefault(name, {})
                continue
            m = re.match(r"^(\w+):\s+(\d+) kB", line)
            if m and name is not None:
                g = groups[name]
                g[m.group(1)] = g.get(m.group(1), 0) + int(m.group(2))
    return groups


def detail(pid, limit=40):
    rows = []
    for name, kb in mappings(pid).items():
        rows.append((kb.get("Rss", 0), kb.get("Pss", 0), kb.get("Private_Dirty", 0), kb.get("Private_Clean", 0),
                     kb.get("Shared_Clean", 0) + kb.get("Shared_Dirty", 0), name))
    rows.sort(reverse=True)
    print(f"{'rss':>7} {'pss':>7} {'privD':>7} {'privC':>7} {'shared':>7}  mapping (KiB)")
    for r in rows[:limit]:
        print(f"{r[0]:>7} {r[1]:>7} {r[2]:>7} {r[3]:>7} {r[4]:>7}  {r[5]}")
    total = [sum(r[i] for r in rows) for i in range(5)]
    print(f"{total[0]:>7} {total[1]:>7} {total[2]:>7} {total[3]:>7} {total[4]:>7}  total")


def safe_rollup(pid):
    try:
        return rollup(pid)
    except (OSError, ValueError):
        return {"pid": int(pid) if str(pid).isdigit() else -1, "rss": -1, "pss": -1, "uss": -1, "privateDirty": -1}


def sample(label, pid, peer, child=None, note=""):
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    out = {"label": label, "ours": safe_rollup(pid), "peer": safe_rollup(peer), "load": load, "note": note}
    if child:
        out["peerChild"] = safe_rollup(child)
    print(json.dumps(out))


def table(path):
    mib = lambda kb: "-" if kb is None or kb < 0 else f"{kb / 1024:.1f}"
    rows = [json.loads(line) for line in open(path) if line.strip()]
    w = max([len(r["label"]) for r in rows] + [6])
    figures = ("rss", "pss", "uss", "privateDirty")

    def both(r):   # CopyQ's server and its clipboard helper together
        p, c = r["peer"], r.get("peerChild") or {}
        return {k: (p.get(k, -1) + c.get(k, 0)) if p.get(k, -1) >= 0 and c.get(k, 0) >= 0 else -1 for k in figures}

    print(f"{'memory at rest, MiB':<{w}}  {'QuillderWaven RSS':>17} {'PSS':>5} {'USS':>5} {'PrivD':>5}"
          f"  {'CopyQ+helper RSS':>16} {'PSS':>5} {'USS':>5} {'PrivD':>5}  {'load average':<14}  CopyQ")
    for r in rows:
        o, p = r["ours"], both(r)
        print(f"{r['label']:<{w}}  {mib(o['rss']):>17} {mib(o['pss']):>5} {mib(o['uss']):>5} {mib(o.get('privateDirty')):>5}"
              f"  {mib(p['rss']):>16} {mib(p['pss']):>5} {mib(p['uss']):>5} {mib(p['privateDirty']):>5}"
              f"  {r['load']:<14}  {r['note']}")
    for r in rows:
        p, c = r["peer"], r.get("peerChild")
        if c and c["rss"] >= 0:
            print(f"  CopyQ alone / its clipboard process ({r['label']}): RSS {mib(p['rss'])} / {mib(c['rss'])}, "
                  f"PSS {mib(p['pss'])} / {mib(c['pss'])}, USS {mib(p['uss'])} / {mib(c['uss'])}, "
                  f"private dirty {mib(p.get('privateDirty'))} / {mib(c.get('privateDirty'))}")
    for r in rows:
        o, p = r["ours"], both(r)
        if o.get("privateDirty", -1) > 0 and p["privateDirty"] > 0:
            print(f"  private dirty as a ratio to CopyQ and its helper ({r['label']}): {o['privateDirty'] / p['privateDirty']:.2f}"
                  f"; USS {o['uss'] / p['uss']:.2f}")


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and args[0] == "--sample":
        sample(*args[1:6])
    elif args and args[0] == "--table":
        table(args[1])
    elif args and args[0] == "--detail":
        detail(args[1], int(args[2]) if len(args) > 2 else 40)
    else:
        for pid in args:
            print(json.dumps(safe_rollup(pid)))
