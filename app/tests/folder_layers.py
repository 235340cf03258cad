#!/usr/bin/env python3
"""The program's folders under app/src depend one way, as the libraries below
them do: a file includes headers of its own folder and of folders on lower
levels, never of a folder on its own level or above it, nor anything of the
programs or the tests.

    folder_layers.py <app/src folder>

Prints each include that breaks the order, and each folder missing from the
table (a new folder is given its level here), and then exits with 1.
"""

import pathlib
import re
import sys

# From the bottom up; folders on one level do not include each other.
LEVELS = [
    # the log file and the panic line
    ["log"],
    # the settings file and the node endpoints; the QR rendering; the
    # application context with the embedded assets
    ["settings", "qr", "context"],
    # the WebKitGTK shell: window, IPC bridge, runtime probe, message box,
    # task pools
    ["webkit"],
    # the shared application state: its parts, the wallet slot and the
    # display cache's refresh, command results and the sentences for the user
    ["state"],
    # what the pages are shown and send: page records, display texts and the
    # sync status line
    ["display"],
    # the sync worker; the backup check of a new wallet
    ["worker", "onboarding"],
    # the command table and the commands
    ["commands"],
    # start-up, run and exit
    ["main"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s*["<](app/[^">]+)[">]')
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h", ".ipp"}


def level_of_folder():
    levels = {}
    for level, folders in enumerate(LEVELS):
        for folder in folders:
            levels[folder] = level
    return levels


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def check(src):
    levels = level_of_folder()
    faults = []
    present = sorted(p.name for p in src.iterdir() if p.is_dir() and sources(p))
    for folder in present:
        if folder not in levels:
            faults.append(f"app/src/{folder}/ has no level in {pathlib.Path(__file__).name}")
    for folder in levels:
        if folder not in present:
            faults.append(f"app/src/{folder}/ is in the table but not in the sources")

    for path in sources(src):
        relative = path.relative_to(src)
        folder = relative.parts[0] if len(relative.parts) > 1 else ""
        where = f"app/src/{relative.as_posix()}"
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            parts = included.split("/")
            if parts[1] != "src" or len(parts) < 4:
                faults.append(f"{where}:{number}: includes {included}, outside the program's library")
                continue
            target = parts[2]
            if target == folder or folder not in levels or target not in levels:
                continue
            if levels[target] >= levels[folder]:
                side = "beside" if levels[target] == levels[folder] else "above"
                faults.append(f"{where}:{number}: {folder}/ includes {included}, a folder {side} it")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    if not src.is_dir():
        print(f"no folder {src}", file=sys.stderr)
        return 2
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes or folders break the order of app/src's folders")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
