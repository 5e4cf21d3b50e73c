"""Makes an MSI package from wixl the same bytes for the same sources: its
summary information holds the time it was written and a random package code.
The times become SOURCE_DATE_EPOCH and the package code a UUID named after
the rest of the package, so that a package with other contents gets another.
  msi_fixed_summary.py PACKAGE EPOCH"""
import hashlib
import re
import struct
import subprocess
import sys
import time
import uuid

path, epoch = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())

summary = subprocess.run(["msiinfo", "suminfo", path], capture_output=True, text=True, check=True).stdout
code = re.search(r"Revision number \(UUID\): (\{[0-9A-F-]{36}\})", summary).group(1).encode()
if data.count(code) != 1:
    sys.exit(f"{path}: package code {code.decode()} found {data.count(code)} times")

# A VT_FILETIME property (type 0x40) near the present is one wixl wrote now.
def filetime(seconds):
    return (seconds + 11644473600) * 10_000_000

now = time.time()
low, high = filetime(int(now - 86400 * 2)), filetime(int(now + 86400))
fixed = struct.pack("<Q", filetime(epoch))
count = 0
for match in re.finditer(rb"\x40\x00\x00\x00(.{8})", bytes(data), re.S):
    value = struct.unpack("<Q", match.group(1))[0]
    if low <= value <= high:
        data[match.start(1):match.end(1)] = fixed
        count += 1
if count == 0:
    sys.exit(f"{path}: no time of writing found in its summary")

at = data.find(code)
data[at:at + len(code)] = b"{" + b"0" * 36 + b"}"
named = uuid.uuid5(uuid.NAMESPACE_URL, "urn:sha256:" + hashlib.sha256(data).hexdigest())
data[at:at + len(code)] = ("{%s}" % str(named).upper()).encode()
open(path, "wb").write(data)
