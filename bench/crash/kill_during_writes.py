#!/usr/bin/env python3
"""Kills the program with SIGKILL while it saves configuration, many times.

Each round starts the program on a copy of the demo's working folder, waits
until its web interface answers, then sends one save (a large layout, the
messaging file, the application file, or a restore of a backup that replaces
a layout and the messaging file at once) from another thread and kills the
program at a random moment during it. The next round checks, before anything
else is written, that every file the killed save touched is exactly its old
or its new content and still reads as JSON, that the program starts with it
and answers again, and that nothing an upload or a restore cut off left
behind (".upload-*", ".restore-*", ".backup-*.zip") is still there.

    bench/crash/kill_during_writes.py [ROUNDS] [LUMETRA] [DEMO]

Loopback only (127.0.171.2).
"""
import glob
import hashlib
import http.client
import io
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

ADDRESS = "127.0.171.2"
HTTP_PORT = 12180


def wait_for_answer(proc, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if proc.poll() is not None:
            return False
        try:
            c = http.client.HTTPConnection(ADDRESS, HTTP_PORT, timeout=1)
            c.request("GET", "/api/status")
            ok = c.getresponse().status == 200
            c.close()
            if ok:
                return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def post(path, body, content_type="application/json"):
    try:
        c = http.client.HTTPConnection(ADDRESS, HTTP_PORT, timeout=5)
        c.request("POST", path, body=body, headers={"Content-Type": content_type,
                                                    "X-Requested-With": "lumetra-crash-test"})
        c.getresponse().read()
        c.close()
    except (OSError, http.client.HTTPException):
        pass  # the program died under it, as intended


def layout_body(round_no):
    # Large enough that writing it takes a while: a page of many keys.
    items = [{"type": "key", "left": 10 + (i % 10) * 100, "top": 100 + (i // 10) * 60, "width": 90,
              "height": 50, "text": "round %d key %d %s" % (round_no, i, "x" * 200)} for i in range(600)]
    return json.dumps({"name": "crash.json", "content": items}).encode()


def restore_body(files):
    """A backup archive holding `files` (name -> bytes), as the upload form sends it."""
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    boundary = "lumetra-crash-boundary"
    body = ("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"crash.lumetra\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" % boundary).encode()
    body += archive.getvalue() + ("\r\n--%s--\r\n" % boundary).encode()
    return body, "multipart/form-data; boundary=" + boundary


def leftovers(work):
    return [os.path.basename(p) for pattern in (".upload-*", ".restore-*", ".backup-*.zip")
            for p in glob.glob(os.path.join(work, pattern))]


def digest(data):
    return hashlib.sha256(data).hexdigest()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    program = sys.argv[2] if len(sys.argv) > 2 else "build/bin/lumetra"
    demo = sys.argv[3] if len(sys.argv) > 3 else "demo"
    work = tempfile.mkdtemp(prefix="lumetra-kill-")
    for sub in ("layouts", "images", "setup"):
        shutil.copytree(os.path.join(demo, sub), os.path.join(work, sub))
    with open(os.path.join(work, "setup", "application.json"), "rb") as f:
        app_original = f.read()
    app_json = json.loads(app_original)

    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    args = [program, "--workdir", work, "--emulator-address", ADDRESS, "--emulator-port", "14110",
            "--lwrp-port", "10193", "--http-address", ADDRESS, "--http-port", str(HTTP_PORT)]
    rng = random.Random(1234)
    expected = {}  # relative path -> set of acceptable digests
    kept_old = kept_new = 0
    broken = []
    not_started = 0
    left_behind = []
    for n in range(rounds):
        proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = wait_for_answer(proc)
        # What the last killed save left behind, checked before anything new is written.
        for rel, choices in expected.items():
            path = os.path.join(work, rel)
            data = open(path, "rb").read() if os.path.exists(path) else None
            d = digest(data) if data is not None else None
            if d == choices["new"]:
                kept_new += 1
            elif d == choices["old"]:
                kept_old += 1
            else:
                broken.append((n, rel, len(data) if data is not None else -1))
                continue
            if data is not None:
                try:
                    json.loads(data)
                except ValueError:
                    broken.append((n, rel, "not JSON"))
        if started and leftovers(work):
            left_behind.append((n, leftovers(work)))
        if not started:
            not_started += 1
            proc.kill()
            proc.wait()
            print("round %d: the program did not answer after the last kill" % n)
            expected = {}
            continue
        kind = rng.choice(["layout", "messaging", "config", "restore"])
        content_type = "application/json"
        if kind == "restore":
            files = {"layouts/crash.json": layout_body(n),
                     "setup/messaging.json": json.dumps({"lines": ["restored %d" % n]}).encode()}
            body, content_type = restore_body(files)
            touched = {}
            for rel, data in files.items():
                path = os.path.join(work, rel)
                touched[rel] = {"old": digest(open(path, "rb").read()) if os.path.exists(path) else None,
                                "new": digest(data)}
            sender = threading.Thread(target=post, args=("/api/backup", body, content_type))
            sender.start()
            time.sleep(rng.uniform(0.0, 0.05))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            sender.join()
            expected = touched
            continue
        if kind == "layout":
            rel, path_url, body = "layouts/crash.json", "/api/layouts", layout_body(n)
        elif kind == "messaging":
            rel, path_url = "setup/messaging.json", "/api/messaging"
            body = json.dumps({"lines": ["round %d %s" % (n, "y" * 5000)]}).encode()
        else:
            rel, path_url = "setup/application.json", "/api/config"
            app_json["emulatetouch"] = bool(n % 2)
            app_json["crashround"] = n
            body = json.dumps(app_json, indent=1).encode()
        path = os.path.join(work, rel)
        old = digest(open(path, "rb").read()) if os.path.exists(path) else None
        sender = threading.Thread(target=post, args=(path_url, body))
        sender.start()
        time.sleep(rng.uniform(0.0, 0.03))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        sender.join()
        # The server stores what it was sent byte for byte (the application file as UTF-8 text).
        expected = {rel: {"old": old, "new": digest(body)}}
    # The last round's save is checked by one more start.
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started = wait_for_answer(proc)
    for rel, choices in expected.items():
        data = open(os.path.join(work, rel), "rb").read()
        if digest(data) not in (choices["old"], choices["new"]):
            broken.append((rounds, rel, len(data)))
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    if started and leftovers(work):
        left_behind.append((rounds, leftovers(work)))
    print("%d kills during saves and restores: %d files held their new content, %d their old, %d neither; "
          "%d starts without an answer; %d starts found leftovers of a cut-off transfer%s%s"
          % (rounds, kept_new, kept_old, len(broken), not_started + (0 if started else 1), len(left_behind),
             "" if not broken else ": %s" % broken[:10], "" if not left_behind else ": %s" % left_behind[:5]))
    shutil.rmtree(work, ignore_errors=True)
    return 0 if not broken and not left_behind and not_started == 0 and started else 1


if __name__ == "__main__":
    sys.exit(main())
