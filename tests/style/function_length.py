#!/usr/bin/env python3
"""Fails when a function body under the given source folder is longer than the limit.

A function may stay longer only when it is named in the allowlist file and carries, in the
comment just above it or in its body, a marker saying why:  // long-function: <why>
An allowlist entry for a function that is no longer long fails too, so that it is taken out.

Usage: function_length.py SOURCE_DIR ALLOWLIST [LIMIT]
"""
import pathlib
import re
import sys

MARKER = re.compile(r"//\s*long-function:\s*(\S.*)")
CONTAINER = re.compile(r"\b(namespace|class|struct|union|enum)\b|\bextern\s*\"\"")
NAME = re.compile(r"((?:~|operator\s*\S+|[A-Za-z_]\w*)(?:\s*::\s*~?[A-Za-z_]\w*)*)\s*$")


def blank_out(text):
    """The source with comments, string and character literals and preprocessor lines turned
    into spaces, newlines kept, so that offsets and line numbers stay."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            j = i
            while j < n and (text[j] != "\n" or text[j - 1] == "\\"):
                j += 1
            blank(i, j)
            i = j
            continue
        if c == "\n":
            at_line_start = True
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i + 2)
            delim = text[i + 2:k]
            j = text.find(")" + delim + '"', k)
            j = n if j < 0 else j + len(delim) + 2
            blank(i + 1, j)
            i = j
        elif c in "\"'":
            if c == "'" and re.search(r"(?<![\w'])\d[\w']*$", text[max(0, i - 64):i]):
                i += 1  # a digit separator: 1'000'000
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, j)
            i = j + 1
        else:
            i += 1
    return "".join(out)


def matching_brace(code, open_at):
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "{":
            depth += 1
        elif code[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(code) - 1


def top_level(text, ch):
    """Offsets of `ch` in text outside (), [] and <> nesting."""
    depth = 0
    found = []
    for k, c in enumerate(text):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == ch and depth == 0:
            found.append(k)
    return found


def function_name(head):
    """The name before the parameter list of a function head, or None when it is no function."""
    head = head.strip()
    if "(" not in head:
        return None
    if any(head[k - 1] not in "=!<>+-*/%&|^" if k > 0 else True for k in top_level(head, "=")
           if not head[:k].rstrip().endswith("operator")):
        return None  # an initialiser: a lambda or a braced value
    paren = head.index("(")
    match = NAME.search(head[:paren])
    return re.sub(r"\s+", "", match.group(1)) if match else None


def in_initialiser_list(head):
    """A brace met after the ':' of a constructor's member initialisers, naming a member."""
    close = head.rfind(")")
    if close < 0:
        return False
    rest = head[:]
    depth = 0
    colon = -1
    for k, c in enumerate(rest):
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == ":" and depth == 0 and k + 1 < len(rest) and rest[k + 1] != ":" and rest[k - 1] != ":":
            colon = k
    if colon < 0 or "(" not in rest[:colon]:
        return False
    tail = rest.rstrip()
    return bool(tail) and (tail[-1].isalnum() or tail[-1] in "_>")


def functions(path):
    """(name, first line of body, last line of body, line of head) of each function in a file."""
    text = path.read_text(encoding="utf-8", errors="replace")
    code = blank_out(text)
    line_at = [0] * (len(code) + 1)
    line = 1
    for k, c in enumerate(code):
        line_at[k] = line
        if c == "\n":
            line += 1
    line_at[len(code)] = line
    found = []
    head_start = 0
    k = 0
    while k < len(code):
        c = code[k]
        if c in ";}":
            head_start = k + 1
        elif c == "{":
            head = code[head_start:k]
            if "(" not in head and CONTAINER.search(head):
                head_start = k + 1  # a namespace or a class: its members are looked at in turn
            elif in_initialiser_list(head):
                k = matching_brace(code, k)  # a member's braced initialiser
            else:
                end = matching_brace(code, k)
                name = function_name(head)
                if name:
                    head_line = line_at[head_start + len(head) - len(head.lstrip())]
                    found.append((name, line_at[k], line_at[end], head_line))
                k = end
                head_start = k + 1
        elif c == ":" and code[head_start:k].strip() in ("public", "protected", "private", "signals", "public slots",
                                                        "private slots", "protected slots", "Q_SIGNALS", "Q_SLOTS"):
            head_start = k + 1
        k += 1
    return text.splitlines(), found


def marker_for(lines, head_line, last_line):
    """The reason of the marker in the comment just above a function's head or in its body."""
    k = head_line - 2
    above = []
    while k >= 0 and lines[k].strip().startswith("//"):
        above.append(lines[k])
        k -= 1
    for text in above + lines[head_line - 1:last_line]:
        match = MARKER.search(text)
        if match:
            return match.group(1).strip()
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    allowlist_path = pathlib.Path(sys.argv[2])
    limit = int(sys.argv[3]) if len(sys.argv) > 3 else 80
    allowed = set()
    for entry in allowlist_path.read_text(encoding="utf-8").splitlines():
        entry = entry.split("#", 1)[0].strip()
        if entry:
            allowed.add(entry)

    failures = []
    long_ones = set()
    checked = 0
    for path in sorted(p for p in root.rglob("*") if p.suffix in (".cpp", ".h", ".hpp", ".cc")):
        relative = path.relative_to(root).as_posix()
        lines, found = functions(path)
        for name, first, last, head_line in found:
            checked += 1
            length = last - first - 1
            if length <= limit:
                continue
            key = f"{relative}:{name}"
            long_ones.add(key)
            where = f"{relative}:{head_line}: {name} has a body of {length} lines (at most {limit})"
            if key not in allowed:
                failures.append(where + "; split it into functions whose names say what each part does")
            elif not marker_for(lines, head_line, last):
                failures.append(where + "; it is allowed to stay long only with a '// long-function: <why>' comment")
    for key in sorted(allowed - long_ones):
        failures.append(f"{allowlist_path.name}: {key} is no longer over {limit} lines (or gone): take it off the list")
    if checked == 0:
        failures.append(f"no function found under {root}: the check looks in the wrong place")
    for failure in failures:
        print(failure)
    print(f"{checked} functions checked, {len(long_ones)} over {limit} lines, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
