"""The events in Wine's ReportEventW trace (WINEDEBUG=+eventlog), one line
each: "<type> <id in hex>|<insert>|<insert>...". Wine's stub traces the call
(type, id, number of inserts) and then each insert on the same thread, on the channel of its type."""
import re
import sys

CALL = re.compile(r"^([0-9a-f]+):(?:fixme|trace):(?:advapi|eventlog):ReportEventW \(([^)]*)\)")
INSERT = re.compile(r'^([0-9a-f]+):(?:trace|warn|err):eventlog:ReportEventW L"(.*)"$')


def unescape(text):
    # Wine writes other characters as \xxxx (four hex digits) and escapes \ and ".
    return re.sub(r"\\([0-9a-f]{4})|\\(.)", lambda m: chr(int(m.group(1), 16)) if m.group(1) else
                  {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(2), m.group(2)), text)


def events(lines):
    pending = {}  # thread: [type, id, inserts wanted, inserts]
    for line in lines:
        line = line.rstrip("\n")
        call = CALL.match(line)
        if call:
            fields = [f.strip() for f in call.group(2).split(",")]
            thread = call.group(1)
            wanted = int(fields[5], 16)
            pending[thread] = [int(fields[1], 16), int(fields[3], 16), wanted, []]
            if wanted == 0:
                yield pending.pop(thread)
            continue
        insert = INSERT.match(line)
        if insert and insert.group(1) in pending:
            event = pending[insert.group(1)]
            event[3].append(unescape(insert.group(2)))
            if len(event[3]) == event[2]:
                yield pending.pop(insert.group(1))


with open(sys.argv[1], encoding="utf-8", errors="replace") as trace:
    for kind, event_id, _, inserts in events(trace):
        print("%d %08x" % (kind, event_id) + "".join("|" + i for i in inserts))
