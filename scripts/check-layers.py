#!/usr/bin/env python3
"""Fails when an include in src/ points up or sideways between the program's layers.

Each top folder of src/ is a layer; a file may include headers of its own folder and of the layers
below it, never above, and one feature never includes another feature's headers. Inside a feature,
the model part (the feature's folder) never includes its views/. The core layers and the features'
model parts never include a Qt Widgets header. docs/ARCHITECTURE.md draws the layers.

    scripts/check-layers.py [ROOT]    (default: the repository holding this script)

Prints each offending include as FILE:LINE and exits 1 when there is one.
"""

import pathlib
import re
import sys

# Lowest first. A folder includes only folders of a lower rank (and its own).
LAYERS = ["platform", "catalog", "organizer", "store", "media", "design", "photoviews", "screens"]
FEATURES = ["account", "timeline", "inbox", "library", "detail",
            "faces", "map", "sharing", "studio", "restoration", "books"]
SHELL = "app"
# Layers that never link Qt Widgets (media decodes with Qt Gui only).
NO_WIDGETS = {"platform", "catalog", "organizer", "store", "media"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def rank(folder):
    if folder in LAYERS:
        return LAYERS.index(folder)
    if folder in FEATURES:
        return len(LAYERS)
    if folder == SHELL:
        return len(LAYERS) + 1
    return None


def widget_headers():
    """The class headers of Qt Widgets (QWidget, QDialog, ...), read from the installed module."""
    names = set()
    for base in ("/usr/include/x86_64-linux-gnu/qt6/QtWidgets", "/usr/include/aarch64-linux-gnu/qt6/QtWidgets",
                 "/usr/include/qt6/QtWidgets"):
        folder = pathlib.Path(base)
        if folder.is_dir():
            names.update(p.name for p in folder.iterdir() if p.name.startswith("Q") and "." not in p.name)
    names.update({"QtWidgets", "QWidget", "QDialog", "QApplication"})
    return names


def check(root):
    src = root / "src"
    widgets = widget_headers()
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        folder = parts[0]
        own = rank(folder)
        if own is None:
            problems.append(f"{path.relative_to(root)}: the folder src/{folder} is no layer "
                            "(add it to scripts/check-layers.py and docs/ARCHITECTURE.md)")
            continue
        in_views = len(parts) > 2 and parts[1] == "views"
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, name = match.groups()
            where = f"{path.relative_to(root)}:{number}: {line.strip()}"
            if bracket == "<":
                header = name.split("/")[-1]
                widget = name.startswith("QtWidgets/") or ("/" not in name and header in widgets)
                if widget and (folder in NO_WIDGETS or (folder in FEATURES and not in_views)):
                    problems.append(f"{where}: Qt Widgets below the views")
                continue
            target = name.split("/")
            if len(target) < 2:
                continue  # a header beside the file
            other = target[0]
            other_rank = rank(other)
            if other_rank is None:
                continue  # not one of ours (a test's or a generated header)
            if other == folder:
                if folder in FEATURES and not in_views and len(target) > 2 and target[1] == "views":
                    problems.append(f"{where}: a feature's model includes its views")
                continue
            if other_rank > own:
                problems.append(f"{where}: points up, from {folder} to {other}")
            elif other_rank == own:
                problems.append(f"{where}: points sideways, from the feature {folder} to {other}")
    return problems


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) cross the layers (docs/ARCHITECTURE.md)")
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
