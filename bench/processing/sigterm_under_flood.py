#!/usr/bin/env python3
"""The whole program against two hostile processors, then SIGTERM.

    python3 bench/processing/sigterm_under_flood.py [LUMETRA_BIN] [SECONDS]

A fake Voco 8 on 127.0.121.40:3003 logs the program in and then answers its
preset list without end; a fake Omnia 9 on 127.0.121.50:7380 answers every
request with a chunked body that never ends. Lumetra runs offscreen on a
working folder of its own with just these two units. Prints the program's
resident size after its start and at the end, what the peers sent, the size
of its log folder, and how long SIGTERM took to end it. Loopback only.
"""
import asyncio
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

VOCO = ("127.0.121.40", 3003)
OMNIA = ("127.0.121.50", 7380)
sent = {"voco": 0, "omnia": 0}


async def voco(reader, writer):
    writer.write(b"+Welcome to VOCO 8\nREADY\n")
    try:
        while True:
            line = (await reader.readline()).strip()
            if not line:
                if reader.at_eof():
                    return
                continue
            if line.startswith(b"LOGIN"):
                writer.write(b"OK\n")
            elif line == b"LIC.LIST?":
                writer.write(b"+VOCO8 CH1 SN:V8-1\nOK\n")
            elif line == b"PRESET.LISTID?":
                n = 0
                while True:  # a list that never ends
                    chunk = b"".join(b"PRE %8d Preset number %d\n" % (n + i, n + i) for i in range(500))
                    n += 500
                    writer.write(chunk)
                    sent["voco"] += len(chunk)
                    await writer.drain()
            elif line.endswith(b"?"):
                writer.write(line[:-1] + b"=1\nOK\n")
            else:
                writer.write(b"OK\n")
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass


async def omnia(reader, writer):
    try:
        await reader.readuntil(b"\r\n\r\n")
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n")
        block = b"x" * 65536
        chunk = b"%x\r\n%s\r\n" % (len(block), block)
        while True:
            writer.write(chunk)
            sent["omnia"] += len(block)
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def folder_bytes(path):
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(root, name))
            except OSError:
                pass
    return total


def free_port(addr):
    s = socket.socket()
    s.bind((addr, 0))
    port = s.getsockname()[1]
    s.close()
    return port


async def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/bin/lumetra"
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    work = tempfile.mkdtemp(prefix="lumetra-flood-")
    os.makedirs(f"{work}/setup")
    os.makedirs(f"{work}/layouts")
    json.dump({"hardware": [{"uid": "voice-x", "kind": "VOCO"}, {"uid": "omnia-x", "kind": "OMNIA.9"}]},
              open(f"{work}/setup/inventory.json", "w"))
    json.dump({"name": "Flooding Voco", "ip": VOCO[0], "port": VOCO[1], "user": "admin", "password": "x"},
              open(f"{work}/setup/voice-x.json", "w"))
    json.dump({"name": "Flooding Omnia", "ip": OMNIA[0], "port": OMNIA[1]}, open(f"{work}/setup/omnia-x.json", "w"))
    shutil.copy("demo/setup/application.json", f"{work}/setup/application.json")
    for name in os.listdir("demo/layouts"):
        shutil.copy(f"demo/layouts/{name}", f"{work}/layouts/{name}")
    servers = [await asyncio.start_server(voco, *VOCO), await asyncio.start_server(omnia, *OMNIA)]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([binary, "--workdir", work, "--http-address", "127.0.121.1", "--http-port",
                             str(free_port("127.0.121.1")), "--emulator-address", "127.0.121.1"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    await asyncio.sleep(3)
    start_rss = rss_kb(proc.pid)
    peak = start_rss
    for _ in range(seconds - 3):
        await asyncio.sleep(1)
        peak = max(peak, rss_kb(proc.pid))
    end_rss = rss_kb(proc.pid)
    t0 = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    while proc.poll() is None and time.monotonic() - t0 < 30:
        await asyncio.sleep(0.005)
    took = time.monotonic() - t0
    if proc.poll() is None:
        proc.kill()
    for s in servers:
        s.close()
    print(f"resident after start {start_rss / 1024:.1f} MB, peak {peak / 1024:.1f} MB, "
          f"end {end_rss / 1024:.1f} MB (+{(peak - start_rss) / 1024:.1f} MB)")
    print(f"the Voco sent {sent['voco'] / 1e6:.0f} MB of preset list, the Omnia {sent['omnia'] / 1e6:.0f} MB of body")
    print(f"working folder (logs included) {folder_bytes(work) / 1e6:.2f} MB")
    print(f"SIGTERM to exit: {took * 1000:.0f} ms (exit code {proc.returncode})")
    shutil.rmtree(work, ignore_errors=True)


asyncio.run(main())
