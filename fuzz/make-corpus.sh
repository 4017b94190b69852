#!/usr/bin/env bash
# Regenerates the seed corpora of the fuzz targets (fuzz/corpus/<target>/): small inputs in the shapes
# the reference server answers with (its envelope, catalogue, token, upload, generation, status, Board
# and telemetry answers), the tests' fixtures (remote values, deep links, bridge messages, stored
# files) and tiny pictures made with vips. Reproducers of fixed faults (files named "repro-*") are
# kept: only the generated seeds are rewritten.
#
#   bash fuzz/make-corpus.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$root/fuzz/corpus"
mkdir -p "$corpus"
find "$corpus" -type f -name 'seed-*' -delete

python3 - "$corpus" "$root" <<'PY'
import json, os, struct, sys

corpus, root = sys.argv[1], sys.argv[2]

def put(target, name, data):
    folder = os.path.join(corpus, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)

def env(data, code=0):
    return json.dumps({"code": code, "message": "success" if code == 0 else "failed", "data": data})

def fdp_split(*parts):
    # libFuzzer's FuzzedDataProvider::ConsumeRandomLengthString: a backslash followed by anything but
    # a backslash ends the string; a doubled backslash is one backslash.
    out = b""
    for part in parts[:-1]:
        out += part.encode().replace(b"\\", b"\\\\") + b"\\n"
    return out + parts[-1].encode()

base = "http://127.0.0.1:18080"
catalogue = json.load(open(os.path.join(root, "server/data/catalogue.json")))
home = {"carousel": [{"tagId": c.get("tagId"), "cover": base + "/covers/banner.jpg", "title": c.get("title")}
                     for c in catalogue.get("carousel", [])[:2]],
        "tags": [{"tagId": "stickers", "title": "Stickers", "subs": [
            {"templateId": "s1", "title": "Pop", "category": "AI_STICKER", "cover": base + "/covers/s1.jpg",
             "coverWidth": 512, "coverHeight": 640, "params": "pop"}]}]}
board = [{"processId": "p1", "tagId": "stickers", "category": "AI_STICKER", "processStatus": "SUCCEEDED",
          "title": "Pop", "defaultCover": base + "/files/a.jpg"},
         {"processId": "p2", "tagId": "baby", "category": "AI_BABY", "processStatus": "PROCESSING", "title": "Baby"},
         {"processId": "p3", "tagId": "hug", "category": "AI_HUG", "processStatus": "FAILED", "title": "Hug",
          "defaultCover": None}]
status = {"processStatus": "SUCCEEDED", "results": [{"label": "sticker_1", "url": base + "/files/r1.jpg"}]}

# api_answers: endpoint byte, content-type byte, body.
answers = {
    "token": (0, env({"token": "t-1", "expiresIn": 600})),
    "upload": (1, json.dumps({"code": 0, "url": base + "/files/up.jpg", "size": 1234})),
    "generate": (2, env({"processId": "p-9"})),
    "generate-batch": (2, env({"batchProcessId": "b-9"})),
    "status": (3, env(status)),
    "status-running": (3, env({"processStatus": "IN_QUEUE"})),
    "board": (4, env(board)),
    "board-empty": (4, env([])),
    "delete": (5, env({})),
    "home": (6, env(home)),
    "failure": (6, env(None, 500)),
}
for name, (endpoint, body) in answers.items():
    put("api_answers", name, bytes([endpoint, 0]) + body.encode())
put("api_answers", "text-html", bytes([4, 1]) + env(board).encode())

put("server_json", "catalogue", json.dumps(catalogue))
put("server_json", "event", json.dumps({"event": "download", "params": {"a": [1, 2.5, True, None]}}))
put("server_json", "nested", "[" * 60 + "]" * 60)
put("server_json", "unicode", json.dumps({"t": "\u00e9\u4e2d\U0001F600"}, ensure_ascii=False))

put("server_forms", "form", "deviceId=d1&productId=p&lang=en&list%5B%5D=1&list%5B%5D=2&x=a+b%20c")
put("server_forms", "log", "log=%7B%22a%22%3A1%7D&appkey=k&sdk=%7B%7D")
put("server_forms", "empty", "&&=&a")

boundary = "Boundary+0123456789ABCDEF"
multipart = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"productId\"\r\n\r\np\r\n"
             f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n"
             f"Content-Type: image/jpeg\r\n\r\n\xff\xd8\xff\xd9\r\n--{boundary}--\r\n")
put("server_multipart", "upload", f"multipart/form-data; boundary={boundary}\n" + multipart)
put("server_multipart", "quoted", f"multipart/form-data; boundary=\"{boundary}\"\n" + multipart)
put("server_multipart", "form", "application/x-www-form-urlencoded\na=1&b=2")

put("analytics_utils", "event", b"\x10\x00" + fdp_split("1.10.2", json.dumps({"action": "tap", "ex": {"k": "v"}})))
put("analytics_utils", "escaped", b"\x05\x00" + fdp_split("2.3", "a%20b+c%E2%82%AC%zz"))
put("analytics_store", "record", b"\x00\xc8\x00" + fdp_split(json.dumps({"action": "open", "ex": {"page": "home"}}), '{"code":0}'))
put("analytics_store", "legacy", b"\x01\xf4\x01" + fdp_split(json.dumps({"click": "x", "ex": [1, 2]}), ""))
put("analytics_store", "damaged", b"\x00\x90\x01" + fdp_split("{\"a\":", "<html>"))

put("remote_config", "listed", fdp_split(json.dumps({"iOS_version_update_list": json.dumps({"white": {"2.3.0": True, "2.4.0": True}})}),
                                          json.dumps({"resultCount": 1, "results": [{"version": "2.4.0", "releaseNotes": "Faster.",
                                                                                    "trackViewUrl": "https://apps.example.com/th/app/lumora/id1"}]})))
put("remote_config", "object-value", fdp_split(json.dumps({"iOS_version_update_list": {"white": {"1.0": False}}}), "{}"))
put("remote_config", "not-json", fdp_split("oops", "[]"))

put("attribution", "found", fdp_split(json.dumps({"install_time": "2026-12-01 10:00:00.123", "af_status": "Organic"}),
                                      json.dumps({"status": "found", "deferred": True, "click_event": {
                                          "deep_link_value": "tiktok", "deep_link_sub1": "ttclid-1", "deep_link_sub2": "web-1",
                                          "deep_link_sub3": "v2", "deep_link_sub4": "summer-sale"}})))
put("attribution", "facebook", fdp_split(json.dumps({"install_time": "2026-12-01 10:00:00.000"}),
                                         json.dumps({"status": "found", "deferred": True, "click_event": {
                                             "deep_link_value": "facebook", "deep_link_sub1": "fbclid", "deep_link_sub2": "w"}})))
put("attribution", "not-found", fdp_split("{}", json.dumps({"status": "not_found", "deferred": False})))

put("addresses", "pixel", fdp_split("abc", "https://127.0.0.1:18080/pixel?x=1#f"))
put("addresses", "campaign", fdp_split("", "summer-sale_2026"))
put("addresses", "deep", fdp_split("v1", "lumora://open/board?id=p1"))
put("addresses", "time", fdp_split("xyz", "2026-12-01 10:00:00.123"))

for name, msg in {"call": {"module": "app", "func": "getInfo", "handlerId": 1, "args": {}},
                  "callback": {"module": "app", "func": "callback", "handlerId": 2, "args": {"result": [1]}},
                  "unknown": {"module": "nope", "func": "x", "handlerId": -1, "args": None}}.items():
    put("bridge_messages", name, b"\x00" + json.dumps(msg).encode())
put("bridge_messages", "foreign", b"\x01" + json.dumps({"module": "app", "func": "getInfo", "handlerId": 3}).encode())

defaults = {"LXVersionWhiteLocalKey": {"white": {"2.3.0": True}}, "LXisWeb2appUserKey": True,
            "LXWeb2appTtpKey": "web-1", "LXWeb2appInstallTimeKey": 1764583200.5, "kLXSkipVersionKey": "2.4.0",
            "LXDisplayLanguage": "fr"}
put("launch_files", "defaults", b"\x00" + json.dumps(defaults).encode())
put("launch_files", "suite", b"\x01" + json.dumps({"shared": {"count": 3}}).encode())
put("launch_files", "keychain", b"\x02" + json.dumps({"deviceId": "d-1", "token": "x"}).encode())
put("launch_files", "damaged", b"\x03" + b"{\"a\": [1, 2")

put("request_monitor", "error", b"\x01\x90\x00\x00" + fdp_split("text/plain", "x" * 300, '{"code":0}'))
put("request_monitor", "ok", b"\x00\x64\x00\x64" + fdp_split("application/json", json.dumps({"api": "a", "responseTime": 5}), "{}"))
PY

# Tiny pictures: a gradient in each format, a progressive JPEG and one with transparency.
if command -v vips > /dev/null; then
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' EXIT
    vips xyz "$tmp/xy.v" 96 72
    vips extract_band "$tmp/xy.v" "$tmp/x.v" 0
    vips bandjoin "$tmp/xy.v $tmp/x.v" "$tmp/rgb.v"
    vips cast "$tmp/rgb.v" "$tmp/rgb8.v" uchar
    vips copy "$tmp/rgb8.v" "$tmp/small.jpg[Q=60,strip]"
    vips copy "$tmp/rgb8.v" "$tmp/progressive.jpg[Q=50,interlace,strip]"
    vips copy "$tmp/rgb8.v" "$tmp/small.png[compression=9]"
    vips copy "$tmp/rgb8.v" "$tmp/small.webp[Q=50]"
    vips heifsave "$tmp/rgb8.v" "$tmp/small.heic" --Q 30 2> /dev/null || true
    vips bandjoin_const "$tmp/rgb8.v" "$tmp/rgba.v" 128
    vips copy "$tmp/rgba.v" "$tmp/alpha.png"
    for target in image_decode upload_compression; do
        mkdir -p "$corpus/$target"
        for f in small.jpg progressive.jpg small.png small.webp small.heic alpha.png; do
            [ -f "$tmp/$f" ] && cp "$tmp/$f" "$corpus/$target/seed-$f"
        done
    done
    mkdir -p "$corpus/server_jpeg"
    cp "$tmp/small.jpg" "$tmp/progressive.jpg" "$corpus/server_jpeg/" 2> /dev/null
    mv "$corpus/server_jpeg/small.jpg" "$corpus/server_jpeg/seed-small.jpg"
    mv "$corpus/server_jpeg/progressive.jpg" "$corpus/server_jpeg/seed-progressive.jpg"
else
    echo "make-corpus: vips not installed; picture seeds left as they are" >&2
fi
du -sh "$corpus"
