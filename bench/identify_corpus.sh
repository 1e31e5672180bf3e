#!/usr/bin/env bash
# Makes the generated half of the identification corpus: images, audio, video, archives, office
# and PDF files written by Debian tools. The other half is files already on the system, named by
# path in bench/identify_corpus.tsv and read where they are. The manifest gives every file's
# expected PUID.
#   bench/identify_corpus.sh [-install] DIR
# -install first installs the Debian packages the generators use (the bench's own tools; the
# build and the tests do not need them). A generator whose tool is missing is skipped, and its
# files are reported missing by the corpus case.
set -euo pipefail
set +o pipefail  # `yes | head` ends yes with SIGPIPE

if [ "${1:-}" = "-install" ]; then
  shift
  pkgs=(imagemagick ghostscript sox libsox-fmt-all flac vorbis-tools lame ffmpeg netpbm libtiff-tools webp
        libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
        zip p7zip-full xz-utils bzip2 ncompress arj sqlite3 groff)
  missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi
out="${1:?usage: identify_corpus.sh [-install] DIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
have() { command -v "$1" >/dev/null 2>&1; }
# ImageMagick itself, not a wrapper that may stand in front of it on PATH.
im=""
for c in /usr/bin/convert-im6.q16 /usr/bin/convert; do [ -x "$c" ] && { im=$c; break; }; done
work=$(mktemp -d "$out/.work-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"  # some tools leave scratch files in the current folder
quiet() { "$@" >/dev/null 2>&1 || echo "identify_corpus: failed: $*" >&2; }

# ---- images
if [ -n "$im" ]; then
  d="$out/gen/image"
  mkdir -p "$d"
  src="$work/logo.png"
  quiet "$im" logo: -resize 320x240 "$src"
  for spec in png:rose.png png8:rose-8.png png24:rose-24.png png48:rose-48.png \
              jpg:rose.jpg gif:rose.gif gif87:rose-87.gif bmp:rose.bmp bmp2:rose-2.bmp bmp3:rose-3.bmp \
              tiff:rose.tif ptif:rose-pyramid.tif pcx:rose.pcx tga:rose.tga ppm:rose.ppm pgm:rose.pgm pbm:rose.pbm \
              pam:rose.pam xpm:rose.xpm xbm:rose.xbm ico:rose.ico sgi:rose.sgi sun:rose.ras psd:rose.psd \
              miff:rose.miff fits:rose.fits dpx:rose.dpx hdr:rose.hdr jp2:rose.jp2 j2k:rose.j2c \
              wbmp:rose.wbmp pict:rose.pct mng:rose.mng jng:rose.jng webp:rose.webp dds:rose.dds \
              cin:rose.cin epsi:rose.epsi avif:rose.avif heic:rose.heic; do
    quiet "$im" rose: "${spec%%:*}:$d/${spec#*:}"
  done
  quiet "$im" "$src" -compress lzw "$d/logo-lzw.tif"
  quiet "$im" "$src" -compress zip "$d/logo-zip.tif"
  quiet "$im" "$src" -endian MSB "$d/logo-msb.tif"
  quiet "$im" "$src" -quality 40 "$d/logo.jpg"
  quiet "$im" "$src" -interlace plane "$d/logo-progressive.jpg"
  quiet "$im" "$src" "$d/logo.gif"
  quiet "$im" "$src" -compress none "$d/logo-ascii.ppm"
  quiet "$im" "$src" -compress none -colorspace gray "$d/logo-ascii.pgm"
  quiet "$im" "$src" -compress none -monochrome "$d/logo-ascii.pbm"
  quiet "$im" "$src" -define png:include-chunk=none,trns,gama "$d/logo.png"
  quiet "$im" rose: -set comment 'made for the corpus' "$d/rose-comment.png"
  quiet "$im" "$src" -compress rle "$d/logo-rle.bmp"
  quiet "$im" "$src" -compress rle "$d/logo-rle.tga"
  quiet "$im" -size 64x64 gradient:red-blue "$d/gradient.png"
  quiet "$im" -delay 20 rose: "$src" -resize 70x46 "$d/anim.gif"
  if have cwebp; then quiet cwebp -q 60 "$src" -o "$d/logo-lossy.webp"; quiet cwebp -lossless "$src" -o "$d/logo-lossless.webp"; fi
  if have pnmtopng; then
    "$im" rose: ppm:- 2>/dev/null | pnmtopng > "$d/rose-netpbm.png" 2>/dev/null || true
    "$im" rose: ppm:- 2>/dev/null | pnmquant 256 2>/dev/null | ppmtogif > "$d/rose-netpbm.gif" 2>/dev/null || true
    "$im" rose: ppm:- 2>/dev/null | ppmtobmp > "$d/rose-netpbm.bmp" 2>/dev/null || true
    "$im" rose: ppm:- 2>/dev/null | pnmtojpeg > "$d/rose-netpbm.jpg" 2>/dev/null || true
    "$im" rose: ppm:- 2>/dev/null | pnmtotiff > "$d/rose-netpbm.tif" 2>/dev/null || true
  fi
  if have tiffcp; then quiet tiffcp -c jpeg "$d/logo-lzw.tif" "$d/logo-jpeg.tif"; quiet tiffcp -8 "$d/logo-lzw.tif" "$d/logo-bigtiff.tif"; fi
fi

# ---- audio and video
if have sox; then
  d="$out/gen/audio"
  mkdir -p "$d"
  tone="$work/tone.wav"
  quiet sox -n -r 44100 -c 2 -b 16 "$tone" synth 2 sine 440 sine 660
  for spec in tone.wav:"-b 16" tone-8bit.wav:"-b 8" tone-24bit.wav:"-b 24" tone-float.wav:"-e floating-point -b 32" \
              tone-ulaw.wav:"-e u-law" tone-alaw.wav:"-e a-law" tone-adpcm.wav:"-e ms-adpcm" tone.aiff:"" tone.aifc:"" \
              tone.au:"" tone.flac:"" tone.ogg:"" tone.voc:"" tone.8svx:"" tone.caf:"" tone.w64:""; do
    name=${spec%%:*} opts=${spec#*:}
    # shellcheck disable=SC2086
    quiet sox "$tone" $opts "$d/$name"
  done
  quiet sox "$tone" -r 8000 -c 1 "$d/tone-mono.wav"
  have lame && quiet lame --quiet -b 128 "$tone" "$d/tone.mp3"
  have lame && quiet lame --quiet --tt "Corpus tone" --add-id3v2 "$tone" "$d/tone-id3.mp3"
  have flac && quiet flac -s -f "$tone" -o "$d/tone-cli.flac"
  have oggenc && quiet oggenc -Q "$tone" -o "$d/tone-cli.ogg"
fi
if have ffmpeg && [ -n "$im" ]; then
  d="$out/gen/video"
  mkdir -p "$d"
  ff() { quiet ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=1 \
           -f lavfi -i sine=frequency=440:duration=1 "$@"; }
  ff -c:v libx264 -c:a aac "$d/clip.mp4"
  ff -c:v libx264 -c:a aac "$d/clip.mov"
  ff -c:v libx264 -c:a aac "$d/clip.mkv"
  ff -c:v libvpx -c:a libvorbis "$d/clip.webm"
  ff -c:v mpeg4 -c:a mp3 "$d/clip.avi"
  ff -c:v mpeg1video -r 25 -c:a mp2 "$d/clip.mpg"
  ff -c:v mpeg2video -r 25 -c:a mp2 -f vob "$d/clip-mpeg2.mpg"
  ff -c:v mpeg2video -c:a mp2 -f mpegts "$d/clip.ts"
  ff -c:v flv -c:a mp3 "$d/clip.flv"
  ff -c:v wmv2 -c:a wmav2 "$d/clip.wmv"
  ff -c:v libtheora -c:a libvorbis "$d/clip.ogv"
  ff -c:v mjpeg -an "$d/clip-mjpeg.avi"
  ff -c:v dvvideo -s 720x576 -r 25 -pix_fmt yuv420p -an -f dv "$d/clip.dv"
  ff -vn -c:a aac "$d/clip.m4a"
  ff -vn -c:a libopus "$d/clip.opus"
  ff -vn -c:a ac3 "$d/clip.ac3"
  ff -vn -c:a aac -f adts "$d/clip.aac"
  ff -vn -c:a mp2 "$d/clip.mp2"
  ff -vn -c:a wmav2 "$d/clip.wma"
  ff -vn -c:a pcm_s16le -f wav "$d/clip.wav"
  ff -vn -c:a alac "$d/clip-alac.m4a"
  ff -c:v gif -an "$d/clip.gif"
  ff -c:v apng -an -f apng "$d/clip.apng"
  ff -c:v libx265 -an "$d/clip-hevc.mp4"
  ff -c:v libaom-av1 -cpu-used 8 -an "$d/clip-av1.mp4" 2>/dev/null || true
  ff -c:v ffv1 -an "$d/clip-ffv1.mkv"
  ff -c:v h263 -s 176x144 -c:a aac -ar 8000 -ac 1 -f 3gp "$d/clip.3gp"
  ff -c:v png -an -f image2 -frames:v 1 "$d/frame.png"
fi

# ---- archives and compressed streams, over a small tree of text
d="$out/gen/archive"
mkdir -p "$d" "$work/tree/docs"
for f in copyright changelog.Debian.gz; do
  [ -f "/usr/share/doc/bash/$f" ] && cp "/usr/share/doc/bash/$f" "$work/tree/docs/"
done
yes 'Sorrelby corpus line of text.' | head -n 2000 > "$work/tree/lines.txt"
( cd "$work/tree"
  have zip && { quiet zip -q -r "$d/tree.zip" .; quiet zip -q -0 -r "$d/tree-stored.zip" .; quiet zip -q -e -P secret -r "$d/tree-encrypted.zip" .; }
  quiet tar -cf "$d/tree.tar" .
  quiet tar --format=gnu -cf "$d/tree-gnu.tar" .
  quiet tar -czf "$d/tree.tar.gz" .
  quiet tar -czf "$d/tree.tgz" .
  have bzip2 && quiet tar -cjf "$d/tree.tar.bz2" .
  have xz && quiet tar -cJf "$d/tree.tar.xz" .
  have compress && { tar -cf - . | compress -c > "$d/tree.tar.Z"; }
  have 7z && { quiet 7z a -bd "$d/tree.7z" .; quiet 7z a -bd -tzip "$d/tree-7z.zip" .; }
  have arj && quiet arj a -r "$d/tree.arj" lines.txt
  quiet ar rc "$d/tree.a" lines.txt
)
gzip -c "$work/tree/lines.txt" > "$d/lines.txt.gz"
have bzip2 && bzip2 -c "$work/tree/lines.txt" > "$d/lines.txt.bz2"
have xz && xz -c "$work/tree/lines.txt" > "$d/lines.txt.xz"
if have sqlite3; then
  rm -f "$d/records.sqlite"
  quiet sqlite3 "$d/records.sqlite" "create table t(a, b); insert into t values (1, 'one'), (2, 'two');"
fi

# ---- PDF and PostScript
if have gs; then
  d="$out/gen/pdf"
  mkdir -p "$d"
  ps="$work/pages.ps"
  { echo '%!PS-Adobe-3.0'; for p in 1 2 3; do
      echo "/Helvetica findfont 14 scalefont setfont 40 700 moveto (Corpus page $p) show"
      echo "0.3 setgray 100 100 200 200 rectfill showpage"; done; } > "$ps"
  cp "$ps" "$d/pages.ps"
  for level in 1.3 1.4 1.5 1.6 1.7; do
    quiet gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompatibilityLevel=$level -sOutputFile="$d/pages-$level.pdf" "$ps"
  done
  quiet gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dPDFA=1 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
    -sOutputFile="$d/pages-pdfa1.pdf" "$ps"
  quiet gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
    -sOutputFile="$d/pages-pdfa2.pdf" "$ps"
  quiet gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write -dFirstPage=1 -dLastPage=1 -sOutputFile="$d/page.eps" "$ps"
  quiet gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile="$d/pages-ps2write.ps" "$ps"
  quiet gs -q -dSAFER -dBATCH -dNOPAUSE -r50 -sDEVICE=tiffg4 -sOutputFile="$d/pages-g4.tif" "$ps"
  quiet gs -q -dSAFER -dBATCH -dNOPAUSE -r50 -sDEVICE=pcx256 -dFirstPage=1 -dLastPage=1 -sOutputFile="$d/page.pcx" "$ps"
  quiet gs -q -dSAFER -dBATCH -dNOPAUSE -r50 -sDEVICE=bmp16m -dFirstPage=1 -dLastPage=1 -sOutputFile="$d/page.bmp" "$ps"
fi

# ---- office documents, converted by LibreOffice from a text document, a table and slides
if have soffice; then
  d="$out/gen/office"
  mkdir -p "$d"
  lo="$work/lo"
  mkdir -p "$lo/in" "$lo/profile"
  { echo '<html><body><h1>Corpus letter</h1>'
    for i in $(seq 1 20); do echo "<p>Paragraph $i of the corpus letter, with caf&eacute; and &euro;.</p>"; done
    echo '</body></html>'; } > "$lo/in/letter.html"
  { echo 'name,count,price'; for i in $(seq 1 50); do echo "item $i,$i,$((i * 3)).50"; done; } > "$lo/in/table.csv"
  soff() { quiet soffice -env:UserInstallation=file://"$lo/profile" --headless --norestore "$@"; }
  soff --convert-to odt --outdir "$lo/odt" "$lo/in/letter.html"
  for fmt in "docx:MS Word 2007 XML" "doc:MS Word 97" "rtf:Rich Text Format" "pdf:writer_pdf_Export" "fodt:OpenDocument Text Flat XML" "txt:Text" "html:HTML (StarWriter)" "ott:writer8_template" "dotx:MS Word 2007 XML Template" "docm:MS Word 2007 XML VBA"; do
    soff --convert-to "${fmt%%:*}:${fmt#*:}" --outdir "$lo/w" "$lo/odt/letter.odt"
  done
  soff --convert-to ods --outdir "$lo/ods" "$lo/in/table.csv"
  for fmt in "xlsx:Calc MS Excel 2007 XML" "xls:MS Excel 97" "fods:OpenDocument Spreadsheet Flat XML" "pdf:calc_pdf_Export" "ots:calc8_template" "xltx:Calc MS Excel 2007 XML Template" "xlsm:Calc MS Excel 2007 VBA XML"; do
    soff --convert-to "${fmt%%:*}:${fmt#*:}" --outdir "$lo/c" "$lo/ods/table.ods"
  done
  # Slides: LibreOffice gets a presentation from the text only by way of PowerPoint XML.
  soff --convert-to odp:impress8 --outdir "$lo/x" "$lo/odt/letter.odt"
  [ -f "$lo/x/letter.odp" ] && soff --convert-to "pptx:Impress MS PowerPoint 2007 XML" --outdir "$lo/x" "$lo/x/letter.odp"
  [ -f "$lo/x/letter.pptx" ] && soff --convert-to odp --outdir "$lo/odp" "$lo/x/letter.pptx"
  for fmt in "pptx:Impress MS PowerPoint 2007 XML" "ppt:MS PowerPoint 97" "fodp:OpenDocument Presentation Flat XML" "otp:impress8_template" "potx:Impress MS PowerPoint 2007 XML Template"; do
    [ -f "$lo/odp/letter.odp" ] && soff --convert-to "${fmt%%:*}:${fmt#*:}" --outdir "$lo/p" "$lo/odp/letter.odp"
  done
  soff --convert-to odg --outdir "$lo/g" "$d/../image/rose.png" 2>/dev/null || true
  for f in "$lo"/odt/* "$lo"/w/* "$lo"/ods/* "$lo"/odp/* "$lo"/g/*; do [ -f "$f" ] && cp "$f" "$d/"; done
  for f in "$lo"/c/*; do [ -f "$f" ] && cp "$f" "$d/$(basename "${f%.*}")-table.${f##*.}"; done
  for f in "$lo"/p/*; do [ -f "$f" ] && cp "$f" "$d/$(basename "${f%.*}")-slides.${f##*.}"; done
fi

# ---- text in other encodings, written by iconv from Debian's own texts
if have iconv; then
  d="$out/gen/text"
  mkdir -p "$d"
  sample="$work/sample.txt"
  printf 'Caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9e, na\xc3\xafve fa\xc3\xa7ade \xe2\x80\x94 \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x82\xac5.\n' > "$sample"
  [ -f /usr/share/common-licenses/GPL-3 ] && head -n 60 /usr/share/common-licenses/GPL-3 >> "$sample"
  iconv -f UTF-8 -t ISO-8859-15//TRANSLIT "$sample" > "$d/latin9.txt" || true
  iconv -f UTF-8 -t WINDOWS-1252 "$sample" > "$d/cp1252.txt"
  iconv -f UTF-8 -t WINDOWS-1252 "$sample" > "$d/cp1252-notes"
  iconv -f UTF-8 -t UTF-16 "$sample" > "$d/utf16.txt"
  { printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$sample"; } > "$d/utf16be.txt"
  { printf '\xef\xbb\xbf'; cat "$sample"; } > "$d/utf8-bom.txt"
  cp "$sample" "$d/utf8.txt"
  printf 'name,city,amount\nJos\xc3\xa9,Z\xc3\xbcrich,12\nFran\xc3\xa7oise,Li\xc3\xa8ge,7\n' | iconv -f UTF-8 -t ISO-8859-1 > "$d/latin1.csv"
  printf 'name,city,amount\nJos\xc3\xa9,Z\xc3\xbcrich,12\n' | iconv -f UTF-8 -t UTF-16 > "$d/utf16.csv"
  iconv -f UTF-8 -t ISO-8859-1//TRANSLIT "$sample" > "$d/latin1-readme" || true
  iconv -f UTF-8 -t CP850//TRANSLIT "$sample" > "$d/dos850.txt" 2>/dev/null || true
  sed 's/$/\r/' "$sample" | iconv -f UTF-8 -t WINDOWS-1252 > "$d/cp1252-crlf.txt"
  if have groff; then
    zcat /usr/share/man/man1/ls.1.gz 2>/dev/null | groff -man -Tutf8 -P-c > "$d/ls-utf8.txt" 2>/dev/null || true
    zcat /usr/share/man/man1/ls.1.gz 2>/dev/null | groff -man -Tlatin1 -P-c > "$d/ls-latin1.txt" 2>/dev/null || true
    zcat /usr/share/man/man1/ls.1.gz 2>/dev/null | groff -man -Thtml > "$d/ls.html" 2>/dev/null || true
    zcat /usr/share/man/man1/ls.1.gz 2>/dev/null | groff -man -Tps > "$d/ls.ps" 2>/dev/null || true
    zcat /usr/share/man/man1/ls.1.gz 2>/dev/null | groff -man -Tpdf > "$d/ls.pdf" 2>/dev/null || true
  fi
fi
# A generator that failed may leave an empty file behind; the corpus case reports it missing.
find "$out/gen" -type f -empty -delete
echo "corpus made in $out"
