#!/usr/bin/env bash
# Makes the demo streams of lumaro-webservice with ffmpeg: make-media.sh OUTPUT_FOLDER
# A 60-second test picture with beeps (H.264/AAC) is encoded once and cut into: a ring of 2-second
# MPEG-TS segments for the live stream, an HLS on-demand stream, a plain MPEG-TS file and a DASH stream.
# An HEVC-only HLS stream and an MP3 radio loop are encoded on their own, as are the streams of broadcast
# form: MPEG-TS with MP2 sound, HLS with AC-3 sound, a two-language MPEG-TS (deu 440 Hz, eng 880 Hz) and a
# 1280x720 ring for the playback benchmark.
set -euo pipefail

out="$1"
tmp="$out.tmp.$$"
rm -rf "$tmp"
mkdir -p "$tmp"/live "$tmp"/vod "$tmp"/hevc "$tmp"/dash "$tmp"/ac3 "$tmp"/hd
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# 25 frames per second, a key frame every 2 seconds, so every cut falls on a key frame.
ff -f lavfi -i "testsrc2=size=480x270:rate=25" \
   -f lavfi -i "sine=frequency=660:beep_factor=4:sample_rate=48000" \
   -t 60 -map 0:v -map 1:a \
   -c:v libx264 -preset veryfast -profile:v main -pix_fmt yuv420p -b:v 500k \
   -g 50 -keyint_min 50 -sc_threshold 0 -c:a aac -b:a 64k -ac 2 \
   -movflags +faststart "$tmp/master.mp4"

ff -i "$tmp/master.mp4" -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
   -hls_segment_filename "$tmp/live/ring-%d.ts" "$tmp/live/ring.m3u8"
ff -i "$tmp/master.mp4" -t 20 -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
   -hls_segment_filename "$tmp/vod/seg-%d.ts" "$tmp/vod/index.m3u8"
ff -i "$tmp/master.mp4" -t 30 -c copy -f mpegts "$tmp/plain.ts"
ff -i "$tmp/master.mp4" -t 20 -c copy -f dash -seg_duration 2 -use_template 1 -use_timeline 0 \
   -init_seg_name 'init-$RepresentationID$.m4s' -media_seg_name 'chunk-$RepresentationID$-$Number%05d$.m4s' \
   "$tmp/dash/manifest.mpd"

ff -f lavfi -i "testsrc2=size=320x180:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
   -t 6 -map 0:v -map 1:a -c:v libx265 -preset ultrafast -tag:v hvc1 -x265-params log-level=error \
   -g 50 -c:a aac -b:a 64k -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
   -hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 -hls_segment_filename "$tmp/hevc/seg-%d.m4s" \
   "$tmp/hevc/index.m3u8"
cat > "$tmp/hevc/master.m3u8" <<M3U8
#EXTM3U
#EXT-X-VERSION:7
#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180,CODECS="hvc1.1.6.L60.90,mp4a.40.2"
index.m3u8
M3U8

# MP3 frames stand alone: the file without tags is looped endlessly as a radio stream.
ff -f lavfi -i "sine=frequency=523:beep_factor=2:sample_rate=44100" -t 20 -ac 2 -c:a libmp3lame -b:a 128k \
   -id3v2_version 0 -write_xing 0 "$tmp/radio.mp3"

ff -i "$tmp/master.mp4" -t 20 -map 0:v -map 0:a -c:v copy -c:a mp2 -b:a 128k -f mpegts "$tmp/mp2.ts"
ff -i "$tmp/master.mp4" -t 20 -map 0:v -map 0:a -c:v copy -c:a ac3 -b:a 192k -f hls -hls_time 2 \
   -hls_list_size 0 -hls_playlist_type vod -hls_segment_filename "$tmp/ac3/seg-%d.ts" "$tmp/ac3/index.m3u8"
ff -i "$tmp/master.mp4" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
   -f lavfi -i "sine=frequency=880:sample_rate=48000" -t 20 -map 0:v -map 1:a -map 2:a -c:v copy \
   -c:a aac -b:a 64k -ac 2 -metadata:s:a:0 language=deu -metadata:s:a:1 language=eng -f mpegts "$tmp/twolang.ts"
ff -f lavfi -i "testsrc2=size=1280x720:rate=25" -f lavfi -i "sine=frequency=330:sample_rate=48000" \
   -t 20 -map 0:v -map 1:a -c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p -b:v 2500k \
   -g 50 -keyint_min 50 -sc_threshold 0 -c:a aac -b:a 96k -ac 2 -f hls -hls_time 2 -hls_list_size 0 \
   -hls_playlist_type vod -hls_segment_filename "$tmp/hd/ring-%d.ts" "$tmp/hd/ring.m3u8"

rm -f "$tmp/master.mp4"
echo 2 > "$tmp/VERSION"
rm -rf "$out"
mv "$tmp" "$out"
trap - EXIT
