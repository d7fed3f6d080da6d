#!/usr/bin/env python3
"""Measure whether slow clients can tie up talvex-service.

Opens many connections that trickle a request head or a form body one byte a
second, from several loopback addresses (127.0.0.2, 127.0.0.3, ...), and while
they hang on, times ordinary requests from 127.0.0.1 on fresh connections.
Exits 0 only if every probe succeeded and the slowest one stayed under
--max-latency seconds.

    scripts/slow-clients.py                      # starts build/app/talvex-service
    scripts/slow-clients.py --slow-headers 20 --slow-bodies 10 --duration 15
    scripts/slow-clients.py --url http://127.0.0.1:8765   # a service already running
    scripts/slow-clients.py -- --workers 8       # arguments after -- go to the service
"""
import argparse
import asyncio
import hashlib
import os
import resource
import shutil
import statistics
import sys
import tempfile
import time
import urllib.parse
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PASSWORD_MD5 = hashlib.md5(b"talvex123").hexdigest()
LOGIN_PATH = f"/Service.nd?act=login&userName=demo&password={PASSWORD_MD5}"
PROBE_TIMEOUT = 10.0


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--url", help="use a running service instead of starting one")
    p.add_argument("--service", default=str(ROOT / "build/app/talvex-service"))
    p.add_argument("--addresses", type=int, default=10, help="loopback source addresses for attackers")
    p.add_argument("--slow-headers", type=int, default=300)
    p.add_argument("--slow-bodies", type=int, default=100)
    p.add_argument("--settle", type=float, default=5.0, help="seconds of attack before the first probe")
    p.add_argument("--probes", type=int, default=20)
    p.add_argument("--duration", type=float, default=30.0, help="seconds the attack lasts in all")
    p.add_argument("--max-latency", type=float, default=1.0)
    p.add_argument("service_args", nargs="*", help="after --: extra arguments for the service")
    return p.parse_args()


def raise_fd_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        soft = hard
    # The service we start inherits this limit too, so it is not the one to run out first.
    if soft != resource.RLIM_INFINITY and soft < needed:
        print(f"open-file limit is {soft} but about {needed} are needed; "
              f"raise the hard limit (ulimit -Hn) or ask for fewer connections", file=sys.stderr)
        sys.exit(2)


async def start_service(args, tmp):
    if not os.access(args.service, os.X_OK):
        raise SystemExit(f"no service binary at {args.service}: build it or pass --service PATH")
    proc = await asyncio.create_subprocess_exec(
        args.service, "--port", "0", "--data", tmp, *args.service_args,
        stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.DEVNULL)
    while True:
        line = await asyncio.wait_for(proc.stdout.readline(), 10)
        if not line:
            raise SystemExit(f"{args.service} ended before it listened (exit {await proc.wait()})")
        text = line.decode(errors="replace").strip()
        if text.startswith("listening on "):
            url = urllib.parse.urlsplit(text[len("listening on "):])
            return proc, url.hostname, url.port


def status_of(reply):
    parts = reply.split(b"\r\n", 1)[0].split()
    return parts[1].decode(errors="replace") if len(parts) >= 2 else "garbled"


async def fetch(host, port, path, source):
    """One GET on a fresh connection; gives (status, reply head)."""
    reader, writer = await asyncio.open_connection(host, port, local_addr=(source, 0))
    try:
        writer.write(f"GET {path} HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n".encode())
        await writer.drain()
        reply = await reader.read()  # Connection: close, so the reply ends at EOF
    finally:
        writer.close()
    head = reply.split(b"\r\n\r\n", 1)[0]
    return status_of(reply), head.decode(errors="replace")


async def sign_in(host, port):
    status, head = await fetch(host, port, LOGIN_PATH, "127.0.0.1")
    for line in head.split("\r\n"):
        name, _, value = line.partition(":")
        if name.lower() == "set-cookie" and value.strip().startswith("TALVEXSID="):
            return value.strip().split(";", 1)[0]
    raise SystemExit(f"sign-in as demo failed (status {status})")


class Tally:
    def __init__(self):
        self.opened = self.open = self.no_connect = 0
        self.refused, self.closed = Counter(), Counter()  # by (status, kind) and by kind


async def attacker(host, port, source, kind, head, trickle, tally, stop, connect_gate):
    """Holds one connection open, sending a byte a second, until stop or the service gives up."""
    try:
        async with connect_gate:  # the listen backlog is small: do not flood it with SYNs
            reader, writer = await asyncio.wait_for(
                asyncio.open_connection(host, port, local_addr=(source, 0)), 10)
    except (OSError, asyncio.TimeoutError):
        tally.no_connect += 1
        return
    tally.opened += 1
    tally.open += 1
    try:
        writer.write(head)
        for byte in trickle:
            try:
                reply = await asyncio.wait_for(reader.read(4096), 1.0)
            except asyncio.TimeoutError:
                reply = None
            if reply is not None:
                if reply:
                    tally.refused[status_of(reply), kind] += 1
                else:
                    tally.closed[kind] += 1
                return
            if stop.is_set():
                return
            writer.write(bytes([byte]))
            await writer.drain()
    except OSError:
        tally.closed[kind] += 1
    finally:
        tally.open -= 1
        writer.close()


def header_bytes():
    while True:
        yield ord("a")


def body_bytes(length):
    yield from b"a="
    for _ in range(length - 2):
        yield ord("a")


async def probe(host, port, path):
    started = time.monotonic()
    try:
        status, head = await asyncio.wait_for(fetch(host, port, path, "127.0.0.1"), PROBE_TIMEOUT)
    except asyncio.TimeoutError:
        status, head = "timeout", ""
    except OSError as e:
        status, head = type(e).__name__, ""
    took = time.monotonic() - started
    ok = status == "200" and (path == "/" or "TALVEXSID=" in head)
    return ok, status, took


async def run(args, host, port):
    cookie = await sign_in(host, port)  # before the attack, and shared by every signed-in attacker
    tally, stop = Tally(), asyncio.Event()
    gate = asyncio.Semaphore(8)
    sources = [f"127.0.0.{2 + i}" for i in range(args.addresses)]
    heads = [("head", b"GET / HTTP/1.1\r\nHost: t\r\nX-Slow: ", header_bytes()) for _ in range(args.slow_headers)]
    bodies = []
    for i in range(args.slow_bodies):
        signed = i % 2 == 1
        length = (1 << 20) if signed else 60000
        head = (f"POST /Service.nd HTTP/1.1\r\nHost: t\r\n"
                f"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {length}\r\n"
                + (f"Cookie: {cookie}\r\n" if signed else "") + "\r\n").encode()
        bodies.append(("signed-in body" if signed else "anonymous body", head, body_bytes(length)))
    # Interleave the kinds, so that a cap on connections does not admit only the first kind.
    order = sorted([(i / len(heads), h) for i, h in enumerate(heads)] +
                   [(i / len(bodies), b) for i, b in enumerate(bodies)], key=lambda pair: pair[0])
    attack = [asyncio.create_task(attacker(host, port, sources[i % len(sources)], kind, head, trickle,
                                           tally, stop, gate))
              for i, (_, (kind, head, trickle)) in enumerate(order)]

    began = time.monotonic()
    await asyncio.sleep(args.settle)
    # Probes are spread over the rest of the attack, one after another.
    gap = max(args.duration - args.settle, 0) / max(args.probes, 1)
    results = []
    for i in range(args.probes):
        await asyncio.sleep(max(0, began + args.settle + i * gap - time.monotonic()))
        path = "/" if i % 2 == 0 else LOGIN_PATH
        ok, status, took = await probe(host, port, path)
        results.append((ok, status, took))
        print(f"probe {i + 1:2}: {'GET /' if path == '/' else 'sign-in':7} {status:>7} {took * 1000:8.1f} ms"
              f"  (t={time.monotonic() - began:5.1f}s, attackers open {tally.open})")
    await asyncio.sleep(max(0, began + args.duration - time.monotonic()))
    still_open = tally.open
    stop.set()
    await asyncio.gather(*attack)
    return tally, still_open, results


def report(args, tally, still_open, results):
    wanted = args.slow_headers + args.slow_bodies
    refused = ", ".join(f"{n} x {s} ({k})" for (s, k), n in sorted(tally.refused.items())) or "none"
    closed = ", ".join(f"{n} {k}" for k, n in sorted(tally.closed.items())) or "none"
    print(f"\nattackers: {tally.opened} of {wanted} opened, {tally.no_connect} could not connect")
    print(f"  still open at end: {still_open}")
    print(f"  refused with a reply: {sum(tally.refused.values())} ({refused})")
    print(f"  closed without a reply: {sum(tally.closed.values())} ({closed})")
    failed = [r for r in results if not r[0]]
    print(f"probes: {len(results) - len(failed)} ok, {len(failed)} failed"
          + (f" ({', '.join(f'{n} x {s}' for s, n in Counter(s for _, s, _ in failed).items())})" if failed else ""))
    if not results:
        return len(failed) == 0
    times = [t for _, _, t in results]
    print(f"  latency min {min(times) * 1000:.1f} ms, median {statistics.median(times) * 1000:.1f} ms, "
          f"max {max(times) * 1000:.1f} ms (limit {args.max_latency * 1000:.0f} ms)")
    return not failed and max(times) < args.max_latency


async def main():
    args = parse_args()
    raise_fd_limit(args.slow_headers + args.slow_bodies + args.probes + 64)
    proc = tmp = None
    try:
        if args.url:
            url = urllib.parse.urlsplit(args.url)
            host, port = url.hostname, url.port or 80
        else:
            tmp = tempfile.mkdtemp(prefix="slow-clients-")
            proc, host, port = await start_service(args, tmp)
        print(f"service at {host}:{port}; {args.slow_headers} slow heads, {args.slow_bodies} slow bodies "
              f"from {args.addresses} addresses; {args.probes} probes over {args.duration:.0f}s")
        passed = report(args, *await run(args, host, port))
    finally:
        if proc and proc.returncode is None:
            proc.terminate()
            try:
                await asyncio.wait_for(proc.wait(), 10)
            except asyncio.TimeoutError:
                proc.kill()
                await proc.wait()
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)
    print("PASS" if passed else "FAIL")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
