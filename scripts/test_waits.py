#!/usr/bin/env python3
"""Finds the test cases that mostly wait and writes them to .ci/waiting-tests.txt.

    scripts/test_waits.py [--jobs N] [--build DIR]

Runs every case of the built suite the way CTest would (its command, folder and environment), a few
at a time, and measures each one's time on the clock and the processor time of it and the programs it
waited for. A case that used under 0.15 of a processor for over a second is a waiting one: CTest then
runs it beside the others instead of giving it a core (native/cmake/test_slots.cmake). A case that
failed here is left out, so a broken case is never taken for a waiting one.
"""
import argparse
import json
import os
import queue
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MOST_CPU, LEAST_SECONDS = 0.15, 1.0


def cases(build):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
    for t in json.loads(out.stdout)["tests"]:
        if not any(a.startswith("--gtest_filter=") for a in t.get("command", [])):
            continue  # only the GoogleTest cases take a place in the pools
        yield t


def run(case):
    props = {p["name"]: p["value"] for p in case.get("properties", [])}
    env = dict(os.environ)
    for e in props.get("ENVIRONMENT", []):
        k, _, v = e.partition("=")
        env[k] = v
    start = time.monotonic()
    child = subprocess.Popen(case["command"], cwd=props.get("WORKING_DIRECTORY"), env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    limit = threading.Timer(float(props.get("TIMEOUT", 600)), child.kill)
    limit.start()
    _, status, usage = os.wait4(child.pid, 0)
    limit.cancel()
    child.returncode = status  # already reaped
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime, status == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--build", default=os.path.join(ROOT, "native", "build", "linux"))
    args = ap.parse_args()
    costs = {}
    try:
        for line in open(os.path.join(ROOT, ".ci", "test-costs.txt")):
            p = line.split()
            if len(p) == 3:
                costs[p[0]] = float(p[2])
    except OSError:
        pass
    todo = queue.Queue()
    for c in sorted(cases(args.build), key=lambda c: -costs.get(c["name"], 0)):
        todo.put(c)
    waiting, failed, lock = [], [], threading.Lock()

    def worker():
        while True:
            try:
                c = todo.get_nowait()
            except queue.Empty:
                return
            wall, cpu, ok = run(c)
            with lock:
                if not ok:
                    failed.append(c["name"])
                elif wall >= LEAST_SECONDS and cpu < MOST_CPU * wall:
                    waiting.append(c["name"])
                print(f"{wall:7.2f} s  {cpu:7.2f} s cpu  {'ok ' if ok else 'FAIL'} {c['name']}", flush=True)

    threads = [threading.Thread(target=worker) for _ in range(args.jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    with open(os.path.join(ROOT, ".ci", "waiting-tests.txt"), "w") as f:
        f.write(f"# Cases that spend their time waiting: under {MOST_CPU} of a processor, over {LEAST_SECONDS:g} s on the clock.\n")
        f.write("# Written by scripts/test_waits.py from a full run of the suite; read by native/cmake/test_slots.cmake.\n")
        for name in sorted(waiting):
            f.write(name + "\n")
    print(f"{len(waiting)} waiting cases written; {len(failed)} failed and left out: {' '.join(failed[:20])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
