#!/usr/bin/env bash
# Gathers a corpus of real files for measuring the pass-phrase check on a
# file's start (bench/start_check.sh): files of this machine, sampled so that
# no extension dominates, and files made here with the tools present
# (compressors, archives, databases, images, documents, text in other
# encodings). Everything is copied into FOLDER/, which the manifest
# FOLDER/manifest.tsv lists, one file a line: path, size, extension (as the
# program takes it from the name: after the last dot, none for a name that
# starts with its only dot), and where the file came from.
# Usage: bench/start_check_corpus.sh [FOLDER] (default /tmp/kestrale-start-corpus).
# PER_EXTENSION=n caps the files of one extension (default 100); SEED=s
# changes the sample (default 1).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/packages.sh"
ensure_packages zip xz-utils bzip2 zstd gzip tar openssl python3

folder=${1:-${TMPDIR:-/tmp}/kestrale-start-corpus}
per_extension=${PER_EXTENSION:-100}
seed=${SEED:-1}
# Files larger than this are left out: the check reads 4096 bytes of any
# file, and copying a few huge packages would only fill the disk.
largest=$((64 << 20))

mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
rm -rf "$folder/files" "$folder/made" "$folder/manifest.tsv"
mkdir -p "$folder/files" "$folder/made"

# A reproducible stream of bytes for shuf, from the seed.
random_source() { openssl enc -aes-128-ctr -pass "pass:$seed" -nosalt -pbkdf2 -in /dev/zero 2>/dev/null; }

# The extension the program takes from a file name.
extension_of() { # NAME
  local name=${1##*/}
  case $name in
    .*.*) echo "${name##*.}" ;;
    .*) echo "" ;;
    *.*) echo "${name##*.}" ;;
    *) echo "" ;;
  esac
}

# ---------------------------------------------------------------- the machine's files

# Only files anyone may read: nothing private (keys, password databases)
# ends up in the corpus. /usr/local, /opt and the home folders are left out:
# they hold what was installed by hand, not what a system ships.
roots=()
for root in /usr /etc /var/lib /var/cache /var/log /var/backups /boot /srv; do
  [ -d "$root" ] && roots+=("$root")
done
candidates="$folder/candidates.tsv"
find "${roots[@]}" -xdev -path /usr/local -prune -o -type f -perm -o=r -size +0 -size -$((largest / 1024))k \
  -printf '%s\t%p\n' 2>/dev/null |
  awk -F '\t' '{
      name = $2; sub(/.*\//, "", name)
      ext = ""
      dot = match(name, /\.[^.]*$/)
      if (dot > 1) ext = tolower(substr(name, dot + 1))
      if (ext ~ /[\t\n]/) next
      print ext "\t" $0
    }' > "$candidates"

# Up to PER_EXTENSION files of each extension, drawn at random.
sampled="$folder/sampled.tsv"
: > "$sampled"
shuf --random-source=<(random_source) "$candidates" |
  awk -F '\t' -v cap="$per_extension" '{ if (++seen[$1] <= cap) print $3 }' > "$sampled"
rm -f "$candidates"

manifest="$folder/manifest.tsv"
printf 'path\tsize\textension\torigin\n' > "$manifest"
n=0
while IFS= read -r origin; do
  n=$((n + 1))
  name=${origin##*/}
  copy="$folder/files/$(printf '%05d' "$n")-$name"
  cp --no-preserve=all -- "$origin" "$copy" 2>/dev/null || continue
  size=$(stat -c %s -- "$copy")
  [ "$size" -ge 1 ] || { rm -f -- "$copy"; continue; }
  printf '%s\t%s\t%s\t%s\n' "$copy" "$size" "$(extension_of "$name")" "$origin" >> "$manifest"
done < "$sampled"
rm -f "$sampled"

# ---------------------------------------------------------------- files made here

made="$folder/made"
add_made() { # FILE HOW
  local size
  size=$(stat -c %s -- "$1")
  [ "$size" -ge 1 ] || return 0
  printf '%s\t%s\t%s\t%s\n' "$1" "$size" "$(extension_of "$1")" "made: $2" >> "$manifest"
}

# Inputs of several kinds and sizes: text, source code, a program, a
# message catalogue, a small file of a few bytes.
inputs=()
pick() { local f; for f in "$@"; do [ -f "$f" ] && [ -r "$f" ] && inputs+=("$f") && return 0; done; return 0; }
pick /usr/share/common-licenses/GPL-3
pick /usr/share/common-licenses/Apache-2.0
pick /etc/services
pick /etc/passwd
pick /usr/include/stdio.h
pick /usr/include/c++/12/bits/stl_vector.h
pick /bin/ls
pick /usr/bin/tar
pick "$(find /usr/share/locale/de/LC_MESSAGES -name "*.mo" 2>/dev/null | sort | head -n 1)"
pick /usr/share/dict/words /usr/share/perl5/Debian/DebConf/Client/ConfModule.pm
printf 'short\n' > "$made/tiny.txt" && inputs+=("$made/tiny.txt")
head -c 100000 /dev/urandom > "$made/noise.dat" # compressed random data: a case of its own
inputs+=("$made/noise.dat")

i=0
for input in "${inputs[@]}"; do
  i=$((i + 1))
  base="$made/in$i"
  gzip -9 -c -- "$input" > "$base.gz" && add_made "$base.gz" "gzip -9 of $input"
  gzip -1 -n -c -- "$input" > "$base-n.gz" && add_made "$base-n.gz" "gzip -1 -n of $input"
  bzip2 -c -- "$input" > "$base.bz2" && add_made "$base.bz2" "bzip2 of $input"
  xz -c -- "$input" > "$base.xz" && add_made "$base.xz" "xz of $input"
  xz --format=lzma -c -- "$input" > "$base.lzma" && add_made "$base.lzma" "xz --format=lzma of $input"
  zstd -q -c -- "$input" > "$base.zst" && add_made "$base.zst" "zstd of $input"
  zstd -q -19 -c -- "$input" > "$base-19.zst" && add_made "$base-19.zst" "zstd -19 of $input"
  if command -v lz4 >/dev/null; then
    lz4 -q -c -- "$input" > "$base.lz4" && add_made "$base.lz4" "lz4 of $input"
  fi
  (cd "$(dirname "$input")" && zip -q -X "$base.zip" "$(basename "$input")") && add_made "$base.zip" "zip of $input"
  (cd "$(dirname "$input")" && zip -q -X -0 "$base-stored.zip" "$(basename "$input")") &&
    add_made "$base-stored.zip" "zip -0 of $input"
  tar -cf "$base.tar" -C "$(dirname "$input")" "$(basename "$input")" && add_made "$base.tar" "tar of $input"
  tar -czf "$base.tgz" -C "$(dirname "$input")" "$(basename "$input")" && add_made "$base.tgz" "tar -z of $input"
done

# SQLite databases: empty, small and larger, with and without an index.
python3 - "$made" <<'EOF'
import os, random, sqlite3, sys
made = sys.argv[1]
random.seed(1)
for name, rows in (("empty", 0), ("small", 10), ("medium", 2000), ("large", 50000)):
    path = os.path.join(made, name + ".sqlite")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("create table t (id integer primary key, name text, value real, data blob)")
    db.executemany("insert into t (name, value, data) values (?, ?, ?)",
                   ((f"row {i}", random.random(), os.urandom(16)) for i in range(rows)))
    if rows:
        db.execute("create index t_name on t (name)")
    db.commit()
    db.close()
db = sqlite3.connect(os.path.join(made, "journal.db"))
db.execute("pragma journal_mode=wal")
db.execute("create table k (key text, v text)")
db.execute("insert into k values ('a', 'b')")
db.commit()
db.close()
EOF
for f in "$made"/*.sqlite "$made"/journal.db; do add_made "$f" "python3 sqlite3"; done

# JPEG images: whatever makes them here, else cjpeg from its Debian package.
python3 - "$made" <<'EOF'
import math, os, random, sys
made = sys.argv[1]
random.seed(2)
# Pictures as plain PPM: a gradient, noise, stripes, a small and a large one.
def ppm(name, w, h, pixel):
    with open(os.path.join(made, name + ".ppm"), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(c for y in range(h) for x in range(w) for c in pixel(x, y)))
ppm("gradient", 320, 240, lambda x, y: (x * 255 // 319, y * 255 // 239, 128))
ppm("noise", 200, 150, lambda x, y: (random.randrange(256), random.randrange(256), random.randrange(256)))
ppm("stripes", 64, 64, lambda x, y: (255, 255, 255) if (x // 8) % 2 else (0, 0, 0))
ppm("rings", 800, 600, lambda x, y: (int(127 + 127 * math.sin(math.hypot(x - 400, y - 300) / 9)),) * 3)
ppm("dot", 8, 8, lambda x, y: (200, 30, 30))
EOF
jpeg_tool=""
if python3 -c 'import PIL' 2>/dev/null; then
  jpeg_tool=pil
elif [ -x /usr/bin/convert ] && /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; then
  jpeg_tool=convert
else
  ensure_packages libjpeg-turbo-progs && jpeg_tool=cjpeg
fi
for ppm in "$made"/*.ppm; do
  name=${ppm%.ppm}
  for quality in 95 75 30; do
    out="$name-q$quality.jpg"
    case $jpeg_tool in
      pil) python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], quality=int(sys.argv[3]))' \
             "$ppm" "$out" "$quality" ;;
      convert) /usr/bin/convert "$ppm" -quality "$quality" "$out" ;;
      cjpeg) cjpeg -quality "$quality" -outfile "$out" "$ppm" ;;
    esac
    add_made "$out" "$jpeg_tool, quality $quality"
  done
  if [ "$jpeg_tool" = cjpeg ]; then
    cjpeg -progressive -optimize -outfile "$name-progressive.jpeg" "$ppm" && add_made "$name-progressive.jpeg" "cjpeg -progressive"
  fi
  rm -f "$ppm"
done

# PDF documents, written from the format's published description: one with
# a plain content stream, one with a compressed one and the binary comment
# line most writers add.
python3 - "$made" <<'EOF'
import os, sys, zlib
made = sys.argv[1]
def pdf(name, content, compress, binary_line):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>"]
    data = zlib.compress(content) if compress else content
    extra = b" /Filter /FlateDecode" if compress else b""
    objects.append(b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream")
    objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    out = bytearray(b"%PDF-1.7\n" + (b"%\xe2\xe3\xcf\xd3\n" if binary_line else b""))
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(os.path.join(made, name + ".pdf"), "wb") as f:
        f.write(out)
lines = b"".join(b"BT /F1 12 Tf 72 %d Td (Line %d of a made document) Tj ET\n" % (720 - 14 * i, i) for i in range(50))
pdf("plain", lines, False, False)
pdf("deflated", lines, True, True)
pdf("one-line", b"BT /F1 24 Tf 72 720 Td (Hello) Tj ET", False, True)
EOF
for f in "$made"/*.pdf; do add_made "$f" "written by hand (PDF 1.7)"; done

# Text in other encodings: UTF-16 with a byte-order mark in both byte orders,
# and Windows-1252, from text with letters outside ASCII.
sample_text="$made/accents.utf8"
{
  printf 'Prüfung der Größe: Äpfel, Öl, Übermaß. Café, crème brûlée, façade, naïve, señor, smörgåsbord.\n'
  printf 'Le cœur a ses raisons que la raison ne connaît point. « Déjà vu » — 25 €, 3 £, 5 ¥.\n'
  # Some real prose from the machine, where iconv can keep every character.
  head -c 6000 /usr/share/common-licenses/GPL-3 2>/dev/null || true
} > "$sample_text"
for f in "$sample_text" /etc/services /usr/share/common-licenses/Apache-2.0; do
  [ -r "$f" ] || continue
  b=$(basename "$f"); b=${b%.*}
  iconv -f UTF-8 -t UTF-16 "$f" > "$made/$b-utf16.txt" && add_made "$made/$b-utf16.txt" "iconv -t UTF-16 (BOM, little-endian) of $f"
  { printf '\xFE\xFF'; iconv -f UTF-8 -t UTF-16BE "$f"; } > "$made/$b-utf16be.txt" &&
    add_made "$made/$b-utf16be.txt" "byte-order mark and iconv -t UTF-16BE of $f"
  iconv -f UTF-8 -t WINDOWS-1252 "$f" > "$made/$b-cp1252.txt" && add_made "$made/$b-cp1252.txt" "iconv -t WINDOWS-1252 of $f"
done
# Translated manual pages: prose with the letters of each language, whole and
# cut to a few hundred bytes.
for lang in de fr es it pt sv da nl "fi" pl; do
  page=$(find "/usr/share/man/$lang/man1" -name '*.1.gz' 2>/dev/null | sort | head -n 1)
  [ -n "$page" ] || continue
  zcat -- "$page" | iconv -f UTF-8 -t WINDOWS-1252//TRANSLIT > "$made/man-$lang-cp1252.txt" 2>/dev/null || true
  add_made "$made/man-$lang-cp1252.txt" "iconv -t WINDOWS-1252//TRANSLIT of $page"
  head -c 300 "$made/man-$lang-cp1252.txt" > "$made/man-$lang-cp1252-300.txt"
  add_made "$made/man-$lang-cp1252-300.txt" "the first 300 bytes of iconv -t WINDOWS-1252//TRANSLIT of $page"
  zcat -- "$page" | iconv -f UTF-8 -t UTF-16 > "$made/man-$lang-utf16.txt" 2>/dev/null || true
  add_made "$made/man-$lang-utf16.txt" "iconv -t UTF-16 (BOM, little-endian) of $page"
done
printf 'Grüße\r\n' | iconv -f UTF-8 -t WINDOWS-1252 > "$made/short-cp1252.txt" &&
  add_made "$made/short-cp1252.txt" "iconv -t WINDOWS-1252, one short line"
rm -f "$sample_text"

# Short notes in the code pages of one byte a character, with CR LF, as the
# older Windows tool's users wrote them: lines of 14 to 37 characters from
# the translated manual pages (the words, not the markup), each its own file
# of 16 to 39 bytes.
python3 - "$made" <<'EOF_NOTES'
import glob, gzip, os, sys
made = sys.argv[1]
pages = {"de": "cp1252", "fr": "cp1252", "es": "cp1252", "it": "cp1252", "pt": "cp1252", "sv": "cp1252",
         "da": "cp1252", "nl": "cp1252", "fi": "cp1252", "pl": "cp1250", "cs": "cp1250", "hu": "cp1250",
         "ru": "cp1251"}
for lang, codec in pages.items():
    notes = 0
    for page in sorted(glob.glob(f"/usr/share/man/{lang}/man1/*.1.gz")):
        for line in gzip.open(page, "rt", encoding="utf-8", errors="replace"):
            line = line.strip()
            if line[:1] in (".", "'") or "\\" in line or not 14 <= len(line) <= 37:
                continue
            try:
                data = (line + "\r\n").encode(codec)
            except UnicodeEncodeError:
                continue
            if max(data) < 0x80:
                continue  # ASCII alone is UTF-8 text already
            notes += 1
            with open(os.path.join(made, f"note-{lang}-{notes:02d}.txt"), "wb") as f:
                f.write(data)
            if notes == 12:
                break
        if notes == 12:
            break
EOF_NOTES
for f in "$made"/note-*.txt; do
  [ -f "$f" ] && add_made "$f" "a line of a translated manual page in its code page, CR LF"
done

# MPEG audio without an ID3 tag: the machine's MP3 files with their tag cut
# off, and audio encoded here with lame (which writes no tag unless given
# one) at a constant and a variable bitrate, and at 22.05 kHz (MPEG-2); each
# also without lame's information frame (-t), whose zeros the order-0 models
# see, as other encoders and cut streams leave it.
find /usr /var/lib -xdev -path /usr/local -prune -o -type f -iname '*.mp3' -perm -o=r -size -$((largest / 1024))k -print \
  2>/dev/null | sort | head -n 20 > "$folder/mp3s.txt" || true
python3 - "$made" "$folder/mp3s.txt" <<'EOF_MP3'
import os, sys
made = sys.argv[1]
for n, path in enumerate(line.rstrip("\n") for line in open(sys.argv[2])):
    data = open(path, "rb").read()
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        data = data[10 + size + (10 if data[5] & 0x10 else 0):]
    with open(os.path.join(made, f"untagged-{n:02d}.mp3"), "wb") as f:
        f.write(data)
EOF_MP3
rm -f "$folder/mp3s.txt"
for f in "$made"/untagged-*.mp3; do [ -f "$f" ] && add_made "$f" "an MP3 file of the machine, its ID3v2 tag cut off"; done
if ensure_packages lame; then
  # Ten seconds of chords and noise, as music is to an encoder.
  python3 - "$made/music.wav" <<'EOF_WAV'
import math, random, struct, sys, wave
random.seed(3)
rate = 44100
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    for i in range(10 * rate):
        t = i / rate
        chord = sum(math.sin(2 * math.pi * f * t) for f in (220 * 2 ** ((i // rate) % 5 / 12), 277.2, 329.6))
        for channel in (0, 1):
            value = 6000 * chord + 2500 * random.uniform(-1, 1)
            frames += struct.pack("<h", max(-32768, min(32767, int(value))))
    w.writeframes(bytes(frames))
EOF_WAV
  lame --quiet -b 128 "$made/music.wav" "$made/music-128.mp3" && add_made "$made/music-128.mp3" "lame -b 128"
  lame --quiet -V 2 "$made/music.wav" "$made/music-v2.mp3" && add_made "$made/music-v2.mp3" "lame -V 2"
  lame --quiet --resample 22.05 -b 64 "$made/music.wav" "$made/music-22k.mp3" &&
    add_made "$made/music-22k.mp3" "lame --resample 22.05 -b 64 (MPEG-2)"
  lame --quiet -t -b 128 "$made/music.wav" "$made/music-128-t.mp3" && add_made "$made/music-128-t.mp3" "lame -t -b 128"
  lame --quiet -t -V 2 "$made/music.wav" "$made/music-v2-t.mp3" && add_made "$made/music-v2-t.mp3" "lame -t -V 2"
  lame --quiet -t --resample 22.05 -b 64 "$made/music.wav" "$made/music-22k-t.mp3" &&
    add_made "$made/music-22k-t.mp3" "lame -t --resample 22.05 -b 64 (MPEG-2)"
  rm -f "$made/music.wav"
fi

# MPEG transport streams, written from the standard's description around the
# MP3 audio above (or random bytes without it): a programme association and
# a programme map table, then the audio in PES packets, in 188-byte packets;
# and the Blu-ray form with a 4-byte time stamp before each packet. Each also
# cut at a packet of audio, as a recording starts where it was cut, without
# the tables' stuffing bytes.
python3 - "$made" <<'EOF_TS'
import os, random, sys
made = sys.argv[1]
random.seed(4)
def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc
def section(table_id, extension, body):
    data = bytes([table_id]) + (0xB000 | (len(body) + 9)).to_bytes(2, "big") + extension.to_bytes(2, "big") + \
        bytes([0xC1, 0, 0]) + body
    return data + crc32_mpeg(data).to_bytes(4, "big")
counters = {}
def packets(pid, payload, start):
    out = []
    while payload:
        chunk, payload = payload[:184], payload[184:]
        counter = counters.get(pid, 0)
        counters[pid] = (counter + 1) % 16
        head = bytes([0x47, (0x40 if start else 0) | pid >> 8, pid & 0xFF])
        if len(chunk) < 184:  # stuffing in an adaptation field
            fill = 184 - len(chunk) - 1
            head += bytes([0x30 | counter, fill]) + (bytes([0]) + b"\xff" * (fill - 1) if fill else b"")
        else:
            head += bytes([0x10 | counter])
        out.append(head + chunk)
        start = False
    return out
audio_path = os.path.join(made, "music-128-t.mp3")
audio = open(audio_path, "rb").read() if os.path.exists(audio_path) else bytes(random.getrandbits(8) for _ in range(150000))
pat = b"\x00" + section(0x00, 1, (1).to_bytes(2, "big") + (0xE000 | 0x100).to_bytes(2, "big"))
pmt = b"\x00" + section(0x02, 1, (0xE000 | 0x101).to_bytes(2, "big") + (0xF000).to_bytes(2, "big") +
                       bytes([0x03]) + (0xE000 | 0x101).to_bytes(2, "big") + (0xF000).to_bytes(2, "big"))
stream = []
for n in range(0, len(audio), 4000):
    if n % 40000 == 0:
        stream += packets(0, pat, True) + packets(0x100, pmt, True)
    pes = b"\x00\x00\x01\xC0" + (len(audio[n:n + 4000]) + 8).to_bytes(2, "big") + b"\x80\x80\x05" + \
        bytes([0x21, 0x00, 0x01 | (n // 4000 % 128) << 1, 0x00, 0x01])
    stream += packets(0x101, pes + audio[n:n + 4000], True)
stamped = [(i * 1800).to_bytes(4, "big") + p for i, p in enumerate(stream)]
# The first audio packet that starts no PES packet: the cut's first bytes are
# audio alone.
cut = next(i for i, p in enumerate(stream) if p[1] & 0x40 == 0 and (p[1] & 0x1F) << 8 | p[2] == 0x101)
for name, packets_of in (("audio.ts", stream), ("audio-cut.ts", stream[cut:]),
                         ("audio.m2ts", stamped), ("audio-cut.m2ts", stamped[cut:])):
    with open(os.path.join(made, name), "wb") as f:
        f.write(b"".join(packets_of))
EOF_TS
add_made "$made/audio.ts" "written by hand (MPEG transport stream of the MP3 audio)"
add_made "$made/audio-cut.ts" "written by hand (the same, cut at a packet of audio)"
add_made "$made/audio.m2ts" "written by hand (the same with 4-byte time stamps)"
add_made "$made/audio-cut.m2ts" "written by hand (the same with 4-byte time stamps, cut at a packet of audio)"

files=$(($(wc -l < "$manifest") - 1))
extensions=$(tail -n +2 "$manifest" | cut -f3 | tr '[:upper:]' '[:lower:]' | sort -u | wc -l)
echo "corpus: $files files of $extensions extensions in $folder (at most $per_extension of one extension from the machine, seed $seed; JPEG by ${jpeg_tool:-nothing})"
