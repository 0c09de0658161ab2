#!/usr/bin/env python3
"""The Debian package, installed and run from where it was installed.

    install_test.py BUILD SOURCE unpacked   the package unpacked (dpkg -x) into
                                            a throw-away root on this machine
    install_test.py BUILD SOURCE debian12   the package installed with apt into a
                                            minimal Debian 12 made by debootstrap
                                            (kept in BUILD/install-test as a tarball)

Either way the package is built first (scripts/build-deb.sh), and the
installed program is run with --help, the manual page and the desktop entry
are checked, and a --sandbox start serves the page, which must load the
modules, run the sandbox scripts and answer with the web files and images
of that installation, nothing of the build folder. Needs root (the sandbox,
the chroot). Exit status 77: skipped.
"""
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import traceback
import urllib.request

SKIP = 77
NOBODY = 65534
MIRROR = os.environ.get("VELK_DEBIAN_MIRROR", "http://deb.debian.org/debian")


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def run(argv, **kw):
    """Runs argv; its output, or a Failure with its stderr."""
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if p.returncode != 0:
        raise Failure(f"{' '.join(argv)} exited with {p.returncode}:\n{p.stdout}\n{p.stderr}")
    return p.stdout


def build_package(build, source, out):
    lines = run(["bash", os.path.join(source, "scripts/build-deb.sh"), build, out]).strip().splitlines()
    deb = lines[-1]
    check(os.path.isfile(deb), f"build-deb.sh named no package: {lines}")
    return deb


# ---- what the package declares ---------------------------------------------------------

def check_control(deb):
    fields = {}
    for line in run(["dpkg-deb", "-f", deb]).splitlines():
        m = re.match(r"^([A-Za-z-]+): (.*)$", line)
        if m:
            fields[m.group(1)] = m.group(2)
    depends = [d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")]
    # The libraries it links (computed) and the programs it runs (named).
    for pkg in ["libc6", "libstdc++6", "libsodium23", "libnl-route-3-200", "libglib2.0-0",
                "iproute2", "procps", "dhcpcd-base", "dnsmasq-base", "gsettings-desktop-schemas"]:
        check(pkg in depends, f"Depends lacks {pkg}: {fields.get('Depends')}")
    check("chromium" in fields.get("Recommends", ""), f"Recommends lacks chromium: {fields.get('Recommends')}")
    check(not any(d.startswith("libvelk") for d in depends), f"Depends names a library of its own: {depends}")
    files = run(["dpkg-deb", "-c", deb])
    for path in ["./usr/bin/velk-client", "./usr/lib/velk-client/VELKPlug_TcpipConfig.so",
                 "./usr/lib/velk-client/VELKResource_V9.so", "./usr/lib/velk-client/libvelk_win.so",
                 "./usr/lib/velk-client/sandbox-net.sh", "./usr/lib/velk-client/sandbox-nm.sh",
                 "./usr/lib/velk-client/velk-sandbox-keeper",
                 "./usr/share/man/man1/velk-client.1.gz", "./usr/share/applications/velk-client.desktop",
                 "./usr/lib/systemd/user/velk-client@.service"]:
        check(re.search(r" " + re.escape(path) + r"$", files, re.M), f"the package lacks {path}:\n{files}")
    # Nothing of a build or a test: no test programs, no source paths.
    check(not re.search(r"unit_|integration_|/bin/.*\.so$|/build", files), f"the package holds build files:\n{files}")


# ---- the installed files, by their text -----------------------------------------------

def check_documents(program, root, version):
    """--help and --version of the installed program (argv), the manual page
    and the desktop entry of the tree under root."""
    help_text = run(program + ["--help"])
    check(help_text.startswith("Usage: velk-client"), f"--help:\n{help_text}")
    if re.search(r"^\s+--version\b", help_text, re.M):
        out = run(program + ["--version"])
        check(version in out, f"--version does not name {version}:\n{out}")
    man_gz = os.path.join(root, "usr/share/man/man1/velk-client.1.gz")
    # man renders it without a warning (-ww: every groff warning).
    p = subprocess.run(["man", "--warnings=all", "-l", "-Tutf8", man_gz], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, env=dict(os.environ, MANWIDTH="80"))
    check(p.returncode == 0 and not p.stderr.strip(), f"man -l: {p.returncode}\n{p.stderr}")
    page = " ".join(re.sub(r".\x08", "", p.stdout).split())
    check("NAME velk-client - serves the TCP/IP quick-configuration page" in page,
          f"the manual page has no NAME line:\n{page[:400]}")
    # Every option of the help text is in the manual page.
    for opt in sorted(set(re.findall(r"^\s+(--[a-z-]+)", help_text, re.M))):
        check(re.search(r"(^|\s)" + re.escape(opt) + r"\b", page), f"the manual page lacks {opt}")
    desktop = os.path.join(root, "usr/share/applications/velk-client.desktop")
    if shutil.which("desktop-file-validate"):
        out = subprocess.run(["desktop-file-validate", desktop], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
        check(out.returncode == 0 and not out.stdout.strip(), f"desktop-file-validate:\n{out.stdout}")
    entry = open(desktop, encoding="utf-8").read()
    check(re.search(r"^Exec=velk-client --open$", entry, re.M), f"the desktop entry's Exec:\n{entry}")
    unit = open(os.path.join(root, "usr/lib/systemd/user/velk-client@.service"), encoding="utf-8").read()
    m = re.search(r"^ExecStart=(\S+) (.*)$", unit, re.M)
    check(m and m.group(1) == "/usr/bin/velk-client", f"the unit's ExecStart:\n{unit}")
    if shutil.which("systemd-analyze"):
        # An instance of it, naming the program where it is on disk.
        with tempfile.TemporaryDirectory() as d:
            instance = os.path.join(d, "velk-client@9000.service")
            with open(instance, "w", encoding="utf-8") as f:
                f.write(unit.replace("ExecStart=/usr/bin/", f"ExecStart={root}/usr/bin/"))
            out = subprocess.run(["systemd-analyze", "verify", "--man=no", instance], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
            check(out.returncode == 0 and not out.stdout.strip(), f"systemd-analyze verify:\n{out.stdout}")
    return m.group(2).split()


# ---- the installed program, run -------------------------------------------------------

class Served:
    """velk-client started by argv, until it prints the address it serves.
    With url_file (where its --url-file is on disk) the address with the
    token is read from that file, which must be the user's (uid) only."""

    def __init__(self, argv, env=None, cwd="/", url_file=None, uid=0):
        self.err = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=self.err, text=True, env=env, cwd=cwd,
                                     start_new_session=True)
        self.line = self.proc.stdout.readline()  # the first line it prints, or nothing when it ends
        m = re.match(r"velk-client: serving on (http://\S+)", self.line)
        if not m:
            self.stop()
            raise Failure(f"{' '.join(argv)} served nothing ({self.line!r}):\n{self.stderr()}")
        self.url = m.group(1)
        if url_file:
            try:
                check(re.match(r"velk-client: serving on http://[^/\s]+/ \(the address with the access token is in "
                               r"\S+\)$", self.line), f"the line with --url-file: {self.line!r}")
                st = os.lstat(url_file)
                check(stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o600 and st.st_uid == uid,
                      f"{url_file}: mode {oct(st.st_mode)}, owner {st.st_uid}")
                with open(url_file, encoding="utf-8") as f:
                    self.url = f.read().rstrip("\n")
            except (Failure, OSError) as e:
                self.stop()
                raise Failure(f"the address file of {' '.join(argv)}: {e}\n{self.stderr()}")
        self.base, self.token = re.match(r"(http://[^/]+)/\?token=(\S+)", self.url).groups()

    def get(self, path):
        sep = "&" if "?" in path else "?"
        with urllib.request.urlopen(f"{self.base}{path}{sep}token={self.token}") as r:
            return r.read()

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=120)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
                raise Failure(f"velk-client did not stop on SIGTERM:\n{self.stderr()}")
        return self.proc.returncode


def descendants(pid):
    """pid and the processes it started, at any depth: {pid: arguments}."""
    parent = {}
    cmd = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                parent[int(d)] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{d}/cmdline", "rb") as f:
                cmd[int(d)] = [a.decode(errors="replace") for a in f.read().split(b"\0")]
        except OSError:
            continue
    found = {}
    for p, c in cmd.items():
        q = p
        while q in parent and q > 1 and q != pid:
            q = parent[q]
        if q == pid:
            found[p] = c
    return found


def alive(pid):
    """True while pid runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def check_sandbox_run(argv, root_on_disk, lib_as_run, source, env=None, keeper=True):
    """A --sandbox start of the installed program: every part it uses comes
    from the installation under root_on_disk (whose lib/velk-client the
    program itself calls lib_as_run). With keeper, the sandbox has a keeper
    (the installed script) that must go with the program."""
    lib = os.path.join(root_on_disk, "usr/lib/velk-client")
    keeper_exe = os.path.join(lib_as_run, "velk-sandbox-keeper")
    s = Served(argv + ["--sandbox", "--listen", "127.0.0.1:0"], env=env)
    keepers = []
    try:
        # The process that serves (an ordinary user's runs in a child in its
        # user namespace) has the page module mapped.
        servers = {}
        for p in descendants(s.proc.pid):
            try:
                maps = open(f"/proc/{p}/maps").read()
            except OSError:
                continue
            if "VELKPlug_TcpipConfig.so" in maps:
                servers[p] = maps
        check(len(servers) == 1, f"processes with the page module: {sorted(servers)}")
        maps = next(iter(servers.values()))
        for so in ["VELKPlug_TcpipConfig.so", "VELKResource_V9.so", "libvelk_win.so", "libvelk_suite_services.so",
                   "libvelk_suite_kit.so"]:
            mapped = set(re.findall(r"(\S*/" + re.escape(so) + r")$", maps, re.M))
            check(mapped == {os.path.join(lib, so)}, f"{so} mapped from {mapped or 'nowhere'}, not from {lib}")
        if keeper:
            # The sandbox's keeper is the installed one, run by the program.
            keepers = [p for p, c in descendants(s.proc.pid).items() if c and c[0] == keeper_exe]
            check(keepers, f"no {keeper_exe} runs under velk-client:\n{s.stderr()}")
        # The web files are inside the program; the images come from the
        # installed resource module.
        index = s.get("/").decode("utf-8")
        check("<html" in index and "app.js" in index, f"the page:\n{index[:300]}")
        check(s.get("/app.js") == open(os.path.join(source, "web/app.js"), "rb").read(), "app.js differs")
        png = s.get("/res/VELKResource_V9.dll/631.png")
        check(png == open(os.path.join(source, "suite/resource/png/631.png"), "rb").read(),
              "the resource module's image 631 differs")
    finally:
        rc = s.stop()
    check(rc == 0, f"velk-client ended with {rc} on SIGTERM:\n{s.stderr()}")
    check(not [p for p in keepers if alive(p)], f"the sandbox's keeper outlived velk-client: {keepers}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_user_folder(argv, unit_args, env, folder, bin_on_disk, runtime, runtime_on_disk, uid=0):
    """Started as the user unit starts it (unit_args, %i a port, %t the
    user's runtime folder runtime, which is runtime_on_disk here), by the
    user uid, without --sandbox and --app-dir, the installed program keeps
    its configurations in folder (XDG_DATA_HOME/velk-client, or under
    HOME), made for that user only. The address with its token is in the
    file the unit names, and nowhere in the program's output; the file
    goes when the program stops. Run in an empty network namespace of its
    own (only a loopback): no adapter of this machine."""
    before = sorted(os.listdir(bin_on_disk))
    # The namespace has a loopback of its own, where the port is free.
    port = free_port()
    as_user = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"] if uid else []
    args = [a.replace("%i", str(port)).replace("%t", runtime) for a in unit_args]
    check("--url-file" in args, f"the unit gives no --url-file: {unit_args}")
    url_file = args[args.index("--url-file") + 1]
    check(url_file.startswith(runtime + "/"), f"the unit's --url-file is not in %t: {unit_args}")
    url_file_on_disk = os.path.join(runtime_on_disk, url_file[len(runtime) + 1:])
    s = Served(["unshare", "--net", "--", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""] + as_user + argv +
               args, env=env, url_file=url_file_on_disk, uid=uid)
    try:
        check(s.base == f"http://127.0.0.1:{port}", f"served on {s.base}, not on the unit's port {port}")
        check(s.token not in s.line, f"the token is on standard output: {s.line!r}")
        # The file's token lets the page through (asked from inside the
        # program's network namespace, where its loopback is).
        fetch = "import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1]).read().decode())"
        index = run(["nsenter", "-t", str(s.proc.pid), "-n", sys.executable, "-c", fetch, s.url])
        check("<html" in index, f"the page with the file's token:\n{index[:300]}")
        # The page is up (it opened its configuration file): the folder is there.
        st = os.stat(folder)
        check(stat.S_ISDIR(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o700 and st.st_uid == uid,
              f"{folder}: mode {oct(stat.S_IMODE(st.st_mode))}, owner {st.st_uid}")
    except FileNotFoundError:
        raise Failure(f"no application folder {folder}:\n{s.stderr()}")
    finally:
        rc = s.stop()
    check(rc == 0, f"velk-client ended with {rc} on SIGTERM:\n{s.stderr()}")
    check(s.token not in s.stderr(), f"the token is on standard error:\n{s.stderr()}")
    check(not os.path.exists(url_file_on_disk), f"{url_file_on_disk} outlived velk-client")
    check(sorted(os.listdir(bin_on_disk)) == before, f"velk-client wrote beside itself: {os.listdir(bin_on_disk)}")


# ---- the two ways ---------------------------------------------------------------------

def unpacked(build, source, work):
    deb = build_package(build, source, os.path.join(work, "out"))
    check_control(deb)
    root = os.path.join(work, "root")
    run(["dpkg-deb", "-x", deb, root])
    exe = os.path.join(root, "usr/bin/velk-client")
    unit_args = check_documents([exe], root, run(["dpkg-deb", "-f", deb, "Version"]).strip())
    # A clean environment: nothing points the program at the build folder.
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELK_")}
    check_sandbox_run([exe], root, os.path.join(root, "usr/lib/velk-client"), source, env=env)
    # The same by an ordinary user, in a user namespace of its own, where
    # the kernel lets an ordinary user make one.
    as_nobody = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
    probe = subprocess.run(as_nobody + ["unshare", "--user", "--map-root-user", "--net", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if probe.returncode == 0:
        # (Its sandbox is kept by a process of velk-client's own, not the script.)
        check_sandbox_run(as_nobody + [exe], root, os.path.join(root, "usr/lib/velk-client"), source,
                          env=dict(env, HOME="/nonexistent"), keeper=False)
    else:
        print(f"install test: no user namespace for an ordinary user ({probe.stderr.strip()}); "
              "the ordinary user's --sandbox is left out")
    # An ordinary user without XDG_DATA_HOME: under the home directory.
    home = os.path.join(work, "home")
    os.mkdir(home)
    os.chown(home, NOBODY, NOBODY)
    user_env = {k: v for k, v in env.items() if k != "XDG_DATA_HOME"}
    user_env.update(HOME=home, USER="nobody", LOGNAME="nobody")
    runtime = os.path.join(work, "run-user")
    os.mkdir(runtime, 0o700)
    os.chown(runtime, NOBODY, NOBODY)
    check_user_folder([exe], unit_args, user_env, os.path.join(home, ".local/share/velk-client"),
                      os.path.join(root, "usr/bin"), runtime, runtime, uid=NOBODY)


def debian_base(cache):
    """A tarball of a minimal Debian 12 with its package lists, made once."""
    tar = os.path.join(cache, "debian12-minbase.tar")
    if os.path.exists(tar):
        return tar
    if not shutil.which("debootstrap"):
        print("install test: debootstrap is not installed (scripts/install-deps.sh installs it); skipped")
        sys.exit(SKIP)
    os.makedirs(cache, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="debootstrap-", dir=cache)
    try:
        p = subprocess.run(["debootstrap", "--variant=minbase", "bookworm", tmp, MIRROR], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        if p.returncode != 0:
            print(f"install test: debootstrap from {MIRROR} failed; skipped\n{p.stdout[-2000:]}")
            sys.exit(SKIP)
        # No service starts inside it; apt keeps what it fetched.
        with open(os.path.join(tmp, "usr/sbin/policy-rc.d"), "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(os.path.join(tmp, "usr/sbin/policy-rc.d"), 0o755)
        run(["tar", "-C", tmp, "-cf", tar + ".part", "."])
        os.rename(tar + ".part", tar)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return tar


def debian12(build, source, work):
    cache = os.path.join(build, "install-test")
    tar = debian_base(cache)
    deb = build_package(build, source, os.path.join(work, "out"))
    root = os.path.join(work, "root")
    os.mkdir(root)
    run(["tar", "-C", root, "-xf", tar])
    shutil.copy(deb, os.path.join(root, "tmp/velk-client.deb"))
    archives = os.path.join(cache, "apt-archives")
    os.makedirs(os.path.join(archives, "partial"), exist_ok=True)
    # Everything below runs in a mount namespace of its own: the mounts go
    # with it, and the tree is removed from out here, where it has none.
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "--", sys.executable,
                           os.path.abspath(__file__), build, source, "debian12-inside", root, archives,
                           run(["dpkg-deb", "-f", deb, "Version"]).strip()]).returncode


def debian12_inside(build, source, root, archives, version):
    # The root a mount point of its own, as on a machine (ip netns exec
    # changes the propagation of "/").
    for argv in (["mount", "--bind", root, root],
                 ["mount", "-t", "proc", "proc", f"{root}/proc"],
                 ["mount", "-t", "sysfs", "sysfs", f"{root}/sys"],
                 ["mount", "--rbind", "/dev", f"{root}/dev"],
                 ["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", f"{root}/run"],
                 ["mount", "--bind", archives, f"{root}/var/cache/apt/archives"]):
        run(argv)
    shutil.copy("/etc/resolv.conf", f"{root}/etc/resolv.conf")
    env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root",
           "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}

    def chroot(argv):
        return run(["chroot", root] + argv, env=env)

    # apt fetches the dependencies the package declares (from the cache
    # when they were fetched before); lists are fetched when they are missing
    # or out of date.
    install = ["apt-get", "install", "-y", "-q", "--no-install-recommends", "/tmp/velk-client.deb"]
    if not os.listdir(f"{root}/var/lib/apt/lists") or subprocess.run(
            ["chroot", root] + install, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        chroot(["apt-get", "update", "-q"])
        chroot(install)
    status = chroot(["dpkg-query", "-W", "-f", "${Status} ${Version}", "velk-client"])
    check(status.startswith("install ok installed"), f"dpkg-query: {status}")
    for tool in ["ip", "dhcpcd", "dnsmasq", "sysctl"]:
        chroot(["sh", "-c", f"command -v {tool}"])
    unit_args = check_documents(["chroot", root, "/usr/bin/velk-client"], root, version)
    check_sandbox_run(["chroot", root, "/usr/bin/velk-client"], root, "/usr/lib/velk-client", source, env=env)
    os.makedirs(f"{root}/root/data", exist_ok=True)
    os.makedirs(f"{root}/run/user/0", mode=0o700)
    check_user_folder(["chroot", root, "/usr/bin/velk-client"], unit_args,
                      dict(env, XDG_DATA_HOME="/root/data", XDG_RUNTIME_DIR="/run/user/0"),
                      f"{root}/root/data/velk-client", f"{root}/usr/bin", "/run/user/0", f"{root}/run/user/0")
    # Removed, it leaves nothing of its own behind.
    chroot(["apt-get", "purge", "-y", "-q", "velk-client"])
    left = [p for p in ["usr/bin/velk-client", "usr/lib/velk-client"] if os.path.exists(os.path.join(root, p))]
    check(not left, f"left after purge: {left}")


def main():
    build, source, mode = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    if os.geteuid() != 0:
        print("install test: needs root (the sandbox network, the chroot); skipped")
        return SKIP
    try:
        if mode == "debian12-inside":
            root, archives, version = sys.argv[4:7]
            debian12_inside(build, source, root, archives, version)
            print("install test (Debian 12 chroot): passed")
            return 0
        if mode not in ("unpacked", "debian12"):
            raise Failure(f"unknown mode {mode}")
        work = tempfile.mkdtemp(prefix="velk-install-")
        os.chmod(work, 0o755)
        try:
            if mode == "unpacked":
                unpacked(build, source, work)
                print("install test (unpacked): passed")
                return 0
            return debian12(build, source, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    except Failure as e:
        print(f"install test ({mode}): FAILED: {e}", file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        return 1


if __name__ == "__main__":
    sys.exit(main())
