# Keeps one word processor running for a batch and converts files through it, one at a time.
#
# Arguments: the word processor's program, its profile (a file URL) and the name of the private
# pipe it accepts connections on. Requests and answers are JSON objects, one a line, on standard
# input and output:
#   first answer:  {"ready": true} once connected, or {"error": "..."} before exiting
#   request:       {"source": path, "outdir": folder, "to": "ext:filter[:options]",
#                   "infilter": "filter[:options]"}
#   answer:        {"ok": true} once outdir holds <source's base name>.<ext>,
#                  or {"ok": false, "error": "..."}
# The end of standard input ends the word processor and then this script. The caller enforces
# every time limit, by killing this script's process group.
import json
import os
import select
import subprocess
import sys
import threading
import time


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


def main(argv):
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
        office.kill()
        office.wait()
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

    answer(ready=True)

    for line in sys.stdin:
        try:
            request = json.loads(line)
            on_main_thread(lambda: convert(request))
            answer(ok=True)
        except Exception as e:
            if office.poll() is not None:
                answer(ok=False, error="The word processor ended (exit code %d)" % office.returncode)
                return 4
            answer(ok=False, error=str(e) or type(e).__name__)

    try:
        desktop.terminate()
    except Exception:
        pass  # it may end before it answers
    try:
        wait_for_end(office, 10)
    except subprocess.TimeoutExpired:
        office.kill()
        office.wait()
    return 0


sys.exit(main(sys.argv))
