#!/usr/bin/python3
"""An independent writer and reader of registration files and key stores, on Python's
`cryptography`, `zlib` and `base64`: what the C++ code writes must read here, and the other way.

  regfile_interop.py write KEYS.json NAME IVLEN IN OUT   encrypt the bytes of IN under key NAME
  regfile_interop.py read KEYS.json IN OUT               decrypt IN; exit 3 when it does not read
  regfile_interop.py make-store KEYS.json IVLEN OUT      a key store holding the keys of KEYS.json
  regfile_interop.py read-store IN OUT                   the {"keys": ...} JSON held by store IN
  regfile_interop.py gcm KEYHEX IVHEX PLAINHEX           cipher text and tag, in hex, one per line

A file's layers: base64(zlib(b64(cipher),b64(name),b64(iv),b64(tag))). The writer deflates at
level 6 with a 15-bit window and memory level 8; `read` checks that the file's zlib stream is
exactly what those settings give for its text.
"""
import base64
import binascii
import json
import os
import sys
import zlib

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def deflate(data):
    compressor = zlib.compressobj(6, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY)
    return compressor.compress(data) + compressor.flush()


def b64(data):
    return base64.b64encode(data).decode("ascii")


def unb64(text):
    return base64.b64decode(text, validate=True)


def seal(field2, key, iv_length, plain):
    iv = os.urandom(iv_length)
    sealed = AESGCM(key).encrypt(iv, plain, None)
    joined = ",".join([b64(sealed[:-16]), b64(field2), b64(iv), b64(sealed[-16:])])
    return b64(deflate(joined.encode("utf-8")))


def unseal(text, key_of):
    compressed = unb64(text)
    joined = zlib.decompress(compressed)
    if deflate(joined) != compressed:
        raise ValueError("the zlib stream is not what level 6, window 15, memLevel 8 give")
    fields = joined.decode("utf-8").split(",")
    cipher, field2, iv, tag = (unb64(f) for f in fields[:4])
    return AESGCM(key_of(field2)).decrypt(iv, cipher + tag, None)


def keys_of(path):
    with open(path, "rb") as f:
        return json.load(f)["keys"]


def main(argv):
    command = argv[1]
    if command == "write":
        keys, name, iv_length, source, target = keys_of(argv[2]), argv[3], int(argv[4]), argv[5], argv[6]
        with open(source, "rb") as f:
            text = seal(name.encode("utf-8"), bytes.fromhex(keys[name]), iv_length, f.read())
        with open(target, "w", encoding="ascii") as f:
            f.write(text)
    elif command == "read":
        keys = keys_of(argv[2])
        with open(argv[3], "r", encoding="ascii") as f:
            text = f.read()
        try:
            plain = unseal(text, lambda name: bytes.fromhex(keys[name.decode("utf-8")]))
        except (InvalidTag, ValueError, KeyError, binascii.Error, zlib.error, UnicodeDecodeError) as error:
            print(f"not a registration file: {type(error).__name__}", file=sys.stderr)
            return 3
        with open(argv[4], "wb") as f:
            f.write(plain)
    elif command == "make-store":
        keys, iv_length, target = keys_of(argv[2]), int(argv[3]), argv[4]
        store_key = os.urandom(32)
        plain = json.dumps({"keys": keys}).encode("utf-8")
        with open(target, "w", encoding="ascii") as f:
            f.write(seal(store_key.hex().encode("ascii"), store_key, iv_length, plain))
    elif command == "read-store":
        with open(argv[2], "r", encoding="ascii") as f:
            text = f.read().strip()
        plain = unseal(text, lambda field2: bytes.fromhex(field2.decode("ascii")))
        with open(argv[3], "wb") as f:
            f.write(plain)
    elif command == "gcm":
        key, iv, plain = (bytes.fromhex(a) for a in argv[2:5])
        sealed = AESGCM(key).encrypt(iv, plain, None)
        print(sealed[:-16].hex())
        print(sealed[-16:].hex())
    else:
        raise SystemExit(f"unknown command {command}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
