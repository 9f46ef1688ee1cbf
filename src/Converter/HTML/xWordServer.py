# Keeps one word processor running for a batch and converts files through it, one at a time.
#
# Arguments: the word processor's program, its profile (a file URL) and the name of the private
# pipe it accepts connections on. Requests and answers are JSON objects, one a line, on standard
# input and output:
#   first answer:  {"ready": true} once connected, or {"error": "..."} before exiting
#   request:       {"source": path, "outdir": folder, "to": "ext:filter[:options]",
#                  "infilter": "filter[:options]"}
#   answer:        {"ok": true} once outdir holds <source's base name>.<ext>,
#                  or {"ok": false, "error": "..."},
#                  or {"ok": false, "ended": true, "error": "..."} when the word processor ended
#                  (or lost its connection) during the request; this script then ends too
# The script also ends, without an answer, when the word processor ends between two requests.
# The end of standard input ends the word processor and then this script. The caller enforces
# every time limit, by killing this script's process group.
#
# The word processor never outlives this script: on every other road out (an error, a signal,
# the caller gone while a conversion runs) what is left of the script's process group, the word
# processor with the processes it started, is killed before the script ends.
import json
import os
import select
import signal
import subprocess
import sys
import threading
import time

office = None  # the word processor's process, once started
parent = os.getppid()
stopping = False  # told to stop, or ending the word processor


class Ended(BaseException):
    """The caller is gone, or a signal asked this script to stop; no handler of errors takes it."""


def stop(signum, frame):
    # Once only: the caller's end sends a signal for each of its threads that ends, and any thread
    # of ours takes it, so blocking it in this one does not keep it from the ending below.
    global stopping
    if not stopping:
        stopping = True
        raise Ended("signal %d" % signum)


def check_parent():
    # Reparented: the caller ended without closing our input (it was killed).
    if os.getppid() != parent:
        raise Ended("the caller is gone")


def answer(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def wait_for_end(process, timeout):
    # Woken by the end itself where the system can tell it; a plain wait looks every 50 ms.
    try:
        handle = os.pidfd_open(process.pid)
    except (AttributeError, OSError):
        return process.wait(timeout)
    try:
        select.select([handle], [], [], timeout)
    finally:
        os.close(handle)
    return process.wait(0)


def group_others():
    # The processes of this script's group but itself that still run.
    me, group = os.getpid(), os.getpgrp()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == me:
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) > 2 and int(fields[2]) == group and fields[0] not in (b"Z", b"X"):
            found.append(int(name))
    return found


def end_group():
    # Only a group of our own is ours to end; the caller makes one, and so does main.
    if os.getpgrp() != os.getpid():
        if office is not None and office.poll() is None:
            office.kill()
            office.wait()
        return
    deadline = time.monotonic() + 5
    while True:
        others = group_others()
        if not others:
            return
        if time.monotonic() > deadline:
            os.killpg(0, signal.SIGKILL)  # this script with them
        for pid in others:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            if office is not None:
                office.wait(0.05)  # reaped, so it no longer counts
            else:
                time.sleep(0.01)
        except subprocess.TimeoutExpired:
            pass


def remove_pipes(profile, pipe):
    # A killed word processor leaves its pipes' sockets behind: ours and its single-instance one,
    # named after the MD5 of the profile's URL in UTF-16, each byte in hex without padding.
    import hashlib
    digest = hashlib.md5(profile.encode("utf-16-le")).digest()
    names = [pipe, "SingleOfficeIPC_" + "".join("%x" % b for b in digest)]
    uid = os.getuid()
    for folder in ("/tmp", "/var/tmp"):
        for name in names:
            path = "%s/OSL_PIPE_%d_%s" % (folder, uid, name)
            try:
                st = os.lstat(path)
                if st.st_uid == uid and (st.st_mode & 0o170000) == 0o140000:
                    os.unlink(path)
            except OSError:
                pass


def main(argv):
    global office
    if len(argv) < 4:
        answer(error="usage: <program> <profile URL> <pipe name>")
        return 2
    program, profile, pipe = argv[1:4]
    connect = "pipe,name=%s;urp;StarOffice.ComponentContext" % pipe
    # Started first: it takes seconds to start, the bridge's import a good part of one meanwhile.
    # Its output is no part of our answers.
    office = subprocess.Popen(
        [program, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
         "--nolockcheck", "-env:UserInstallation=" + profile, "--accept=" + connect],
        stdin=subprocess.DEVNULL, stdout=sys.stderr)
    try:
        import uno
        import unohelper
        from com.sun.star.awt import XCallback
        from com.sun.star.beans import PropertyValue
    except ImportError as e:
        answer(error="The word processor's Python bridge is not installed (%s)" % e)
        return 3

    def properties(pairs):
        out = []
        for name, value in pairs:
            p = PropertyValue()
            p.Name = name
            p.Value = value
            out.append(p)
        return tuple(out)

    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    context = None
    while context is None:
        if office.poll() is not None:
            answer(error="The word processor ended at its start (exit code %d)" % office.returncode)
            return 4
        check_parent()
        try:
            context = resolver.resolve("uno:" + connect)
        except Exception:
            time.sleep(0.01)  # it is still starting
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    try:
        callbacks = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.awt.AsyncCallback", context)
    except Exception:
        callbacks = None

    class Job(unohelper.Base, XCallback):
        def __init__(self, call):
            self.call = call
            self.done = threading.Event()
            self.error = None

        def notify(self, data):
            try:
                self.call()
            except Exception as e:
                self.error = e
            finally:
                self.done.set()

    def on_main_thread(call):
        # The program calls back on its main thread, and the calls made from there are served on
        # it too: a conversion runs as the program's own do, and no idle work of the program
        # (a hidden document's layout, say) runs between its steps. Otherwise every call runs on
        # a thread of the bridge.
        if callbacks is None:
            return call()
        job = Job(call)
        callbacks.addCallback(job, None)
        while not job.done.wait(0.05):
            if office.poll() is not None:
                raise RuntimeError("the word processor ended")
            check_parent()
        if job.error is not None:
            raise job.error

    def convert(request):
        target = request["to"].split(":", 2)
        if len(target) < 2:
            raise ValueError("no export filter in %r" % request["to"])
        # Read only, hidden, no macros run and no links updated.
        load = [("Hidden", True), ("ReadOnly", True), ("MacroExecutionMode", 0),
                ("UpdateDocMode", 0)]
        infilter = request.get("infilter") or ""
        if infilter:
            name, _, options = infilter.partition(":")
            load.append(("FilterName", name))
            if options:
                load.append(("FilterOptions", options))
        document = desktop.loadComponentFromURL(
            uno.systemPathToFileUrl(request["source"]), "_blank", 0, properties(load))
        if document is None:
            raise RuntimeError("the file could not be loaded")
        try:
            store = [("FilterName", target[1]), ("Overwrite", True)]
            if len(target) > 2:
                store.append(("FilterOptions", target[2]))
            base = os.path.splitext(os.path.basename(request["source"]))[0]
            out = os.path.join(request["outdir"], base + "." + target[0])
            document.storeToURL(uno.systemPathToFileUrl(out), properties(store))
        finally:
            try:
                document.close(True)
            except Exception:
                document.dispose()

    def office_gone():
        # A conversion failed: because the program ended, or lost its connection and is ending?
        if office.poll() is not None:
            return True
        try:
            desktop.getFrames()  # a call through the connection
            return False
        except Exception:
            try:
                wait_for_end(office, 5)
            except subprocess.TimeoutExpired:
                pass
            return True

    answer(ready=True)

    # Requests, one a line; the program's end is noticed between them too.
    try:
        watch = os.pidfd_open(office.pid)
    except (AttributeError, OSError):
        watch = None
    pending = b""
    while True:
        if b"\n" not in pending:
            ready, _, _ = select.select([0] + ([watch] if watch is not None else []), [], [], 1.0)
            check_parent()
            if office.poll() is not None:
                return 4
            if 0 not in ready:
                continue
            chunk = os.read(0, 65536)
            if not chunk:
                break
            pending += chunk
            continue
        line, pending = pending.split(b"\n", 1)
        try:
            request = json.loads(line)
            on_main_thread(lambda: convert(request))
            result = {"ok": True}
        except Exception as e:
            if office_gone():
                code = office.poll()
                answer(ok=False, ended=True,
                       error="The word processor ended" +
                       (" (exit code %d)" % code if code is not None else ""))
                return 4
            result = {"ok": False, "error": str(e) or type(e).__name__}
        answer(**result)

    try:
        desktop.terminate()
    except Exception:
        pass  # it may end before it answers
    try:
        wait_for_end(office, 10)
    except subprocess.TimeoutExpired:
        return 6  # killed on the way out
    return 0


def run(argv):
    for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(s, stop)
    try:
        os.setpgid(0, 0)  # a group of our own, whoever started us
    except OSError:
        pass
    global stopping
    code = 5
    try:
        code = main(argv)
    except (Ended, OSError):
        pass  # the caller is gone or asked us to stop; a write to it failed
    finally:
        # Only the end of input ends the program by its own choice; every other road kills it.
        # A first signal that comes before the flag is set cuts the first try short, not the second.
        for attempt in (1, 2):
            try:
                stopping = True
                if office is not None:
                    end_group()
                    if code != 0:
                        remove_pipes(argv[2], argv[3])
                break
            except Ended:
                code = 5
    return code


code = run(sys.argv)
try:
    sys.stdout.flush()
except OSError:
    pass
# Not through the interpreter's end, which may wait on the bridge to a program that is gone.
os._exit(code)
