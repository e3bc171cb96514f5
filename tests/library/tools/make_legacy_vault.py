#!/usr/bin/env python3
"""Writes a password vault in the earlier product's layout, from a JSON spec,
with hashlib's scrypt and the cryptography package's AES-GCM: an independent
writer for the reader's tests.

usage: make_legacy_vault.py VAULT_FOLDER SPEC_JSON

spec: {"password": text,
       "entries": [{"id", "relativePath", "content", "blob": true, "flipTag": false, "ivOverride": hex}],
       "metaOverrides": {key: value}, "dataLineBreak": false, "flipManifestTag": false}
"""
import base64
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def flip(tag):
    return bytes([tag[0] ^ 1]) + tag[1:]


def main():
    vault = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as f:
        spec = json.load(f)
    salt = os.urandom(16)
    verifier_salt = os.urandom(16)
    key = hashlib.scrypt(spec["password"].encode("utf-8"), salt=salt, n=16384, r=8, p=1, dklen=32,
                         maxmem=64 * 1024 * 1024)
    cipher = AESGCM(key)
    os.makedirs(os.path.join(vault, "blobs"), exist_ok=True)

    entries = []
    for e in spec.get("entries", []):
        content = e["content"].encode("utf-8")
        iv = os.urandom(12)
        sealed = cipher.encrypt(iv, content, None)
        text, tag = sealed[:-16], sealed[-16:]
        if e.get("flipTag"):
            tag = flip(tag)
        if e.get("blob", True):
            with open(os.path.join(vault, "blobs", e["id"] + ".bin"), "wb") as f:
                f.write(text)
        entries.append({"id": e["id"], "originalName": os.path.basename(e["relativePath"]),
                        "relativePath": e["relativePath"], "sizeBytes": len(content),
                        "iv": e.get("ivOverride", iv.hex()), "authTag": tag.hex()})

    manifest = json.dumps({"entries": entries}).encode("utf-8")
    iv = os.urandom(12)
    sealed = cipher.encrypt(iv, manifest, None)
    data = base64.b64encode(sealed[:-16]).decode("ascii")
    if spec.get("dataLineBreak"):
        data = data[:4] + "\n" + data[4:]
    tag = sealed[-16:]
    if spec.get("flipManifestTag"):
        tag = flip(tag)
    if not spec.get("noManifest"):
        with open(os.path.join(vault, "manifest.enc"), "w", encoding="utf-8") as f:
            json.dump({"iv": iv.hex(), "authTag": tag.hex(), "data": data}, f)

    meta = {"version": 1, "createdAt": "2024-05-01T10:00:00.000Z", "salt": salt.hex(),
            "verifier": hashlib.sha256(key + verifier_salt).hexdigest(), "verifierSalt": verifier_salt.hex(),
            "fileCount": len(entries), "relativeVaultPath": "Private Photos.dornwhisk"}
    meta.update(spec.get("metaOverrides", {}))
    with open(os.path.join(vault, "vault.json"), "w", encoding="utf-8") as f:
        json.dump(meta, f)


if __name__ == "__main__":
    main()
