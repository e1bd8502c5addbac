"""The RMC stand-in's log, as scripts/demo.sh and bench/daemon_profile.sh read it.

Per completed command: "CMD <name> <length> <payload of exactly length bytes>\\n"
(the payload may hold newlines); per doorbell a line "DOORBELL ...".
"""


def records(path):
    """(kind, name, length, payload) per entry, kind "CMD" or "DOORBELL"
    (a doorbell's payload is its whole line); none when the log is missing."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return []
    out, pos = [], 0
    while pos < len(data):
        end = data.find(b"\n", pos)
        end = len(data) if end < 0 else end
        line = data[pos:end]
        if line.startswith(b"CMD "):
            parts = line.split(b" ", 3)
            if len(parts) >= 3 and parts[2].isdigit():
                length = int(parts[2])
                start = pos + len(parts[0]) + len(parts[1]) + len(parts[2]) + 3
                out.append(("CMD", parts[1].decode(), length, data[start:start + length]))
                end = max(end, start + length)
        elif line.startswith(b"DOORBELL"):
            out.append(("DOORBELL", "", 0, line))
        pos = end + 1
    return out
