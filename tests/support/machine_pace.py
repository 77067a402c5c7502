"""How long a whole newsmeter run takes on this machine now: its start, the
plug-in, a feed from a file, its end. Under the sanitizers and on a busy
machine that is several times the quiet figure; a check that bounds how long
newsmeter may take to end allows what newsmeter promises plus twice this."""
import os
import subprocess
import tempfile
import time

FEED = ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel><title>Takt</title>'
        '<item><title>Einmal</title><link>https://takt.example/1</link></item></channel></rss>\n')


def one_shot_seconds(newsmeter, library, runs=3):
    """The longest of a few one-shot runs on a feed file."""
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "plugins", "Vardel"))
        with open(os.path.join(work, "feed.xml"), "w") as f:
            f.write(FEED)
        with open(os.path.join(work, "plugins", "Vardel", "Vardel2.ini"), "w") as f:
            f.write("[Sites]\nTakt=feed.xml\n")
        with open(os.path.join(work, "newsmeter.ini"), "w") as f:
            f.write("[DLF]\nIsDLF=0\n[Takt]\nSiteType=1003\nSiteName=Takt\nStartZeile=1\nEndZeile=1\n")
        env = dict(os.environ, LC_ALL="C.UTF-8", XDG_CACHE_HOME=os.path.join(work, "cache"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
        took = []
        for _ in range(runs):
            started = time.monotonic()
            run = subprocess.run([newsmeter, "--once", "--library", library, work], env=env,
                                 capture_output=True, timeout=120)
            took.append(time.monotonic() - started)
            # A run that fails early would measure nothing and leave the checks no margin.
            if run.returncode != 0 or b"Einmal" not in run.stdout:
                raise RuntimeError("the one-shot run to measure failed (exit %d): %s"
                                   % (run.returncode, run.stderr.decode("utf-8", "replace")))
        return max(took)
